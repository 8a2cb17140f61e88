// The calculator driven by the parser over a hand-made program of globals in a flat memory: literals and
// their kinds, conversions, every operator with its errors, address arithmetic, dereference, indexing
// and the limits of the stack.

#include "KivExpr/KivExprCalc.h"
#include "KivExpr/ExprAnal.h"
#include "KivExpr/ExprOperators.h"
#include "KivSym/KivSymAccGlobals.h"

#include "CalcProgram.h"
#include "FlatTargetMemory.h"
#include "SymDbBuilder.h"
#include "TempFolder.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

using namespace kivdb;

namespace {

// Gives a test its own symbol database on disk, accessor and flat memory, and turns expressions
// into short strings that tables of rows can compare. Text goes through run(), which scans and
// parses it into a KivExprCalc, and describe() then renders the one operand left on the stack.
// evaluate() makes a new calculator per call, so an error ends with its row, but the memory lives
// as long as the test and keeps what an assignment wrote. The helpers are public because
// expectResults() calls evaluate() from outside the class.
class KivExprCalcTest : public ::testing::Test {
public:
    // The database file has to be written before the server can open it, and both steps assert, so
    // a failure here keeps GoogleTest from running the test body on a half-built program. The
    // accessor's own gate and universeGate are connected to the same memory object, so symbols and
    // plain addresses refer to the same bytes.
    void SetUp() override {
        ASSERT_TRUE(program().write(temp.file("calc.kdb")));
        ASSERT_EQ(server.open(temp.file("calc.kdb")), 0);
        acc.symbolGate().connect(&server);
        acc.addressUniverse().connect(&memory);
        universeGate.connect(&memory);
        loadProgramMemory(memory);
    }
    // Members are destroyed in reverse order, memory before acc and server. Disconnecting first
    // keeps the accessor's gates from still pointing at a memory or server that is already gone.
    void TearDown() override {
        acc.symbolGate().disconnect();
        acc.addressUniverse().disconnect();
        universeGate.disconnect();
    }

