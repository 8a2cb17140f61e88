// The frame test of the older units against the simulated test firmware in-process: packets byte for
// byte, the seven-run sequence, and the lines that the unit's faults produce.

#include "diag/Sondrel/legacy/LegacyLinkTests.h"
#include "Eventually.h"

#include "FramedPeer.h"
#include "LegacyParallelPort.h"
#include "LegacyUnit.h"
#include "StepClock.h"
#include "TempFolder.h"
#include "core/OrvComDLL.h"
#include "platform/ParallelPort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

using sondrel::LegacyLinkTests;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Fixture that joins one simulated unit, its test firmware, a step clock and an output stream to
// the tests under check. A test calls a method of `tests`, then compares three things: the writes
// the unit recorded, the public counters and the text in `out`. Tests that need a faulty unit
// build their own and point `tests` at it, so `unit` records nothing from then on.
class LegacyLinkTestsTest : public ::testing::Test {
protected:
    void SetUp() override {
        unit.Open();
        tests.setTestLink(&unit);
        tests.setTestOutput(&out);
    }
    // Gives the i-th recorded write as its own byte vector. An index past the end gives an empty
    // vector, so a missing write shows up as a failed comparison with the expected bytes and not
    // as a read out of bounds.
    Bytes chunk(std::size_t i) const {
        const auto all = unit.transmitted();
        return i < all.size() ? Bytes(all[i].begin(), all[i].end()) : Bytes{};
    }
    // One fault scenario. `reply` counts the unit's replies from 0, so the same fault hits a
    // different step of the test as the number grows. `starts` is only a prefix, because the
    // link's own error text can follow it.
    struct FaultCase {
        sim::LegacyTestFirmware::Fault fault;
        int reply;
        const char* starts;
    };
    // Runs `test` against a fresh unit whose firmware has the case's fault and checks how the text begins.
    template <typename Test> std::unique_ptr<sim::LegacyUnit> runWithFault(const FaultCase& c, Test test) {
        // The unit lives on the heap because `tests` is given its address and the caller may still
        // want to read its recorded calls. Once the returned pointer is dropped, `tests` needs a
        // new link before it is used again.
        auto faulty = std::make_unique<sim::LegacyUnit>("PPORT");
        faulty->Open();
        faulty->enableTestFirmware().setFault(c.fault, c.reply);
        tests.setTestLink(faulty.get());
        // The text and the counters carry over from earlier runs. Without clearing the stream, the
        // prefix check below would look at the previous case's message.
        out.str("");
        tests.clearTestCounters();
        // EXPECT and not ASSERT: the fatal macros of GoogleTest return without a value, which does
        // not compile in a function that returns a pointer.
        EXPECT_EQ(test(), 0);
        EXPECT_TRUE(out.str().starts_with(c.starts)) << out.str();
        return faulty;
    }
    sim::LegacyUnit unit{"PPORT"};
    // Bound to the firmware inside `unit`, so it has to be declared after it. Members are
    // initialised in the order of declaration, and this also switches the firmware on before SetUp
    // opens the unit.
    sim::LegacyTestFirmware& firmware = unit.enableTestFirmware();
    StepClock clock;
    // Works on the fixture's `clock` itself, which must therefore be declared first. Tests can
    // read the simulated time from `clock.ms_` afterwards.
    LegacyLinkTests tests{clock};
    std::ostringstream out;
};

// A packet is 0x3F, the payload length with the low byte first, the payload, and the 16-bit
// negative of the payload's sum, also low byte first. For 10 20 the sum is 0x30, its negative
// 0xFFD0, so D0 FF ends the packet. The marker and the length stay out of the sum, as the empty
// payload with its sum of 0 shows.
TEST(LegacyTestPacketTest, PacketsCarryLengthAndNegatedSum) {
    EXPECT_EQ(sondrel::legacyTestPacket({0x10, 0x20}), (Bytes{0x3F, 0x02, 0x00, 0x10, 0x20, 0xD0, 0xFF}));
    EXPECT_EQ(sondrel::legacyTestPacket({0x80}), (Bytes{0x3F, 0x01, 0x00, 0x80, 0x80, 0xFF}));
    EXPECT_EQ(sondrel::legacyTestPacket({0xA9}), (Bytes{0x3F, 0x01, 0x00, 0xA9, 0x57, 0xFF}));
    EXPECT_EQ(sondrel::legacyTestPacket({}), (Bytes{0x3F, 0x00, 0x00, 0x00, 0x00}));
}

TEST_F(LegacyLinkTestsTest, AFrameTestSendsModeParametersCountFramesAndEnd) {
    // Two frames of three bytes, starting at FE and rising by 1. The values run on from one frame
    // to the next and wrap at 256: FE FF 00, then 01 02 03.
    ASSERT_EQ(tests.legacyFrameTest(2, 0, 3, 1, 3, 0xFE, 0x01), 1) << out.str();
    EXPECT_EQ(chunk(0), (Bytes{0x3F, 0x02, 0x00, 0x10, 0x20, 0xD0, 0xFF}));
    EXPECT_EQ(chunk(1), (Bytes{0x20, 0x03, 0x00, 0xFE, 0x01, 0x01, 0x03, 0x00}));
    EXPECT_EQ(chunk(2), (Bytes{0x21, 0x02, 0x00}));
    EXPECT_EQ(chunk(3), (Bytes{0xFE, 0xFF, 0x00}));
    EXPECT_EQ(chunk(4), (Bytes{0x01, 0x02, 0x03}));
    // A single FF after the last frame ends the run, and the firmware has left its test mode by
    // the time the call returns.
    EXPECT_EQ(chunk(5), (Bytes{0xFF}));
    EXPECT_FALSE(firmware.inTestMode());
    EXPECT_EQ(tests.framesSent, 2u);
    EXPECT_EQ(tests.bytesReceived, 6u);
    EXPECT_EQ(tests.errors, 0u);
}

