// The calculator driven by the parser over a hand-made program of globals in a flat memory: literals and
// their kinds, conversions, every operator with its errors, address arithmetic, dereference, indexing
// and the limits of the stack.

#include "KivExpr/KivExprCalc.h"
#include "KivExpr/ExprAnal.h"
#include "KivSym/KivSymAccGlobals.h"

#include "FlatTargetMemory.h"
#include "SymDbBuilder.h"
#include "TempFolder.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

using namespace kivdb;

namespace {

constexpr std::uint32_t NONE = KIVDB_NONE;

// Types: 100 int[4], 101 struct S {int x; short y}, 102 int *, 103 enum color, 104 struct small {short a},
// 105 int[3], 106 int[2][3].
SymDbBuilder program() {
    SymDbBuilder db({"g_i",   "g_u",   "g_c", "g_arr",   "g_p",    "g_s",   "g_e", "g_ll",
                     "g_ull", "g_d",   "g_f", "g_small", "g_grid", "main",  "S",   "x",
                     "y",     "color", "RED", "GREEN",   "BLUE",   "small", "a"});
    db.add(TYPE, {T_ARRAY, NONE, 16, 4, T_INT, NONE, 0});      // 100
    db.add(TYPE, {T_STRUCT, db.name("S"), 8, 2, 0, 0, 0});     // 101
    db.add(TYPE, {T_POINTER, NONE, 4, 0, T_INT, NONE, 0});     // 102
    db.add(TYPE, {T_ENUM, db.name("color"), 4, 3, 0, 2, 0});   // 103
    db.add(TYPE, {T_STRUCT, db.name("small"), 2, 1, 0, 5, 0}); // 104
    db.add(TYPE, {T_ARRAY, NONE, 12, 3, T_INT, NONE, 0});      // 105
    db.add(TYPE, {T_ARRAY, NONE, 24, 2, 105, NONE, 0});        // 106
    db.add(MEMB, {db.name("x"), T_INT, 0, 0});
    db.add(MEMB, {db.name("y"), T_SHORT, 4, 0});
    db.add(MEMB, {db.name("RED"), T_INT, 0, 0});
    db.add(MEMB, {db.name("GREEN"), T_INT, 1, 0});
    db.add(MEMB, {db.name("BLUE"), T_INT, 2, 0});
    db.add(MEMB, {db.name("a"), T_SHORT, 0, 0});
    auto global = [&](const char* name, std::uint32_t address, std::uint32_t type, std::uint32_t space = 6) {
        db.add(SYMB, {address, db.name(name), type, SC_STATIC, 0, NONE, NONE, NONE, 0, address, space << 16});
    };
    global("g_i", 0x100, T_INT);
    global("g_u", 0x104, T_UINT);
    global("g_c", 0x108, T_CHAR);
    global("g_arr", 0x110, 100);
    global("g_p", 0x120, 102);
    global("g_s", 0x130, 101);
    global("g_e", 0x138, 103);
    global("g_ll", 0x140, T_INT64);
    global("g_ull", 0x148, T_UINT64);
    global("g_d", 0x150, T_DOUBLE);
    global("g_f", 0x158, T_FLOAT);
    global("g_small", 0x15C, 104);
    global("g_grid", 0x160, 106);
    global("main", 0x8010, T_FUNCTION, 5);
    return db;
}

template <class T> Bytes bytesOf(T value) {
    Bytes bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

class KivExprCalcTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(program().write(temp.file("calc.kdb")));
        ASSERT_EQ(server.open(temp.file("calc.kdb")), 0);
        acc.symbolGate().connect(&server);
        acc.addressUniverse().connect(&memory);
        universeGate.connect(&memory);
        memory.put(0x100, bytesOf<std::int32_t>(-7));
        memory.put(0x104, bytesOf<std::uint32_t>(0x80000000u));
        memory.put(0x108, {'A'});
        for (int i = 0; i < 4; ++i)
            memory.put(0x110 + 4 * i, bytesOf<std::int32_t>(10 * (i + 1)));
        memory.put(0x120, bytesOf<std::uint32_t>(0x110));
        memory.put(0x130, bytesOf<std::int32_t>(5));
        memory.put(0x134, bytesOf<std::int16_t>(-2));
        memory.put(0x138, bytesOf<std::int32_t>(1));
        memory.put(0x140, bytesOf<std::int64_t>(-5));
        memory.put(0x148, bytesOf<std::uint64_t>(0x100000001ull));
        memory.put(0x150, bytesOf<double>(2.5));
        memory.put(0x158, bytesOf<float>(1.5f));
        memory.put(0x15C, bytesOf<std::uint16_t>(0x1234));
        for (int i = 0; i < 6; ++i)
            memory.put(0x160 + 4 * i, bytesOf<std::int32_t>(i + 1));
    }
    void TearDown() override {
        acc.symbolGate().disconnect();
        acc.addressUniverse().disconnect();
        universeGate.disconnect();
    }