    // "u5", "s-7", "d2.5", "e1", "a0x100", "p0x110" ... or "!" and the error text.
    std::string evaluate(const std::string& text, KivSymAcc* accessor = nullptr) {
        // A null accessor selects the fixture's own. The 80186 test passes another one to get
        // different segment arithmetic over the same memory.
        KivExprCalc calc(&universeGate, accessor ? *accessor : acc, &server);
        return run(text, calc);
    }
    // The calculator comes from the caller, so a test can pass one with no memory, no symbols or a
    // limited stack and look at its state after the run.
    static std::string run(const std::string& text, KivExprCalc& calc, bool full = false) {
        TxtScan scan(text.c_str());
        // The flag must be set before the first token is read. With raw strings a backslash stays
        // a plain character, which the module row with "C:\src\main.c" relies on.
        scan.flags = TxtRawStrings;
        // The parser starts from the scanner's current token, so the first one is read before
        // parse() is called.
        scan.GetToken();
        ExprOperand o;
        // getResult() is asked only after a successful parse, so a parse error keeps its own text.
        // Nothing checks that the scanner reached the end: "1 2" therefore gives "u1", the value
        // of the expression before the second number.
        if (ExprAnal().parse(scan, calc, 0) == 0 || !calc.getResult(o))
            return std::string("!") + calc.errorText();
        if (!full)
            return describe(o);
        std::string described =
            describe(o) + " w" + std::to_string(o.width) + " f" + std::to_string(o.format);
        // Only plain addresses get the space suffix. A pointer such as "p0x130 w32 f1" ends after
        // its format.
        if (o.kind == OPERAND_ADDRESS)
            described += " s" + std::to_string(o.address.space);
        return described;
    }
    // The result with its width, display format and, for an address, its space: "s-1 w8 f2".
    std::string evaluateFull(const std::string& text, KivGate<CpuAddressUniverse>* universe) {
        // The universe is passed as it is, null included, because a calculator without one
        // recognises no casts and the cast test checks that.
        KivExprCalc calc(universe, acc, &server);
        return run(text, calc, true);
    }
    // The first letters name the operand's kind, so a row fails when the value is right but the
    // kind is not: "u5" and "s5" differ.
    static std::string describe(const ExprOperand& o) {
        char text[64];
        switch (o.kind) {
        case OPERAND_SIGNED:
            // Integers wider than 32 bits are read from value64 and the others from the 32-bit
            // field. Thus g_ll, a 64-bit -5, prints as "s-5" by way of value64, while g_i prints
            // as "s-7" from svalue.
            return "s" + (o.width > 32 ? std::to_string(std::int64_t(o.value64)) : std::to_string(o.svalue));
        case OPERAND_UNSIGNED:
            return "u" + (o.width > 32 ? std::to_string(o.value64) : std::to_string(o.uvalue));
        case OPERAND_ENUM:
            return "e" + std::to_string(o.svalue);
        case OPERAND_DOUBLE:
            // "%g" drops trailing zeros and keeps six significant digits, so 5.0 becomes "d5", and
            // a difference beyond the sixth digit does not show in a row.
            std::snprintf(text, sizeof text, "d%g", o.dvalue);
            return text;
        case OPERAND_STRING:
            return "\"" + o.text + "\"";
        default:
            // The remaining kinds are shown by their address alone. A kind that is not listed gets
            // "?", which makes a row fail visibly instead of passing as some other kind.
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

    // Declared first and so destroyed last: the folder with the database file outlives the server
    // that has the file open.
    TempFolder temp;
    KivSymBase server{"KivExprCalcTest.KivSym"};
    KivSymAccGlobals acc{"KivExprCalcTest.acc", 11};
    FlatUniverse memory{"KivExprCalcTest.memory", 1, 0x400};
    KivGate<CpuAddressUniverse> universeGate{"KivExprCalcTest.universe"};
};

// Holds bare pointers and owns no text. A row may point into a temporary std::string only if the
// whole table is used within the same full expression, as happens when it is passed straight to
// expectResults().
struct CalcCase {
    const char* text;
    const char* result;
};

// Uses EXPECT, so one wrong row does not hide those after it, and prints the expression as the
// row's label. The rows share the fixture's memory, so a row that assigned something would change
// what later rows read.
void expectResults(KivExprCalcTest& test, std::initializer_list<CalcCase> cases) {
    for (const CalcCase& c : cases)
        EXPECT_EQ(test.evaluate(c.text), c.result) << c.text;
}

TEST_F(KivExprCalcTest, LiteralsAndTheirKinds) {
    // This part bypasses evaluate() because the strings it returns carry neither the width, the
    // display format nor the bound, which are checked here on the operand itself.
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
    // A minus sign is no part of the literal: 5 is unsigned and the unary operator makes it
    // signed, hence "s-5". A character literal packs its characters with the first one highest:
    // 'AB' is 0x41 * 256 + 0x42 = 16706.
    expectResults(*this, {
                             {"0x10", "u16"},
                             {"-5", "s-5"},
                             {"2.5", "d2.5"},
                             {"'AB'", "u16706"},
                             {"\"text\"", "\"text\""},
                         });
}

TEST_F(KivExprCalcTest, ArithmeticAndConversions) {
    // Plain literals are unsigned, so 3 - 5 wraps to 2^32 - 2 = 4294967294, while a signed operand
    // makes a sum, quotient or comparison signed: -3 < 2 holds. Signed division cuts toward zero,
    // -7 / 2 = -3 with remainder -1. Right shifts work on the unsigned bits, so -1 >> 28 is
    // 0xFFFFFFFF >> 28 = 15. For the precedence rows, 1 < 2 + 1 is (1 < 2) + 1 = 2, and 5 & 3 == 3
    // is 5 & 1 = 1.
    expectResults(*this, {
                             {"3 - 5", "u4294967294"},
                             {"-3 < 2", "u1"},
                             {"1 + 2.5", "d3.5"},
                             {"7 / 2", "u3"},
                             {"-7 / 2", "s-3"},
                             {"-7 % 2", "s-1"},
                             {"0x80000000 / 2", "u1073741824"},
                             {"2 * 3 + 1", "u7"},
                             {"1 << 33", "u0"},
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
                             // Signed overflow wraps as on the target, without a trap; the one quotient
                             // that does not fit its width is refused rather than given as the dividend.
                             {"-2147483648 / -1", "!Quotient does not fit"},
                             {"-9223372036854775808 / -1", "!Quotient does not fit"},
                             {"-2147483647 / -1", "s2147483647"},
                             {"-2147483648 % -1", "s0"},
                             {"2147483647 + 1", "u2147483648"},
                             {"-2147483647 - 2", "s2147483647"},
                             // Literals beyond 32 bits compute on 64.
                             {"0x100000000", "u4294967296"},
                             {"0x100000000 + 1", "u4294967297"},
                             {"-0x100000000", "s-4294967296"},
                             {"12345678901234567890 > 1", "u1"},
                             {"0xFFFFFFFF + 1", "u0"},
                         });
}

// A shift by the value's width (32 bits, 64 for a wide value) or more moves every bit out, and a negative
// count gives no direction: both give 0, never a shift by the count's low bits.
TEST_F(KivExprCalcTest, ShiftsByTheWidthOrMoreOrByANegativeCountGiveZero) {
    // The width that counts is the left operand's: 1 << 40 is a 32-bit shift and gives 0, where
    // using only the low five bits of the count would shift by 8 and give 256. The literal
    // 0x100000001 is 64 bits wide, so shifting it by 31 keeps both bits: 2^63 + 2^31 =
    // 9223372039002259456. The counts 31 and 63 are the last that can leave a bit.
    expectResults(*this, {
                             {"1 << 0", "u1"},
                             {"1 << 31", "u2147483648"},
                             {"1 << 32", "u0"},
                             {"1 << 40", "u0"},
                             {"0x80000000 >> 31", "u1"},
                             {"0x80000000 >> 32", "u0"},
                             {"0xFFFFFFFF << 31", "u2147483648"},
                             {"1 << -1", "u0"},
                             {"8 >> -1", "u0"},
                             {"1 << 0xFFFFFFFF", "u0"},
                             {"-1 >> 31", "u1"},
                             {"0x100000001 << 31", "u9223372039002259456"},
                             {"0x100000000 << 64", "u0"},
                             {"0x8000000000000000 >> 63", "u1"},
                             {"0x8000000000000000 >> 64", "u0"},
                             {"0x8000000000000000 >> 100", "u0"},
                             {"g_ull >> 32", "u1"},
                             {"g_ull << 64", "u0"},
                             {"g_ull >> -1", "u0"},
                         });
}

// A literal beyond 64 bits is refused with its text, never read as its low bits; up to 64 bits it is whole.
TEST_F(KivExprCalcTest, LiteralsBeyondSixtyFourBitsAreRefused) {
    // The suffix is multiplied in before the limit applies. 17592186044415M is (2^44 - 1) * 2^20 =
    // 2^64 - 2^20 and still fits, while one more M is exactly 2^64 and is refused, as is 2^54 with
    // K. The message quotes the literal as it was written, with its prefix, underscores and
    // suffix, whichever notation it uses.
    expectResults(
        *this, {
                   {"18446744073709551615", "u18446744073709551615"},
                   {"0xFFFFFFFFFFFFFFFF", "u18446744073709551615"},
                   {"17592186044415M", "u18446744073708503040"},
                   {"99999999999999999999999", "!Too large number 99999999999999999999999"},
                   {"18446744073709551616", "!Too large number 18446744073709551616"},
                   {"0xFFFFFFFFFFFFFFFFF", "!Too large number 0xFFFFFFFFFFFFFFFFF"},
                   {"1 + $1_0000_0000_0000_0000", "!Too large number $1_0000_0000_0000_0000"},
                   {"1FFFFFFFFFFFFFFFFh", "!Too large number 1FFFFFFFFFFFFFFFFh"},
                   {"0b10000000000000000000000000000000000000000000000000000000000000000",
                    "!Too large number 0b10000000000000000000000000000000000000000000000000000000000000000"},
                   {"17592186044416M", "!Too large number 17592186044416M"},
                   {"18014398509481984K", "!Too large number 18014398509481984K"},
                   // A real number has no such limit.
                   {"99999999999999999999999.0 > 1", "u1"},
               });
}

TEST_F(KivExprCalcTest, SymbolsAndTheirValues) {
    // Mixing signed g_i with unsigned g_u gives a signed result, -7 + 2147483648 = 2147483641,
    // unlike C, where it would be unsigned. Enumerations keep their own kind when only read, "e1",
    // but become signed numbers in arithmetic, so g_e + g_e is "s2". The complement of a 64-bit
    // value covers the upper half too: ~(2^32 + 1) = 18446744069414584318.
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
    // Pointers and addresses treat a distance differently. g_p + 3 shows as 0x113, but "*" takes
    // the 3 as an index and reads the fourth int, at 0x110 + 3 * 4 = 0x11C, which is 40. An
    // address from "&" moves by plain bytes: (&g_i) + 4 is 0x104, where g_u lies, and its bits are
    // read as unsigned. The cast to short reads the two low bytes of -7, 0xFFF9 = 65529, because
    // this memory is little-endian.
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
                             // "*" gives back what "&" took the address of, with its type and width.
                             {"*&g_i", "s-7"},
                             {"*&g_d", "d2.5"},
                             {"*&g_ll", "s-5"},
                             {"*&g_c", "s65"},
                             {"*&g_s.y", "s-2"},
                             {"*&g_p", "p0x110"},
                             {"*((&g_d) + 0)", "d2.5"},
                             {"(&g_i) + 4", "a0x104"},
                             // "&" binds below "+": this takes the address of a sum.
                             {"&g_i + 4", "!Cannot calculate address"},
                             // A moved address reads as wide an object as it was taken from, in memory.
                             {"*((&g_i) + 4)", "u2147483648"},
                             {"*((&g_s.y) + 2)", "u0"},
                             {"*((&g_d) + 8)", "!Wrong object size for * operator (use cast)"},
                             {"*((&g_ll) - 8)", "!Wrong object size for * operator (use cast)"},
                             // A cast retypes the address: the bits are read as the cast says.
                             {"*(long *)&g_d", "u0"},
                             {"*(short *)&g_i", "u65529"},
                             {"0x1234:0x10", "a0x23400010"},
                         });
}

TEST_F(KivExprCalcTest, ErrorTexts) {
    // An address or pointer may stand left of a number but not right of it, so "1 + g_p" fails
    // where "g_p + 1" works. Zero divisors are tested after conversion to the common type: !-1 is
    // an unsigned 0 that turns signed beside -7. String comparison ignores case, which is why
    // "abc" equals "ABC". The last row is no error: run() accepts a complete expression followed
    // by further text.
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
    // With nothing on the stack getResult() fails and sets the message itself, although no
    // operation has gone wrong before it.
    EXPECT_FALSE(calc.getResult(result));
    EXPECT_STREQ(calc.errorText(), "INTERNAL ERROR: stack != 1");
    // These operations are called without the parser, which lets them meet states that the rows
    // above do not produce: an operator with an empty stack, two indexes at once, or names and
    // strings of 260 characters. The lambdas capture nothing, so they convert to the plain
    // function pointers of the table.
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
        // A calculator keeps its first error, so one shared by the whole table would report the
        // first row's text for the later rows.
        KivExprCalc fresh(&universeGate, acc, &server);
        operation(fresh);
        EXPECT_STREQ(fresh.errorText(), error);
    }
    // A first error stays; later operations do nothing.
    KivExprCalc failed(&universeGate, acc, &server);
    // The number that follows is not pushed, so the depth stays 0, and the wrong postfix operator
    // does not replace the first message.
    failed.call(0);
    failed.unsignedNumber(1);
    failed.postfix(1);
    EXPECT_EQ(failed.depth(), 0u);
    EXPECT_STREQ(failed.errorText(), "Function calling is not implemented");
    // Without memory an address cannot be read.
    KivExprCalc blind(nullptr, acc, &server);
    // Taking g_i's address needs only the accessor. Moving it by 4 means that "*" can no longer
    // give g_i itself back and has to read memory, which this calculator does not have.
    EXPECT_EQ(run("*((&g_i) + 4)", blind), "!Cannot get value from address");
}

