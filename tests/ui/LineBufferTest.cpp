/*
 * Exercises a store that keeps text, one attribute per character and an index of line offsets in
 * step. Text enters through putText, which obeys control characters and may leave its last line
 * open, or through operations on whole lines. seekLine chooses the line that the getCurrent calls
 * and the edits within a line work on, so tests seek before they use them. Refused or failed edits
 * return -1, and expectConsistent checks that text and index still match.
 */
#include "ui/LineBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Moves the buffer's current line to n as a side effect, so later edits within a line act there. A
// refused seek gives a marker text, which then shows in the failed comparison.
std::string line(ui::LineBuffer& buffer, int n) {
    if (buffer.seekLine(n) != n)
        return "<bad line>";
    return std::string(buffer.getCurrentText(), static_cast<std::size_t>(buffer.getCurrentLength()));
}

std::vector<std::string> lines(ui::LineBuffer& buffer) {
    std::vector<std::string> all;
    for (int i = 0; i < buffer.lineCount(); ++i)
        all.push_back(line(buffer, i));
    return all;
}

// Every stored line ends with a NUL with attribute 0, and the index walks the text exactly.
void expectConsistent(ui::LineBuffer& buffer) {
    ASSERT_EQ(buffer.lineOffset(0), 0u);
    for (int i = 0; i < buffer.lineCount(); ++i) {
        buffer.seekLine(i);
        ASSERT_EQ(buffer.getCurrentText()[buffer.getCurrentLength()], 0) << "line " << i;
        ASSERT_EQ(buffer.getCurrentAttributes()[buffer.getCurrentLength()], 0) << "line " << i;
        // A string built from the bare pointer stops at the first NUL, so one inside the line
        // would make it too short.
        ASSERT_EQ(std::string(buffer.getCurrentText()).size(), std::size_t(buffer.getCurrentLength()));
    }
    // The offset one past the last line is the end of the text, so no bytes lie outside the index.
    ASSERT_EQ(buffer.lineOffset(buffer.lineCount()), buffer.used());
}

// A store whose memory runs out on request.
class StarvedBuffer : public ui::LineBuffer {
public:
    bool starve = false;

protected:
    // Returning null here stands for exhausted memory, and the flag can be switched while the
    // buffer holds text.
    void* allocate(std::size_t bytes) override { return starve ? nullptr : LineBuffer::allocate(bytes); }
};

} // namespace

TEST(LineBufferTest, TypewriterOutputFollowsCarriageReturnLineFeedAndBackspace) {
    ui::LineBuffer buffer;
    const auto* dflt = buffer.defaultAttributeSource();

    // The carriage return goes back to column 0 without erasing: x replaces a, and b stays.
    EXPECT_EQ(buffer.putText("ab\rx", dflt), 1);
    EXPECT_EQ(lines(buffer), std::vector<std::string>{"xb"});
    EXPECT_FALSE(buffer.lastLineComplete());
    EXPECT_EQ(buffer.cursorColumn(), 1);
    EXPECT_EQ(buffer.putText("\n", dflt), 0); // the open line is finished, no new line yet
    // The terminating NUL counts, so "xb" uses three bytes.
    EXPECT_EQ(buffer.used(), 3u);
    EXPECT_TRUE(buffer.lastLineComplete());

    buffer.clear();
    // The backspace takes away the trailing blank; the cursor is then reported as -1, not as
    // column 3.
    buffer.putText("a b \b", dflt);
    EXPECT_EQ(lines(buffer), std::vector<std::string>{"a b"});
    EXPECT_EQ(buffer.cursorColumn(), -1);

    buffer.clear();
    EXPECT_EQ(buffer.putText("\n", dflt), 1);
    EXPECT_EQ(lines(buffer), std::vector<std::string>{""});

    buffer.clear();
    EXPECT_EQ(buffer.putText("one\ntw", dflt), 2);
    // The "o" completes the open "tw", so only "three" counts as a new line.
    EXPECT_EQ(buffer.putText("o\nthree\n", dflt), 1);
    EXPECT_EQ(buffer.putText("", dflt), 0);
    EXPECT_EQ(lines(buffer), (std::vector<std::string>{"one", "two", "three"}));
    expectConsistent(buffer);
}

