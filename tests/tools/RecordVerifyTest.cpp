/*
 * Checks how records are framed as hexadecimal text, how answers are taken apart, and how an
 * emulator kind's verify brings up a serial or parallel link on top of that. The fixture diverts
 * the shared connection state: messages go to a string stream and waits are recorded instead of
 * slept, so both can be compared and the tests run without delay. LegacyUnit plays a whole unit
 * and records what it is sent, while ScriptedAnswer feeds sendRecord fixed bytes to reach
 * malformed answers.
 */
#include "tools/Brevoc/ConnectState.h"
#include "tools/Brevoc/ConnectWait.h"
#include "tools/Brevoc/EmulatorKind.h"
#include "tools/Brevoc/RecordProtocol.h"

#include "LegacyUnit.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace brevoc;
using sim::LegacyUnit;

namespace {

// The connection state and the wait function outlive each test, while the stream and the lambda
// refer to this fixture. TearDown must therefore detach both, or later code would use a destroyed
// object.
class RecordVerifyTest : public ::testing::Test {
protected:
    void SetUp() override {
        connectState().logStream = &messages;
        connectState().cancelled = false;
        previousWait_ = setConnectWait([this](int ms) { waits.push_back(ms); });
    }
    void TearDown() override {
        connectState().logStream = nullptr;
        setConnectWait(previousWait_);
    }

    std::ostringstream messages;
    std::vector<int> waits;

private:
    WaitFunction previousWait_;
};

// Answer bytes handed to sendRecord as they come.
class ScriptedAnswer final : public LegacyUnit {
public:
    explicit ScriptedAnswer(std::string answer) : answer_(std::move(answer)) { Open(); }
    int tx(int count, const unsigned char*) override { return count; }
    // Hands out one byte per call whatever size is asked for, so sendRecord has to assemble the
    // answer itself. 0 means nothing more will come.
    int rx(int size, unsigned char* buffer) override {
        if (size < 1 || at_ >= answer_.size())
            return 0;
        buffer[0] = static_cast<unsigned char>(answer_[at_++]);
        return 1;
    }

private:
    std::string answer_;
    std::size_t at_ = 0;
};

TEST_F(RecordVerifyTest, ARecordIsSentAsHexadecimalTextWithItsChecksum) {
    // The text is '?', the count, the data and a checksum that brings the data bytes to zero
    // modulo 256: CD + 03 = D0, and D0 + 30 = 100. The count is left out of the sum.
    EXPECT_EQ(recordRequest({0xCD, 0x03}), "?02CD0330\r\n");
    EXPECT_EQ(recordRequest({}), "?0000\r\n");
    LegacyUnit unit;
    unit.Open();
    std::vector<std::uint8_t> answer;
    EXPECT_EQ(sendRecord(&unit, {0xCD, 0x03}, answer), 25);
    EXPECT_EQ(unit.sent(), "?02CD0330\r\n");
    EXPECT_EQ(std::string(answer.begin(), answer.end()), "WEX51 V3.1 FIRM-2A SN1234");
}

TEST_F(RecordVerifyTest, AnswersAreReadAsTheirLengthAndChecksumSay) {
    // An answer is '+', a count, the data and the plain low byte of their sum, unlike the
    // request's checksum: 41 + 42 = 83. A '-' answer gives 0, and anything damaged or incomplete
    // gives -1.
    struct Case {
        const char* answer;
        int result;
    } cases[] = {
        {"+024142"
         "83",
         2}, // 0x41 + 0x42
        {"noise\r\n+0141"
         "41",
         1}, // bytes before the mark are skipped
        {"+024142"
         "84",
         -1}, // checksum
        {"-00"
         "00",
         0},           // refused
        {"+0241", -1}, // cut short
        {"", -1},      // nothing
        {"+0G41"
         "41",
         -1},        // no hexadecimal digit
        {"+FF", -1}, // announces 255 bytes that never come
    };
    for (const Case& c : cases) {
        ScriptedAnswer link(c.answer);
        std::vector<std::uint8_t> answer;
        EXPECT_EQ(sendRecord(&link, {0x01}, answer), c.result) << c.answer;
    }
    // Two digits can announce at most 255 bytes. The sum is 255 * 0x7A = 0x7986, so the checksum
    // sent is 86.
    std::string longest = "+FF";
    unsigned sum = 0;
    for (int i = 0; i < 255; ++i) {
        longest += "7A";
        sum += 0x7A;
    }
    char checksum[3];
    std::snprintf(checksum, sizeof checksum, "%02X", sum & 0xFF);
    ScriptedAnswer link(longest + checksum);
    std::vector<std::uint8_t> answer;
    EXPECT_EQ(sendRecord(&link, {0x01}, answer), MAX_RECORD_ANSWER);
}

TEST_F(RecordVerifyTest, AFastSerialLinkHasTheUnitSwitchOverFirst) {
    LegacyUnit unit("SPORT");
    unit.Open();
    unit.setParameter("baud", "115200");
    auto wex = makeEmulatorKind("WEX", nullptr);
    ASSERT_TRUE(wex->verify(&unit, 0)) << messages.str();
    auto calls = unit.calls();
    // Fatal, because the next check steps five entries into the list.
    ASSERT_GE(calls.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 5),
              (std::vector<std::string>{"ParamSet baud=9600", "Reset", "ComEscape 256 200",
                                        "ParamSet baud=115200", "Reset"}));
    // The switch command must go out while the link still runs at 9600, the speed the unit listens
    // at; only then is the link itself raised to 115200.
    EXPECT_NE(unit.sent().find("\rBAUD 0115\r\n"), std::string::npos);
    EXPECT_EQ(unit.speedAtSwitch(), "9600");
    EXPECT_EQ(unit.parameter("baud"), "115200");
    // The two numbers in the version text differ in base: "2A" is read as hexadecimal, "1234" as
    // decimal.
    EXPECT_EQ(wex->firmwareVersion, 0x2A);
    EXPECT_EQ(wex->serialNumber, 1234);
    EXPECT_EQ(messages.str(), "Verifying connection to WEX emulator\n"
                              "Setting communication speed to 115200 bps\n"
                              "Reading an emulator version ...\n"
                              "Version info: WEX51 V3.1 FIRM-2A SN1234\n"
                              "Connection to WEX51 on SPORT established\n");
    EXPECT_EQ(std::vector<int>(waits.begin(), waits.begin() + 5),
              (std::vector<int>{500, 400, 400, 200, 200}));
}