TEST_F(KivExprCalcTest, SegmentsOfThe80186) {
    // The segment and the offset are packed into the upper and lower 16 bits of the address. 64
    // KiB are 0x1000 segments of 16 bytes, so 0x1000:0xFFF0 + 0x20 carries to 0x2000:0x0010, and
    // 0x1000:0x10 - 0x20 borrows down to 0x0000:0xFFF0. A comparison with a number uses the linear
    // address, 0x1000 * 16 + 0x10 = 0x10010.
    KivSymAcc i186("KivExprCalcTest.i186", 1, 1);
    const CalcCase cases[] = {
        {"0x1234:0x10", "a0x12340010"},
        // The offset carries into the segment, 64 KiB at a time, both ways.
        {"0x1000:0xFFF0 + 0x20", "a0x20000010"},
        {"0x1000:0x10 - 0x20", "a0xFFF0"},
        {"0x1000:0x10 == 0x10010", "u1"},
    };
    for (const CalcCase& c : cases)
        EXPECT_EQ(evaluate(c.text, &i186), c.result) << c.text;
}

TEST_F(KivExprCalcTest, MemoryReadsFollowTheByteOrder) {
    // The order is switched after SetUp() has loaded the program in the original one. The test
    // therefore puts its own bytes at 0x300 and reads only those.
    memory.setBigEndian(true);
    memory.put(0x300, {0x12, 0x34, 0x56, 0x78});
    KivExprCalc calc(&universeGate, acc, &server);
    // "*" refuses a bare number, so the address is built from g_i's: 0x100 - 0x100 + 0x300 =
    // 0x300, still with the 32-bit width of g_i. Read big-endian, the bytes are 0x12345678 =
    // 305419896.
    EXPECT_EQ(run("*((&g_i) - 0x100 + 0x300)", calc), "u305419896");
    FlatUniverse words("KivExprCalcTest.words", 2, 0x400, true);
    words.put(0x10, {0x12, 0x34, 0x56, 0x78});
    KivGate<CpuAddressUniverse> wordGate("KivExprCalcTest.wordGate");
    wordGate.connect(&words);
    // The symbol still comes from the fixture's accessor, and only the read goes through wordGate.
    // The bytes 12 34 form the unit 0x3412 and 56 78 the unit 0x7856. The first unit becomes the
    // upper half: 0x34127856 = 873625686.
    KivExprCalc wide(&wordGate, acc, &server);
    // Two 16-bit units: they change places, their bytes stay as the source gives them.
    EXPECT_EQ(run("*((&g_i) - 0x100 + 0x10)", wide), "u873625686");
    // TearDown() knows only the fixture's gates, so this local one is taken off its memory here,
    // before both go out of scope.
    wordGate.disconnect();
}

