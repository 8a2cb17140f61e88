// The calculator against gdb on the cross-compiled program of initialised globals, both byte orders:
// expressions that mean the same in C and in this language give the values gdb computes on the file.
// Rows that differ by design ("<" binding like "+", unscaled address arithmetic, caseless strings,
// mixed signed and unsigned comparisons, shifts of negative values, which shift their unsigned bits,
// "(unsigned)" on a narrow signed value, which keeps its width) are
// checked against the language's rules in the unit tests.

#include "KivExpr/ExprAnal.h"
#include "KivExpr/KivExprCalc.h"
#include "KivSym/KivSymAccGlobals.h"

#include "GlobalsFixture.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const Integers[] = {
    "si * -3",
    "ui + 1",
    "sc == -5",
    "ss % 7",
    "us >> 3",
    "uc << 2",
    "sl / 2",
    "-sc",
    "ul - ui",
    "si + ui",
    "sll * 2",
    "ull + 1",
    "sll < 0",
    "paint == 6",
    "counter + 1",
    "*where",
    "where[0] - 1",
    "-si / 7",
    "ui >> 31",
    "~ui",
    "!si",
    "counter * us",
    "ull >> 33",
    "(us & 0xff) | 0x100",
    "si % 1000",
    "sc * sc - 1",
    "uc ^ 0x0F",
    "sll / -3",
    "ull % 7",
    "(us << 4) >> 2",
    // A literal's width is that of the smallest type that holds it, as in C: 32-bit ones wrap at 32 bits,
    // wider ones compute on 64.
    "0xFFFFFFFF + 1",
    "0x100000000",
    "0x100000000 + 1",
    "0x7FFFFFFF * 2",
    // Members, casts and bit fields; "+ 0" widens a narrow result to int in both languages.
    "table[1].pos.y + 0",
    "first->pos.x + 0",
    "table[1].values[2]",
    "first->bits.mode",
    "flagword.delta + 0",
    "flagword.wide",
    "num.i",
    "num.c[1] + 0",
    "(char)ui + 0",
    "(unsigned short)si + 0",
    "(short)us + 0",
    "(unsigned char)ss + 0",
    "(int)db",
    "(int)fl",
    "(unsigned)si",
};
const char* const Reals[] = {"db * 2", "fl + 1",   "db - fl",          "-db",
                             "fl / 4", "si + 0.5", "first->ratio * 2", "table[1].ratio"};

class KivExprCalcOracle : public GlobalsOracle {
protected:
    void SetUp() override {
        GlobalsOracle::SetUp();
        if (memory)
            universe.connect(memory.get());
    }
    void TearDown() override {
        universe.disconnect();
        GlobalsOracle::TearDown();
    }

    bool evaluate(const std::string& text, ExprOperand& result, std::string& error) {
        KivExprCalc calc(&universe, acc, &server);
        TxtScan scan(text.c_str());
        scan.flags = TxtRawStrings;
        scan.GetToken();
        const bool ok = ExprAnal().parse(scan, calc, 0) == 1 && scan.kind == TxtEnd && calc.getResult(result);
        error = calc.errorText();
        return ok;
    }

    // What gdb prints for each expression, after " = ".
    std::vector<std::string> gdb(const std::vector<std::string>& expressions, const char* print) {
        std::vector<std::string> argv = {"gdb-multiarch", "-batch", "-nx"};
        for (const std::string& e : expressions)
            argv.insert(argv.end(), {"-ex", std::string(print) + " " + e});
        argv.push_back(elf);
        std::istringstream out(captureOutput(argv));
        std::vector<std::string> values;
        std::string text;
        while (std::getline(out, text))
            if (text.starts_with("$"))
                values.push_back(text.substr(text.find(" = ") + 3));
        return values;
    }

    KivGate<CpuAddressUniverse> universe{unique("universe")};
};

