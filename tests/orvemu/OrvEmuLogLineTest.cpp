/*
 * Drives the log line formatter with a recorder as its sink and compares the finished lines by
 * kind and text. The fixture connects the two and switches the timer off, so that expected texts
 * hold no times. A test begins a call, logs items and flushes, then logs a result, perhaps more
 * items, and flushes again. That gives a line of kind 1 for the call and one of kind 2 for the
 * result, with kind 0 for what runs over to a further line.
 */
#include <gtest/gtest.h>

#include "Regex.h"
#include <algorithm>
#include <string>
#include <vector>

#include "orvemu/OrvEmuLogLine.h"

namespace {

// Keeps what the sink is given; answers as told, line by line (true once the answers run out).
struct LineRecorder {
    struct Line {
        int kind;
        std::string text; // "<none>" when no text was given
        bool operator==(const Line&) const = default;
    };
    std::vector<Line> lines;
    std::vector<bool> answers;

    // The context integer is the recorder's own address, so the recorder must not move while the
    // line can call it. A line is stored before its answer is looked up, so refused lines are
    // recorded too.
    static bool sink(std::uintptr_t context, int kind, const char* text) {
        auto* self = reinterpret_cast<LineRecorder*>(context);
        self->lines.push_back({kind, text != nullptr ? text : "<none>"});
        if (self->answers.empty())
            return true;
        const bool answer = self->answers.front();
        self->answers.erase(self->answers.begin());
        return answer;
    }
    std::string all() const {
        std::string text;
        for (const Line& line : lines)
            text += line.text;
        return text;
    }
};

class OrvEmuLogLineTest : public ::testing::Test {
protected:
    OrvEmuLogLineTest() {
        line.setSink(reinterpret_cast<std::uintptr_t>(&recorder), &LineRecorder::sink);
        line.setTimerMode(0);
    }
    // Declared before the line and therefore destroyed after it, which keeps the address given to
    // setSink valid for as long as the line exists.
    LineRecorder recorder;
    OrvEmuLogLine line;
};

// Bytes, words and dwords are padded to 2, 4 and 8 digits, while a pointer takes just the digits
// it needs. An error code has at least two digits but is not cut to them: 0x105 keeps all three.
TEST_F(OrvEmuLogLineTest, ItemFormats) {
    const std::uint8_t bytes[3] = {0x12, 0xAB, 0x05};
    const std::uint16_t words[2] = {0x1, 0xBEEF};
    const std::uint32_t dwords[1] = {0xCAFE};
    line.beginCall("Call");
    line.logByte("b", 0x0A);
    line.logWord("w", 0x1F);
    line.logDword("d", 0xDEADBEEF);
    line.logText("t", "text");
    line.logPointer("p", 0xABCDEF);
    line.flushLine("");
    line.logErrorCode(0x105);
    line.logByteArray("ba", bytes, 3);
    line.flushLine("");
    // One beginCall serves several result lines: each flush ends a line, and the next result
    // starts again with "~Call".
    line.logSignedResult(-3);
    line.logWordArray("wa", words, 2);
    line.flushLine("");
    line.logDwordResult(7);
    line.logDwordArray("da", dwords, 1);
    line.flushLine("");
    line.endCall();
    EXPECT_EQ(recorder.lines, (std::vector<LineRecorder::Line>{
                                  {1, "\n Call b=0x0a w=0x001f d=0xdeadbeef t=\"text\" p=0xabcdef \n"},
                                  {2, "~Call ERR_CODE=0x105 ba=0x12 0xab 0x05 \n"},
                                  {2, "~Call RET=-3 wa=0x0001 0xbeef \n"},
                                  {2, "~Call RET=0x00000007 da=0x0000cafe \n"},
                              }));
    EXPECT_EQ(line.lastResult(), 7u);
}

TEST_F(OrvEmuLogLineTest, ArrayLimits) {
    const std::uint8_t bytes[6] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    // A limit of -1 shows the whole array. With limit 4 and 6 elements, four are shown and the
    // mark counts the other 2; with 4 elements nothing is left over, so no mark appears. The mark
    // has no blank after it, unlike an element.
    struct Case {
        int limit;
        std::uint32_t count;
        const char* text;
    } cases[] = {
        {-1, 6, "buf=0x12 0x34 0x56 0x78 0x9a 0xbc "},
        {4, 6, "buf=0x12 0x34 0x56 0x78 ... [2 more]"},
        {0, 6, "buf=... [6 more]"},
        {4, 4, "buf=0x12 0x34 0x56 0x78 "},
        {16, 6, "buf=0x12 0x34 0x56 0x78 0x9a 0xbc "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(line.setArrayLimit(c.limit), line.getArrayLimit());
        recorder.lines.clear();
        line.beginCall("MemRead");
        line.flushLine("");
        line.logErrorCode(0);
        line.logByteArray("buf", bytes, c.count);
        line.flushLine("");
        ASSERT_EQ(recorder.lines.size(), 2u);
        EXPECT_EQ(recorder.lines[1].text, std::string("~MemRead ERR_CODE=0x00 ") + c.text + "\n") << c.limit;
    }
}

TEST_F(OrvEmuLogLineTest, LongLinesBreakBeforeColumn97) {
    // Each value takes 11 characters with its blank, so twenty need 220 and cannot fit on two
    // lines.
    std::vector<std::uint32_t> values(20, 0x11111111);
    line.beginCall("CpuRegListSet");
    line.logDwordArray("values", values.data(), 20);
    line.flushLine("");
    ASSERT_GE(recorder.lines.size(), 3u);
    EXPECT_EQ(recorder.lines[0].kind, 1);
    for (std::size_t i = 0; i + 1 < recorder.lines.size(); ++i) {
        const std::string& text = recorder.lines[i].text;
        // The three extra characters are the blank, the backslash and the newline that are added
        // where a line is broken.
        EXPECT_LE(text.size(), 97u + 3) << i;
        EXPECT_EQ(text.substr(text.size() - 3), " \\\n") << i;
        EXPECT_EQ(recorder.lines[i + 1].kind, 0);
        EXPECT_EQ(recorder.lines[i + 1].text.substr(0, 10), "0x11111111") << "the next item starts the line";
    }
    std::string joined;
    for (const LineRecorder::Line& l : recorder.lines)
        joined += l.text;
    // Neither the call name nor the label holds a '1', so 20 values with 8 each must give exactly
    // 160. A value lost, repeated or split badly at a break would change the sum.
    EXPECT_EQ(std::count(joined.begin(), joined.end(), '1'), 20 * 8);
}

TEST_F(OrvEmuLogLineTest, TimerModes) {
    // Times differ from run to run, so only their layout is checked: up to six blanks of padding,
    // then one to seven digits.
    const Regex stamp("\n; Time stamp   = {0,6}[0-9]{1,7} us\n");
    const Regex elapsed("; Time elapsed = {0,6}[0-9]{1,7} us\n");
    struct Case {
        int mode;
        std::size_t lines;
    } cases[] = {{0, 2}, {1, 3}, {2, 4}};
    for (const Case& c : cases) {
        line.setTimerMode(c.mode);
        recorder.lines.clear();
        line.beginCall("CpuGo");
        line.flushLine("");
        line.logErrorCode(0);
        line.flushLine("");
        line.endCall();
        ASSERT_EQ(recorder.lines.size(), c.lines) << c.mode;
        std::size_t i = 0;
        if (c.mode == 2) {
            EXPECT_TRUE(regexMatch(recorder.lines[i].text, stamp)) << recorder.lines[i].text;
            EXPECT_EQ(recorder.lines[i++].kind, 1);
        }
        // The newline that sets a call apart from the one before belongs to its first line. In
        // mode 2 that is the time stamp, so the call line starts without it.
        EXPECT_EQ(recorder.lines[i++].text, c.mode == 2 ? " CpuGo \n" : "\n CpuGo \n");
        EXPECT_EQ(recorder.lines[i++].text, "~CpuGo ERR_CODE=0x00 \n");
        if (c.mode >= 1) {
            EXPECT_TRUE(regexMatch(recorder.lines[i].text, elapsed)) << recorder.lines[i].text;
        }
    }
}

TEST_F(OrvEmuLogLineTest, RefusingSinkGetsNoTextUntilItAcceptsAgain) {
    // The first line is offered with its text and refused. The next two come with a null text, as
    // the answer before each was false; the third answer is true, so the fourth line carries text
    // again.
    recorder.answers = {false, false, true};
    for (int i = 0; i < 2; ++i) {
        line.beginCall("CpuStop");
        line.flushLine("");
        line.logErrorCode(0);
        line.flushLine("");
    }
    EXPECT_EQ(recorder.lines,
              (std::vector<LineRecorder::Line>{
                  {1, "\n CpuStop \n"}, {2, "<none>"}, {1, "<none>"}, {2, "~CpuStop ERR_CODE=0x00 \n"}}));
    // With no sink the line must still accept calls, and the recorder stays at its four lines.
    line.setSink(0, nullptr);
    line.beginCall("CpuStop");
    line.flushLine("");
    EXPECT_EQ(recorder.lines.size(), 4u);
}

// Items longer than a line or than the piece they are formatted in: nothing is written past a buffer.
TEST_F(OrvEmuLogLineTest, OversizedItems) {
    const std::string longName(300, 'N');
    const std::string longText(5000, 't');
    std::vector<std::uint8_t> bytes(1000, 0x5A);
    line.beginCall(longName.c_str());
    line.logText("text", longText.c_str());
    line.logByteArray("buf", bytes.data(), 1000);
    line.flushLine("");
    line.logErrorCode(1);
    line.flushLine("");
    const std::string all = recorder.all();
    // An item ends in its blank, and a broken line adds " \".
    EXPECT_NE(all.find("\n " + longName + "  \\\n"), std::string::npos)
        << "the long name stands on its own line";
    const std::size_t quote = all.find("text= \\\n\"ttt");
    ASSERT_NE(quote, std::string::npos);
    EXPECT_NE(all.find("t...\"  \\\n", quote), std::string::npos) << "the text is cut inside its quotes";
    std::size_t elements = 0;
    // An element keeps its trailing blank even at the end of a broken line, so this search also
    // finds the elements in front of a break.
    for (std::size_t at = all.find("0x5a "); at != std::string::npos; at = all.find("0x5a ", at + 1))
        ++elements;
    EXPECT_EQ(elements, 1000u) << "every element, over continuation lines";
    EXPECT_NE(all.find("~" + longName + " ERR_CODE=0x01 \n"), std::string::npos);
    for (const LineRecorder::Line& l : recorder.lines)
        EXPECT_LE(l.text.size(), OrvEmuLogLine::pieceSize + 3);
}

} // namespace