// A calculator whose memory runs out once its stack holds 20 operands.
class TightCalc : public KivExprCalc {
public:
    using KivExprCalc::KivExprCalc;

protected:
    // The count is the total capacity wanted, not an increment. A larger request is refused before
    // the base class sees it, so the stack already reserved stays as it is.
    bool reserveOperands(std::size_t count) override {
        return count <= 20 && KivExprCalc::reserveOperands(count);
    }
};

TEST_F(KivExprCalcTest, TheStackGrowsUntilMemoryRunsOut) {
    // The left 1 of each level waits on the stack until its parenthesis is evaluated. Thirty
    // levels thus hold 30 waiting operands plus the innermost 1, so the stack must take 31
    // operands, and the sum is 31 as well.
    std::string nested = "1";
    for (int i = 0; i < 30; ++i)
        nested = "1 + (" + nested + ")";
    EXPECT_EQ(evaluate(nested), "u31");
    TightCalc tight(&universeGate, acc, &server);
    EXPECT_EQ(run(nested, tight), "!Expression is too complicated");
    // This also fixes how the stack grows: one of its requests has to be for exactly 20 operands.
    // A different growth step could leave the capacity below 20 here while the error text stays
    // the same.
    EXPECT_EQ(tight.capacity(), 20u);
}