    // "u5", "s-7", "d2.5", "e1", "a0x100", "p0x110" ... or "!" and the error text.
    std::string evaluate(const std::string& text, KivSymAcc* accessor = nullptr) {
        KivExprCalc calc(&universeGate, accessor ? *accessor : acc, &server);
        return run(text, calc);
    }
    static std::string run(const std::string& text, KivExprCalc& calc) {
        TxtScan scan(text.c_str());
        scan.flags = TxtRawStrings;
        scan.GetToken();
        ExprOperand o;
        if (ExprAnal().parse(scan, calc, 0) == 0 || !calc.getResult(o))
            return std::string("!") + calc.errorText();
        return describe(o);
    }
    static std::string describe(const ExprOperand& o) {
        char text[64];
        switch (o.kind) {
        case OPERAND_SIGNED:
            return "s" + (o.width > 32 ? std::to_string(std::int64_t(o.value64)) : std::to_string(o.svalue));
        case OPERAND_UNSIGNED:
            return "u" + (o.width > 32 ? std::to_string(o.value64) : std::to_string(o.uvalue));
        case OPERAND_ENUM:
            return "e" + std::to_string(o.svalue);
        case OPERAND_DOUBLE:
            std::snprintf(text, sizeof text, "d%g", o.dvalue);
            return text;
        case OPERAND_STRING:
            return "\"" + o.text + "\"";
        default:
            std::snprintf(text, sizeof text, "%s0x%X",
                          o.kind == OPERAND_ADDRESS    ? "a"
                          : o.kind == OPERAND_POINTER  ? "p"
                          : o.kind == OPERAND_ARRAY    ? "arr"
                          : o.kind == OPERAND_STRUCT   ? "st"
                          : o.kind == OPERAND_FUNCTION ? "fn"
                                                       : "?",
                          o.address.value);
            return text;
        }
    }

    TempFolder temp;
    KivSymBase server{"KivExprCalcTest.KivSym"};
    KivSymAccGlobals acc{"KivExprCalcTest.acc", 11};
    FlatUniverse memory{"KivExprCalcTest.memory", 1, 0x400};
    KivGate<CpuAddressUniverse> universeGate{"KivExprCalcTest.universe"};
};

struct Case {
    const char* text;
    const char* result;
};

void expectResults(KivExprCalcTest& test, std::initializer_list<Case> cases) {
    for (const Case& c : cases)
        EXPECT_EQ(test.evaluate(c.text), c.result) << c.text;
}

TEST_F(KivExprCalcTest, LiteralsAndTheirKinds) {
    KivExprCalc calc(&universeGate, acc, &server);
    TxtScan scan("5");
    scan.GetToken();
    ASSERT_EQ(ExprAnal().parse(scan, calc, 0), 1);
    ExprOperand five;
    ASSERT_TRUE(calc.getResult(five));
    EXPECT_EQ(five.kind, OPERAND_UNSIGNED);
    EXPECT_EQ(five.width, 32);
    EXPECT_EQ(five.format, FORMAT_DEC);
    EXPECT_EQ(five.bound, 0u);
    expectResults(*this, {
                             {"0x10", "u16"},
                             {"-5", "s-5"},
                             {"2.5", "d2.5"},
                             {"'AB'", "u16706"},
                             {"\"text\"", "\"text\""},
                         });
}

TEST_F(KivExprCalcTest, ArithmeticAndConversions) {
    expectResults(*this, {
                             {"3 - 5", "u4294967294"},
                             {"-3 < 2", "u1"},
                             {"1 + 2.5", "d3.5"},
                             {"7 / 2", "u3"},
                             {"-7 / 2", "s-3"},
                             {"-7 % 2", "s-1"},
                             {"0x80000000 / 2", "u1073741824"},
                             {"2 * 3 + 1", "u7"},
                             {"1 << 33", "u2"},
                             {"0x80000000 >> 31", "u1"},
                             {"-1 >> 28", "u15"},
                             {"5 && 0", "u0"},
                             {"5 || 0", "u1"},
                             {"6 & 3 | 8 ^ 1", "u11"},
                             // The language's own precedences: "<" binds like "+", "&" below "==".
                             {"1 < 2 + 1", "u2"},
                             {"5 & 3 == 3", "u1"},
                             {"g_i @ 3", "s-7"},
                             {"!5", "u0"},
                             {"!0", "u1"},
                             {"~0", "u4294967295"},
                             {"- -3", "s3"},
                             {"+2.5", "d2.5"},
                             // Signed overflow wraps as on the target, without a trap.
                             {"-2147483648 / -1", "s-2147483648"},
                             {"-2147483648 % -1", "s0"},
                             {"2147483647 + 1", "u2147483648"},
                             {"-2147483647 - 2", "s2147483647"},
                         });
}

