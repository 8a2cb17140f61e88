/*
 * Checks the text taken from a terminal selection and the tab expansion it rests on. Columns count
 * cells on the screen, not characters, so a tab covers as many columns as it shows blanks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KivTerm/TermSelection.h"

namespace {

struct SelectionCase {
    const char* name;
    int startColumn, startRow, endColumn, endRow;
    std::string expected;
};

TEST(TerminalSelection, TakesCellsAsTheyAreShown) {
    ui::LineBuffer lines;
    for (const char* line : {"first line", "ab\tcd", "third"})
        lines.appendLine(line, lines.defaultAttributeSource());
    // The end column is not included: columns 2 to 5 of "first line" give "rst". With stops at 8,
    // the tab after "ab" fills columns 2 to 7, so "cd" starts at 8.
    const std::vector<SelectionCase> cases = {
        {"within one row", 2, 0, 5, 0, "rst"},
        {"middle of one row to middle of the next", 6, 0, 4, 1, "line\nab  "},
        {"a tab at column 2 is six blanks", 0, 1, 10, 1, "ab      cd"},
        {"whole rows in between", 6, 0, 2, 2, "line\nab      cd\nth"},
        {"end row past the last line is the last line", 0, 2, 3, 9, "thi"},
        {"start beyond the line's end gives nothing", 20, 0, 25, 0, ""},
        {"start not before the end gives nothing", 4, 0, 4, 0, ""},
        {"start row past the last line gives nothing", 0, 5, 3, 6, ""},
    };
    for (const SelectionCase& c : cases)
        EXPECT_EQ(terminalSelectionText(lines, c.startColumn, c.startRow, c.endColumn, c.endRow, 8),
                  c.expected)
            << c.name;
}

TEST(TerminalSelection, TabsReachTheNextStopWithAtLeastOneBlank) {
    EXPECT_EQ(expandTabs("abc\t", 4), "abc ");
    // Text that ends exactly on a stop goes on to the next one: from column 4 to 8 is four blanks.
    EXPECT_EQ(expandTabs("abcd\tx", 4), "abcd    x");
    EXPECT_EQ(expandTabs("\t", 1), " ");
}

} // namespace