TEST_F(KivExprCalcTest, Casts) {
    // A cast keeps the low bits: 0x1FF as char is 0xFF = -1, and g_p, 0x110, becomes 0x10 = 16.
    // Fractions are cut toward zero, so 2.9 and -2.9 give 2 and -2. The words hex, dec and bin
    // change only the display format (f1, f2, f3), which is why (hex)(char)0xFF still has 8 bits
    // and the value -1. Reading through a cast address gives unsigned bits: the short at 0x134 is
    // -2 as g_s.y and 65534 here.
    const CalcCase cases[] = {
        {"(char)0x1FF", "s-1 w8 f2"},
        {"(unsigned char)0x1FF", "u255 w8 f1"},
        {"(BYTE)0x1FF", "u255 w8 f1"},
        {"(int)0xFFFFFFFF", "s-1 w32 f2"},
        {"(unsigned)g_i", "u4294967289 w32 f1"},
        // A narrow signed value keeps its width.
        {"(unsigned)(char)0x1FF", "u255 w8 f1"},
        {"(short)g_i", "s-7 w16 f0"},
        {"(unsigned short)g_u", "u0 w16 f0"},
        {"(int)2.9", "s2 w32 f2"},
        {"(int)-2.9", "s-2 w32 f2"},
        {"(hex)10", "u10 w32 f1"},
        {"(dec)0x10", "u16 w32 f2"},
        {"(bin)5", "u5 w32 f3"},
        {"(hex)(char)0xFF", "s-1 w8 f1"},
        {"( const volatile signed long )1", "s1 w32 f2"},
        // Two words of one group are no cast: the parenthesis groups.
        {"(hex dec)1", "!) expected or incorrect cast operator used"},
        {"(data)0x100", "a0x100 w32 f1 s6"},
        {"(DATA char *)0x100", "a0x100 w8 f1 s6"},
        {"(datax)0x100", "!Unknown symbol"},
        {"(char *)0x108", "a0x108 w8 f1 s0"},
        {"*(char *)0x108", "u65 w8 f1"},
        {"*(short *)0x134", "u65534 w16 f1"},
        {"(int *)(int *)0x10", "a0x10 w32 f1 s0"},
        {"(char *)g_p", "a0x110 w8 f1 s6"},
        {"(unsigned *)0x100", "!This cast is not allowed"},
        {"(int **)0x10", "!Only one * allowed in CAST"},
        {"(char)g_p", "s16 w8 f2"},
        {"(char)g_e", "!This cast operator is not allowed"},
        {"(char)\"a\"", "!This cast operator is not allowed"},
        {"(int)nosuch", "!Unknown symbol"},
        // Types of the program: a structure only through a pointer, a typedef as an object at the value.
        {"(struct S)g_s", "!Specify * with struct/union/class cast"},
        {"(struct S *)0x130", "p0x130 w32 f1"},
        // The member shows as its type decides, not in the hexadecimal of the pointer it was reached by.
        {"((struct S *)0x130)->x", "s5 w32 f0"},
        {"(struct nosuch *)0x130", "!) expected or incorrect cast operator used"},
        {"(union S *)0x130", "!) expected or incorrect cast operator used"},
        // A typed address text holds its value in the key.
        {"(myint)0x100", "s256 w32 f1"},
        {"(myint *)0x100", "p0x100 w32 f1"},
    };
    for (const CalcCase& c : cases)
        EXPECT_EQ(evaluateFull(c.text, &universeGate), c.result) << c.text;
    // Without an address universe nothing is a cast.
    EXPECT_EQ(evaluateFull("(int)5", nullptr), "!Unknown symbol");
    // Zero means that the text is no cast. The parenthesis is then parsed as a grouping one, which
    // is how "int" came to be looked up as a symbol in the row above.
    EXPECT_EQ(KivExprCalc(nullptr, acc, &server).castLength("int"), 0);
    KivExprCalc calc(&universeGate, acc, &server);
    // The length runs to the last character of the type, the "*", and leaves out the blank and the
    // parenthesis after it: 4 + 1 + 4 + 1 + 1 = 11.
    EXPECT_EQ(calc.castLength("data char * )"), 11);
    EXPECT_EQ(calc.castLength("struct S*"), 9);
    EXPECT_EQ(calc.castType, 1);
    EXPECT_EQ(calc.castLength("x"), 0);
    // A text that is no cast sets the field back to -1, so the 1 left by the struct before it
    // cannot be taken for the type of a later cast.
    EXPECT_EQ(calc.castType, -1);
}

