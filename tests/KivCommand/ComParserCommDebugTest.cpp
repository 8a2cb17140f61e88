// The raw record commands: the bytes each form sends, how the answer is shown, and values that are
// refused before anything goes out; then the same over the simulated emulator on a serial link.

#include <gtest/gtest.h>

#include <sstream>

#include "CommandFakes.h"
#include "Ice186Serial.h"
#include "KivCommand/KivComParserCommDebug.h"
#include "RecordProtocolStack/RSPServer186.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A record server without a link: it keeps a copy of each request, even one it then fails, and
// plays back what the test prepared. A negative answer is returned as it is and leaves replyLength
// untouched; otherwise the reply is cut to the caller's capacity, and its length is both stored
// and returned.
class RecordingRsp : public RSPServer {
public:
    RecordingRsp() : RSPServer("Recording.rsp") {}
    ~RecordingRsp() { shutdown(); }
    int transact(const std::uint8_t* request, int length, std::uint8_t* reply, int capacity,
                 int* replyLength) override {
        sent.emplace_back(request, request + length);
        if (answer < 0)
            return answer;
        const int n = std::min(capacity, static_cast<int>(replyBytes.size()));
        std::copy_n(replyBytes.begin(), n, reply);
        *replyLength = n;
        return n;
    }
    std::vector<Bytes> sent;
    Bytes replyBytes;
    int answer = 0;
};

// The set is declared after rsp and so is destroyed first, which lets the tests end with the gate
// still connected. run() empties out beforehand, so each check sees the text of one command only.
class CommDebugTest : public ::testing::Test {
protected:
    std::int32_t run(const std::string& line) {
        out.str("");
        return set.execute(line.c_str(), nullptr, &out);
    }
    GateLocking locking;
    RecordingRsp rsp;
    KivComParserCommDebug set{"T.KivComParserCommDebug"};
    std::ostringstream out;
};

TEST_F(CommDebugTest, BytesSentAndTheAnswerShown) {
    set.rspGate.connect(&rsp);
    // TXRXW sends and shows words low byte first, TXRXM high byte first: 1234 goes out as 34 12 or
    // as 12 34, and the reply 1 2 reads as 0201 or 0102. Five reply bytes make two words, and the
    // odd last byte is counted but not shown. A failed exchange still gives the command result 1,
    // with the error code only in the text.
    struct Case {
        const char* line;
        Bytes reply;
        int answer;
        Bytes sent;
        const char* text;
    } cases[] = {
        {"TXRXB A9", {0x30, 0x01}, 0, {0xA9}, "TXRX: 2 bytes received: [0]=30 [1]=01\n"},
        {"TXRXW 1234", {}, 0, {0x34, 0x12}, "TXRX: 0 bytes / 0 words received:\n"},
        {"TXRXM 1234 0x5", {}, 0, {0x12, 0x34, 0x00, 0x05}, "TXRX: 0 bytes / 0 words received:\n"},
        {"TXRXW 1",
         {1, 2, 3, 4, 5},
         0,
         {0x01, 0x00},
         "TXRX: 5 bytes / 2 words received: [0]=0201 [1]=0403\n"},
        {"TXRXM 1",
         {1, 2, 3, 4, 5},
         0,
         {0x00, 0x01},
         "TXRX: 5 bytes / 2 words received: [0]=0102 [1]=0304\n"},
        {"TXRXB ff", {}, -1, {0xFF}, "TXRX error, code = -1\n"},
    };
    for (const Case& c : cases) {
        rsp.sent.clear();
        rsp.replyBytes = c.reply;
        rsp.answer = c.answer;
        EXPECT_EQ(run(c.line), 1) << c.line;
        EXPECT_EQ(out.str(), c.text) << c.line;
        ASSERT_EQ(rsp.sent.size(), 1u) << c.line;
        EXPECT_EQ(rsp.sent[0], c.sent) << c.line;
    }
}

TEST_F(CommDebugTest, ValuesThatAreNotWholeHexNumbersOfTheFormsWidthSendNothing) {
    set.rspGate.connect(&rsp);
    // In turn: no hex digits, digits followed by other letters, 0x100 above the byte limit 0xFF,
    // 0x10000 above the word limit 0xFFFF, and a prefix without digits. In the last line the first
    // value is good, yet nothing is sent, so all values are checked before the exchange.
    for (const char* line : {"TXRXB ZZ", "TXRXB 12ZZ", "TXRXB 100", "TXRXW 10000", "TXRXM 1 0x"}) {
        EXPECT_EQ(run(line), -1) << line;
        EXPECT_EQ(out.str(), "Parameter error - HEX values expected\n") << line;
    }
    EXPECT_TRUE(rsp.sent.empty());
}

TEST_F(CommDebugTest, WithoutARecordProtocolServerNothingIsSent) {
    for (const char* line : {"TXRXB 1", "TXRXW 1", "TXRXM 1"}) {
        EXPECT_EQ(run(line), -1);
        EXPECT_EQ(out.str(), "No access to the rsp communication layer\n");
    }
    FakeEval eval;
    StandInTarget target(nullptr);
    // The links are head, evaluator, address universe and target, in that order.
    set.connectLinks({nullptr, &eval, nullptr, &target});
    EXPECT_EQ(set.kivEvalGate.connectedServer(), &eval);
    EXPECT_EQ(set.evalGate.connectedServer(), nullptr) << "values are read as typed";
    EXPECT_EQ(set.rspGate.connectedServer(), nullptr) << "a target of the module family has no such server";
    EXPECT_EQ(set.title(), "RSP debugging");
    std::ostringstream help;
    set.help(&help, nullptr);
    EXPECT_EQ(help.str().find("TXRX"), std::string::npos) << "the commands are hidden";
}

TEST(CommDebugE2E, RawRecordsToTheSimulatedEmulator) {
    GateLocking locking;
    Ice186Serial emulator(9, {"--fault", "negative"}, "E2E.rsp");
    ASSERT_TRUE(emulator.ready()) << "the simulator did not start";
    RSPServer186& rsp = emulator.rsp;
    KivComParserCommDebug set("E2E.KivComParserCommDebug");
    set.rspGate.connect(&rsp);

    std::ostringstream out;
    EXPECT_EQ(set.execute("TXRXB A9", nullptr, &out), 1);
    EXPECT_EQ(out.str(), "TXRX error, code = -1\n") << "the first reply is spoiled";
    // The link is reset after the spoiled reply, before the same request is sent again.
    rsp.reset();
    out.str("");
    EXPECT_EQ(set.execute("TXRXB A9", nullptr, &out), 1);
    // The first 36 characters end right after "[1]=", so the byte count and the first byte are
    // checked while the other values stay open.
    EXPECT_EQ(out.str().substr(0, 36), "TXRX: 10 bytes received: [0]=30 [1]=") << out.str();
    out.str("");
    EXPECT_EQ(set.execute("TXRXW 01AE", nullptr, &out), 1);
    EXPECT_EQ(out.str(), "TXRX: 4 bytes / 2 words received: [0]=0001 [1]=0000\n");
    out.str("");
    // 01AE low byte first and AE01 high byte first put the same bytes AE 01 on the line. The
    // answer 01 00 00 00 is the same too, and only the display differs: 0001 above, 0100 here.
    EXPECT_EQ(set.execute("TXRXM AE01", nullptr, &out), 1);
    EXPECT_EQ(out.str(), "TXRX: 4 bytes / 2 words received: [0]=0100 [1]=0000\n");
    set.rspGate.disconnect();
}

} // namespace