TEST_F(LegacyLinkTestsTest, CountLimits) {
    // The count travels in two bytes, so 65536 does not fit. It is refused before anything is
    // written, which is why the unit's record stays empty.
    EXPECT_EQ(tests.legacyFrameTest(65536, 0, 2, 1, 2, 0, 1), 0);
    EXPECT_EQ(out.str(), "ERROR: Max test count = 65535\n");
    EXPECT_TRUE(unit.transmitted().empty());

    tests.clearTestCounters();
    // A count of 0 is valid: the whole exchange takes place without a frame between the count and
    // the end byte.
    EXPECT_EQ(tests.legacyFrameTest(0, 0, 2, 1, 2, 0, 1), 1);
    EXPECT_EQ(unit.transmitted().size(), 4u) << "mode, parameters, count and the end byte";
    std::string result;
    tests.formatTestResult(result);
    // With no time elapsed the result has no performance line, since there is no duration to
    // divide by.
    EXPECT_EQ(result, "PASSED t=    0[ms] tx=     0[p]       0[B] rx=     0[p]       0[B]");

    tests.clearTestCounters();
    // The largest count, with one reply for 255 frames. 65535 / 255 = 257, so the last batch is
    // complete and no frame is left without its reply.
    EXPECT_EQ(tests.legacyFrameTest(65535, 0, 1, 255, 1, 0, 1), 1);
    EXPECT_EQ(tests.framesSent, 65535u);
}

// The figure takes both directions together: 1024 bytes sent and 1024 received in 500 ms are 2048
// bytes in half a second, or 4096 a second, shown as 4.00KB/sec.
TEST_F(LegacyLinkTestsTest, ResultLinesAndAPerformanceFigureUnderASecond) {
    tests.elapsedMs = 500;
    tests.framesSent = 10;
    tests.bytesSent = 1024;
    tests.framesReceived = 10;
    tests.bytesReceived = 1024;
    std::string result;
    tests.formatTestResult(result);
    EXPECT_EQ(
        result,
        "PASSED t=  500[ms] tx=    10[p]    1024[B] rx=    10[p]    1024[B]\nPerformance=   4.00KB/sec");
    tests.errors = 2;
    // The same string is passed again and must hold nothing but the error line. The result is
    // therefore replaced, not appended to, and with errors counted the traffic figures are left
    // out.
    tests.formatTestResult(result);
    EXPECT_EQ(result, "ERR     2\n");
}