TEST_F(KivExprCalcTest, MembersScopesAndModules) {
    // Long enough to overflow the message, which is cut to 99 characters: the 24 of "Access to
    // module symbol " and the first 75 letters of the name.
    const std::string longName(120, 'f');
    // Member names are case-sensitive, and a module must be named in full, so "{mai}" does not
    // find "{main}". A line need not have an address of its own: 12 gives the same one as 10, and
    // 13 the same as 20, but a number far beyond the module is an error. The line may be written
    // in hexadecimal, as in "{util}@0x1". The strings built from longName live until the call
    // returns, long enough for the rows that point into them.
    expectResults(*this, {
                             {"g_s.x", "s5"},
                             {"g_s.y", "s-2"},
                             {"g_ps->y", "s-2"},
                             {"g_s.X", "!Wrong name of field"},
                             {"g_s->x", "!Pointer needed left to -> operator"},
                             {"g_i.x", "!Not a structure or union"},
                             {"g_p->x", "!Not a structure or union"},
                             {"nosuch.x", "!Unknown symbol"},
                             {"g_i :: 1", "!:: can be used only between names"},
                             // Joined names are looked up as one.
                             {"(g_s)::(x)", "!Unknown symbol"},
                             {"{main}", "a0x8000"},
                             {"{main}@10", "a0x8010"},
                             {"{main}@12", "a0x8010"},
                             {"{\"main.c\"}@20", "a0x8020"},
                             {"{\"C:\\src\\main.c\"}@13", "a0x8020"},
                             {"{util}@0x1", "a0x8100"},
                             {"{main}@99999", "!No such line in module"},
                             {"{mai}@1", "!Unknown name of module"},
                             {"{nosuch}@1", "!Unknown name of module"},
                             {"{main}@f", "!Access to module symbol f is not implemented yet."},
                             {("{main}@" + longName).c_str(),
                              ("!" + ("Access to module symbol " + longName).substr(0, 99)).c_str()},
                         });
    // Without a server there is no list of modules to search, so the accessor alone is not enough
    // for a name in braces.
    KivExprCalc noSymbols(&universeGate, acc, nullptr);
    EXPECT_EQ(run("{main}@1", noSymbols), "!There is no symbols to find module there");
    // Operands the parser does not hand over in braces.
    KivExprCalc number(&universeGate, acc, &server);
    // A number stands where the module's name belongs, and the unary form refuses it.
    number.signedNumber(5);
    number.unary(OP_OPEN_MODULE);
    EXPECT_STREQ(number.errorText(), "Bad name of module");
    KivExprCalc fraction(&universeGate, acc, &server);
    // The name is good here but the line is a real number, which the binary form rejects like
    // other operators that need integers.
    fraction.identifier("main");
    fraction.doubleNumber(1.5);
    fraction.binary(OP_OPEN_MODULE);
    EXPECT_STREQ(fraction.errorText(), "Invalid operator for double");
}

