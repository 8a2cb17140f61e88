// The evaluator over the hand-made program: items with their texts, numbers and addresses, radix, the
// fallbacks for names the parser cannot read, expression lengths and a missing accessor.

#include "KivExpr/KivEval.h"
#include "KivSym/KivSymAccGlobals.h"

#include "CalcProgram.h"
#include "TempFolder.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

class KivEvalTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(program().write(temp.file("eval.kdb")));
        ASSERT_EQ(server.open(temp.file("eval.kdb")), 0);
        acc.symbolGate().connect(&server);
        acc.addressUniverse().connect(&memory);
        loadProgramMemory(memory);
        eval.symServer().connect(&server);
        eval.symAcc().connect(&acc);
        eval.addrUniv().connect(&memory);
    }
    void TearDown() override {
        eval.symServer().disconnect();
        eval.symAcc().disconnect();
        eval.addrUniv().disconnect();
        acc.symbolGate().disconnect();
        acc.addressUniverse().disconnect();
    }

    // "value | type | number" or "! message".
    std::string item(const char* text, std::uint32_t radix = 0) {
        KivExprItem i(&eval);
        i.expression = text;
        i.radix = radix;
        if (eval.evaluateItem(i) < 0) {
            EXPECT_EQ(i.error, 1);
            return "! " + i.message;
        }
        return i.valueText + " | " + i.typeText + " | " + (i.numberValid ? std::to_string(i.number) : "-");
    }

    TempFolder temp;
    KivSymBase server{"KivEvalTest.KivSym"};
    KivSymAccGlobals acc{"KivEvalTest.acc", 11};
    FlatUniverse memory{"KivEvalTest.memory", 1, 0x400};
    KivEval eval{"KivEvalTest.eval"};
};