TEST(LineBufferTest, AttributesFollowTheirCharacters) {
    ui::LineBuffer buffer;
    // The line feed uses up an attribute as well: 3 belongs to it, so c gets 4 and d gets 5.
    const std::uint8_t colours[] = {1, 2, 3, 4, 5};
    buffer.putText("ab\ncd", colours);
    buffer.setDefaultAttribute(9);
    buffer.appendLine("e", buffer.defaultAttributeSource()); // continues the open line
    buffer.seekLine(0);
    EXPECT_EQ(buffer.getCurrentAttributes()[0], 1);
    EXPECT_EQ(buffer.getCurrentAttributes()[1], 2);
    buffer.seekLine(1);
    EXPECT_EQ(line(buffer, 1), "cde");
    EXPECT_EQ(buffer.getCurrentAttributes()[0], 4);
    EXPECT_EQ(buffer.getCurrentAttributes()[1], 5);
    EXPECT_EQ(buffer.getCurrentAttributes()[2], 9);
    expectConsistent(buffer);
}

TEST(LineBufferTest, LineOperationsEditTextAndIndex) {
    ui::LineBuffer buffer;
    const auto* dflt = buffer.defaultAttributeSource();
    EXPECT_EQ(buffer.appendLine("alpha", dflt), 1);
    // appendLine closed "alpha" itself, so this text starts a new line, and its line feed splits
    // it in two.
    EXPECT_EQ(buffer.appendLine("gamma\ndelta", dflt), 2);
    EXPECT_EQ(buffer.insertLine(1, "beta", dflt), 1);
    EXPECT_EQ(buffer.insertLine(9, "x", dflt), -1);
    EXPECT_EQ(lines(buffer), (std::vector<std::string>{"alpha", "beta", "gamma", "delta"}));

    // Line data stays with its line when lines are inserted before it.
    buffer.seekLine(2);
    buffer.getCurrentLineInfo()[0] = 0x5A;
    buffer.insertLine(0, "zero", dflt);
    buffer.seekLine(3);
    EXPECT_EQ(line(buffer, 3), "gamma");
    EXPECT_EQ(buffer.getCurrentLineInfo()[0], 0x5A);
    buffer.seekLine(0);
    // A newly inserted line starts with cleared line data.
    EXPECT_EQ(buffer.getCurrentLineInfo()[0], 0);

    buffer.seekLine(1);
    // Replaces the three characters "lph" of "alpha". The a before them joins L1 and the a after
    // them joins L3, which gives "aL1", "L2" and "L3a".
    EXPECT_EQ(buffer.replaceInLine(1, 3, "L1\nL2\nL3", dflt), 3); // several line feeds add as many lines
    EXPECT_EQ(buffer.getCurrentLength(), 3);
    EXPECT_EQ(lines(buffer),
              (std::vector<std::string>{"zero", "aL1", "L2", "L3a", "beta", "gamma", "delta"}));

    buffer.seekLine(4);
    // Step by step, "beta" becomes "be--ta", then "e--ta", and the count -1 removes everything
    // from column 3, which leaves "e--".
    EXPECT_EQ(buffer.insertInLine(2, "--", dflt), 1);
    EXPECT_EQ(buffer.deleteInLine(0, 1), 1);
    EXPECT_EQ(buffer.deleteInLine(3, -1), 1);
    EXPECT_EQ(line(buffer, 4), "e--");
    buffer.seekLine(4);
    // Five characters from column 2 run past the end of a three-character line; the call is
    // refused, not shortened.
    EXPECT_EQ(buffer.deleteInLine(2, 5), -1);
    EXPECT_EQ(buffer.replaceInLine(-1, 0, "x", dflt), -1);

    EXPECT_EQ(buffer.deleteLines(1, 3), 3);
    EXPECT_EQ(buffer.deleteLines(3, 2), -1);
    EXPECT_EQ(buffer.deleteLines(0, 0), -1);
    EXPECT_EQ(lines(buffer), (std::vector<std::string>{"zero", "e--", "gamma", "delta"}));
    EXPECT_EQ(buffer.getMaxLineLength(), 4); // the longest length less one
    expectConsistent(buffer);

    // The open line counts as the fifth, and deleting it also ends the open state.
    buffer.putText("open", dflt);
    EXPECT_EQ(buffer.deleteLines(0, buffer.lineCount()), 5);
    EXPECT_EQ(buffer.lineCount(), 0);
    EXPECT_EQ(buffer.used(), 0u);
    EXPECT_TRUE(buffer.lastLineComplete());
    EXPECT_EQ(buffer.getMaxLineLength(), 0);
}

