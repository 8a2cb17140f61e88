/*
 * Checks the helpers that take a shell line apart: reading it from a stream, matching its first
 * word, removing comments and escape sequences, splitting it into arguments and reading a number
 * with its unit. The tests call these functions directly, with no terminal or running shell, and
 * only the error flag test needs a variable store. Tables of cases use EXPECT checks, so one
 * failing row does not hide the rows after it.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "KivTerm/ShellLine.h"
#include "KivTerm/ShellVarStore.h"

namespace {

// A limit of 11 keeps 10 characters: of the 30 L's the other 20 are dropped, not returned as the
// next line.
TEST(ShellLine, ReadLineCutsLongLinesAndTrimsTheEnd) {
    std::istringstream in("first \t\r\n" + std::string(30, 'L') + "\nnext\nlast");
    std::string line;
    ASSERT_TRUE(readLine(in, line, 11));
    EXPECT_EQ(line, "first");
    ASSERT_TRUE(readLine(in, line, 11));
    EXPECT_EQ(line, std::string(10, 'L'));
    ASSERT_TRUE(readLine(in, line, 11));
    EXPECT_EQ(line, "next");
    ASSERT_TRUE(readLine(in, line, 11));
    EXPECT_EQ(line, "last");
    // The last line has no line feed, so reading it reaches the end of the stream and still
    // succeeds; only the call after it fails.
    EXPECT_TRUE(in.eof());
    EXPECT_FALSE(readLine(in, line, 11));
}

// A cut line is told apart from one whose dropped characters are only blanks and the line end, and the
// rest of a cut line is skipped to its line feed however long it is.
TEST(ShellLine, ReadLineTellsWhetherALineWasCut) {
    std::istringstream in(std::string(10, 'a') + " \t\r\n" + std::string(10, 'b') + std::string(100000, 'c') +
                          "d\nnext");
    std::string line;
    // Starts as true so that the first call has to clear it.
    bool cut = true;
    ASSERT_TRUE(readLine(in, line, 11, &cut));
    EXPECT_EQ(line, std::string(10, 'a'));
    EXPECT_FALSE(cut);
    ASSERT_TRUE(readLine(in, line, 11, &cut));
    EXPECT_EQ(line, std::string(10, 'b'));
    EXPECT_TRUE(cut);
    ASSERT_TRUE(readLine(in, line, 11, &cut));
    EXPECT_EQ(line, "next");
    EXPECT_FALSE(cut);
}

// Letter case is ignored, but the word must end where the match ends: a blank, a tab or a
// semicolon ends it, a further letter does not.
TEST(ShellLine, MatchWordAndSkipWord) {
    struct Case {
        const char* line;
        const char* word;
        int match;
    } cases[] = {{"DO x", "do", 1},     {"dodir x", "do", 0}, {"testlog", "test", 0},    {"exit", "EXIT", 1},
                 {"exit;c", "exit", 1}, {"ex", "exit", 0},    {"repeat\t3", "repeat", 1}};
    for (const Case& c : cases)
        EXPECT_EQ(matchWord(c.line, c.word), c.match) << c.line << " / " << c.word;
    // The result is the index of the next word, 6 letters plus 3 blanks, or the line's length when
    // no word follows.
    EXPECT_EQ(skipWord("repeat   3 x"), 9u);
    EXPECT_EQ(skipWord("word"), 4u);
}

TEST(ShellLine, StripCommentKeepsEscapedSemicolons) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"echo a  ; note", "echo a"},
                 {"echo a\\;b ; c", "echo a\\;b"},
                 {"; all", ""},
                 {"echo \\ x  ", "echo \\ x"}};
    for (const Case& c : cases) {
        std::string line = c.in;
        stripComment(line);
        EXPECT_EQ(line, c.out);
    }
}

TEST(ShellLine, SplitArgsKeepsTwentyWordsAndCountsAll) {
    std::vector<std::string> words;
    EXPECT_EQ(splitArgs("do \"my file.mac\"  a b", words, 20), 4);
    EXPECT_EQ(words, (std::vector<std::string>{"do", "my file.mac", "a", "b"}));
    std::string many;
    for (int i = 0; i < 25; ++i)
        many += "w" + std::to_string(i) + " ";
    // The count can exceed the words stored, so it is no safe bound for indexing the vector.
    EXPECT_EQ(splitArgs(many, words, 20), 25);
    ASSERT_EQ(words.size(), 20u);
    EXPECT_EQ(words.back(), "w19");
    // An unclosed quote runs to the end of the line.
    EXPECT_EQ(splitArgs("\"open", words, 20), 1);
    EXPECT_EQ(words[0], "open");
}

// An escape character without a bracket after it stays, while a sequence cut off by the end of the
// text is removed.
TEST(ShellLine, StripEscapesStopsAtTheEnd) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {{"\033[4mERR\033[24m", "ERR"},
                 {"a\033b", "a\033b"},
                 {"x\033[12", "x"},
                 {"x\033[", "x"},
                 {"\033", "\033"}};
    for (Case& c : cases) {
        stripEscapes(c.in);
        EXPECT_EQ(c.in, c.out);
    }
}

// The consumed count includes leading blanks, prefix and unit, so " 12.5mA" gives 7; without a
// number it is the negated count of blanks, -2 for "  x".
TEST(ShellLine, ParseMeasurement) {
    struct Case {
        const char* text;
        int consumed;
        double value;
    } cases[] = {{" 12.5mA", 7, 0.0125}, {"-3V", 3, -3}, {"5u", 2, 0.000005}, {"  x", -2, 0}, {"", 0, 0}};
    for (const Case& c : cases) {
        double value = 0;
        EXPECT_EQ(parseMeasurement(c.text, value), c.consumed) << c.text;
        EXPECT_NEAR(value, c.value, 1e-12) << c.text;
    }
}

// A failure code is reduced to 1, both returned and stored: -5 gives 1.
TEST(ShellLine, SetCmdErrorOnlyForFailures) {
    ShellVarStore locals;
    locals.define("$$cmderror", "0", 1);
    EXPECT_EQ(setCmdError(0, locals), 0);
    std::string value;
    locals.get("$$cmderror", value);
    EXPECT_EQ(value, "0");
    EXPECT_EQ(setCmdError(-5, locals), 1);
    locals.get("$$cmderror", value);
    EXPECT_EQ(value, "1");
}

} // namespace