TEST_P(KivExprCalcOracle, ExpressionsAgreeWithGdb) {
    std::vector<std::string> integers(std::begin(Integers), std::end(Integers)),
        reals(std::begin(Reals), std::end(Reals));
    std::vector<std::string> values = gdb(integers, "print/x"), realValues = gdb(reals, "print");
    ASSERT_EQ(values.size(), integers.size());
    ASSERT_EQ(realValues.size(), reals.size());
    const std::size_t realsFrom = integers.size();
    integers.insert(integers.end(), reals.begin(), reals.end());
    values.insert(values.end(), realValues.begin(), realValues.end());
    for (std::size_t i = 0; i < integers.size(); ++i) {
        SCOPED_TRACE(integers[i]);
        ExprOperand result;
        std::string error;
        ASSERT_TRUE(evaluate(integers[i], result, error)) << error;
        if (i >= realsFrom) {
            ASSERT_EQ(result.kind, OPERAND_DOUBLE);
            EXPECT_EQ(result.dvalue, std::stod(values[i]));
            continue;
        }
        ASSERT_TRUE(result.kind == OPERAND_SIGNED || result.kind == OPERAND_UNSIGNED ||
                    result.kind == OPERAND_ENUM)
            << result.kind;
        // gdb shows the bits of its result type: 64 of them for long long, else 32.
        const std::uint64_t expected = std::stoull(values[i], nullptr, 16);
        const bool wide = values[i].size() > 10;
        const std::uint64_t value = wide                              ? result.value64
                                    : result.kind == OPERAND_UNSIGNED ? result.uvalue
                                                                      : std::uint32_t(result.svalue);
        EXPECT_EQ(value, expected) << values[i];
    }
}

// "*" of an address "&" took gives the object back with its own type and width, as gdb reads it.
TEST_P(KivExprCalcOracle, DereferencedAddressesKeepTheirObjectsType) {
    const std::vector<std::string> expressions = {
        "*&db",           "*&sll",
        "*&ull",          "*&ss",
        "*&us",           "*&sc",
        "*&uc",           "*&fl",
        "*&si",           "*&table[1].pos.y",
        "*&first->ratio", "*&table[0].values[1]",
        "*&num.c[2]",     "*&where",
    };
    const std::vector<std::string> values = gdb(expressions, "print");
    ASSERT_EQ(values.size(), expressions.size());
    for (std::size_t i = 0; i < expressions.size(); ++i) {
        SCOPED_TRACE(expressions[i] + " = " + values[i]);
        ExprOperand result;
        std::string error;
        ASSERT_TRUE(evaluate(expressions[i], result, error)) << error;
        switch (result.kind) {
        case OPERAND_DOUBLE:
            EXPECT_EQ(result.dvalue, std::stod(values[i]));
            break;
        case OPERAND_SIGNED:
            EXPECT_EQ(result.width > 32 ? std::int64_t(result.value64) : result.svalue,
                      std::stoll(values[i]));
            break;
        case OPERAND_UNSIGNED:
            EXPECT_EQ(result.width > 32 ? result.value64 : result.uvalue, std::stoull(values[i]));
            break;
        case OPERAND_POINTER:
            // gdb: "(int *) 0x... <table+32>".
            EXPECT_EQ(result.address.value, std::stoul(values[i].substr(values[i].find("0x")), nullptr, 16));
            break;
        default:
            ADD_FAILURE() << "kind " << result.kind;
        }
    }
}

// A write through a member changes that member only: gdb's values of its neighbours still hold.
TEST_P(KivExprCalcOracle, AssignmentsChangeOnlyTheirMember) {
    const std::vector<std::string> neighbours = {"table[1].pos.x", "table[1].tag", "table[1].values[0]"};
    const std::vector<std::string> before = gdb(neighbours, "print/x");
    ASSERT_EQ(before.size(), neighbours.size());
    ExprOperand result;
    std::string error;
    ASSERT_TRUE(evaluate("table[1].pos.y = 0x1234", result, error)) << error;
    ASSERT_TRUE(evaluate("table[1].pos.y", result, error)) << error;
    EXPECT_EQ(result.svalue, 0x1234);
    ASSERT_TRUE(evaluate("table[1].pos.y |= 0x8000", result, error)) << error;
    ASSERT_TRUE(evaluate("table[1].pos.y", result, error)) << error;
    EXPECT_EQ(result.svalue, std::int16_t(0x9234));
    for (std::size_t i = 0; i < neighbours.size(); ++i) {
        ASSERT_TRUE(evaluate(neighbours[i], result, error)) << error;
        EXPECT_EQ(std::uint32_t(result.svalue) & 0xFF, std::stoul(before[i], nullptr, 16) & 0xFF)
            << neighbours[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, KivExprCalcOracle, ::testing::Values("le_O0", "be_O0"));

} // namespace
