// The base command input and the terminal output stream.

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

#include "KivCommand/KivCommandInput.h"
#include "KivCommand/OrvTerminalOS.h"

namespace {

// Checks the base command input, which is at its end from the start and yields neither lines nor
// words, and two terminal writers: a fixed buffer that cuts text to its room, and a stream
// terminal that passes text on whole.
TEST(KivCommandInputBase, NoInterruptAtEndAndEmptyLines) {
    KivCommandInput input;
    EXPECT_EQ(input.isBreak(), 0);
    EXPECT_EQ(input.atEnd(), 1);
    // The buffer starts with text, so finding it empty shows that getLine wrote a terminator
    // although it returned 0.
    char buffer[8] = "xyz";
    EXPECT_EQ(input.getLine(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(input.getLine(nullptr, 8), 0);
    EXPECT_EQ(input.getShell(), nullptr);
    std::string word;
    EXPECT_FALSE(static_cast<bool>(input >> word)); // the stream part reads nothing
}

TEST(OrvTerminal, BufferKeepsItsCapacityAndTheStreamTakesAll) {
    OrvTerminalBuf<4> buffer;
    EXPECT_STREQ(buffer.text(), "");
    // One of the four bytes goes to the terminating zero, so three of the six characters fit.
    EXPECT_EQ(buffer.Puts("abcdef"), 3);
    EXPECT_STREQ(buffer.text(), "abc");
    EXPECT_EQ(buffer.Puts(nullptr), -1);
    EXPECT_EQ(buffer.Write("x", -1), -1);
    EXPECT_EQ(buffer.Write("x", 0), 0);
    char area[6];
    EXPECT_EQ(buffer.setBuffer(area, sizeof area), 5);
    EXPECT_EQ(buffer.Write("0123456789", 10), 5);
    EXPECT_STREQ(buffer.text(), "01234");
    buffer.setBuffer(nullptr, 0);
    EXPECT_EQ(buffer.length(), 0);

    std::ostringstream out;
    OrvTerminalOS terminal(&out);
    EXPECT_STREQ(terminal.Name(), "OrvTerminalBuf");
    EXPECT_STREQ(terminal.InterfaceName(), "IOrvTerminal");
    EXPECT_EQ(terminal.Puts("abcdef"), 6);
    EXPECT_EQ(out.str(), "abcdef");
    EXPECT_STREQ(terminal.text(), "");
    EXPECT_EQ(terminal.length(), 0);
    // The stream's own formatting applies: width 3 turns "z" into "..z", while Write still returns
    // 1.
    out << std::setw(3) << std::setfill('.');
    EXPECT_EQ(terminal.Write("z", 1), 1);
    EXPECT_EQ(out.str(), "abcdef..z");

    OrvTerminalOS dropping(nullptr);
    EXPECT_EQ(dropping.Puts("gone"), 4);
}

} // namespace
