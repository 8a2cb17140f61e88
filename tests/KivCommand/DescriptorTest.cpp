// Descriptor compile codes, the token reader, descriptor matching and the help line of a descriptor.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "CommandFakes.h"
#include "KivCommand/KivCommandDesc.h"

namespace {

// "name=v1|v2 name2= /OPT": the parameters in item order, then the options in line order.
std::string render(const KivCommandParams& params) {
    // Values of one parameter are joined with "|", so two addresses come out as "addr=0x100|0x200"
    // and a parameter without values as "addr=".
    std::string text;
    for (const KivCommandParam& param : params.params) {
        text += text.empty() ? "" : " ";
        text += param.name + "=";
        for (std::size_t i = 0; i < param.values.size(); ++i)
            text += (i ? "|" : "") + param.values[i];
    }
    for (const KivCommandParam& option : params.options) {
        text += text.empty() ? "/" : " /";
        text += option.name;
        // A present option must hold the single value "1". Checking it here lets the rendered text
        // show just the name, and a mismatch is recorded without stopping the rendering.
        EXPECT_EQ(option.values, std::vector<std::string>{"1"});
    }
    return text;
}

// Square brackets take a counted list: "value*1-10" needs at least one address and at most ten, so
// none or eleven fail.
constexpr const char* breaks = "breaks: BREAK SET         $addr[value*1-10]! set breakpoints (sw or hw)";
// The "#" is a literal word that tells this form from breakc: "BREAK CLEAR 0x400" fails here and
// matches there.
constexpr const char* breakci =
    "breakci: BREAK CLEAR #    $index[value*1-10] ! clear specified breakpoints by index";
constexpr const char* breakc = "breakc: BREAK CLEAR       $addr[value*0-10] ! clear all or given breakpoints";
constexpr const char* emuparam =
    "emuparam:    EMU $name(string) = $value[string*0-1] ! Set low-level emulation parameter.";
constexpr const char* covsave =
    "save: COVERAGE SAVE $filename(string) /NOTIME(string) /NOADDR(string) /SYM(string)!save coverage data";
constexpr const char* loadh =
    "loadh:  LOAD HEX  $name(string) $offset[value*0-1] /NOCODE(string) /VERIFY(string) "
    "/NORESTART(string) /RESTART(string) ! load hex file";
constexpr const char* go = "go: GO|G $addr[value*0-1] ! run";
// Starts with a parameter instead of a word, so even the full match "x |= 3" reports commandWord
// as false.
constexpr const char* orEq = "or: $var(value) |= $value(value)";
constexpr const char* cd = "cd: CD $path(string)";
// BREAK is a prefix of BREAKLIST and stands first among the alternatives, so the rows check that
// the shorter word does not win when the line holds the longer one.
constexpr const char* list = "list: BREAK|BRKLIST|BREAKLIST";
constexpr const char* number = "num: NUM $n(number) $rest(all)";
constexpr const char* probe = "!probe: PROBE $param(all) ! Execute PROBE command";

// commandWord can be true while full is false: the words were recognised but the rest did not fit.
// values is compared only for full matches, so the empty string in failing rows is no expectation.
struct MatchCase {
    const char* descriptor;
    const char* line;
    bool full;
    bool commandWord;
    const char* values;
};

class DescriptorMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(DescriptorMatch, WithoutEvaluator) {
    const MatchCase& c = GetParam();
    KivCommandDesc desc;
    ASSERT_EQ(desc.compile(c.descriptor), 0) << c.descriptor;
    const KivCommandParams params = desc.match(c.line, nullptr);
    EXPECT_EQ(params.fullMatch, c.full) << c.line;
    EXPECT_EQ(params.commandWord, c.commandWord) << c.line;
    if (c.full) {
        EXPECT_EQ(render(params), c.values) << c.line;
    }
}

// Options are reported in line order, repeats kept, in the descriptor's spelling: "/sym /notime
// /SYM" gives "/SYM /NOTIME /SYM". A string ends at "=", so "clock=5" splits into clock and 5
// without blanks. In "0x1fZ" the number stops after four characters and the Z left against it
// fails the match. A doubled quote inside quotes stands for one.
INSTANTIATE_TEST_SUITE_P(
    Table, DescriptorMatch,
    testing::Values(
        MatchCase{breaks, "BREAK SET 0x100 0x200", true, true, "addr=0x100|0x200"},
        MatchCase{breakci, "BREAK CLEAR # 2 5", true, true, "index=2|5"},
        MatchCase{breakci, "BREAK CLEAR 0x400", false, true, ""},
        MatchCase{breakc, "BREAK CLEAR 0x400", true, true, "addr=0x400"},
        MatchCase{breakc, "BREAK CLEAR", true, true, "addr="},
        MatchCase{breaks, "break set 100", true, true, "addr=100"},
        MatchCase{breaks, "BREAK SET", false, true, ""},
        // Only white space separates repeated values: a comma ends the list.
        MatchCase{breaks, "BREAK SET 1,2", false, true, ""},
        MatchCase{breaks, "BREAK SET 1 2 3 4 5 6 7 8 9 10 11", false, true, ""},
        MatchCase{emuparam, "EMU clock=5", true, true, "name=clock value=5"},
        MatchCase{emuparam, "EMU clock =", true, true, "name=clock value="},
        MatchCase{covsave, "COVERAGE SAVE cov.txt /NOTIME /SYM", true, true, "filename=cov.txt /NOTIME /SYM"},
        MatchCase{covsave, "COVERAGE SAVE cov.txt /sym /notime /SYM", true, true,
                  "filename=cov.txt /SYM /NOTIME /SYM"},
        MatchCase{covsave, "COVERAGE SAVE /NOTIME cov.txt", false, true, ""},
        MatchCase{covsave, "COVERAGE SAVE cov.txt /NOTIME /OTHER", false, true, ""},
        // An unknown option before any known one stays in the main text.
        MatchCase{covsave, "COVERAGE SAVE /tmp/x /NOTIME", true, true, "filename=/tmp/x /NOTIME"},
        MatchCase{covsave, "COVERAGE SAVE a /tmp /NOTIME", false, true, ""},
        MatchCase{loadh, "LOAD HEX", false, true, ""},
        MatchCase{loadh, "LOAD HEX a.hex 0x10 /VERIFY", true, true, "name=a.hex offset=0x10 /VERIFY"},
        MatchCase{go, "GX", false, false, ""}, MatchCase{go, "G 100", true, true, "addr=100"},
        MatchCase{go, "go", true, true, "addr="}, MatchCase{go, "GO100", false, false, ""},
        MatchCase{orEq, "x |= 3", true, false, "var=x value=3"},
        // Without an evaluator "|" does not end a value.
        MatchCase{orEq, "x|=3", false, false, ""}, MatchCase{orEq, "x | 3", false, false, ""},
        MatchCase{cd, "CD 'my file'", true, true, "path=my file"},
        MatchCase{cd, "CD \"\"", true, true, "path="},
        MatchCase{cd, "CD \"a\"\"b\"", true, true, "path=a\"b"},
        MatchCase{cd, "CD \"open to the end", true, true, "path=open to the end"},
        MatchCase{cd, "CD 'x", true, true, "path=x"}, MatchCase{cd, "CD", false, true, ""},
        MatchCase{list, "BREAKLIST", true, true, ""}, MatchCase{list, "brklist", true, true, ""},
        MatchCase{list, "BREAK", true, true, ""}, MatchCase{list, "BREAKLISTX", false, false, ""},
        MatchCase{number, "NUM 0x1fZ rest of it", false, true, ""},
        MatchCase{number, "NUM 0x1f rest  /of it  ", true, true, "n=0x1f rest=rest  /of it"},
        MatchCase{probe, "PROBE /load", true, true, "param=/load"}));

// The code tells what was wrong: -1 no tag, -2 a "$" or "/" without a name, -3 no bracket after a
// parameter name, -4 no kind, -5 nothing after ":" or "*", -6 a count in round brackets, -7 a
// default in square ones, -8 a range without its upper bound. A tag with nothing behind it
// compiles. The PROBE row fails because "/load" is read as an option without a kind.
TEST(DescriptorCompile, CodesForEverySyntaxError) {
    const struct {
        const char* descriptor;
        std::int32_t code;
    } cases[] = {
        {"x: A $p(value) $q[value*0-3] /OPT(string) ! help", 0},
        {"x:", 0},
        {"no tag here", -1},
        {"x: A $(value)", -2},
        {"x: A /(string)", -2},
        {"x: A $p value", -3},
        {"x: A $p", -3},
        {"x: A $p()", -4},
        {"x: A $p[*1]", -4},
        {"x: A $p(value:)", -5},
        {"x: A $p[value*]", -5},
        {"x: A $p(value*2)", -6},
        {"x: A $p[value=1]", -7},
        {"x: A $p[value*1-]", -8},
        {"x: A /OPT", -4},
        {"!probe: PROBE /load ! Load PROBE module", -4},
    };
    for (const auto& c : cases) {
        KivCommandDesc desc;
        EXPECT_EQ(desc.compile(c.descriptor), c.code) << c.descriptor;
    }
}

// The comma splits "W1,W2" into two word items, and the tag keeps its "!". Blanks before the help
// text are dropped while its line break stays.
TEST(DescriptorCompile, ItemsKeepKindsCountsAndDefaults) {
    KivCommandDesc desc;
    ASSERT_EQ(
        desc.compile("!t:  W1,W2 $s(value:hex=7) $r[expr*2-99999999999] /OPT(string:x=y) !  first\nsecond"),
        0);
    EXPECT_EQ(desc.tag(), "!t");
    EXPECT_EQ(desc.helpText(), "first\nsecond");
    // Two words and two parameters make four, as the option is held apart in options(). The size
    // is asserted because the indexing below would run past the end of a shorter list.
    ASSERT_EQ(desc.items().size(), 4u);
    EXPECT_EQ(desc.items()[0].name, "W1");
    EXPECT_EQ(desc.items()[1].name, "W2");
    const KivCommandItem& single = desc.items()[2];
    EXPECT_EQ(single.type, KivCommandItem::single);
    EXPECT_EQ(single.kind, "value");
    EXPECT_EQ(single.subKind, "hex");
    EXPECT_EQ(single.defaultValue, "7");
    const KivCommandItem& repeated = desc.items()[3];
    EXPECT_EQ(repeated.type, KivCommandItem::repeated);
    EXPECT_EQ(repeated.subKind, "expr");
    EXPECT_EQ(repeated.minCount, 2);
    // The written bound 99999999999 does not fit 32 bits and is clamped to the largest value
    // instead of wrapping.
    EXPECT_EQ(repeated.maxCount, INT32_MAX);
    ASSERT_EQ(desc.options().size(), 1u);
    EXPECT_EQ(desc.options()[0].name, "OPT");
    EXPECT_EQ(desc.options()[0].defaultValue, "y");
}

// consumed counts the characters taken from the text, not the token's length: "a b" with its
// quotes takes 5 for a token of 3. A line break closes an open quote and is taken too, so quote,
// three characters and break also make 5. Without an evaluator a value stops at the operator, and
// "12+3 x" yields 12.
TEST(DescriptorToken, KindsReadTheirTokensAndCounts) {
    const struct {
        const char* kind;
        const char* text;
        const char* token;
        std::int32_t consumed;
    } cases[] = {
        {"number", "0x1fG", "0x1f", 4},
        {"string", "abc=def", "abc", 3},
        {"string", "\"a b\" c", "a b", 5},
        {"string", "\"a b\nc", "a b", 5},
        {"string", "\"abc", "abc", 4},
        {"string", "'a\"b' c", "a\"b", 5},
        {"string", "\"a\"\"b\"", "a\"b", 6},
        {"string", "\"\"", "", 2},
        {"string", "\"ab  \"", "ab", 6},
        {"all", "the rest  ", "the rest", 10},
        {"value", "12+3 x", "12", 2},
        {"value", "abc,def", "abc", 3},
        {"expr", "", "", 0},
    };
    for (const auto& c : cases) {
        KivCommandItem item;
        item.type = KivCommandItem::single;
        item.kind = c.kind;
        std::string token;
        EXPECT_EQ(item.readToken(c.text, nullptr, token), c.consumed) << c.kind << ' ' << c.text;
        EXPECT_EQ(token, c.token) << c.kind << ' ' << c.text;
    }
}

TEST(DescriptorToken, ExpressionsAreMeasuredByTheEvaluator) {
    FakeEval eval;
    KivCommandDesc desc;
    ASSERT_EQ(desc.compile("m: MEM $addr(value) $n[value*0-2] $s(string)"), 0);
    // FakeEval measures 8 characters for "10+2*(3)" and is handed the whole rest of the line each
    // time. It would accept "name" as well, so it is the limit of two on n that leaves that word
    // for s.
    const KivCommandParams params = desc.match("MEM 10+2*(3) 4 5 name", &eval);
    EXPECT_TRUE(params.fullMatch);
    EXPECT_EQ(render(params), "addr=10+2*(3) n=4|5 s=name");
    // The string parameter is read by its own rule; the evaluator measured only the value tokens.
    EXPECT_EQ(eval.measured(), (std::vector<std::string>{"10+2*(3) 4 5 name", "4 5 name", "5 name"}));
    // An expression that measures below 1 character is an empty token, so a required value fails.
    EXPECT_FALSE(desc.match("MEM ,1 x", &eval).fullMatch);
}

// Words and options print in reverse video, switched on by ESC[7m and off by ESC[27m. A required
// parameter shows as <a>, an optional one as [<b>] and a list as {<addr> ... }. Without help text
// the output ends after the usage line.
TEST(DescriptorHelp, PrintsUsageAndHelpLines) {
    const struct {
        const char* descriptor;
        const char* help;
    } cases[] = {
        {"bankd:  BANK DEF $deffile(string) ! define banks from DEF file",
         "\033[7mBANK\033[27m \033[7mDEF\033[27m <deffile> \n\t\t- define banks from DEF file\n"},
        {"breaks: BRKSET|BREAKSET   $addr[value*1-10]", "\033[7mBRKSET|BREAKSET\033[27m {<addr> ... } \n"},
        {"x: X $a(value=3) $b[value*0-1] /OPT(string) ! one\ntwo",
         "\033[7mX\033[27m <a(default=3)> [<b>] \033[7m/OPT\033[27m \n\t\t- one\n\t\ttwo\n"},
    };
    for (const auto& c : cases) {
        KivCommandDesc desc;
        ASSERT_EQ(desc.compile(c.descriptor), 0);
        std::ostringstream out;
        desc.printHelp(out);
        EXPECT_EQ(out.str(), c.help) << c.descriptor;
    }
}

} // namespace