TEST_F(KivExprCalcTest, SymbolsAndTheirValues) {
    expectResults(*this, {
                             {"g_i", "s-7"},
                             {"g_u", "u2147483648"},
                             {"g_c", "s65"},
                             {"g_i * -3", "s21"},
                             {"g_u + 1", "u2147483649"},
                             {"g_i + g_u", "s2147483641"},
                             {"g_c == 'A'", "u1"},
                             {"g_arr[3]", "s40"},
                             {"g_arr[2] - g_arr[1]", "s10"},
                             {"g_grid[1][2]", "s6"},
                             {"g_grid[0][1] * g_grid[1][0]", "s8"},
                             {"g_e", "e1"},
                             {"g_e == 1", "u1"},
                             {"g_e + g_e", "s2"},
                             {"g_e < g_i", "u0"},
                             {"g_d * 2", "d5"},
                             {"g_f + 1", "d2.5"},
                             {"g_d < 3", "u1"},
                             // 64-bit values compute on 64 bits.
                             {"g_ll", "s-5"},
                             {"g_ll * 2", "s-10"},
                             {"g_ll < 0", "u1"},
                             {"g_ull", "u4294967297"},
                             {"g_ull + 1", "u4294967298"},
                             {"g_ull >> 32", "u1"},
                             {"g_ull << 1", "u8589934594"},
                             {"-g_ll", "s5"},
                             {"~g_ull", "u18446744069414584318"},
                             // The database gives structures no size: they are no numbers.
                             {"g_small + 1", "!Cannot convert operand to number"},
                             {"g_small == g_small", "!Cannot convert operand to number"},
                             {"main", "fn0x8010"},
                         });
}

TEST_F(KivExprCalcTest, AddressesAndDereference) {
    expectResults(*this, {
                             {"g_p", "p0x110"},
                             {"*g_p", "s10"},
                             // Address arithmetic is not scaled; "*" turns the distance into an index.
                             {"g_p + 1", "p0x111"},
                             {"*(g_p + 3)", "s40"},
                             {"*(g_p + 4 - 1)", "s40"},
                             {"g_p - 1", "p0x10F"},
                             {"g_p - g_p", "u0"},
                             {"g_p == 0x110", "u1"},
                             {"g_arr", "arr0x110"},
                             {"*g_arr", "s10"},
                             {"*(g_arr + 2)", "s30"},
                             {"g_arr == 0x110", "u1"},
                             {"&g_i", "a0x100"},
                             {"&g_arr[2]", "a0x118"},
                             {"*&g_i", "u4294967289"},
                             {"(&g_i) + 4", "a0x104"},
                             // "&" binds below "+": this takes the address of a sum.
                             {"&g_i + 4", "!Cannot calculate address"},
                             {"*((&g_i) + 4)", "u2147483648"},
                             {"0x1234:0x10", "a0x23400010"},
                         });
}