TEST(LineBufferTest, SeekAcceptsTheEndAndRejectsOthers) {
    ui::LineBuffer buffer;
    buffer.appendLine("a", buffer.defaultAttributeSource());
    // The position just after the last line can be sought, but it has no text or line data and
    // takes no insertion.
    EXPECT_EQ(buffer.seekLine(1), 1);
    EXPECT_EQ(buffer.getCurrentLength(), 0);
    EXPECT_EQ(buffer.getCurrentLineInfo(), nullptr);
    EXPECT_EQ(buffer.insertInLine(0, "x", buffer.defaultAttributeSource()), -1);
    EXPECT_EQ(buffer.seekLine(2), -1);
    EXPECT_EQ(buffer.getCurrentLine(), 0);
    EXPECT_EQ(buffer.seekLine(-1), -1);
}

TEST(LineBufferTest, GrowsPastItsFirstTextAndIndexSizes) {
    ui::LineBuffer buffer;
    const auto* dflt = buffer.defaultAttributeSource();
    std::string out;
    for (int i = 0; i < 1500; ++i)
        out += "line " + std::to_string(i) + " ..........\n";
    ASSERT_GT(out.size(), std::size_t{ui::LineBuffer::initialCapacity});
    EXPECT_EQ(buffer.putText(out, dflt), 1500);
    EXPECT_GT(buffer.capacity(), ui::LineBuffer::initialCapacity);
    EXPECT_GE(buffer.indexCapacity(), 1500);
    for (int i : {0, 499, 500, 1499})
        EXPECT_EQ(line(buffer, i), "line " + std::to_string(i) + " ..........");
    for (int i = 0; i < 700; ++i)
        buffer.appendLine("x", dflt);
    EXPECT_EQ(buffer.lineCount(), 2200);
    expectConsistent(buffer);
}

TEST(LineBufferTest, GrowsByTheNeededSizeAndItsSlack) {
    ui::LineBuffer buffer;
    const auto* dflt = buffer.defaultAttributeSource();
    // The first area holds exactly its size; one byte more takes the needed size and 2048 bytes more.
    buffer.appendLine(std::string(ui::LineBuffer::initialCapacity - 1, 'a'), dflt);
    ASSERT_EQ(buffer.used(), ui::LineBuffer::initialCapacity);
    EXPECT_EQ(buffer.capacity(), ui::LineBuffer::initialCapacity);
    buffer.appendLine("b", dflt);
    // "b" and its NUL are the 2 bytes needed beyond the full area.
    EXPECT_EQ(buffer.capacity(), ui::LineBuffer::initialCapacity + 2 + 2048);
    // The index grows by the lines a change adds and 100 records more.
    ASSERT_EQ(buffer.indexCapacity(), ui::LineBuffer::initialIndexCapacity);
    std::string many;
    for (int i = buffer.lineCount(); i < ui::LineBuffer::initialIndexCapacity + 10; ++i)
        many += "l\n";
    const int before = buffer.lineCount();
    // The last line feed is cut off because appendLine closes its final line itself.
    const int added = buffer.appendLine(many.substr(0, many.size() - 1), dflt);
    ASSERT_EQ(before + added, ui::LineBuffer::initialIndexCapacity + 10);
    // The growth is added to the old capacity, not to the number of lines in use, so the two
    // records already taken do not matter.
    EXPECT_EQ(buffer.indexCapacity(), ui::LineBuffer::initialIndexCapacity + added + 100);
    expectConsistent(buffer);
}

TEST(LineBufferTest, AFailedAllocationLeavesTextAndIndexAsTheyWere) {
    StarvedBuffer buffer;
    const auto* dflt = buffer.defaultAttributeSource();
    // These lines have to fill the index, so that even one more short line needs memory.
    for (int i = 0; i < 500; ++i)
        buffer.appendLine("0123456789", dflt);
    const auto before = lines(buffer);
    const std::uint32_t used = buffer.used();
    buffer.starve = true;

    EXPECT_EQ(buffer.appendLine("needs a bigger index", dflt), -1);
    EXPECT_EQ(buffer.putText(std::string(20000, 'x'), dflt), -1);
    EXPECT_EQ(buffer.insertLine(3, "one more line", dflt), -1);
    buffer.seekLine(2);
    // Adds few bytes but one line, so it is the index that cannot grow; the replacement below adds
    // no line and fails on the text.
    EXPECT_EQ(buffer.insertInLine(0, "a\nb", dflt), -1);
    EXPECT_EQ(buffer.replaceInLine(0, 1, std::string(6000, 'y'), dflt), -1);

    EXPECT_EQ(buffer.used(), used);
    EXPECT_EQ(lines(buffer), before);
    expectConsistent(buffer);

    buffer.starve = false;
    EXPECT_EQ(buffer.appendLine("now it fits", dflt), 1);
    // Number 500 shows that none of the failed calls left a line behind.
    EXPECT_EQ(line(buffer, 500), "now it fits");
}
