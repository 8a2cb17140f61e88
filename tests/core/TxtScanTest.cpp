/*
 * Drives TxtScan over short inputs and checks the fields a caller reads after GetToken, such as
 * kind, text, value, line and column. Token kinds are checked through a table whose rows go
 * through scanAll; the other tests step a scanner by hand, since they look at its state between
 * tokens. Two results end a scan: the end token, and an error token, which leaves the position
 * where it was and comes back on the next call. Where a test uses flags, it sets them before the
 * first GetToken.
 */
#include "core/TxtScan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Token {
    int32_t kind;
    std::string text;
    int32_t number = 0; // checked for kinds 2 and 3
};

struct ScanCase {
    std::string input;
    uint32_t flags;
    std::vector<Token> tokens; // followed by the end token unless the last one is an error
};

std::vector<Token> scanAll(const std::string& input, uint32_t flags) {
    TxtScan scan;
    // The size is passed, not -1, so an input with a zero byte inside is handed over at full
    // length; the table row that has one shows that the scan still ends there.
    scan.Init(input.data(), static_cast<int32_t>(input.size()));
    scan.flags = flags;
    std::vector<Token> out;
    // 50 is far more than a row needs; it only keeps a scan that reaches neither an end nor an
    // error token from looping forever.
    for (int i = 0; i < 50; ++i) {
        int32_t kind = scan.GetToken();
        EXPECT_EQ(kind, scan.kind);
        out.push_back({kind, scan.text, (kind == TxtDecimal || kind == TxtNumber) ? scan.value.number : 0});
        if (kind == TxtEnd || kind == TxtError)
            break;
    }
    return out;
}

// A std::string, so that "a" + Tab + "b" in the table compiles; two literals cannot be added.
const std::string Tab = "\t";

TEST(TxtScanTest, TokensOfEveryKindRadixSuffixAndEscape) {
    // Integers keep their low 32 bits: 0x123456789 gives 0x23456789, and 8192M is 2 to the 33rd,
    // so 0. K and M do not count when a name goes on behind them, as 4KB shows. A trailing h makes
    // the digits hex, so 0b1h is 0xB1 and not binary. Character constants pack bytes from the
    // left, 'AB' being 0x4142; a byte from 0x80 up is sign-extended and its high bits cover the
    // earlier ones, so A followed by 0x80 gives 0xFFFFFF80.
    const std::vector<ScanCase> cases = {
        {"", 0, {}},
        {"  // only a comment\n\t// and another\r\n", 0, {}},
        {std::string("a\0b", 3), 0, {{TxtIdent, "a"}}},
        {"name_1 _x", 0, {{TxtIdent, "name_1"}, {TxtIdent, "_x"}}},
        {"0x1F $1F 1Fh 0X1f", 0, {{3, "1F", 31}, {3, "1F", 31}, {3, "1F", 31}, {3, "1f", 31}}},
        {"FFh", 0, {{TxtIdent, "FFh"}}},
        {"0x", 0, {{TxtError, "Invalid hex number"}}},
        {"0x1G", 0, {{TxtError, "Invalid hex number"}}},
        {"0x1Fh", 0, {{TxtError, "Invalid hex number"}}},
        {"$g", 0, {{TxtChar, "$"}, {TxtIdent, "g"}}},
        {"0x1_F 0xFFFFFFFF 0x123456789",
         0,
         {{3, "1F", 31}, {3, "FFFFFFFF", -1}, {3, "123456789", 0x23456789}}},
        {"0b1010 0b1_1", 0, {{3, "1010", 10}, {3, "11", 3}}},
        {"0b", 0, {{TxtError, "Invalid binary number"}}},
        {"0b102", 0, {{TxtError, "Invalid binary number"}}},
        {"0b1h", 0, {{3, "0b1", 0xB1}}},
        {"4K 2M 12 3k", 0, {{3, "4", 4096}, {3, "2", 2097152}, {2, "12", 12}, {3, "3", 3072}}},
        {"0x10K 0b1M", 0, {{3, "10", 16 * 1024}, {3, "1", 1 << 20}}},
        {"4KB", 0, {{2, "4", 4}, {TxtIdent, "KB"}}},
        {"4294967297 4294967295", 0, {{2, "4294967297", 1}, {2, "4294967295", -1}}},
        {"8M 8192M", 0, {{3, "8", 8 << 20}, {3, "8192", 0}}},
        {"12abc 1_0", 0, {{2, "12", 12}, {TxtIdent, "abc"}, {2, "1", 1}, {TxtIdent, "_0"}}},
        {"1ex", 0, {{2, "1", 1}, {TxtIdent, "ex"}}},
        {"1A A1 10 0b1 g",
         TxtHexDefault,
         {{3, "1A", 26}, {3, "A1", 161}, {2, "10", 10}, {3, "0b1", 0xB1}, {7, "g"}}},
        {"$ff _", TxtHexDefault, {{3, "ff", 255}, {7, "_"}}},
        {"\"a\\tb\"", 0, {{TxtString, "a" + Tab + "b"}}},
        {"\"a\\tb\"", TxtRawStrings, {{TxtString, "a\\tb"}}},
        {"\"\\n\\r\\\\\\\"\\q\"", 0, {{TxtString, "\n\r\\\"q"}}},
        {"\"ab\"\"cd\" \"\"", 0, {{TxtString, "abcd"}, {TxtString, ""}}},
        {"'AB' 'ABCD' '' '\\''", 0, {{3, "", 0x4142}, {3, "", 0x41424344}, {3, "", 0}, {3, "", '\''}}},
        {"'\xff' 'A\x80'", 0, {{3, "", -1}, {3, "", static_cast<int32_t>(0xFFFFFF80u)}}},
        {"'ABCDE'", 0, {{TxtError, "Too long character constant"}}},
        {"\"abc\ndef\"", 0, {{TxtError, "String not terminated"}}},
        {"\"abc", 0, {{TxtError, "String not terminated"}}},
        {"'a\\", 0, {{TxtError, "String not terminated"}}},
        {"a=b;{}@ \x80",
         0,
         {{1, "a"}, {7, "="}, {1, "b"}, {7, ";"}, {7, "{"}, {7, "}"}, {7, "@"}, {7, "\x80"}}},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE("input: " + c.input);
        std::vector<Token> expected = c.tokens;
        // Rows leave out the end token, which is expected after everything but an error; scanAll
        // stops at either one.
        if (expected.empty() || expected.back().kind != TxtError)
            expected.push_back({TxtEnd, ""});
        std::vector<Token> got = scanAll(c.input, c.flags);
        // Fatal on a mismatch, because the loop below indexes both lists by the same i.
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].kind, expected[i].kind) << "token " << i;
            EXPECT_EQ(got[i].text, expected[i].text) << "token " << i;
            EXPECT_EQ(got[i].number, expected[i].number) << "token " << i;
        }
    }
}

