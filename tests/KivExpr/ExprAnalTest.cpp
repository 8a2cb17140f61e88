// The parser with a calculator that records its calls: tokens and operands, the operator table and its
// precedences, qualified names, module references, casts and every error text of the parser.

#include "KivExpr/ExprAnal.h"

#include "RecordingCalc.h"

#include <gtest/gtest.h>
#include <string>

namespace {

struct Parsed {
    int result;
    std::string calls, error, rest;
};

Parsed parse(const std::string& text, RecordingCalc& calc, std::int32_t minimum = 0) {
    TxtScan scan(text.c_str());
    scan.flags = TxtRawStrings;
    scan.GetToken();
    ExprAnal parser;
    const int result = parser.parse(scan, calc, minimum);
    const std::string rest = scan.kind == TxtEnd ? "" : std::string(scan.tokenStart, scan.end);
    return {result, calc.text(), calc.errorText(), rest};
}

Parsed parse(const std::string& text, std::int32_t minimum = 0) {
    RecordingCalc calc;
    calc.types = {"int", "unsigned", "char"};
    return parse(text, calc, minimum);
}

struct Case {
    const char* text;
    const char* calls;
    const char* rest = "";
};

template <std::size_t N> void expectParses(const Case (&cases)[N]) {
    for (const Case& c : cases) {
        const Parsed p = parse(c.text);
        EXPECT_EQ(p.result, 1) << c.text << ": " << p.error;
        EXPECT_EQ(p.calls, c.calls) << c.text;
        EXPECT_EQ(p.rest, c.rest) << c.text;
    }
}

TEST(ExprAnal, TokensBecomeOperands) {
    const Case cases[] = {
        {"12", "12"},
        {"0x10", "16u"},
        {"$1F", "31u"},
        {"1fh", "31u"},
        {"0b101", "5u"},
        {"0x1_0", "16u"},
        {"0b1_1", "3u"},
        {"2K", "2048u"},
        {"1m", "1048576u"},
        {"'A'", "65u"},
        {"2.5", "2.5d"},
        {"1e3", "1000d"},
        {"\"say \"\"hi\"\"\"", "\"say \"hi\"\""},
        {"\"a\\n\"", "\"a\\n\""},
        {"_x9", "_x9"},
        {"1f", "1", "f"},
        // Literals are whole up to 64 bits: the target has variables that wide.
        {"4294967297", "4294967297"},
        {"0x123456789ABCDEF0", "1311768467463790320u"},
        {"4M", "4194304u"},
        {"0x100000000K", "4398046511104u"},
    };
    expectParses(cases);
}

TEST(ExprAnal, OperatorTableAndPrecedence) {
    const Case cases[] = {
        {"a + b * c", "a b c * +"},
        {"a - b - c", "a b - c -"},
        // Comparisons without "=" bind like addition: this is not C.
        {"a < b + 1", "a b < 1 +"},
        {"a > b - 1", "a b > 1 -"},
        {"a <= b + 1", "a b 1 + <="},
        // "&" binds below "==", as in C, and "^" and "|" below it.
        {"a & b == c", "a b c == &"},
        {"a | b ^ c & d", "a b c d & ^ |"},
        {"a && b || c", "a b && c ||"},
        {"a << 2 >> 1", "a 2 << 1 >>"},
        {"a == b != c", "a b == c !="},
        // Assignments group to the left.
        {"a = b = 3", "a b = 3 ="},
        {"a |= b &= c ^= d", "a b |= c &= d ^="},
        {"-x", "x u-"},
        {"- -x", "x u- u-"},
        {"x--1", "x 1 u- -"},
        {"!x + ~y", "x u! y u~ +"},
        {"*p + &q", "p u* q u& +"},
        {"*p->q", "p q -> u*"},
        {"s.a.b", "s a . b ."},
        {"a::b", "a::b"},
        {"a :: 1", "a 1 ::"},
        {"0x1234:0x10", "4660u 16u :"},
        {"a % b / c", "a b % c /"},
        {"a @ b", "a b @"},
        {"@x", "x u@"},
        {"[1]", "1 u[", "]"},
        {"a[i][j + 1]", "a i [1] j 1 + [1]"},
        {"(a + b) * c", "a b + c *"},
        {"f(1)", "f", "(1)"},
        {"1 2", "1", "2"},
        {"a, b", "a", ", b"},
        {"a ) b", "a", ") b"},
    };
    expectParses(cases);
    // From precedence 20 on the assignments, the comma and closing brackets stay for the caller.
    for (const char* text : {"a = 1", "a &= 1", "a ^= 1", "a |= 1", "a , 1", "a ) 1", "a ] 1", "a } 1"}) {
        const Parsed p = parse(text, 20);
        EXPECT_EQ(p.result, 1) << text;
        EXPECT_EQ(p.calls, "a") << text;
        EXPECT_EQ(p.rest, std::string(text).substr(2)) << text;
    }
}

TEST(ExprAnal, QualifiedNames) {
    const Case cases[] = {
        {"A::B::~C", "A::B::~C"},
        {"A :: B", "A::B"},
        {"Ns::T<unsigned int, 3>::f", "Ns::T<unsigned int,3>::f"},
        {"T<U<int>, -1>", "T<U<int>,-1>"},
        {"operator new", "operator new"},
        {"A::operator+ 1", "A::operator +", "1"},
        // Without a closing bracket the name ends before "<", which compares.
        {"a < b", "a b <"},
        {"a < b > c", "a<b>", "c"},
        {"a<b::c> 1", "a b::c < 1 >"},
        {"T<int x", "T int <", "x"},
    };
    expectParses(cases);
    // No fixed buffer: a name reaches the calculator whole, however long its parts; a part longer than
    // the tokenizer takes is refused.
    const std::string part(2000, 'n');
    const std::string qualified = part + "::" + part + "<" + part + ">";
    EXPECT_TRUE(parse(qualified).calls == qualified);
    const Parsed huge = parse(std::string(10000, 'n'));
    EXPECT_EQ(huge.result, 0);
    EXPECT_EQ(huge.error, "An unexpected symbol");
}

TEST(ExprAnal, ModuleReferences) {
    const Case cases[] = {
        {"{main}", "main u{"},
        {"{main}@12", "main 12 {"},
        {"{main}@0x10", "main 16u {"},
        {"{main}@f", "main f {"},
        {"{main}@A::f + 1", "main A::f { 1 +"},
        {"{\"main.c\"}", "\"main.c\" u{"},
    };
    expectParses(cases);
}

TEST(ExprAnal, Casts) {
    const Case cases[] = {
        {"(int)x", "x (int)"},
        {"(unsigned char *)p + 1", "p (unsigned char *) 1 +"},
        {"(int)x * 2", "x (int) 2 *"},
        {"(int)-x", "x u- (int)"},
        {"(x)", "x"},
        {"(x) + 1", "x 1 +"},
        // Nothing after the parenthesis: the type name is grouped.
        {"(int)", "int"},
        {"( int )x", "x (int )"},
    };
    expectParses(cases);
    // Up to precedence 75 casts are tried, above it the parenthesis groups.
    EXPECT_EQ(parse("*(int)x").calls, "x (int) u*");
    const Parsed grouped = parse("!(int)x");
    EXPECT_EQ(grouped.calls, "int u!");
    EXPECT_EQ(grouped.rest, "x");
    // A failed attempt leaves nothing on the stack: the grouping reads the type name alone.
    RecordingCalc calc;
    calc.types = {"int"};
    const Parsed p = parse("(int)(x", calc);
    EXPECT_EQ(p.result, 1) << p.error;
    EXPECT_EQ(p.calls, "x drop1 int");
    EXPECT_EQ(calc.stack, 1u);
    EXPECT_EQ(p.rest, "(x");
    // A cast the calculator refuses is an error of the expression.
    RecordingCalc refusing;
    refusing.types = {"int"};
    refusing.failCast = true;
    EXPECT_EQ(parse("(int)x + 1", refusing).error, "This cast is not allowed");
    // The plain calculator takes any word as a cast: the syntax check passes.
    ExprCalc plain;
    TxtScan scan("(x)y");
    scan.GetToken();
    EXPECT_EQ(ExprAnal().parse(scan, plain, 0), 1);
    EXPECT_EQ(scan.kind, TxtEnd);
}

TEST(ExprAnal, NestedParenthesesThatAreNoCastsAreReadOnce) {
    // Each "(int)-(" is first tried as a cast of "-(...)" and, when the text fails further on, read
    // again as grouping: the failure of each attempt is kept, so nesting costs no more than its length.
    for (const int levels : {1, 4, 16}) {
        std::string text;
        for (int i = 0; i < levels; ++i)
            text += "(int)-(a" + std::to_string(i) + "||";
        RecordingCalc calc;
        calc.types = {"int"};
        const Parsed failed = parse(text + "(", calc);
        EXPECT_EQ(failed.result, 0) << levels;
        EXPECT_EQ(failed.error, "An unexpected symbol") << levels;
        EXPECT_LT(calc.calls.size(), std::size_t(40 * levels * levels)) << levels;
        // Closed, the same text reads as casts throughout.
        const Parsed closed = parse(text + "x" + std::string(levels, ')'));
        EXPECT_EQ(closed.result, 1) << closed.error;
        EXPECT_EQ(closed.rest, "");
        EXPECT_TRUE(closed.calls.ends_with("|| u- (int)")) << closed.calls;
    }
}

TEST(ExprAnal, ErrorTexts) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "An unexpected symbol"},
        {"1 +", "An unexpected symbol"},
        {"#", "An unexpected symbol"},
        {"0b2", "An unexpected symbol"},
        {"\"open", "An unexpected symbol"},
        {"(a + b", ") expected or incorrect cast operator used"},
        {"(a]", ") expected or incorrect cast operator used"},
        {"{main", "} expected"},
        {"{main.c}", "} expected"},
        {"{12}", "A module name expected"},
        {"{main}@+", "A line number or function name"},
        {"a[i", "] expected"},
        {"a[i)", "] expected"},
        {")", "Invalid operator"},
        {"/a", "Invalid operator"},
        {"a = = b", "Invalid operator"},
    };
    for (const auto& [text, error] : cases) {
        const Parsed p = parse(text);
        EXPECT_EQ(p.result, 0) << text;
        EXPECT_EQ(p.error, error) << text;
    }
}

TEST(ExprAnal, OperatorLookups) {
    EXPECT_STREQ(operatorText(OP_AT), "@");
    EXPECT_STREQ(operatorText(36), "???");
    EXPECT_EQ(ExprCalc().castLength("unsigned  int ** )"), 17);
    EXPECT_EQ(ExprCalc().castLength("*p"), 0);
    ExprCalc calc;
    calc.setError(std::string(150, 'e').c_str());
    EXPECT_EQ(std::string(calc.errorText()), std::string(99, 'e'));
}

} // namespace
