/*
 * Feeds key sequences to TermInputLine and checks the lines it hands over, the line left in the
 * editor, its history and its caret. The helper press turns a compact key string into calls on the
 * editor and collects what was entered, so most behaviour fits in table rows of four strings.
 * Paste, drop and the history limit are tested directly, since they need calls or checks that the
 * table does not have.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KivTerm/TermInputLine.h"

namespace {

// Keys as a user presses them: plain characters are typed, and the names in braces stand for
// {Up}, {Down}, {Left}, {Right}, {Home}, {End}, {Del}; each Enter (\r) appends the entered line and
// "|" to the result, ESC appends "<break>|".
std::string press(TermInputLine& input, const std::string& keys) {
    std::string entered;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == '{') {
            const std::size_t close = keys.find('}', i);
            const std::string key = keys.substr(i + 1, close - i - 1);
            // The loop's own ++i then steps over the closing brace. A name that matches none of
            // the branches below is skipped without a failure, so a misspelt key shows up just as
            // a wrong result.
            i = close;
            if (key == "Up")
                input.older();
            else if (key == "Down")
                input.newer();
            else if (key == "Left")
                input.left();
            else if (key == "Right")
                input.right();
            else if (key == "Home")
                input.home();
            else if (key == "End")
                input.end();
            else if (key == "Del")
                input.deleteAtCaret();
            continue;
        }
        switch (input.type(keys[i])) {
        case TermInputLine::Typed::entered:
            entered += input.enter() + "|";
            break;
        // ESC has already emptied the line when enter() is called, so "abc" followed by ESC adds
        // "<break>|" with no text before it.
        case TermInputLine::Typed::breakKey:
            entered += input.enter() + "<break>|";
            break;
        default:
            break;
        }
    }
    return entered;
}

struct InputCase {
    const char* name;
    const char* keys;
    const char* entered;
    const char* lineAfter;
};

class InputLine : public testing::TestWithParam<InputCase> {};

TEST_P(InputLine, EditsAndEntersAsTyped) {
    TermInputLine input;
    EXPECT_EQ(press(input, GetParam().keys), GetParam().entered);
    EXPECT_EQ(input.text(), GetParam().lineAfter);
}

// The history position survives entering a recalled line. In ThenTheNextOlder, a, b and c are
// entered, two Ups reach b, and after entering b the next Up shows b again and the one after it
// shows a, not c.
INSTANTIATE_TEST_SUITE_P(
    Keys, InputLine,
    testing::Values(InputCase{"TypeAndEnter", "go\r", "go|", ""},
                    InputCase{"EnteredAgainShowsItOnceMore", "go\r{Up}\r{Up}", "go|go|", "go"},
                    InputCase{"UpPastTheOldestIsEmpty", "a\rb\r{Up}{Up}{Up}", "a|b|", ""},
                    InputCase{"DownFromTheStartShowsTheOldest", "a\rb\r{Down}", "a|b|", "a"},
                    InputCase{"UpAfterRecallShowsItAgain", "a\rb\r{Up}{Up}\r{Up}", "a|b|a|", "a"},
                    InputCase{"ThenTheNextOlder", "a\rb\rc\r{Up}{Up}\r{Up}{Up}", "a|b|c|b|", "a"},
                    InputCase{"EditInTheMiddle", "ac{Left}b{End}d\r", "abcd|", ""},
                    InputCase{"BackspaceAndDeleteAtTheEnds", "ab{Home}\b{End}{Del}\r", "ab|", ""},
                    InputCase{"DeleteAtTheCaret", "abc{Home}{Del}\r", "bc|", ""},
                    InputCase{"TabIsABlank", "a\tb\r", "a b|", ""},
                    InputCase{"EscapeEntersAnEmptyLineWithABreak", "abc\033", "<break>|", ""},
                    InputCase{"OtherControlCharactersAreIgnored", "a\nb\001\r", "ab|", ""}),
    [](const testing::TestParamInfo<InputCase>& row) { return std::string(row.param.name); });

TEST(InputLineHistory, SameLineTwiceIsStoredOnceAndTheFiftyFirstDropsTheOldest) {
    TermInputLine input;
    press(input, "x\rx\r");
    EXPECT_EQ(input.history(), (std::vector<std::string>{"x"}));
    for (int i = 0; i < 50; ++i)
        press(input, "line" + std::to_string(i) + "\r");
    // The history holds the newest line first. With x and line0 to line49 there are 51 different
    // lines for 50 places, so x drops out and line0 becomes the last.
    ASSERT_EQ(input.history().size(), TermInputLine::historyMax);
    EXPECT_EQ(input.history().front(), "line49");
    EXPECT_EQ(input.history().back(), "line0") << "x, the oldest, is gone";
}

TEST(InputLinePaste, PasteTakesTheFirstLineAndDropKeepsItsCarriageReturn) {
    TermInputLine pasted;
    pasted.paste(std::string("one\r\ntwo"));
    EXPECT_EQ(pasted.text(), "one");
    TermInputLine dropped;
    dropped.type('>');
    dropped.home();
    // The caret stands before ">", so the four characters "one\r" go in front of it and the caret
    // ends at 4, just behind them.
    dropped.drop(std::string("one\r\ntwo"));
    EXPECT_EQ(dropped.text(), "one\r>");
    EXPECT_EQ(dropped.caret(), 4u);
    TermInputLine stops;
    // The explicit length 3 puts the zero byte into the string; without it the constructor would
    // stop at "a" and the test would prove nothing.
    stops.paste(std::string("a\0b", 3));
    EXPECT_EQ(stops.text(), "a");
}

} // namespace