TEST_F(KivExprCalcTest, ErrorTexts) {
    expectResults(*this, {
                             {"nosuch", "!Unknown symbol"},
                             {"nosuch + 1", "!Unknown symbol"},
                             {"g_i / 0", "!division by 0"},
                             {"g_i % 0", "!division by 0"},
                             {"1.0 / 0.0", "!division by 0"},
                             // A divisor that is zero only after conversion.
                             {"-7 / !-1", "!division by 0"},
                             {"-7 % (0 - 0)", "!division by 0"},
                             {"5 / (&g_i)", "!Pointer/address/function on right side"},
                             {"1.5 % 2", "!Invalid operator for double"},
                             {"1.5 & 1", "!Invalid operator for double"},
                             {"1.5 << 1", "!Invalid operator for double"},
                             {"!1.5", "!Invalid operator for double"},
                             {"\"abc\" == \"ABC\"", "u1"},
                             {"\"abc\" != \"abd\"", "u1"},
                             {"\"a\" < \"b\"", "!Only == or != allowed for strings"},
                             {"\"a\" == 1", "!One of operands is not a string"},
                             {"0x10000:0", "!Address out of range in : operator"},
                             {"0xFFFF:0x10", "!Address out of range in : operator"},
                             {"g_p * 2", "!Invalid operator for pointer/address and number"},
                             {"g_p & g_p", "!Invalid operator for pointers/addresses"},
                             {"1 + g_p", "!Pointer/address/function on right side"},
                             {"g_p + 1.0", "!Invalid operator for double"},
                             {"g_p == 1.0", "!Invalid operator for double"},
                             {"&5", "!Cannot calculate address"},
                             {"*0x100", "!Pointer or address needed for * operator"},
                             {"*main", "!Wrong object size for * operator (use cast)"},
                             {"+g_s", "!Unary + not allowed for this type"},
                             {"-g_p", "!Unary - not allowed for this type"},
                             {"@g_i", "!Unknown unary operator"},
                             {"[1]", "!Unknown unary operator"},
                             {"g_s + 1", "!Cannot convert operand to number"},
                             {"g_s == g_s", "!Cannot convert operand to number"},
                             {"1.5 + g_s", "!Cannot convert operand to number"},
                             {"\"a\" + 1", "!One of operands is not a string"},
                             {"g_arr[1 + 2.5]", "!Cannot convert operand to number"},
                             {"g_i[1]", "!Cannot get array element"},
                             {"1 2", "u1"},
                         });
    KivExprCalc calc(&universeGate, acc, &server);
    ExprOperand result;
    EXPECT_FALSE(calc.getResult(result));
    EXPECT_STREQ(calc.errorText(), "INTERNAL ERROR: stack != 1");
    const std::pair<void (*)(KivExprCalc&), const char*> direct[] = {
        {[](KivExprCalc& c) { c.binary(OP_ADD); }, "Internal expr calculation error"},
        {[](KivExprCalc& c) { c.unary(OP_SUB); }, "Internal expr calculation error"},
        {[](KivExprCalc& c) { c.index(2); }, "Only one index between [ ] is allowed"},
        {[](KivExprCalc& c) { c.call(1); }, "Function calling is not implemented"},
        {[](KivExprCalc& c) { c.postfix(OP_ADD); }, "Wrong postfix operator"},
        {[](KivExprCalc& c) { c.identifier(std::string(260, 'x').c_str()); }, "Too long identifier"},
        {[](KivExprCalc& c) { c.string(std::string(260, 'x').c_str()); }, "Too long string"},
    };
    for (const auto& [operation, error] : direct) {
        KivExprCalc fresh(&universeGate, acc, &server);
        operation(fresh);
        EXPECT_STREQ(fresh.errorText(), error);
    }
    // A first error stays; later operations do nothing.
    KivExprCalc failed(&universeGate, acc, &server);
    failed.call(0);
    failed.unsignedNumber(1);
    failed.postfix(1);
    EXPECT_EQ(failed.depth(), 0u);
    EXPECT_STREQ(failed.errorText(), "Function calling is not implemented");
    // Without memory an address cannot be read.
    KivExprCalc blind(nullptr, acc, &server);
    EXPECT_EQ(run("*&g_i", blind), "!Cannot get value from address");
}

TEST_F(KivExprCalcTest, SegmentsOfThe80186) {
    KivSymAcc i186("KivExprCalcTest.i186", 1, 1);
    const Case cases[] = {
        {"0x1234:0x10", "a0x12340010"},
        // The offset carries into the segment, 64 KiB at a time, both ways.
        {"0x1000:0xFFF0 + 0x20", "a0x20000010"},
        {"0x1000:0x10 - 0x20", "a0xFFF0"},
        {"0x1000:0x10 == 0x10010", "u1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(evaluate(c.text, &i186), c.result) << c.text;
}

TEST_F(KivExprCalcTest, MemoryReadsFollowTheByteOrder) {
    memory.setBigEndian(true);
    memory.put(0x300, {0x12, 0x34, 0x56, 0x78});
    KivExprCalc calc(&universeGate, acc, &server);
    EXPECT_EQ(run("*((&g_i) - 0x100 + 0x300)", calc), "u305419896");
    FlatUniverse words("KivExprCalcTest.words", 2, 0x400, true);
    words.put(0x10, {0x12, 0x34, 0x56, 0x78});
    KivGate<CpuAddressUniverse> wordGate("KivExprCalcTest.wordGate");
    wordGate.connect(&words);
    KivExprCalc wide(&wordGate, acc, &server);
    // Two 16-bit units: they change places, their bytes stay as the source gives them.
    EXPECT_EQ(run("*((&g_i) - 0x100 + 0x10)", wide), "u873625686");
    wordGate.disconnect();
}

// A calculator whose memory runs out once its stack holds 20 operands.
class TightCalc : public KivExprCalc {
public:
    using KivExprCalc::KivExprCalc;

protected:
    bool reserveOperands(std::size_t count) override {
        return count <= 20 && KivExprCalc::reserveOperands(count);
    }
};

TEST_F(KivExprCalcTest, TheStackGrowsUntilMemoryRunsOut) {
    std::string nested = "1";
    for (int i = 0; i < 30; ++i)
        nested = "1 + (" + nested + ")";
    EXPECT_EQ(evaluate(nested), "u31");
    TightCalc tight(&universeGate, acc, &server);
    EXPECT_EQ(run(nested, tight), "!Expression is too complicated");
    EXPECT_EQ(tight.capacity(), 20u);
}

} // namespace