TEST(TxtScanTest, RealNumbers) {
    const struct {
        const char* input;
        const char* text;
        double real;
        const char* rest; // the token after the number
    } cases[] = {
        {"1.5", "1.5", 1.5, ""},
        {"1e3", "1e3", 1000.0, ""},
        {"1.", "1.", 1.0, ""},
        {"2.5E-1", "2.5E-1", 0.25, ""},
        {"1.e5", "1.e5", 1e5, ""},
        {"12.abc", "12.", 12.0, "abc"},
        {"3.25e+2x", "3.25e+2", 325.0, "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // With -1 the text runs up to its terminator.
        TxtScan scan(c.input, -1);
        ASSERT_EQ(scan.GetToken(), TxtReal);
        EXPECT_STREQ(scan.text, c.text);
        EXPECT_DOUBLE_EQ(scan.value.real, c.real);
        scan.GetToken();
        EXPECT_STREQ(scan.text, c.rest);
    }
    // An exponent without digits leaves a plain integer followed by what comes next.
    TxtScan scan("1.5e", -1);
    // The scan falls back to before the point, not just to before the e, so 1.5 is not returned as
    // a real number.
    EXPECT_EQ(scan.GetToken(), TxtDecimal);
    EXPECT_STREQ(scan.text, "1");
    EXPECT_EQ(scan.GetToken(), TxtChar);
    EXPECT_STREQ(scan.text, ".");
}

TEST(TxtScanTest, LinesColumnsAndPreviousLine) {
    const char* source = "a\n  b // note\n\"xy\" 0x";
    TxtScan scan(source, -1);
    EXPECT_EQ(scan.prevLine, 0);
    scan.GetToken();
    EXPECT_EQ(scan.line, 1);
    // Columns count from 1 and point past the token: a fills column 1, leaving 2; on the next line
    // b sits in column 3, leaving 4.
    EXPECT_EQ(scan.column, 2);
    EXPECT_EQ(scan.prevLine, 0) << "the first token, taken at column 1, has no previous line";
    scan.GetToken();
    EXPECT_EQ(scan.line, 2);
    EXPECT_EQ(scan.column, 4);
    EXPECT_EQ(scan.prevLine, 1);
    EXPECT_EQ(scan.tokenStart - source, 4);
    scan.GetToken();
    EXPECT_EQ(scan.line, 3);
    EXPECT_EQ(scan.column, 5);
    EXPECT_EQ(scan.prevLine, 2);
    // An error token stays where it starts and comes back on the next call.
    EXPECT_EQ(scan.GetToken(), TxtError);
    // The four characters of "xy" left column 5, and the skipped space makes it 6, where 0x
    // starts.
    EXPECT_EQ(scan.column, 6);
    const char* at = scan.pos;
    EXPECT_EQ(scan.GetToken(), TxtError);
    EXPECT_STREQ(scan.text, "Invalid hex number");
    EXPECT_EQ(scan.pos, at);
    EXPECT_EQ(scan.column, 6);
    EXPECT_EQ(scan.tokenStart, at);
}

TEST(TxtScanTest, EndTokenAtLengthAndTextsBeforeFirstCall) {
    TxtScan unset;
    EXPECT_EQ(unset.kind, TxtError);
    EXPECT_STREQ(unset.text, "Init not called");
    EXPECT_EQ(unset.GetToken(), TxtEnd);

    const char source[] = "abc def";
    TxtScan scan(source, 3);
    EXPECT_STREQ(scan.text, "GetToken not called");
    EXPECT_EQ(scan.GetToken(), TxtIdent);
    EXPECT_EQ(scan.GetToken(), TxtEnd);
    // Only abc lies within the length of 3, so the scan ends at column 4, before the space.
    EXPECT_EQ(scan.column, 4);
    EXPECT_EQ(scan.GetToken(), TxtEnd);

    // A token never runs past the end, even when the text goes on behind it.
    const char number[] = "0x12345";
    // Length 4 covers 0x12 and hides the digits behind it.
    scan.Init(number, 4);
    EXPECT_EQ(scan.GetToken(), TxtNumber);
    EXPECT_EQ(scan.value.number, 0x12);
    const char string[] = "\"ab\"";
    // Length 3 cuts off the closing quote.
    scan.Init(string, 3);
    EXPECT_EQ(scan.GetToken(), TxtError);
    EXPECT_STREQ(scan.text, "String not terminated");
}

// A run of `count` characters between a prefix and a suffix.
std::string run(const char* prefix, size_t count, char c, const char* suffix) {
    std::string text(prefix);
    text.append(count, c);
    text.append(suffix);
    return text;
}

TEST(TxtScanTest, TokensLongerThanTheBufferAreRefusedOrGrowIt) {
    // One byte of the buffer goes to the terminator.
    const size_t room = TxtScan::TextSize - 1;
    // Quotes and the 0x or 0b prefix take no room, but the point and fraction of a real number do,
    // hence room - 2 digits before .5. In its tooLong partner the digits alone would fit, and the
    // scan must still fail instead of returning them as an integer.
    const struct {
        std::string fits;
        std::string tooLong;
    } cases[] = {
        {run("", room, 'a', ""), run("", room + 1, 'a', "")},
        {run("\"", room, 's', "\""), run("\"", 5000, 's', "\"")},
        {run("", room, '7', ""), run("", room + 1, '7', "")},
        {run("0x", room, 'f', ""), run("0x", room + 1, 'f', "")},
        {run("0b", room, '1', ""), run("0b", room + 1, '1', "")},
        {run("", room - 2, '1', ".5"), run("", room, '1', ".5")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fits.substr(0, 3));
        TxtScan scan(c.fits.c_str(), -1);
        EXPECT_NE(scan.GetToken(), TxtError);
        // The end token right after proves that the run was taken as one token.
        EXPECT_EQ(scan.GetToken(), TxtEnd);
        scan.Init(c.tooLong.c_str(), -1);
        EXPECT_EQ(scan.GetToken(), TxtError);
        EXPECT_STREQ(scan.text, "Token too long");
        // A refused token is not consumed.
        EXPECT_EQ(scan.pos, c.tooLong.c_str());
        // A parser of a text whose tokens know no bound has the buffer grow to take them whole.
        TxtScan grown(c.tooLong.c_str(), -1);
        grown.flags = TxtLongTokens;
        ASSERT_NE(grown.GetToken(), TxtError) << grown.text;
        EXPECT_EQ(grown.GetToken(), TxtEnd);
    }
    TxtScan scan(nullptr);
    // Set before Init, so the long tokens below also show that Init keeps the flags.
    scan.flags = TxtLongTokens;
    const std::string name = run("", 70000, 'n', ""), string = run("\"", 5000, 's', "\"");
    const std::string text = "short " + name + " " + string + " \"a\\\"b\" 'xy'";
    scan.Init(text.c_str(), -1);
    ASSERT_EQ(scan.GetToken(), TxtIdent);
    EXPECT_STREQ(scan.text, "short");
    ASSERT_EQ(scan.GetToken(), TxtIdent);
    EXPECT_EQ(scan.text, name);
    ASSERT_EQ(scan.GetToken(), TxtString);
    EXPECT_EQ(scan.text, std::string(5000, 's'));
    // A short token after the long ones must not show their leftovers.
    ASSERT_EQ(scan.GetToken(), TxtString);
    EXPECT_STREQ(scan.text, "a\"b");
    ASSERT_EQ(scan.GetToken(), TxtNumber);
    EXPECT_EQ(scan.value.number, 0x7879);
}

TEST(TxtScanTest, SavedPositionScansAgain) {
    TxtScan scan("one two three", -1);
    scan.GetToken();
    TxtScan::Position saved = scan.save();
    scan.GetToken();
    scan.GetToken();
    EXPECT_STREQ(scan.text, "three");
    scan.restore(saved);
    scan.GetToken();
    EXPECT_STREQ(scan.text, "two");
    // Saved behind "one", the scan resumes at the space, and "two" fills columns 5 to 7.
    EXPECT_EQ(scan.column, 8);
}

} // namespace
