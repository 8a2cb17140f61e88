/*
 * Checks the defaults of the link base class, its combined transmit and receive, and its error
 * text, log and data-ready hooks. A scripted subclass stands in for hardware: its transmit can
 * fall short by a chosen amount and its receive counts its calls, so a test can tell from the
 * counter whether the receive step ran. The subclass also opens up the base's error, log and
 * signal helpers, which the tests then observe through the buffers, records and counters they pass
 * in.
 */
#include "core/OrvCom.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class ScriptedLink : public OrvCom {
public:
    // With shortBy at 0 the whole count is reported as sent; with shortBy at 1, a request for 8
    // reports 7, which counts as incomplete.
    int tx(int count, const unsigned char*) override { return count - shortBy; }
    int rx(int size, unsigned char*) override {
        ++rxCalls;
        return size / 2;
    }
    void fail(const char* text) { setErrorText(text); }
    void say(const char* text) { logText(3, text); }
    void signal() { dataReady(); }
    int shortBy = 0;
    int rxCalls = 0;
};

struct LogRecord {
    std::vector<std::string> lines;
    static void log(void* context, int kind, const char* text) {
        static_cast<LogRecord*>(context)->lines.push_back(std::to_string(kind) + ":" + text);
    }
};

} // namespace

TEST(OrvComTest, DefaultsOfALinkThatOverridesNothing) {
    OrvCom link;
    IOrvCom* com = link.asInterface();
    unsigned char bytes[4] = {};
    EXPECT_EQ(com->Open(), 0);
    EXPECT_EQ(com->Close(), 0);
    EXPECT_EQ(com->IsOpened(), 0);
    EXPECT_EQ(com->Reset(), 0);
    EXPECT_EQ(com->tx(4, bytes), -1);
    EXPECT_EQ(com->rx(4, bytes), -1);
    EXPECT_EQ(com->txrx(4, bytes, 4, bytes), -1);
    EXPECT_EQ(com->rxNoWait(4, bytes), 0);
    EXPECT_EQ(com->ComEscape(300, nullptr), 0);
    char text[ORV_TEXT_BUFFER_SIZE] = "x";
    com->LastError(text);
    EXPECT_STREQ(text, "");
}

TEST(OrvComTest, TxrxReceivesOnlyAfterACompleteTransmit) {
    ScriptedLink link;
    IOrvCom* com = link.asInterface();
    unsigned char out[8] = {}, in[8] = {};
    // The result 4 is the receive step's 8 / 2, not the 8 bytes sent, so txrx hands on what rx
    // returned.
    EXPECT_EQ(com->txrx(8, out, 8, in), 4);
    EXPECT_EQ(link.rxCalls, 1);

    link.shortBy = 1;
    // The transmit reports 7 of 8, so txrx gives -1 and the call counter stays at 1.
    EXPECT_EQ(com->txrx(8, out, 8, in), -1);
    EXPECT_EQ(link.rxCalls, 1);
}

TEST(OrvComTest, LastErrorStaysWithinTheCallersBuffer) {
    ScriptedLink link;
    link.LastError(nullptr); // nothing to copy into, nothing happens

    std::string longText(3000, 'e');
    link.fail(longText.c_str());
    // The 16 extra bytes are a guard zone: a copy that ran past the promised buffer size would
    // overwrite some of their 'G' marks.
    std::vector<char> buffer(ORV_TEXT_BUFFER_SIZE + 16, 'G');
    link.LastError(buffer.data());
    EXPECT_EQ(std::strlen(buffer.data()), static_cast<std::size_t>(ORV_TEXT_BUFFER_SIZE - 1));
    for (std::size_t i = ORV_TEXT_BUFFER_SIZE; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], 'G') << i;

    link.fail("timeout");
    link.LastError(buffer.data());
    EXPECT_STREQ(buffer.data(), "timeout");
}

TEST(OrvComTest, LogFunctionNullAndOneAreSilent) {
    ScriptedLink link;
    LogRecord record;
    link.SetLogFun(LogRecord::log, &record);
    link.say("first");
    // The value 1 is not a callable address, so it must be recognised before the call, just like
    // null.
    link.SetLogFun(reinterpret_cast<OrvLogFun>(1), &record);
    link.say("dropped");
    link.SetLogFun(nullptr, &record);
    link.say("dropped too");
    EXPECT_EQ(record.lines, std::vector<std::string>{"3:first"});
}

TEST(OrvComTest, DataReadyCallbackGetsItsContext) {
    ScriptedLink link;
    link.signal(); // none installed
    int calls = 0;
    link.SetDataReadyCallback([](void* context) { ++*static_cast<int*>(context); }, &calls);
    link.signal();
    EXPECT_EQ(calls, 1);
}