TEST_F(KivEvalTest, ResultTexts) {
    const std::pair<const char*, const char*> cases[] = {
        {"0x41", "0x41 | 'A' | 65"},
        {"65", "65 | 'A' | 65"},
        {"0x7F", "0x7F | '\x7F' | 127"},
        {"0x80", "0x80 |  | 128"},
        {"(char)0xFF", "-1 |  | 255"},
        {"(hex)(char)0xFF", "0xFF |  | 255"},
        {"g_i", "-7 | int | 4294967289"},
        {"g_c", "65 | char 'A' | 65"},
        // A symbol's address stands in for a number it does not have.
        {"g_d", "2.5 | double | 336"},
        {"\"text\"", "text | STRING | -"},
        {"g_p", "0x00000110 | (int *) | 272"},
        {"g_str", "0x00000200 | (char *)\"hello\" | 512"},
        {"g_long", "0x00000240 | (char *)\"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz ... \" | 576"},
        {"g_null", "0x00000000 | (char *)NULL | 0"},
        {"g_arr", "0x00000110 | ARRAY[4] | 272"},
        {"g_s", "0x00000130 | struct S {...} | -"},
        {"g_e", "GREEN | enum 1 | 1"},
        {"g_ll", "-5 | int:64 | 4294967291"},
        {"(hex)g_ull", "0x100000001 | unsigned int:64 | 1"},
        // An element, a member and a pointer's target show as their type decides, as a variable of it
        // does, not in the hexadecimal of the array, structure or pointer they were reached through.
        {"g_arr[3]", "40 | int '(' | 40"},
        {"g_s.x", "5 | int | 5"},
        {"*g_p", "10 | int | 10"},
        {"(hex)g_arr[3]", "0x28 | int '(' | 40"},
        {"&g_i", "0x00000100 | ADDRESS | 256"},
        {"main", "0x00008010 | FUNCTION | 32784"},
        {"1 2", "! Non-terminated expression"},
        {"g_i(1)", "! Non-terminated expression"},
        {"nosuch", "! Unknown symbol"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(item(text), expected) << text;
}

TEST_F(KivEvalTest, RadixAndEnumerationsWithoutName) {
    EXPECT_EQ(item("10"), "10 |  | 10");
    EXPECT_EQ(item("5", 2), "0b101 |  | 5");
    EXPECT_EQ(item("0", 2), "0b0 |  | 0");
    eval.setRadix(16);
    EXPECT_EQ(eval.getRadix(), 16u);
    EXPECT_EQ(item("10"), "0xA |  | 10");
    EXPECT_EQ(item("10", 10), "10 |  | 10");
    std::uint32_t value = 0;
    ASSERT_EQ(eval.evaluate("g_e = 7", value), 0);
    EXPECT_EQ(item("g_e"), "7 | enum | 7");
}

TEST_F(KivEvalTest, NumbersAddressesAndFallbacks) {
    std::uint32_t value = 99;
    CpuAddress address{};
    EXPECT_EQ(eval.evaluate("g_arr[3] + 1", value), 0);
    EXPECT_EQ(value, 41u);
    // A structure wider than a number has only its address.
    value = 99;
    EXPECT_EQ(eval.evaluate("g_s", value), -1);
    EXPECT_EQ(value, 0u);
    ASSERT_EQ(eval.evaluateAddr("g_s", address), 0);
    EXPECT_EQ(address.value, 0x130u);
    ASSERT_EQ(eval.evaluateAddr("0x20", address), 0);
    EXPECT_EQ(address, (CpuAddress{0x20, CPU_ADDR_LINEAR, CPU_SPACE_DEFAULT}));
    address = {7, 0, 0};
    EXPECT_EQ(eval.evaluateAddr("1 +", address), -1);
    EXPECT_EQ(address.value, 7u);
    // Names the parser cannot read are found as a whole, also after "&".
    for (const char* text : {"odd.name", "&odd.name"}) {
        ASSERT_EQ(eval.evaluateAddr(text, address), 0) << text;
        EXPECT_EQ(address.value, 0x184u) << text;
    }
    // The command language reaches the same values through its own interface.
    KivCommandEval& commands = eval;
    value = 99;
    EXPECT_EQ(commands.evaluate("g_arr[3] + 1", &value), 0);
    EXPECT_EQ(value, 41u);
    EXPECT_EQ(commands.evaluate("g_s", &value), -1);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(commands.exprLength("g_arr[3] + 1, 2"), 12);
    // The 32-bit forms take a value from -2^31 to 2^32 - 1; beyond, its low bits would be another
    // number or address, and the answer says it is too wide. A 64-bit variable is still an address.
    struct Width {
        const char* text;
        std::int32_t result;
        std::uint32_t value;
    };
    for (const Width& w : {Width{"0xFFFFFFFF", 0, 0xFFFFFFFFu}, Width{"-0x80000000", 0, 0x80000000u},
                           Width{"0x100000000", KivCommandEval::tooWide, 0},
                           Width{"-0x80000001 - 0x100000000", KivCommandEval::tooWide, 0},
                           Width{"g_ull", KivCommandEval::tooWide, 0}, Width{"g_ll", 0, 0xFFFFFFFBu}}) {
        value = 99;
        EXPECT_EQ(commands.evaluate(w.text, &value), w.result) << w.text;
        EXPECT_EQ(value, w.value) << w.text;
    }
    address = {7, 0, 0};
    EXPECT_EQ(commands.evaluateAddr("0x300000000", &address), KivCommandEval::tooWide);
    EXPECT_EQ(address.value, 7u);
    ASSERT_EQ(commands.evaluateAddr("g_ull", &address), 0);
    EXPECT_NE(address.value, 7u) << "the variable's own address";
    KivExprValue key;
    ASSERT_EQ(eval.evaluate("g_i", value, &key), 0);
    EXPECT_EQ(value, 0xFFFFFFF9u);
    EXPECT_EQ(acc.getKind(&key), KEY_VARIABLE);
}

TEST_F(KivEvalTest, ExpressionLengthsAgesAndMembers) {
    EXPECT_EQ(eval.exprLength("a+b = c"), 4);
    EXPECT_EQ(eval.exprLength("x, y"), 1);
    EXPECT_EQ(eval.exprLength(")"), 0);
    EXPECT_EQ(eval.exprLength("g_s.x"), 5);

    KivExprItem s(&eval);
    s.expression = "g_s";
    KivExprValue key;
    ASSERT_EQ(eval.evaluateItem(s, &key), 0);
    EXPECT_EQ(s.resultKind, std::uint32_t(EXPR_RESULT_STRUCT));
    EXPECT_EQ(s.memberCount, 2);
    EXPECT_EQ(s.selectedMember, -1);
    EXPECT_EQ(eval.memberName(&key, 1, s), 0);
    EXPECT_EQ(s.memberName, "y");
    EXPECT_EQ(s.selectedMember, 1);
    EXPECT_EQ(eval.memberName(&key, 2, s), -1);

    // Without an accessor: no age, literals and memory only.
    eval.symAcc().disconnect();
    EXPECT_EQ(eval.getAge(), 0u);
    std::uint32_t value = 0;
    EXPECT_EQ(eval.evaluate("*(char *)0x108 + 1", value), 0);
    EXPECT_EQ(value, 66u);
    EXPECT_EQ(item("g_i"), "! Unknown symbol");
}

} // namespace

namespace {

// Member names that cannot follow a "." in an expression.
class OddMembers : public KivSymAcc {
public:
    OddMembers() : KivSymAcc("KivEvalTest.oddMembers", 0, 1) {}
    const char* getMemberName(KivExprValue*, std::int32_t index) override {
        static const char* const names[] = {"", "9lives", "ok"};
        return index < 3 ? names[index] : nullptr;
    }
};

// An accessor that sizes structures, so that a small one shows its content.
class SizedStructs : public KivSymAccGlobals {
public:
    SizedStructs(FlatUniverse& memory) : KivSymAccGlobals("KivEvalTest.sized", 11), memory_(memory) {}
    std::uint32_t getSize(KivExprValue* key) override {
        return key->kind == KEY_STRUCT ? 8 * structBytes(key) : KivSymAccGlobals::getSize(key);
    }
    bool read(KivExprValue* key, void* buffer) override {
        if (key->kind != KEY_STRUCT)
            return KivSymAccGlobals::read(key, buffer);
        CpuAddress at{};
        if (!getAddress(key, &at, 0))
            return false;
        std::memcpy(buffer, memory_.memory.data() + at.value, structBytes(key));
        return true;
    }

private:
    // g_small (2 bytes) and S (8 bytes) by their addresses.
    std::uint32_t structBytes(KivExprValue* key) {
        CpuAddress at{};
        return getAddress(key, &at, 0) && at.value == 0x15C ? 2 : 8;
    }
    FlatUniverse& memory_;
};

TEST_F(KivEvalTest, SmallStructuresShowTheirContent) {
    SizedStructs sized(memory);
    sized.symbolGate().connect(&server);
    sized.addressUniverse().connect(&memory);
    eval.symAcc().disconnect();
    eval.symAcc().connect(&sized);
    EXPECT_EQ(item("g_small"), "0x1234 | struct small {...} | 4660");
    EXPECT_EQ(item("g_small", 10), "4660 | struct small {...} | 4660");
    // Wider than a number: the address, and no number to evaluate().
    EXPECT_EQ(item("g_s"), "0x00000130 | struct S {...} | -");
    eval.symAcc().disconnect();
    sized.symbolGate().disconnect();
    sized.addressUniverse().disconnect();
}

TEST_F(KivEvalTest, ItemsAndTheirChildren) {
    KivGate<KivEval> gate{"KivEvalTest.evalGate"};
    KivExprItem empty(&gate);
    EXPECT_EQ(empty.valueText, "??? - empty expression");
    EXPECT_EQ(empty.error, -1);
    EXPECT_EQ(empty.selectedMember, -1);
    empty.expression = "1";
    EXPECT_EQ(empty.evaluate(), -1);
    EXPECT_EQ(empty.valueText, "???");
    EXPECT_EQ(empty.error, 1);
    EXPECT_EQ(empty.resultKind, std::uint32_t(EXPR_RESULT_NONE));

    gate.connect(&eval);
    struct Child {
        const char* text;
        std::uint32_t kind, index;
        const char* suffix;
        const char* expression;
    };
    const Child children[] = {
        {"p", 2, 0, " ->", "*p"},         {"p+1", 2, 0, " ->", "*p+1"}, {"(p+1)", 3, 0, " ->", "*(p+1)"},
        {"*q", 2, 0, " ->", "*(*q)"},     {"a", 4, 3, "[3]", "a[3]"},   {"(b)", 4, 3, "[3]", "(b)[3]"},
        {"*pa", 4, 3, "[3]", "(*pa)[3]"}, {"v", 1, 0, "", ""},
    };
    for (const Child& c : children) {
        KivExprItem item(&gate);
        item.expression = c.text;
        item.resultKind = c.kind;
        item.elementCount = 10;
        EXPECT_EQ(item.getChildCount(), c.kind == 4 ? 10u : c.kind == 1 ? 0u : 1u) << c.text;
        EXPECT_EQ(item.getChildSuffix(nullptr, c.index), c.suffix) << c.text;
        EXPECT_EQ(item.getChildExpression(nullptr, c.index), c.expression) << c.text;
    }

    // Structures name their members through the value's accessor; the child evaluates in turn.
    for (auto [text, child] : {std::pair{"g_s", "g_s.y"}, std::pair{"*g_ps", "g_ps->y"}}) {
        KivExprItem item(&gate);
        item.expression = text;
        item.setFlags(10);
        EXPECT_EQ(item.getFlags(), 10u);
        KivExprValue key;
        ASSERT_EQ(item.evaluate(&key), 0) << item.message;
        ASSERT_EQ(item.getChildCount(), 2u);
        EXPECT_EQ(item.getChildSuffix(&key, 0), "x");
        EXPECT_EQ(item.getChildExpression(&key, 1), child);
        EXPECT_EQ(item.selectedMember, 1);
        KivExprItem next(&gate);
        next.expression = item.getChildExpression(&key, 1);
        ASSERT_EQ(next.evaluate(), 0);
        // A member shows as its type decides, not in the hexadecimal display of its structure.
        EXPECT_EQ(next.valueText, "-2");
    }

    OddMembers odd;
    KivExprItem item(&gate);
    item.expression = "s";
    item.resultKind = EXPR_RESULT_STRUCT;
    item.memberCount = 3;
    item.symAcc = &odd;
    EXPECT_EQ(item.getChildSuffix(nullptr, 0), "");
    EXPECT_EQ(item.getChildExpression(nullptr, 0), "");
    EXPECT_EQ(item.getChildSuffix(nullptr, 1), "9lives");
    EXPECT_EQ(item.getChildExpression(nullptr, 1), "");
    EXPECT_EQ(item.getChildExpression(nullptr, 2), "s.ok");
    EXPECT_EQ(item.getChildExpression(nullptr, 3), "");
    gate.disconnect();
    // Without an evaluator behind the gate no member is named.
    EXPECT_EQ(item.getChildExpression(nullptr, 1), "");
}

} // namespace
