/*
 * Exercises the services a target lends to its host side: terminal, message box, expression
 * evaluator, parameter source and virtual I/O. Terminal text travels through the target's two
 * stream gates, which the fixture backs with string buffers, so a test types into one buffer and
 * reads the other. Virtual I/O takes a longer way: the target registers a handler with an
 * emulator, and the test calls that handler as the emulator would. Requests to the GUI are
 * collected by a recorder and compared as whole entries.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "KivManager/KivTargetOrvEmu.h"
#include "KivManager/KresVioTerminal.h"
#include "KivManager/OrvMessageBox.h"
#include "RecordingGuiRequests.h"
#include "RecordingParams.h"
#include "core/KivIStream.h"
#include "core/KivOStream.h"
#include "interfaces/OrvVioCallback.h"
#include "modules/frame/OrvEmuBase.h"
#include "orvemu/CevKivEval.h"
#include "orvemu/KivEvalService.h"
#include "orvemu/OrvObjectSource.h"

namespace {

const KivTargetKind orvEmuKind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0};

// A target whose ":VIO" window is a pair of string streams on its gates.
class VioFixture : public ::testing::Test {
protected:
    VioFixture() {
        target.vioOutGate().connect(&out);
        target.vioInGate().connect(&in);
    }
    ~VioFixture() override {
        // The streams are declared after the target and so are destroyed before it; the gates must
        // let go of them here, while they still exist.
        target.vioOutGate().disconnect();
        target.vioInGate().disconnect();
    }
    void type(const std::string& text) {
        // Replaces whatever was pending. The clear() drops an end-of-file or fail state left by an
        // earlier read, without which the new text could not be read.
        input.str(text);
        in.clear();
    }

    RecordingGuiRequests gui;
    KivTargetOrvEmu target{"Vio", orvEmuKind};
    // The buffers come before the streams that take their addresses, and the terminal after the
    // target it points to.
    std::stringbuf output;
    std::stringbuf input;
    KivOStream out{&output, "Vio.out"};
    KivIStream in{&input, "Vio.in"};
    KresVioTerminal terminal{&target};
};

class FixedEval : public KivEvalService {
public:
    // Knows a single expression; for others the value stays untouched.
    bool evaluate(const char* expression, std::uint32_t& value) override {
        if (std::strcmp(expression, "1+2") != 0)
            return false;
        value = 3;
        return true;
    }
};

TEST(HostServicesTest, NamesAndVersions) {
    KivTargetOrvEmu target("N", orvEmuKind);
    KresVioTerminal terminal(&target);
    OrvMessageBox box(&target);
    CevKivEval eval(nullptr);
    IOrvInterface* services[] = {&terminal, &box, &eval};
    const char* expected[][2] = {
        {"IOrvTerminal", "KresVioTerminal"}, {"IOrvMessageBox", "OrvMessageBox"}, {"CevEval", "CevKivEval"}};
    for (std::size_t i = 0; i < std::size(services); ++i) {
        EXPECT_STREQ(services[i]->InterfaceName(), expected[i][0]);
        EXPECT_STREQ(services[i]->Name(), expected[i][1]);
        EXPECT_EQ(services[i]->InterfaceVersion(), 100);
        EXPECT_EQ(services[i]->Version(), 100);
        // Also asked of the terminal under its own interface name, and still null.
        EXPECT_EQ(services[i]->AcquireInterface("IOrvTerminal"), nullptr);
    }
}

TEST_F(VioFixture, WriteSplitsAtNulBytes) {
    // The length counts the NUL bytes, so 7 is returned although five characters reach the output.
    EXPECT_EQ(terminal.Write("ab\0cd\0e", 7), 7);
    EXPECT_EQ(output.str(), "abcde");
    EXPECT_EQ(terminal.Write("x", 0), 0);
    EXPECT_EQ(terminal.PutChar('!'), 1);
    EXPECT_EQ(output.str(), "abcde!");
}

// A stream that records every text it is given as one entry.
class SegmentBuffer : public std::stringbuf {
public:
    std::vector<std::string> segments;

protected:
    // Runs on each flush of the stream. Emptying the buffer afterwards makes the next entry hold
    // just the text written since.
    int sync() override {
        segments.push_back(str());
        str("");
        return 0;
    }
};

TEST_F(VioFixture, WriteHandsEachSegmentToPutsAndFlushes) {
    SegmentBuffer segments;
    KivOStream recorded(&segments, "Vio.segments");
    target.vioOutGate().connect(&recorded);
    EXPECT_EQ(terminal.Write("ab\0cd\0e", 7), 7);
    EXPECT_EQ(segments.segments, (std::vector<std::string>{"ab", "cd", "e"}));
    // Must come before recorded goes out of scope, since the target outlives it.
    target.vioOutGate().disconnect();
}

TEST_F(VioFixture, OutputWithoutWindowOpensItOnceAndFails) {
    target.vioOutGate().disconnect();
    EXPECT_EQ(terminal.Puts("lost"), -1);
    EXPECT_EQ(gui.take(), (std::vector<RecordingGuiRequests::Request>{{1, "Vio:VIO", 0}}));
    // Empty and null texts count as success even without a window, as there is nothing to write.
    EXPECT_EQ(terminal.Puts(""), 0);
    EXPECT_EQ(terminal.Puts(nullptr), 0);
}

TEST_F(VioFixture, ReadLineLeavesTheRestPending) {
    type("abcdef\n");
    char line[8] = {};
    EXPECT_EQ(terminal.ReadLine(line, 3), 3);
    // Compared by length: three characters fill the allowed size, so no terminator may be
    // expected.
    EXPECT_EQ(std::string(line, 3), "abc");
    EXPECT_TRUE(terminal.HasInput());
    // The line feed ends the line and is consumed, but is neither stored nor counted. That is why
    // no input is left afterwards.
    EXPECT_EQ(terminal.ReadLine(line, 8), 3);
    EXPECT_STREQ(line, "def");
    EXPECT_FALSE(terminal.HasInput());
    type("xy");
    EXPECT_EQ(terminal.Read(line, 3), 3); // a last line without a line feed gets one
    EXPECT_EQ(std::string(line, 3), "xy\n");
    type("typed\n");
    EXPECT_EQ(terminal.GetChar(), 't');
    // Drops the rest of the typed line, "yped" and its line feed.
    terminal.Control(-1);
    EXPECT_FALSE(terminal.HasInput());
}

// Goes through the ways a read can fail, all answered with -1: a failed stream, a null buffer, no
// stream on the gate, and a terminal without a target.
TEST_F(VioFixture, GetCharOnAFailedStreamIsMinusOne) {
    type("");
    in.setstate(std::ios::failbit);
    EXPECT_EQ(terminal.GetChar(), -1);
    EXPECT_EQ(terminal.ReadLine(nullptr, 4), -1);
    target.vioInGate().disconnect();
    EXPECT_EQ(terminal.GetChar(), -1);
    KresVioTerminal orphan(nullptr);
    EXPECT_EQ(orphan.GetChar(), -1);
}

TEST(HostServicesTest, EvaluateMessages) {
    FixedEval fixed;
    CevKivEval eval(&fixed);
    std::uint32_t value = 0;
    char message[64] = "old";
    // A null expression is reported like an empty one, which leaves the message with its trailing
    // blank.
    EXPECT_EQ(eval.Evaluate(nullptr, &value, message, sizeof message), 0);
    EXPECT_STREQ(message, "Cannot evaluate ");
    EXPECT_EQ(eval.Evaluate("x+", &value, message, sizeof message), 0);
    EXPECT_STREQ(message, "Error evaluating x+");
    EXPECT_EQ(eval.Evaluate("1+2", &value, message, sizeof message), 1);
    // Success clears the earlier message, so a caller does not see stale text.
    EXPECT_STREQ(message, "");
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(eval.EvalError("1+2", nullptr), nullptr);
    EXPECT_STREQ(eval.EvalError("bad", nullptr), "Error evaluating bad");
    // Eight bytes hold seven characters and the NUL.
    char tiny[8];
    EXPECT_EQ(eval.Evaluate("a long expression", &value, tiny, sizeof tiny), 0);
    EXPECT_STREQ(tiny, "Error e"); // cut at the buffer's size
    CevKivEval without(nullptr);
    EXPECT_STREQ(without.EvalError("1", nullptr), "Cannot evaluate 1");
}

TEST(HostServicesTest, MessageBoxIsPostedUnderTheTargetCaption) {
    KivTargetOrvEmu target("Box", orvEmuKind);
    OrvMessageBox box(&target);
    // The answer is 0 with and without a GUI manager, so the result does not tell whether the box
    // was posted.
    EXPECT_EQ(box.Show("no manager", "OK", 0), 0);
    RecordingGuiRequests gui;
    EXPECT_EQ(box.Show("@tag@ Power lost", "Yes|No", 7), 0);
    EXPECT_EQ(gui.take(),
              (std::vector<RecordingGuiRequests::Request>{{24, "Krestovan/Box|@tag@ Power lost|Yes|No", 0}}));
}

TEST(HostServicesTest, ObjectSourceReadsAndWritesParameters) {
    RecordingParams params;
    params.values["Clock"] = "8";
    OrvObjectSource source(&params);
    char buffer[ORV_TEXT_BUFFER_SIZE] = {};
    EXPECT_EQ(source.GetValue("Clock", buffer, 0, 0), 1);
    EXPECT_STREQ(buffer, "8");
    source.SetValue(0, 0, "Clock", "16", 0, 0);
    EXPECT_EQ(params.sets, std::vector<std::string>{"Clock=16"});
    OrvObjectSource none(nullptr);
    // Without parameters a read reports 0 and a write is accepted without effect.
    EXPECT_EQ(none.GetValue("Clock", buffer, 0, 0), 0);
    none.SetValue(0, 0, "Clock", "1", 0, 0);
}

// An emulator that accepts the virtual-I/O registration and keeps the handler it was given.
class VioEmu : public OrvEmuBase {
public:
    std::uint32_t KivEscape(std::uint16_t size, const std::uint8_t* command, std::uint16_t* outSize,
                            std::uint8_t*) override {
        if (outSize != nullptr)
            *outSize = 0;
        // The decoder fills in handler and context from the command bytes; the registration
        // succeeds only if it recognises them.
        return orvVioDecode(command, size, handler, context) ? ORV_EMU_OK : 1;
    }
    OrvVioHandler handler = nullptr;
    void* context = nullptr;
};

TEST_F(VioFixture, VirtualIoRequestsThroughTheRegisteredHandler) {
    char buffer[16] = "hello";
    EXPECT_EQ(target.vioRequest(1, 5, buffer), -1); // not registered yet
    VioEmu emu;
    ASSERT_TRUE(target.registerVio(&emu));
    ASSERT_NE(emu.handler, nullptr);
    EXPECT_EQ(emu.context, &target);
    // Here 1 writes and 0 reads. A write answers 0, a read the number of characters without the
    // NUL, and an unknown code such as 9 gives -1.
    EXPECT_EQ(emu.handler(emu.context, 1, 5, buffer), 0);
    EXPECT_EQ(output.str(), "hello");
    type("line one\nline two\n");
    EXPECT_EQ(emu.handler(emu.context, 0, 16, buffer), 8);
    EXPECT_STREQ(buffer, "line one");
    EXPECT_EQ(emu.handler(emu.context, 0, 5, buffer), 4); // cut to the buffer, NUL included
    EXPECT_STREQ(buffer, "line");
    EXPECT_EQ(emu.handler(emu.context, 3, 0, nullptr), 0);
    EXPECT_EQ(emu.handler(emu.context, 9, 0, nullptr), -1);
    // With a terminal, the terminal serves the requests.
    target.setVioTerminal(&terminal);
    type("typed\n");
    EXPECT_EQ(emu.handler(emu.context, 0, 16, buffer), 5);
    EXPECT_STREQ(buffer, "typed");
    std::strcpy(buffer, "out");
    EXPECT_EQ(emu.handler(emu.context, 1, 3, buffer), 0);
    EXPECT_EQ(output.str(), "helloout");
    // The terminal is destroyed before the target, so the target must not keep pointing to it.
    target.setVioTerminal(nullptr);
}

// Every request brings the virtual-I/O window's frame back, while the target keeps it.
TEST_F(VioFixture, VirtualIoRequestsBringTheFrameBack) {
    struct Frame : KivVioFrame {
        void postFrameMessage() override { ++posts; }
        int posts = 0;
    } frame, other;
    VioEmu emu;
    ASSERT_TRUE(target.registerVio(&emu));
    target.setVioFrame(&frame);
    char buffer[4] = "ab";
    EXPECT_EQ(emu.handler(emu.context, 1, 2, buffer), 0);
    EXPECT_EQ(emu.handler(emu.context, 3, 0, nullptr), 0);
    EXPECT_EQ(frame.posts, 2);
    // Forgetting a frame that is not the current one changes nothing, so the next request still
    // posts to the first frame. Once that one is forgotten, the count stays at 3.
    target.forgetVioFrame(&other);
    EXPECT_EQ(emu.handler(emu.context, 2, 0, nullptr), 0);
    EXPECT_EQ(frame.posts, 3);
    target.forgetVioFrame(&frame);
    EXPECT_EQ(emu.handler(emu.context, 2, 0, nullptr), 0);
    EXPECT_EQ(frame.posts, 3);
}

} // namespace