TEST_F(RecordVerifyTest, LinksThatAreNeitherSerialNorParallelAreRefused) {
    // 399 and 400 stand on either side of a boundary: below it the link is set up through "epp",
    // from 400 on through "mode".
    LegacyUnit parallel("PPORT", 399);
    parallel.Open();
    auto wex = makeEmulatorKind("WEX", nullptr);
    EXPECT_TRUE(wex->verify(&parallel, 0));
    EXPECT_EQ(parallel.parameter("epp"), "0");
    LegacyUnit newer("PPORT", 400);
    newer.Open();
    EXPECT_TRUE(wex->verify(&newer, 0));
    EXPECT_EQ(newer.parameter("mode"), "std");

    LegacyUnit usb("OrvComUSB");
    usb.Open();
    // Empties the text left by the two successful calls, so the refusal can be compared whole.
    messages.str("");
    EXPECT_FALSE(wex->verify(&usb, 0));
    EXPECT_EQ(messages.str(), "Verifying connection to WEX emulator\n"
                              "OrvComUSB communication channel now allowed (serial or parallel only)\n");
}

TEST_F(RecordVerifyTest, TheCommunicationTestSendsFiveRecordsAndChecksEachAnswer) {
    LegacyUnit unit;
    unit.Open();
    auto wex = makeEmulatorKind("WEX", nullptr);
    ASSERT_TRUE(wex->verify(&unit, 1)) << messages.str();
    EXPECT_EQ(waits.back(), 1000);
    std::string sent = unit.sent();
    EXPECT_NE(sent.find("?090F0300050001020304DF\r\n"), std::string::npos) << sent;
    // The rest of a record is hexadecimal digits and a line end, so counting '?' counts the
    // records sent.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), '?'), 5);

    unit.setFault(LegacyUnit::Fault::BadChecksum);
    messages.str("");
    EXPECT_FALSE(wex->verify(&unit, 1));
    // The -1 in the message is sendRecord's result for a wrong checksum, shown where a character
    // count would stand.
    EXPECT_NE(messages.str().find("ERROR: -1 instead of 5 characters received"), std::string::npos)
        << messages.str();
}

} // namespace