TEST_F(LegacyLinkTestsTest, TheSevenRunsPass) {
    EXPECT_TRUE(tests.testConnection());
    const std::string text = out.str();
    EXPECT_TRUE(
        text.starts_with("Test connection:\n\n\n---------------------------------------------------------\n"
                         "TEchoV(cnt=10000,txd=0,in=2,outf=1,out=2,start=00,incr=01)\nPASSED t="))
        << text.substr(0, 400);
    for (const char* line : {"TEchoV(cnt=10000,txd=0,in=10,outf=1,out=10,start=F8,incr=01)\nPASSED",
                             "TEchoV(cnt=100,txd=0,in=2000,outf=100,out=2000,start=00,incr=01)\nPASSED",
                             "TEchoV(cnt=10000,txd=0,in=2,outf=1,out=2,start=00,incr=FF)\nPASSED"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // Counts the places where a text begins. The search resumes one character after each hit, so
    // it ends at npos once nothing more is found.
    auto occurrences = [&](const std::string& what) {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(occurrences("TEchoV("), 7);
    // The closing bracket ties each PASSED to the heading of its own run, so a run that printed
    // something between its heading and its result would not be counted.
    EXPECT_EQ(occurrences(")\nPASSED t="), 7) << "every run passed";
    EXPECT_TRUE(text.ends_with(
        "\n---------------------------------------------------------\nTest connection: DONE\n"));
    EXPECT_EQ(firmware.badFrames(), 0) << "every frame held the data the unit expected";
}

TEST_F(LegacyLinkTestsTest, RunSixIsAnsweredOncePerHundredFramesAndRunSevenDescends) {
    // 100 frames of 2000 bytes with one reply for the whole batch: 200000 bytes go out, but just
    // one reply of 2000 bytes comes back.
    ASSERT_EQ(tests.legacyFrameTest(100, 0, 2000, 100, 2000, 0, 1), 1) << out.str();
    EXPECT_EQ(tests.framesReceived > 0 && tests.bytesReceived == 2000u, true);
    // A step of FF is -1 in byte arithmetic, so the values fall from 00 to FF, FE and so on across
    // the three frames.
    ASSERT_EQ(tests.legacyFrameTest(3, 0, 2, 1, 2, 0, 0xFF), 1);
    const auto all = unit.transmitted();
    // The unit still holds the writes of the first test, so the frames are found from the end: the
    // last write is the end byte, and the three before it are the frames.
    EXPECT_EQ(chunk(all.size() - 4), (Bytes{0x00, 0xFF}));
    EXPECT_EQ(chunk(all.size() - 3), (Bytes{0xFE, 0xFD}));
    EXPECT_EQ(chunk(all.size() - 2), (Bytes{0xFC, 0xFB}));
}

// The fault hits reply 1, the one to the second frame, 04 05 06 07. A good reply repeats the frame
// but carries a status in its first byte, 00 when all is well, hence the expected 00 05 06 07. A
// status of 03 is reported as position 2, and the changed last byte, 47 for 07, as position 3.
TEST_F(LegacyLinkTestsTest, FaultsAreReportedWithWhatCameBack) {
    const struct {
        sim::LegacyTestFirmware::Fault fault;
        std::string expected;
    } cases[] = {
        {sim::LegacyTestFirmware::Fault::Status,
         "FIRMWARE REPORTED ERROR in frame 1 at position 2:\n03 05 06 07 \n"},
        {sim::LegacyTestFirmware::Fault::WrongByte,
         "ERROR COMPARING RETURNED frame 1 at position 3:\n00 05 06 47 \n"},
        {sim::LegacyTestFirmware::Fault::Silent,
         "\nTIMEOUT waiting for frame 1 (0 from 4 bytes received) (1 frames sent)\nRECEIVED: \n"
         "EXPECTED: 00 05 06 07 \n"},
    };
    for (const auto& c : cases) {
        // The unit and the stream end with each pass, so both have to be set on `tests` again
        // before the next run.
        sim::LegacyUnit faulty{"PPORT"};
        faulty.Open();
        faulty.enableTestFirmware().setFault(c.fault, 1);
        std::ostringstream said;
        tests.setTestLink(&faulty);
        tests.setTestOutput(&said);
        tests.clearTestCounters();
        EXPECT_EQ(tests.legacyFrameTest(3, 0, 4, 1, 4, 0, 1), 0);
        EXPECT_EQ(said.str(), c.expected);
        // The return value is 0 for all three faults, but the counter tells them apart: a reported
        // status and a time-out add an error, a mismatch found by the comparison does not.
        EXPECT_EQ(tests.errors, c.fault == sim::LegacyTestFirmware::Fault::WrongByte ? 0u : 1u);
        const auto calls = faulty.calls();
        EXPECT_NE(std::find(calls.begin(), calls.end(), "ParamSet _log=dump"), calls.end())
            << "the link's log";
        // Calling enableTestFirmware again must hand back the firmware already running in the
        // unit, for its mode after the failed run is what is checked here.
        EXPECT_TRUE(faulty.enableTestFirmware().inTestMode())
            << "a failed test leaves the unit in its test mode";
    }
}

TEST_F(LegacyLinkTestsTest, SinkAndChecksumPackets) {
    const std::uint8_t data[] = {0xFF, 0xFF, 0x03};
    tests.sinkTest(3, 3, data);
    EXPECT_EQ(firmware.sinkPackets(), 3);
    // Seven payload bytes: 10 05, 03 00 and the data. They add up to 0x219, whose 16-bit negative
    // is 0xFDE7, sent as E7 FD. The packet is 12 bytes long, so three of them make the 36 bytes
    // below.
    EXPECT_EQ(chunk(0), (Bytes{0x3F, 0x07, 0x00, 0x10, 0x05, 0x03, 0x00, 0xFF, 0xFF, 0x03, 0xE7, 0xFD}));
    EXPECT_EQ(tests.bytesSent, 36u);

    tests.clearTestCounters();
    firmware.setFault(sim::LegacyTestFirmware::Fault::WrongByte, 1);
    // A wrong sum in the second reply does not stop the test: all three replies are read, the call
    // still returns 1, and nothing is printed. The error counter alone shows it.
    EXPECT_EQ(tests.checksumTest(3, 3, data), 1);
    EXPECT_EQ(tests.framesReceived, 3u);
    EXPECT_EQ(tests.errors, 1u) << "a wrong sum counts, and the test goes on";
    EXPECT_EQ(out.str(), "");

    // A missing reply, unlike a wrong one, ends the test with 0 and a message. `out` has stayed
    // empty until here, so the prefix check sees this message first.
    unit.setSilent(true);
    EXPECT_EQ(tests.checksumTest(1, 3, data), 0);
    EXPECT_TRUE(out.str().starts_with("CANNOT receive packet\nERROR MESSSAGE: ")) << out.str();
}

TEST_F(LegacyLinkTestsTest, EchoModeAnswersEveryRecordAndAWrongEchoStopsTheTest) {
    ASSERT_EQ(tests.echoTest(3, 5), 1) << out.str();
    EXPECT_EQ(chunk(0), (Bytes{0x3F, 0x01, 0x00, 0x80, 0x80, 0xFF}));
    EXPECT_EQ(chunk(1), (Bytes{0x01, 0x1D}));
    EXPECT_EQ(chunk(2), (Bytes{0x06, 0xFF, 0xFF, 0x06, 0x00, 0x00, 0x01, 0x01, 0x00, 0x01, 0x1D}));
    // The mode packet, the two-byte start 01 1D and three records. The counters cover the records
    // alone: 3 times 11 bytes out and one byte back for each, without the mode packet, the start
    // or its answer.
    EXPECT_EQ(unit.transmitted().size(), 5u);
    EXPECT_EQ(tests.framesSent, 3u);
    EXPECT_EQ(tests.bytesSent, 33u);
    EXPECT_EQ(tests.bytesReceived, 3u);
    EXPECT_EQ(tests.elapsedMs, 15u) << "three pauses of 5 ms";
    EXPECT_EQ(out.str(), "");

    EXPECT_EQ(tests.echoTest(65536, 0), 0);
    EXPECT_EQ(out.str(), "ERROR: Max test count = 65535\n");

    // Reply 0 answers the start and reply n + 1 answers record n. The same two faults thus give
    // four messages: at reply 0 the start fails, at reply 1 record 0 and at reply 2 record 1.
    const FaultCase cases[] = {
        {sim::LegacyTestFirmware::Fault::WrongByte, 2, "Bad ECHO 0x5e received in frame 1\n\n"},
        {sim::LegacyTestFirmware::Fault::Silent, 1, "COMMUNICATION ERROR IN frame 0\nERROR MESSSAGE: "},
        {sim::LegacyTestFirmware::Fault::WrongByte, 0, "WRONG ECHO RESPONSE ON START\nERROR MESSSAGE: "},
        {sim::LegacyTestFirmware::Fault::Silent, 0, "CANNOT SEND ECHO\nERROR MESSSAGE: "},
    };
    for (const FaultCase& c : cases) {
        const auto faulty = runWithFault(c, [&] { return tests.echoTest(3, 0); });
        const auto calls = faulty->calls();
        EXPECT_EQ(std::find(calls.begin(), calls.end(), "ParamSet _log=dump") != calls.end(), c.reply == 2)
            << "only a wrong echo in the run asks for the link's log";
    }
}

TEST_F(LegacyLinkTestsTest, TheBufferIsLoopedOnceThenInLoopMode) {
    ASSERT_EQ(tests.bufferLoopTest(4, 300), 1) << out.str();
    EXPECT_EQ(chunk(0), (Bytes{0x3F, 0x02, 0x00, 0x10, 0x20, 0xD0, 0xFF}));
    // The command 30 is followed by the size three times, low byte first: 300 is 0x012C, sent as
    // 2C 01.
    EXPECT_EQ(chunk(1), (Bytes{0x30, 0x2C, 0x01, 0x2C, 0x01, 0x2C, 0x01}));
    // Seeding with 0 and drawing the same number of values rebuilds the buffer that was sent. The
    // generator belongs to the whole process, so no other call to rand may come between the seed
    // and the loop.
    std::srand(0);
    Bytes expected(300);
    for (std::uint8_t& byte : expected)
        byte = std::uint8_t(std::rand() & 0xFF);
    EXPECT_EQ(chunk(2), expected) << "the C library's numbers from the start value 0";
    // The single byte 31 starts loop mode. The buffer went out once before it and goes out four
    // times after it, as writes 4 to 7.
    EXPECT_EQ(chunk(3), Bytes{0x31});
    EXPECT_EQ(chunk(7), expected);
    EXPECT_EQ(unit.transmitted().size(), 8u);
    EXPECT_EQ(tests.framesReceived, 5u);
    // Five buffers came back, the first one and four in loop mode, and 5 times 300 is 1500 bytes.
    EXPECT_EQ(tests.bytesReceived, 1500u);
    const auto calls = unit.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Reset"), 2) << "at the start and at the end";

    // Reply 0 is the buffer sent back before loop mode, and later replies belong to the loop. The
    // number of the reply therefore decides whether the verification message or the received-data
    // message appears.
    const FaultCase cases[] = {
        {sim::LegacyTestFirmware::Fault::WrongByte, 0, "BUFFER verification failed\n"},
        {sim::LegacyTestFirmware::Fault::Silent, 0, "CANNOT RECEIVE BUFFER BACK\nERROR MESSSAGE: "},
        {sim::LegacyTestFirmware::Fault::WrongByte, 3, "WRONG DATA received data\n"},
        {sim::LegacyTestFirmware::Fault::Silent, 2, "CANNOT receive data\nERROR MESSSAGE: "},
    };
    for (const FaultCase& c : cases)
        runWithFault(c, [&] { return tests.bufferLoopTest(4, 16); });
}

TEST_F(LegacyLinkTestsTest, StreamRequestsAreAnsweredByCountedRuns) {
    tests.streamTest(2, 3, 7, 4, 0xFE, 0x01);
    // Ten payload bytes: 10 03, then 3, 7 and 4 as two-byte values, then the start FE and the step
    // 01. Their sum is 0x120, and its negative 0xFEE0 is sent as E0 FE.
    EXPECT_EQ(chunk(0), (Bytes{0x3F, 0x0A, 0x00, 0x10, 0x03, 0x03, 0x00, 0x07, 0x00, 0x04, 0x00, 0xFE, 0x01,
                               0xE0, 0xFE}));
    EXPECT_EQ(tests.errors, 0u);
    // Two requests with three frames each give 6 frames, and at 4 bytes a frame 24 bytes.
    EXPECT_EQ(tests.framesReceived, 6u);
    EXPECT_EQ(tests.bytesReceived, 24u);

    for (auto fault : {sim::LegacyTestFirmware::Fault::WrongByte, sim::LegacyTestFirmware::Fault::Silent}) {
        sim::LegacyUnit faulty{"PPORT"};
        faulty.Open();
        // With three replies to a request, replies 0 to 2 belong to the first and 3 to 5 to the
        // second. A fault at reply 4 therefore stops the test in its second request, which is why
        // two are counted as sent and not five.
        faulty.enableTestFirmware().setFault(fault, 4);
        tests.setTestLink(&faulty);
        tests.clearTestCounters();
        tests.streamTest(5, 3, 0, 4, 0, 0xFF);
        EXPECT_EQ(tests.errors, 1u) << "one error ends the test";
        EXPECT_EQ(tests.framesSent, 2u);
    }
    EXPECT_EQ(out.str(), "");
}

// Each reading of the time moves it by a second, so the dead loop's 2-second rule ends it after three
// rounds of failures without waiting.
class SecondsClock final : public sondrel::LegacyClock {
public:
    // Reads the time without moving it; the step is made in milliseconds().
    std::int64_t seconds() override { return ms_ / 1000; }
    std::int64_t milliseconds() override { return ms_ += 1000; }
    // Neither waits nor moves the time, so pauses in the code under test cost nothing here.
    void sleep(int) override {}
    std::int64_t ms_ = 0;
};

// Ready-made set-up for the loop test: a unit on a serial link, and a parallel port that leads to
// the same unit. The link maker captures `this`, so an object of this type must stay where it was
// built.
struct ParallelLoop {
    sim::LegacyUnit unit{"SPORT"};
    sim::LegacyTestFirmware& firmware = unit.enableTestFirmware();
    sim::LegacyParallelPort port{unit};
    SecondsClock clock;
    LegacyLinkTests tests{clock};
    std::ostringstream out;
    int made = 0;

    ParallelLoop() {
        unit.Open();
        tests.setTestLink(&unit);
        tests.setTestOutput(&out);
        tests.setParallelLinkMaker([this] {
            ++made;
            // The port is a member of this struct, so the shared pointer gets a deleter that does
            // nothing. An ordinary one would delete an object that was never allocated on its own.
            return std::shared_ptr<IOrvCom>(&port, [](IOrvCom*) {});
        });
        // One write for the pattern and 1000 for the byte pairs of the dead loop; after that the
        // port takes no more.
        port.powerDownAfter(1 + 1000);
    }
};

// The text up to the analysis, shared by the tests below. The pattern has 25 bytes: three rows of
// eight and a last 00.
constexpr const char* patternLines = "SENDING ON PPORT PATTERN:\n"
                                     "\n 0x00 0x01 0x02 0x04 0x08 0x10 0x20 0x40"
                                     "\n 0x80 0x7F 0xBF 0xDF 0xEF 0xF7 0xFB 0xFD"
                                     "\n 0xFE 0xFF 0xAA 0x55 0x00 0xFF 0x00 0xFF"
                                     "\n 0x00\n"
                                     "RECEIVING DATA BACK\n"
                                     "ANALYZING DATA\n";

TEST(LegacyParallelLoopTest, ACompletePatternThenTheDeadLoopUntilTheUnitIsPoweredDown) {
    ParallelLoop loop;
    loop.tests.testConnection();
    EXPECT_EQ(loop.made, 1);
    std::string analysis;
    for (std::uint8_t byte : {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x7F, 0xBF, 0xDF, 0xEF,
                              0xF7, 0xFB, 0xFD, 0xFE, 0xFF, 0xAA, 0x55, 0x00, 0xFF, 0x00, 0xFF, 0x00}) {
        char text[32];
        std::snprintf(text, sizeof text, "  SENT 0x%02X OK       ", unsigned(byte));
        analysis += text;
    }
    EXPECT_EQ(loop.out.str(), std::string("SERIAL PORT DETECTED - PARALLEL PORT LOOP TEST\n") + patternLines +
                                  analysis +
                                  "\nNO ERRORS\n"
                                  "  SENDING 0xAA IN DEAD LOOP (power down QVTnet to stop it)\n"
                                  "PPORT SENDING ERROR 1000 CHARACTERS SENT OK\n"
                                  "**** TEST ENDED ****\n");
    // The request holds 10 41 and the pattern's length, 25, as 19 00 00 00. The sum is 0x6A, so
    // its 16-bit negative 0xFF96 is sent as 96 FF.
    EXPECT_EQ(loop.unit.transmitted().at(0),
              (std::vector<unsigned char>{0x3F, 0x06, 0x00, 0x10, 0x41, 0x19, 0x00, 0x00, 0x00, 0x96, 0xFF}));
    // The 25 pattern bytes and 1000 pairs of two bytes. The message counts pairs, so its 1000
    // CHARACTERS stand for 2000 bytes on the port.
    EXPECT_EQ(loop.firmware.parallelBytes(), 25 + 2000) << "AA 55 a thousand times";
    EXPECT_FALSE(loop.port.IsOpened());
}

TEST(LegacyParallelLoopTest, WrongBytesAreListedInPairsAndTheFirstIsSentInTheDeadLoop) {
    ParallelLoop loop;
    // The last byte (00) comes back as 40.
    loop.firmware.setFault(sim::LegacyTestFirmware::Fault::WrongByte, 0);
    loop.port.powerDownAfter(1 + 3);
    EXPECT_EQ(loop.tests.parallelLoopTest(), 1);
    const std::string text = loop.out.str();
    // A good byte is listed without a line break, while a wrong one starts a new line and shows
    // what was received beside what was sent.
    EXPECT_NE(text.find("  SENT 0xFF OK       \n  SENT 0x00 RCVD 0x40\n1 ERRORS\n"), std::string::npos)
        << text;
    // With a clean pattern the dead loop sends AA; here it takes the value that came back wrong,
    // as it was sent and not as it was received.
    EXPECT_NE(text.find("  SENDING 0x00 IN DEAD LOOP"), std::string::npos);
    EXPECT_NE(text.find("PPORT SENDING ERROR 3 CHARACTERS SENT OK\n"), std::string::npos);
}

TEST(LegacyParallelLoopTest, FailuresBeforeTheLoop) {
    {
        ParallelLoop loop;
        loop.tests.setParallelLinkMaker([] { return std::shared_ptr<IOrvCom>(); });
        EXPECT_EQ(loop.tests.parallelLoopTest(), 0);
        EXPECT_EQ(loop.out.str(), "CANNOT OPEN PARALLEL PORT IN EPP MODE\n");
        // The parallel link is made before the unit is spoken to, so a missing link leaves the
        // unit out of test mode.
        EXPECT_TRUE(loop.unit.transmitted().empty());
    }
    {
        ParallelLoop loop;
        loop.firmware.setFault(sim::LegacyTestFirmware::Fault::Silent, 0);
        EXPECT_EQ(loop.tests.parallelLoopTest(), 0);
        // The 15 characters cut off are the line ANALYZING DATA with its line break: without an
        // answer the analysis is never announced.
        EXPECT_EQ(loop.out.str(), std::string(patternLines).substr(0, std::strlen(patternLines) - 15) +
                                      "CANNOT READ PACKET DATA\n");
        EXPECT_FALSE(loop.port.IsOpened()) << "the parallel link is closed";
    }
}

// The whole way: the parallel-port module "CDolvan" found by the link loader, its driver stand-in's cable
// to the simulated unit, and the unit powered down by the operator while the dead loop runs.
TEST(LegacyParallelLoopTest, ThroughTheParallelPortModuleAndItsDriver) {
    TempFolder folder;
    const std::string device = folder.file("LPTWEX1"), cable = device + ".cable";
    // The device file and the variable that names its folder have to be in place before
    // parallelLoopTest calls the link maker, which loads the module.
    std::ofstream(device) << "free\n";
    ::setenv(platform::PARALLEL_DEVICES_VARIABLE, folder.path().c_str(), 1);
    sim::LegacyUnit unit{"SPORT"};
    unit.enableTestFirmware();
    unit.attachParallelCable(cable);
    unit.Open();
    LegacyLinkTests tests;
    std::ostringstream out;
    tests.setTestLink(&unit);
    tests.setTestOutput(&out);
    tests.setParallelLinkMaker([] {
        auto module = std::make_shared<OrvComDLL>("CDolvan", KIV_CDOLVAN_DIR);
        // A module that did not load becomes a null link, which the loop test reports as a port it
        // cannot open.
        return module->IsLoaded() ? std::shared_ptr<IOrvCom>(module) : nullptr;
    });
    // parallelLoopTest blocks in the dead loop until the port stops, so the power-down has to come
    // from a second thread.
    std::thread operatorHand([&] {
        const auto written = [&] {
            std::error_code error;
            const auto size = std::filesystem::file_size(cable, error);
            // On an error file_size returns the largest value of its type, which would look like
            // more than enough bytes. Until the cable file exists, its size therefore counts as 0.
            return error ? 0 : size;
        };
        // Waits for the pattern and at least 500 pairs. The outcome of the wait is not looked at:
        // the device is switched off even after the limit, so the dead loop gets its end in either
        // case.
        eventually([&] { return written() >= 25 + 2 * 500; }, kStateLimit, std::chrono::milliseconds(1));
        std::ofstream(device) << "off\n";
    });
    const int result = tests.parallelLoopTest();
    // Joined before the first assertion, because a fatal one returns from the test, and destroying
    // a thread that is still joinable terminates the process.
    operatorHand.join();
    ::unsetenv(platform::PARALLEL_DEVICES_VARIABLE);
    EXPECT_EQ(result, 1) << out.str();
    const std::string text = out.str();
    EXPECT_NE(text.find("\nNO ERRORS\n  SENDING 0xAA IN DEAD LOOP"), std::string::npos) << text;
    const std::size_t count = text.find("PPORT SENDING ERROR ");
    ASSERT_NE(count, std::string::npos) << text;
    // The number starts 20 characters after the match, the length of the text searched for, and
    // atol stops at the space behind it.
    const long pairs = std::atol(text.c_str() + count + 20);
    EXPECT_GE(pairs, 500);
    std::ifstream in(cable, std::ios::binary);
    const std::string wire{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(wire.size(), std::size_t(25 + 2 * pairs)) << "every pair counted went down the cable";
    // The length is given explicitly, since the string starts with a zero byte and would otherwise
    // be empty.
    EXPECT_EQ(wire.substr(0, 3), std::string("\x00\x01\x02", 3));
    EXPECT_EQ(wire.substr(25, 4), "\xAA\x55\xAA\x55");
    EXPECT_TRUE(text.ends_with("**** TEST ENDED ****\n"));
}

TEST_F(LegacyLinkTestsTest, AShortWriteNamesTheLinksError) {
    unit.setSilent(false);
    struct Refusing : sim::LegacyUnit {
        Refusing() : LegacyUnit("PPORT") {}
        // Reports that no byte was written, so the very first step, the mode packet, already falls
        // short.
        int tx(int, const unsigned char*) override { return 0; }
    } refusing;
    refusing.Open();
    tests.setTestLink(&refusing);
    EXPECT_EQ(tests.legacyFrameTest(1, 0, 2, 1, 2, 0, 1), 0);
    EXPECT_TRUE(out.str().starts_with("CANNOT SWITCH TO TEST MODE\nERROR MESSSAGE: ")) << out.str();
}

// A unit whose line takes only so many writes, or fails its reads: each step of the frame test names its own.
TEST_F(LegacyLinkTestsTest, EachWriteAndReadOfTheFrameTestNamesItsStep) {
    // Lets the given number of writes through and answers later ones with 0. Three writes come
    // before the first frame (mode, parameters, count), so 0, 1 and 2 stop at those steps, and 6
    // lets frames 0 to 2 out and stops at frame 3.
    struct Limited : sim::LegacyUnit {
        Limited(int writes, bool readsFail) : LegacyUnit("PPORT"), writes_(writes), readsFail_(readsFail) {
            enableTestFirmware();
        }
        int tx(int count, const unsigned char* bytes) override {
            return writes_-- > 0 ? LegacyUnit::tx(count, bytes) : 0;
        }
        int rxNoWait(int size, unsigned char* buffer) override {
            // -1 stands for a failed read. It differs from 0, which means that nothing has arrived
            // yet and leads to a time-out instead.
            return readsFail_ ? -1 : LegacyUnit::rxNoWait(size, buffer);
        }
        int writes_;
        bool readsFail_;
    };
    const struct {
        int writes;
        bool readsFail;
        const char* starts;
    } cases[] = {
        {0, false, "CANNOT SWITCH TO TEST MODE\nERROR MESSSAGE: "},
        {1, false, "CANNOT PASS PARAMETERS\nERROR MESSSAGE: "},
        {2, false, "CANNOT PASS COUNTER\nERROR MESSSAGE: "},
        // Three frames went out and came back before the fourth could not be written.
        {6, false, "ERROR SENDING frame 3 (3 received already)\nERROR MESSSAGE: "},
        {100, true, "ERROR READING frame 0 (0 sent already)\nERROR MESSSAGE: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.starts);
        Limited limited(c.writes, c.readsFail);
        limited.Open();
        tests.setTestLink(&limited);
        out.str("");
        EXPECT_EQ(tests.legacyFrameTest(5, 0, 2, 1, 2, 0, 1), 0);
        EXPECT_TRUE(out.str().starts_with(c.starts)) << out.str();
    }
}

// Frames sent without a reply of their own count among the frames a message names.
TEST_F(LegacyLinkTestsTest, FramesOfABatchCountAmongTheFramesAMessageNames) {
    sim::LegacyUnit faulty{"PPORT"};
    faulty.Open();
    faulty.enableTestFirmware().setFault(sim::LegacyTestFirmware::Fault::Silent, 0);
    tests.setTestLink(&faulty);
    // One reply for two frames: frame 0 gets none of its own, and the missing reply is reported
    // under frame 1. Its expected bytes come from that last frame of the batch, 04 05 06 07, with
    // the status 00 in front.
    EXPECT_EQ(tests.legacyFrameTest(4, 0, 4, 2, 4, 0, 1), 0);
    EXPECT_EQ(out.str(),
              "\nTIMEOUT waiting for frame 1 (0 from 4 bytes received) (1 frames sent)\nRECEIVED: \n"
              "EXPECTED: 00 05 06 07 \n");
    EXPECT_EQ(tests.framesSent, 2u);
    EXPECT_EQ(tests.bytesSent, 8u);
}

// A reply that comes a byte at a time, each within the limit of five seconds but all of them over
// a longer time, is not a time-out: every byte that arrives moves the limit.
TEST_F(LegacyLinkTestsTest, EveryArrivingByteGivesTheReplyFiveSecondsMore) {
    struct Dribbling : sim::LegacyUnit {
        Dribbling() : LegacyUnit("PPORT") { enableTestFirmware(); }
        int rxNoWait(int size, unsigned char* buffer) override {
            // The test's clock moves a millisecond with every empty poll: a byte every three seconds.
            if (size <= 0 || ++polls_ % 3000 != 0)
                return 0;
            return LegacyUnit::rxNoWait(1, buffer);
        }
        long polls_ = 0;
    } dribbling;
    dribbling.Open();
    tests.setTestLink(&dribbling);
    EXPECT_EQ(tests.legacyFrameTest(1, 0, 4, 1, 4, 0, 1), 1) << out.str();
    // Four bytes at about three seconds each take some 12 seconds, more than twice the limit,
    // though no single gap reaches five.
    EXPECT_GT(clock.ms_, 10000) << "the whole reply took longer than one limit";
}

// A failed run does not end the sequence: the other runs still run and the end is still said.
TEST_F(LegacyLinkTestsTest, TheSequenceGoesOnAfterAFailedRun) {
    firmware.setFault(sim::LegacyTestFirmware::Fault::Silent, 0);
    EXPECT_FALSE(tests.testConnection());
    const std::string text = out.str();
    std::size_t runs = 0;
    for (std::size_t at = text.find("TEchoV("); at != std::string::npos; at = text.find("TEchoV(", at + 1))
        ++runs;
    EXPECT_EQ(runs, 7u) << text.substr(0, 600);
    EXPECT_TRUE(text.ends_with("Test connection: DONE\n"));
}

// The unit's parallel port as the loop test drives it: the pattern written on it comes back over the test
// link (with one byte changed when asked), and it takes a number of byte pairs before it stops.
class LoopPort final : public sim::FramedPeer {
public:
    LoopPort(sim::FramedPeer& testLink, int pairsTaken, std::size_t& pairsWritten)
        : sim::FramedPeer("PPORT"), testLink_(testLink), pairs_(pairsTaken), written_(pairsWritten) {}
    // Tells the two phases apart by length: a write of 25 bytes is the pattern, anything else
    // belongs to the dead loop. The pattern is put straight into the test link's input, as if the
    // unit had sent it back.
    int tx(int count, const unsigned char* bytes) override {
        if (count == 25) {
            Bytes back(bytes, bytes + count);
            if (spoil >= 0)
                back[std::size_t(spoil)] ^= 0x01;
            testLink_.injectRaw(back);
            return count;
        }
        // Counts refused writes as well as accepted ones, so the test can see how long the loop
        // went on trying after the port had stopped.
        ++written_;
        return count == 2 && pairs_-- > 0 ? count : 0;
    }
    int Open() override { return opens ? sim::FramedPeer::Open() : 0; }
    // Index of the pattern byte to change, or -1 for none. Its lowest bit is flipped: index 3
    // turns 04 into 05.
    int spoil = -1;
    bool opens = true;

private:
    sim::FramedPeer& testLink_;
    int pairs_;
    // Refers to a counter outside the port, since the port belongs to shared pointers and may be
    // gone when the test reads the count.
    std::size_t& written_;
};

struct LoopCase {
    int spoil;
    const char* analysis;
    const char* result;
    const char* deadLoop;
};

TEST(LegacyParallelLoopTest, ThePatternComesBackAndTheDeadLoopEndsWhenThePortStops) {
    for (const LoopCase& c : {
             LoopCase{-1, "  SENT 0x00 OK         SENT 0x01 OK       ", "NO ERRORS\n",
                      "  SENDING 0xAA IN DEAD LOOP"},
             LoopCase{3, "  SENT 0x02 OK       \n  SENT 0x04 RCVD 0x05  SENT 0x08 OK       ", "1 ERRORS\n",
                      "  SENDING 0x04 IN DEAD LOOP"},
         }) {
        sim::FramedPeer testLink("SPORT");
        testLink.Open();
        // The link accepts packets without answering them, so the pattern handed over by LoopPort
        // is the only data the test can read back.
        testLink.setRawHandler(
            [](const std::vector<unsigned char>&) { return std::vector<unsigned char>{}; });
        SecondsClock clock;
        LegacyLinkTests tests(clock);
        std::ostringstream out;
        tests.setTestLink(&testLink);
        tests.setTestOutput(&out);
        std::size_t pairsWritten = 0;
        tests.setParallelLinkMaker([&] {
            auto made = std::make_shared<LoopPort>(testLink, 3, pairsWritten);
            made->spoil = c.spoil;
            return std::shared_ptr<IOrvCom>(std::move(made));
        });
        ASSERT_EQ(tests.parallelLoopTest(), 1) << out.str();
        const std::string text = out.str();
        EXPECT_EQ(text.rfind(
                      "SENDING ON PPORT PATTERN:\n\n 0x00 0x01 0x02 0x04 0x08 0x10 0x20 0x40\n 0x80 0x7F", 0),
                  0u)
            << text;
        EXPECT_NE(text.find(c.analysis), std::string::npos) << text;
        EXPECT_NE(text.find(c.result), std::string::npos) << text;
        EXPECT_NE(text.find(c.deadLoop), std::string::npos) << text;
        EXPECT_TRUE(text.ends_with("PPORT SENDING ERROR 3 CHARACTERS SENT OK\n**** TEST ENDED ****\n"))
            << text;
        EXPECT_EQ(testLink.transmitted().front(),
                  (Bytes{0x3F, 0x06, 0x00, 0x10, 0x41, 0x19, 0x00, 0x00, 0x00, 0x96, 0xFF}));
        // The 3 pairs taken and at least 300000 refused ones, or 100000 for each of the three
        // rounds of failures that SecondsClock allows.
        EXPECT_GE(pairsWritten, 300003u);
    }
}

TEST(LegacyParallelLoopTest, APortThatDoesNotOpenOrAnAnswerThatDoesNotComeEndsEarly) {
    sim::FramedPeer testLink("SPORT");
    testLink.Open();
    testLink.setRawHandler([](const std::vector<unsigned char>&) { return std::vector<unsigned char>{}; });
    SecondsClock clock;
    LegacyLinkTests tests(clock);
    std::ostringstream out;
    tests.setTestLink(&testLink);
    tests.setTestOutput(&out);
    std::size_t pairsWritten = 0;
    tests.setParallelLinkMaker([&] {
        auto made = std::make_shared<LoopPort>(testLink, 0, pairsWritten);
        made->opens = false;
        return std::shared_ptr<IOrvCom>(std::move(made));
    });
    EXPECT_EQ(tests.parallelLoopTest(), 0);
    EXPECT_EQ(out.str(), "CANNOT OPEN PARALLEL PORT IN EPP MODE\n");

    out.str("");
    // A plain peer opens and takes the pattern, but nothing carries it over to the test link. The
    // run thus gets past the sending and fails at the read.
    tests.setParallelLinkMaker(
        [] { return std::shared_ptr<IOrvCom>(std::make_shared<sim::FramedPeer>("PPORT")); });
    EXPECT_EQ(tests.parallelLoopTest(), 0);
    EXPECT_TRUE(out.str().ends_with("RECEIVING DATA BACK\nCANNOT READ PACKET DATA\n")) << out.str();
}

} // namespace