TEST_F(KivExprCalcTest, AssignmentsWriteOnlyTheTarget) {
    // One assignment with its expected result and the only bytes it may change. A failing row
    // leaves "at" at 0 and the bytes empty, so it expects memory to stay as it was.
    struct Write {
        const char* text;
        const char* result;
        std::uint32_t at; // where the written bytes start
        Bytes bytes;      // nothing for a failure, which must leave memory alone
    };
    // The order of the rows matters. g_u goes from 0x80000000 through 0x80000004 and 1 to 0, and
    // g_arr[2] receives the -1 that the second row put into g_i. Up to 32 bits the result is shown
    // unsigned even if the variable is narrower: g_c = -128 writes the byte 0x80 and gives 2^32 -
    // 128 = 4294967168. The range check applies to the right operand before it is combined, so
    // "g_c |= 0x100" names 0x100 in its message.
    const Write writes[] = {
        {"g_i = 4", "u4", 0x100, bytesOf<std::int32_t>(4)},
        {"g_i = -1", "u4294967295", 0x100, bytesOf<std::int32_t>(-1)},
        {"g_u |= 4", "u2147483652", 0x104, bytesOf<std::uint32_t>(0x80000004u)},
        {"g_u ^= 0x80000005", "u1", 0x104, bytesOf<std::uint32_t>(1)},
        {"g_u &= 0", "u0", 0x104, bytesOf<std::uint32_t>(0)},
        // A variable of w bits takes -2^(w-1) to 2^w - 1, so that -1 still sets every bit; a value beyond
        // is refused rather than cut to its low bits.
        {"g_c = 0x142", "!Value 0x142 does not fit in 8 bits", 0, {}},
        {"g_c = 256", "!Value 256 does not fit in 8 bits", 0, {}},
        {"g_c = -129", "!Value -129 does not fit in 8 bits", 0, {}},
        {"g_c |= 0x100", "!Value 0x100 does not fit in 8 bits", 0, {}},
        {"g_c = 255", "u255", 0x108, {0xFF}},
        {"g_c = -128", "u4294967168", 0x108, {0x80}},
        {"g_c = -1", "u4294967295", 0x108, {0xFF}},
        {"g_c = 0x42", "u66", 0x108, {0x42}},
        {"g_d = 1", "d1", 0x150, bytesOf<double>(1.0)},
        {"g_f = 2", "d2", 0x158, bytesOf<float>(2.0f)},
        {"g_p = 0x100", "a0x100", 0x120, bytesOf<std::uint32_t>(0x100)},
        {"g_p = &g_u", "a0x104", 0x120, bytesOf<std::uint32_t>(0x104)},
        // An enumeration constant needs no symbol of its name.
        {"g_e = BLUE", "s2", 0x138, bytesOf<std::int32_t>(2)},
        {"g_s.x = 7", "u7", 0x130, bytesOf<std::int32_t>(7)},
        {"g_ps->y = 3", "u3", 0x134, bytesOf<std::int16_t>(3)},
        {"g_arr[2] = g_i", "u4294967295", 0x118, bytesOf<std::int32_t>(-1)},
        // A 64-bit variable takes the whole value: literals beyond 32 bits, negative ones sign-extended.
        {"g_ll = -3", "s-3", 0x140, bytesOf<std::int64_t>(-3)},
        {"g_ll = 0x123456789ABCDEF0", "u1311768467463790320", 0x140,
         bytesOf<std::uint64_t>(0x123456789ABCDEF0ull)},
        {"g_ll = -0x100000001", "s-4294967297", 0x140, bytesOf<std::int64_t>(-0x100000001ll)},
        {"g_ull = 18446744073709551615", "u18446744073709551615", 0x148, bytesOf<std::uint64_t>(~0ull)},
        {"g_ull &= 0xF00000000", "u64424509440", 0x148, bytesOf<std::uint64_t>(0xF00000000ull)},
        {"g_ull = g_i", "s-1", 0x148, bytesOf<std::int64_t>(-1)},
        {"g_u = 0x100000002", "!Value 0x100000002 does not fit in 32 bits", 0, {}},
        {"g_u = 4294967298", "!Value 4294967298 does not fit in 32 bits", 0, {}},
        {"g_i = -0x100000001", "!Value -4294967297 does not fit in 32 bits", 0, {}},
        {"g_p = 0x100000000", "!Value 0x100000000 does not fit in 32 bits", 0, {}},
        {"g_u = 0xFFFFFFFF", "u4294967295", 0x104, bytesOf<std::uint32_t>(0xFFFFFFFFu)},
        {"3 = 4", "!Cannot assign (left side cannot be set)", 0, {}},
        // The inner assignment is done before the outer one fails.
        {"(g_i = 1) = 2", "!Cannot assign (left side cannot be set)", 0x100, bytesOf<std::int32_t>(1)},
        {"g_i = 2.0", "!Cannot assign double to non-double", 0, {}},
        {"g_d |= 1", "!Cannot use bit operators for double type", 0, {}},
        {"g_p ^= 1", "!Cannot use bit operators for pointer type", 0, {}},
        {"g_p = \"s\"", "!Only address can be assigned to pointer", 0, {}},
        {"g_arr = 1", "!Cannot assign to this type", 0, {}},
        {"nosuch = 1", "!Unknown symbol", 0, {}},
        {"g_i = nosuch", "!Unknown symbol", 0, {}},
        {"g_i = g_far", "!Cannot get value", 0, {}},
        {"g_far |= 4", "!Cannot get value for bit operator", 0, {}},
        {"g_far = 4", "!Cannot set value", 0, {}},
    };
    for (const Write& w : writes) {
        // A copy of the whole memory from before the row, since earlier rows have already changed
        // it and the initial image no longer applies.
        const std::vector<std::uint8_t> before = memory.memory;
        EXPECT_EQ(evaluate(w.text), w.result) << w.text;
        std::vector<std::uint8_t> expected = before;
        // The offset serves directly as an index into the copy, so the check keeps std::copy from
        // writing past its end. With no bytes it copies nothing.
        if (w.at + w.bytes.size() <= expected.size())
            std::copy(w.bytes.begin(), w.bytes.end(), expected.begin() + w.at);
        // Comparing the whole memory and not just the target also catches a write that is too wide
        // or lands on a neighbour, such as four bytes stored for the one-byte g_c.
        EXPECT_EQ(memory.memory, expected) << w.text;
    }
    // Each row works on what the rows before it left.
    EXPECT_EQ(evaluate("g_i"), "s1");
}

} // namespace
