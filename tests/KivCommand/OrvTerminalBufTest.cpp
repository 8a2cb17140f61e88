// The text-buffer terminal through its interface slots, as a module sees it.

#include <gtest/gtest.h>

#include <string>

#include "core/OrvTerminalBuf.h"

namespace {

// The tests write into terminals of various sizes and read back through text() and length() what
// was kept. The template argument is the size of the built-in area, of which one place is held for
// the zero, so a size of 16 takes 15 characters. Write and Puts hand their characters to PutChar
// and return how many were accepted, while bad arguments give -1. setBuffer changes the area and
// starts again at length 0.
TEST(OrvTerminalBuf, AnswersEverySlotAsAnOutputOnlyTerminal) {
    OrvTerminalBuf<1000> buffer;
    IOrvTerminal& terminal = buffer;
    EXPECT_STREQ(terminal.InterfaceName(), "IOrvTerminal");
    EXPECT_EQ(terminal.InterfaceVersion(), 100);
    EXPECT_STREQ(terminal.Name(), "OrvTerminalBuf");
    EXPECT_EQ(terminal.Version(), 100);
    EXPECT_EQ(terminal.AcquireInterface("ostream"), nullptr);
    terminal.ReleaseInterface(&terminal);
    EXPECT_EQ(terminal.Control(-1), 0);
    char line[8] = "x";
    EXPECT_FALSE(terminal.HasInput());
    EXPECT_EQ(terminal.GetChar(), -1);
    EXPECT_EQ(terminal.Read(line, 8), -1);
    EXPECT_EQ(terminal.ReadLine(line, 8), -1);
    EXPECT_EQ(terminal.Write(nullptr, 1), -1);
    EXPECT_EQ(terminal.Write("a", -1), -1);
    EXPECT_EQ(terminal.Write("a", 0), 0);
    EXPECT_EQ(terminal.Puts(nullptr), -1);
    EXPECT_EQ(buffer.length(), 0);
    EXPECT_STREQ(buffer.text(), "");
}

TEST(OrvTerminalBuf, KeepsOneCharacterForTheZero) {
    OrvTerminalBuf<1000> buffer;
    for (int k = 0; k < 999; ++k)
        ASSERT_EQ(buffer.PutChar('a' + k % 26), 1);
    // A full buffer answers 0, not the -1 of a bad argument, and the text stays as it was.
    EXPECT_EQ(buffer.PutChar('!'), 0);
    EXPECT_EQ(buffer.Puts("more"), 0);
    EXPECT_EQ(buffer.length(), 999);
    const std::string text = buffer.text();
    EXPECT_EQ(text.size(), 999u);
    EXPECT_EQ(text.back(), 'a' + 998 % 26);
}

TEST(OrvTerminalBuf, CountedAndZeroTerminatedWritesStopAtTheCapacity) {
    OrvTerminalBuf<16> buffer;
    EXPECT_EQ(buffer.Write("0123456789", 10), 10);
    // Of 15 usable places 10 are taken, so only "abcde" fits.
    EXPECT_EQ(buffer.Write("abcdefghijklmnopqrst", 20), 5) << "five places left";
    EXPECT_STREQ(buffer.text(), "0123456789abcde");

    OrvTerminalBuf<16> counted;
    EXPECT_EQ(counted.Write("a\0b", 3), 3) << "a counted write takes zeros too";
    EXPECT_EQ(counted.length(), 3);
    // Puts stops at the first zero, so "cd" brings the length from 3 to 5.
    EXPECT_EQ(counted.Puts("cd\0ef"), 2);
    EXPECT_EQ(counted.length(), 5);
}

TEST(OrvTerminalBuf, TextTwiceIsTheSameAndLaterWritesOverwriteTheZero) {
    OrvTerminalBuf<32> buffer;
    buffer.Puts("one");
    const char* first = buffer.text();
    // This compares addresses, not contents: asking again must not move the text.
    EXPECT_EQ(buffer.text(), first);
    EXPECT_STREQ(buffer.text(), "one");
    buffer.Puts(" two");
    EXPECT_STREQ(buffer.text(), "one two");
}

TEST(OrvTerminalBuf, CallersAreaAndBackToTheBuiltInOne) {
    OrvTerminalBuf<8> buffer;
    buffer.Puts("abc");
    char area[5];
    // The result is the usable room, 5 - 1 = 4, and the "abc" written before no longer counts.
    EXPECT_EQ(buffer.setBuffer(area, 5), 4);
    EXPECT_EQ(buffer.length(), 0);
    EXPECT_EQ(buffer.Puts("123456"), 4);
    EXPECT_EQ(buffer.text(), area);
    EXPECT_STREQ(area, "1234");

    // An area with no room for its zero would be written past its end.
    EXPECT_EQ(buffer.setBuffer(area, 0), -1);
    // A refused call leaves the former area in use.
    EXPECT_EQ(buffer.text(), area);

    // With a null area the size is not used: the answer is 8 - 1 = 7 for the built-in area.
    EXPECT_EQ(buffer.setBuffer(nullptr, 0), 7);
    EXPECT_EQ(buffer.length(), 0);
    EXPECT_EQ(buffer.Puts("ABCDEFGHIJ"), 7);
    EXPECT_STREQ(buffer.text(), "ABCDEFG");
    EXPECT_STREQ(area, "1234") << "the caller's area is left alone";
}

// A derived terminal that replaces PutChar receives every write.
TEST(OrvTerminalBuf, WritesGoThroughPutChar) {
    struct Recorder : OrvTerminalBuf<4> {
        std::string seen;
        int PutChar(int c) override {
            seen += char(c);
            return 1;
        }
    } recorder;
    IOrvTerminal& terminal = recorder;
    // Six characters pass although the built-in area holds three, because the limit lies in the
    // replaced PutChar; length() stays 0 for the same reason.
    EXPECT_EQ(terminal.Write("abcdef", 6), 6);
    EXPECT_EQ(terminal.Puts("gh"), 2);
    EXPECT_EQ(recorder.seen, "abcdefgh");
    EXPECT_EQ(recorder.length(), 0);
}

} // namespace
