// The Strovik line's link tests against the firmware stand-in: the connection check's messages, the echo
// test's errors and frame report, the passes and counts of Reliability and PerfTest by link kind, the
// read tests, the histogram, the long transfer with the driver statistics, the fast read, the random
// command test with a fixed start value, and the test names.

#include "diag/Sondrel/UsbConnectionTest.h"

#include "StepClock.h"
#include "StrovikFirmware.h"
#include "TamperedLink.h"
#include "TickClock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace sondrel;
using sondreltest::Bytes;
using sondreltest::TamperedLink;
using ::testing::HasSubstr;

namespace {

// Runs UsbConnectionTest in one process against a simulated firmware and checks both the log text
// and the requests the firmware received. A request goes over the link to the firmware, whose
// reply can be replaced by script or changed by tamper on the way back, which is how faults are
// made. The link's name and info text choose the link kind, and with it how much some tests send.
// The clocks are simulated too, so that times and start values can be fixed. In Bench the firmware
// and the clock are declared before the link and the test that use them, and must stay so.
struct Bench {
    explicit Bench(const char* linkName = "OrvComUSB", const char* info = "USB2 207")
        : link(firmware, linkName) {
        link.setParameter("*info", info);
        test.SetOutput(&log, 99);
        EXPECT_EQ(test.LinkAttach("Com", link.asInterface()), 0);
    }
    int count(const Bytes& request) const {
        const auto all = firmware.requests();
        return static_cast<int>(std::count(all.begin(), all.end(), request));
    }
    sim::StrovikFirmware firmware;
    TamperedLink link;
    StepClock clock;
    UsbConnectionTest test{clock};
    std::ostringstream log;
};

struct VerifyCase {
    int mode;
    std::vector<Bytes> script; // replies in place of the firmware's
    int result;
    const char* text;
};

// Bit 7 of the mode asks for a change, and the other bits are sent after A5 5A: FF sends 7F, 80
// sends 00 and 84 sends 04. The same three bytes must come back, then one status byte. The rows
// break this exchange one place at a time: echo too short, wrong or too long, status missing,
// wrong or followed by more. Status 10 gets past the mode check after FF, but after 80 or 84 it
// gives result 0 with nothing logged.
TEST(UsbLinkTests, VerifyConnectionReportsEachFault) {
    const Bytes echo{0xA5, 0x5A, 0x7F};
    for (const VerifyCase& c : {
             VerifyCase{0xFF, {}, 1, ""},
             VerifyCase{0x80, {}, 1, ""},
             VerifyCase{0x84, {}, 1, ""},
             VerifyCase{0xFF, {{0xA5, 0x5A}}, 0, "ERROR: VerifyConnection - cannot send mode change.\n"},
             VerifyCase{
                 0xFF, {{0xA5, 0x5A, 0x00}}, 0, "ERROR: VerifyConnection - wrong response to mode change.\n"},
             VerifyCase{0xFF,
                        {{0xA5, 0x5A, 0x7F, 1, 2}},
                        0,
                        "ERROR: VerifyConnection - unread 2 byte[s] of data.\n"},
             VerifyCase{0xFF, {echo, {}}, 0, "ERROR: VerifyConnection - cannot get status.\n"},
             VerifyCase{
                 0xFF, {echo, {0x00}}, 0, "ERROR: VerifyConnection - wrong response to status = 0x00.\n"},
             VerifyCase{0xFF, {echo, {0x30}}, 0, "ERROR: VerifyConnection - wrong mode = 0x30.\n"},
             VerifyCase{0x80, {{0xA5, 0x5A, 0x00}, {0x10}}, 0, ""},
             VerifyCase{0x84, {{0xA5, 0x5A, 0x04}, {0x10}}, 0, ""},
             VerifyCase{0xFF,
                        {echo, {0x10, 0x77}},
                        0,
                        "ERROR: VerifyConnection - additional 1 bytes of data available.\n"},
         }) {
        // A new bench for each row starts the count of resets at zero, so each call is seen to
        // reset the link exactly once, failed or not.
        Bench b;
        b.link.script.assign(c.script.begin(), c.script.end());
        EXPECT_EQ(b.test.verifyConnection(c.mode), c.result) << c.text;
        EXPECT_EQ(b.log.str(), c.text);
        EXPECT_EQ(b.link.resets(), 1);
    }
    // Without a change the mode-4 form asks 15, then F0.
    Bench b;
    // The mode is changed with 84 first, because the call with 4 that follows only asks about the
    // mode and does not set it.
    ASSERT_EQ(b.test.verifyConnection(0x84), 1);
    EXPECT_EQ(b.test.verifyConnection(4), 1);
    EXPECT_EQ(b.firmware.requests().back(), (Bytes{0xF0}));
    EXPECT_EQ(b.firmware.requests()[b.firmware.requests().size() - 2], (Bytes{0x15}));
}

// Once the firmware has echoed the mode change, the link has bytes waiting at every read.
class FloodingLink final : public sim::StrovikFirmwareLink {
public:
    // The handler still passes each request to the firmware, so the echo of the mode change is
    // correct. Once set, the flag stays set whatever is sent later.
    explicit FloodingLink(sim::StrovikFirmware& firmware) : sim::StrovikFirmwareLink(firmware, "OrvComUSB") {
        setRawHandler([this, &firmware](const Bytes& request) {
            flooding = flooding || request == Bytes{0xA5, 0x5A, 0x7F};
            return firmware.answer(request);
        });
    }
    // Until the flag is set, reads behave as usual. Afterwards each read fills the whole buffer
    // and reports it full, so a loop that reads until nothing is left would never end.
    int rxNoWait(int size, unsigned char* buffer) override {
        if (!flooding)
            return sim::StrovikFirmwareLink::rxNoWait(size, buffer);
        reads += 1;
        std::fill(buffer, buffer + size, 0x55);
        return size;
    }
    bool flooding = false;
    int reads = 0;
};

TEST(UsbLinkTests, VerifyConnectionEndsOnALinkThatNeverStopsSending) {
    sim::StrovikFirmware firmware;
    FloodingLink link(firmware);
    link.setParameter("*info", "USB2 207");
    StepClock clock;
    UsbConnectionTest test(clock);
    std::ostringstream log;
    test.SetOutput(&log, 99);
    ASSERT_EQ(test.LinkAttach("Com", link.asInterface()), 0);
    EXPECT_EQ(test.verifyConnection(0xFF), 0);
    EXPECT_EQ(log.str(), "ERROR: VerifyConnection - unread 65536 byte[s] of data.\n");
    // 65536 bytes over 256 reads is 256 bytes a read; at that point the call gives up.
    EXPECT_EQ(link.reads, 256);
}

// The arguments are the number of frames, the bytes per write, the bytes per read and the pattern.
// The firmware has to be in the echo mode, so each block changes to FF first. A result of 1 or
// more is a pass, 0 a failure.
TEST(UsbLinkTests, EchoBackTestReportsTheFrameAndKeepsItsErrorText) {
    const Bytes data{0x00, 0xFF, 0xAA, 0x55};
    char error[ORV_TEST_ERROR_SIZE];
    {
        Bench b;
        ASSERT_EQ(b.test.verifyConnection(0xFF), 1);
        EXPECT_GE(b.test.echoBackTest(3, 4, 4, data.data()), 1);
        EXPECT_EQ(b.count(data), 3);
    }
    {
        Bench b;
        ASSERT_EQ(b.test.verifyConnection(0xFF), 1);
        b.link.tamper = [&](const Bytes& request, Bytes& reply) {
            // The request is already recorded when the hook runs, so a count of 2 is the second
            // frame. It is logged as #1, since frames and positions are counted from 0; position 2
            // held AA.
            if (request == data && b.count(data) == 2)
                reply[2] = 0x12;
        };
        EXPECT_EQ(b.test.echoBackTest(3, 4, 4, data.data()), 0);
        EXPECT_EQ(b.log.str(), "\nERROR: Frame #1, position #2, data:  00 FF 12 55\n");
        b.test.LastError(error);
        EXPECT_STREQ(error, "Wrong data on position #2 (expected 0xAA, received 0x12)");
    }
    {
        Bench b;
        ASSERT_EQ(b.test.verifyConnection(0xFF), 1);
        b.link.tamper = [&](const Bytes& request, Bytes& reply) {
            if (request == data)
                reply.pop_back();
        };
        EXPECT_EQ(b.test.echoBackTest(3, 4, 4, data.data()), 0);
        b.test.LastError(error);
        EXPECT_STREQ(error, "Cannot read (expected 4, received 3)");
    }
    {
        // Written 4 bytes at a time and read 6 at a time: the comparison carries on across reads, and
        // what is left after the last frame is read in one go.
        Bench b;
        ASSERT_EQ(b.test.verifyConnection(0xFF), 1);
        // Four frames of 4 bytes make 16, which reads of 6 do not divide. A second read starts at
        // byte 6 of the stream, which has to match pattern position 6 % 4 = 2.
        EXPECT_GE(b.test.echoBackTest(4, 4, 6, data.data()), 1);
        EXPECT_EQ(b.log.str(), "");
    }
}

struct ReliabilityCase {
    const char* linkName;
    const char* info;
    int n;
};

TEST(UsbLinkTests, ReliabilityRunsEightPassesCountedByTheLinkKind) {
    for (const ReliabilityCase& c :
         {ReliabilityCase{"OrvComUSB", "USB2 207", 16}, ReliabilityCase{"OrvComUSB_FTD", "", 16},
          ReliabilityCase{"TCP", "TCP", 1024}, ReliabilityCase{"PPORT", "STD", 512}}) {
        Bench b(c.linkName, c.info);
        ASSERT_EQ(b.test.Execute("Reliability"), 1) << b.log.str();
        EXPECT_EQ(b.count({0x00, 0xFF, 0xAA, 0x55}), c.n) << c.linkName;
        const Bytes fours{0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF,
                          0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF};
        // The alternating 16-byte frame goes out four times as often as the 4-byte one: 64 times
        // on USB, 4096 on TCP and 2048 on PPORT.
        EXPECT_EQ(b.count(fours), 4 * c.n);
        if (c.n == 16) {
            EXPECT_EQ(b.log.str(), "Reliability - started\n"
                                   "  Data:  00 FF AA 55 ... - OK\n"
                                   "  Data:  00 01 02 04 08 10 20 40 80 40 20 10 08 04 02 01 ... - OK\n"
                                   "  Data:  FF FE FD FB F7 EF DF BF 7F BF DF EF F7 FB FD FE ... - OK\n"
                                   "  Data:  00 01 02 03 04 05 06  ...  F9 FA FB FC FD FE FF ... - OK\n"
                                   "  Data:  FF FE FD FC FB FA F9  ...  06 05 04 03 02 01 00 ... - OK\n"
                                   "  Data:  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ... - OK\n"
                                   "  Data:  FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF ... - OK\n"
                                   "  Data:  00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF ... - OK\n"
                                   "Reliability - finished\n");
        }
    }
}

// Picks the requests that begin with the given command byte and have more bytes after it, and
// returns their lengths in the order sent. The check for an empty request must come before r[0].
std::vector<int> lengthsOf(const std::vector<Bytes>& requests, std::uint8_t first) {
    std::vector<int> lengths;
    for (const Bytes& r : requests)
        if (!r.empty() && r[0] == first && r.size() > 1)
            lengths.push_back(static_cast<int>(r.size()));
    return lengths;
}

TEST(UsbLinkTests, PerfTestOnAUsbOneLinkDividesTheWritesAndReadsFewerBlocks) {
    Bench b("OrvComUSB", "USB 207");
    ASSERT_EQ(b.test.Execute("PerfTest"), 1) << b.log.str();
    const std::string log = b.log.str();
    EXPECT_THAT(log, HasSubstr("  RoundTrip    5 bytes ... -"));
    EXPECT_THAT(log, HasSubstr("  Buffer 3072 -      write ... - "));
    EXPECT_THAT(log, HasSubstr("  Buffer    4 -       read ... - "));
    EXPECT_THAT(log, HasSubstr("PerfTest - finished\n"));
    const auto requests = b.firmware.requests();
    // Multiplier 1: 200 echo frames of 5 bytes; writes of 3072 bytes a hundred times.
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](const Bytes& r) { return r.size() == 5; }),
              200);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), Bytes(3072, 0x81)), 100);
    EXPECT_EQ(b.count({0x18, 0x00, 0x19, 0x00}), 1);
    // Read commands: CNT2 of 4096 bits, then 128, 64 and 32 scans.
    std::vector<int> reads = lengthsOf(requests, 0xD0);
    EXPECT_EQ(reads, (std::vector<int>{2 + 128, 2 + 64, 2 + 32}));
}

TEST(UsbLinkTests, PerfTestOnAUsbTwoLinkMultipliesTheEchoFramesByTen) {
    Bench b;
    ASSERT_EQ(b.test.Execute("PerfTest"), 1) << b.log.str();
    const auto requests = b.firmware.requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](const Bytes& r) { return r.size() == 5; }),
              2000);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), Bytes(16, 0x81)), 1000);
    // The scans grow fourfold against the USB one link, from 128, 64 and 32, and not tenfold like
    // the echo frames.
    EXPECT_EQ(lengthsOf(requests, 0xD0), (std::vector<int>{2 + 512, 2 + 256, 2 + 128}));
}

TEST(UsbLinkTests, PerfTestFallsBackToModeFourOrSkipsTheWriteAndReadTests) {
    {
        Bench b("OrvComUSB", "USB");
        // Without a module at 0 the change to mode 80 fails and the test goes on in mode 84. There
        // it writes 512-byte blocks of the repeating bytes 15 F9 15 F8 and leaves out the read
        // test, yet still ends as finished.
        b.firmware.setModule(0, std::nullopt);
        ASSERT_EQ(b.test.Execute("PerfTest"), 1) << b.log.str();
        Bytes pattern(512);
        for (std::size_t i = 0; i < pattern.size(); ++i)
            pattern[i] = i % 2 == 0 ? 0x15 : i % 4 == 1 ? 0xF9 : 0xF8;
        EXPECT_EQ(b.count(pattern), 100);
        EXPECT_EQ(b.count({0x18, 0x00, 0x19, 0x00}), 0);
        EXPECT_THAT(b.log.str(), ::testing::Not(HasSubstr("read ...")));
        EXPECT_THAT(b.log.str(), HasSubstr("PerfTest - finished\n"));
    }
    {
        Bench b("OrvComUSB", "USB");
        // Only the echoes for modes 00 and 04 are spoiled, so the echo mode 7F still works while
        // both ways into the write tests fail. The result stays 1, but the finished line is
        // missing.
        b.link.tamper = [](const Bytes& request, Bytes& reply) {
            if (request == Bytes{0xA5, 0x5A, 0x00} || request == Bytes{0xA5, 0x5A, 0x04})
                reply[2] ^= 0x01;
        };
        ASSERT_EQ(b.test.Execute("PerfTest"), 1) << b.log.str();
        EXPECT_THAT(b.log.str(), HasSubstr("ERROR: VerifyConnection - wrong response to mode change.\n"
                                           "ERROR: VerifyConnection - wrong response to mode change.\n"
                                           "  Write/Read performace tests skipped.\n"));
        EXPECT_THAT(b.log.str(), ::testing::Not(HasSubstr("PerfTest - finished")));
    }
}

TEST(UsbLinkTests, AShortReadDropsTheBlockAndFailsTheReadTest) {
    Bench b;
    ASSERT_EQ(b.test.verifyConnection(0x80), 1);
    // All answers to D0 lose three bytes, hence 512 - 3 = 509, yet the log must hold a single
    // error line.
    b.link.tamper = [](const Bytes& request, Bytes& reply) {
        if (!request.empty() && request[0] == 0xD0)
            reply.resize(reply.size() - 3);
    };
    EXPECT_EQ(b.test.readSpeedTest(4, 512, 512), 0);
    EXPECT_EQ(b.log.str(), "ERROR WHILE RECEIVING: Block #3.0 - 509 instead of 512\n");
}

TEST(UsbLinkTests, UsbHistCountsEachResponseTimeInItsBin) {
    TickClock clock;
    sim::StrovikFirmware firmware;
    TamperedLink link(firmware);
    link.setModuleVersion(207);
    // Counter 0 holds the read errors and counter 1 the write errors. They are reported for link
    // version 207 and left out for 206, as the next test shows.
    link.setStatistics({3, 0, 0, 0, 0, 0, 0, 0});
    UsbConnectionTest test(clock);
    std::ostringstream log;
    test.SetOutput(&log, 99);
    test.LinkAttach("Com", link.asInterface());
    // The end is read once, then every probe reads the seconds, its start and its end.
    clock.steps = {0};
    // Each triple lets t microseconds pass between the start and the end of one probe and none
    // elsewhere, so the shortest of the six times is 0 and the longest 250.
    for (std::int64_t t : {0, 5, 10, 15, 250, 250})
        clock.steps.insert(clock.steps.end(), {0, 0, t});
    ASSERT_EQ(test.Execute("USBHist -time 1"), 1) << log.str();
    EXPECT_EQ(log.str(), "USBHist -time 1 - started\n"
                         "Building USB response time histogram for 1 seconds ...\n"
                         "DONE: 6 packets (mintime=0us, maxtime=250us)\n"
                         "  Histogram:\n"
                         "       0 ..    9 : 3 times\n"
                         "      10 ..   19 : 1 times\n"
                         "     200 ..  299 : 2 times\n"
                         "**** USBHist: 3 read errors corrected\n"
                         "USBHist -time 1 - finished\n");
    EXPECT_EQ(test.histogram()[0], 3);
    const Bytes probe = [] {
        Bytes p(32, 0x81);
        p[31] = 0x10;
        return p;
    }();
    EXPECT_EQ(firmware.requests().back(), probe);
}

TEST(UsbLinkTests, UsbHistStatisticsLinesFollowTheLinkVersion) {
    for (auto [version, counters, line] :
         {std::tuple{207, std::array<std::uint32_t, 8>{0, 2}, "**** USBHist: 2 write errors corrected\n"},
          {207, std::array<std::uint32_t, 8>{}, "**** USBHist: No errors corrected\n"},
          {206, std::array<std::uint32_t, 8>{5, 5}, ""}}) {
        TickClock clock;
        sim::StrovikFirmware firmware;
        TamperedLink link(firmware);
        link.setModuleVersion(version);
        link.setStatistics(counters);
        UsbConnectionTest test(clock);
        std::ostringstream log;
        test.SetOutput(&log, 99);
        test.LinkAttach("Com", link.asInterface());
        ASSERT_EQ(test.Execute("USBHist -time 3"), 1);
        const std::string text = log.str();
        const std::size_t end = text.find("USBHist -time 3 - finished");
        // Cuts out what stands between the last histogram line and the finished line. The search
        // runs backwards from end, and the 6 skips the word times and its line break. A histogram
        // with no lines would leave no place to cut from, so that is asserted first.
        const std::size_t lines = text.rfind("times\n", end);
        ASSERT_NE(lines, std::string::npos) << text;
        EXPECT_EQ(text.substr(lines + 6, end - lines - 6), line) << version;
    }
    Bench b;
    b.firmware.setModule(0, std::nullopt);
    EXPECT_EQ(b.test.Execute("USBHist"), 0);
    EXPECT_THAT(b.log.str(), HasSubstr("**** USBHist: This test requires Strovik emulator\n"));
}

TEST(UsbLinkTests, UsbErrorSendsNumberedWordsAndShowsErrorsAndCounters) {
    TickClock clock;
    // The clock moves on by 100000 microseconds at a reading, so the two seconds are used up after
    // about 20 readings, without real waiting.
    clock.defaultStep = 100000;
    sim::StrovikFirmware firmware;
    TamperedLink link(firmware);
    link.setStatistics({2, 1});
    int packets = 0;
    link.tamper = [&](const Bytes& request, Bytes& reply) {
        // Byte 7 of the echo lies in 16-bit word 7 / 2 = 3, which the log calls pos3. Requests of
        // another length do not raise the packet count.
        if (request.size() == 1024 && ++packets == 2)
            reply[7] ^= 0x40;
    };
    link.failWith("pipe stalled once");
    UsbConnectionTest test(clock);
    std::ostringstream log;
    test.SetOutput(&log, 99);
    test.LinkAttach("Com", link.asInterface());
    // The result is 1 although the run logs a wrong word, corrected errors and a link error: these
    // are reported, but do not fail the test.
    ASSERT_EQ(test.Execute("USBError -time 2"), 1) << log.str();
    const std::string text = log.str();
    EXPECT_THAT(text, HasSubstr("2 sec (1 packets)...\n"));
    EXPECT_THAT(text, HasSubstr("1 sec ("));
    EXPECT_THAT(text, HasSubstr("**** USB-ERROR: Data Verify Error at pos3\n"));
    EXPECT_THAT(
        text,
        HasSubstr("**** USB-ERROR: 2 read errors corrected\n**** USB-ERROR: 1 write errors corrected\n"));
    EXPECT_THAT(text, HasSubstr("**** USBError: Com->LastError= pipe stalled once\n"));
    EXPECT_THAT(text, HasSubstr("USBError -time 2 - finished\n"));
    // Packet 1 holds the words 1 * 1024 + 5533 + i, little-endian.
    const auto all = firmware.requests();
    auto first = std::find_if(all.begin(), all.end(), [](const Bytes& r) { return r.size() == 1024; });
    ASSERT_NE(first, all.end());
    // For i = 0 the word is 6557 = 0x199D, sent as 9D 19. The last of the 512 words is 6557 + 511
    // = 7068 = 0x1B9C, whose low byte stands at 1022.
    EXPECT_EQ((*first)[0], 0x9D);
    EXPECT_EQ((*first)[1], 0x19);
    EXPECT_EQ((*first)[1022], (6557 + 511) & 0xFF);

    Bench refused;
    refused.link.setStatistics({}, true);
    EXPECT_EQ(refused.test.Execute("USBError"), 0);
    EXPECT_THAT(refused.log.str(),
                HasSubstr("DEVCTRL_GET_STATISTICS failed. Replace OrvComUSB.dll and/or OrvUSB.sys\n"));
}

TEST(UsbLinkTests, UsbErrorEndsItsWaitForASilentLinkWithTheDuration) {
    TickClock clock;
    clock.defaultStep = 100000;
    sim::StrovikFirmware firmware;
    TamperedLink link(firmware);
    // The packets arrive but their echoes are thrown away, so only the time can end the wait. At
    // 0.1 seconds a reading, the three seconds are over after about 30 readings.
    link.tamper = [](const Bytes& request, Bytes& reply) {
        if (request.size() == 1024)
            reply.clear();
    };
    UsbConnectionTest test(clock);
    std::ostringstream log;
    test.SetOutput(&log, 99);
    test.LinkAttach("Com", link.asInterface());
    EXPECT_EQ(test.Execute("USBError -time 3"), 1);
    EXPECT_THAT(log.str(), HasSubstr("**** USB-ERROR: no answer to packet#1\n"));
    EXPECT_THAT(log.str(), ::testing::Not(HasSubstr("USBError OK")));
}

TEST(UsbLinkTests, UsbReadTakesTheWholeFastReadAnswerInChunks) {
    {
        Bench b;
        ASSERT_EQ(b.test.Execute("USBRead"), 1) << b.log.str();
        EXPECT_THAT(b.log.str(), HasSubstr("DONE: Reading time="));
        EXPECT_EQ(b.firmware.jtagStream().fastReads, 291);
        // The command block is one request of 4 + 291 * 2 = 586 bytes, and each pair 1D 90 makes
        // the firmware do one fast read.
        Bytes block{0x18, 0x05, 0x19, 0x02};
        for (int i = 0; i < 291; ++i)
            block.insert(block.end(), {0x1D, 0x90});
        EXPECT_EQ(b.count(block), 1);
    }
    {
        Bench b;
        b.firmware.setModule(0, 0x0C);
        EXPECT_EQ(b.test.Execute("USBRead"), 0);
        EXPECT_THAT(b.log.str(), HasSubstr("  FW #13 or newer required - SKIPPING this test\n"));
    }
    {
        Bench b;
        b.link.tamper = [](const Bytes& request, Bytes& reply) {
            // 586 is the length of the command block, so only its long answer loses a byte, and
            // the total comes to 38656 - 1 = 38655.
            if (request.size() == 586)
                reply.pop_back();
        };
        EXPECT_EQ(b.test.Execute("USBRead"), 0);
        EXPECT_THAT(b.log.str(), HasSubstr("ERROR: 38655 bytes read instead of 38656. Missing 1 bytes.\n"));
    }
    {
        Bench b;
        b.firmware.setModule(0, std::nullopt);
        EXPECT_EQ(b.test.Execute("USBRead"), 0);
        EXPECT_THAT(b.log.str(), HasSubstr("  CANNNOT SWITCH TO JTAG MODE - SKIPPING\n"));
    }
}

TEST(UsbLinkTests, TheRandomTestSendsOnlyItsCommandSetAndCountsWhatTheFirmwareSaw) {
    Bench b;
    // The start value is the clock's value divided by 1000, modulo 1000: 123456000 gives 123456
    // and then 456. The 7000 of the next test gives 7.
    b.clock.ms_ = 123456000; // start value 456
    ASSERT_EQ(b.test.verifyConnection(0x80), 1);
    const std::size_t before = b.firmware.requests().size();
    ASSERT_EQ(b.test.jtagRandomTest(12000), 1) << b.log.str();
    const std::string text = b.log.str();
    EXPECT_EQ(
        text.rfind(std::string(UsbConnectionTest::kStartValueLabel) +
                       "456\n  1000,2000,3000,4000,5000,6000,7000,8000,9000\n  10000,11000,12000\nOK #rd=",
                   0),
        0u)
        << text;
    const auto requests = b.firmware.requests();
    long long writes = 0;
    for (std::size_t i = before; i < requests.size(); ++i) {
        const std::uint8_t c = requests[i][0];
        // Each command is a request of its own, so the first byte is the command code and the only
        // one checked; the bytes after it may have these values.
        EXPECT_FALSE(c >= 0xE0 || (c >= 0x15 && c <= 0x19) || (c >= 0x1D && c <= 0x1F)) << int(c);
        writes += static_cast<long long>(requests[i].size());
    }
    EXPECT_EQ(requests.size() - before, 12000u);
    const auto& stream = b.firmware.jtagStream();
    // The bytes written are added up from the recorded requests, and the scans and TMS commands
    // are the firmware's own counts, so the log is checked against the receiving side.
    EXPECT_THAT(text,
                HasSubstr(", #wr=" + std::to_string(writes) + ", #scan=" + std::to_string(stream.scans) +
                          ", #tms=" + std::to_string(stream.tmsCommands) + ", #bits="));

    // The same start value gives the same commands.
    Bench again;
    again.clock.ms_ = 123456000;
    ASSERT_EQ(again.test.verifyConnection(0x80), 1);
    ASSERT_EQ(again.test.jtagRandomTest(12000), 1);
    EXPECT_EQ(again.firmware.requests(), requests);
}

TEST(UsbLinkTests, TheRandomTestReportsTheCommandThatFailed) {
    Bench b;
    b.clock.ms_ = 7000;
    ASSERT_EQ(b.test.verifyConnection(0x80), 1);
    int statusRequests = 0;
    b.link.tamper = [&](const Bytes& request, Bytes& reply) {
        // The counter rises only for a request that is exactly the status command, because &&
        // stops before ++ otherwise. The hook is set after verifyConnection, so that call's own
        // requests are not counted.
        if (request == Bytes{0x10} && ++statusRequests == 3)
            reply.clear();
    };
    EXPECT_EQ(b.test.Execute("JtagRandTest"), 0);
    const std::string text = b.log.str();
    EXPECT_THAT(text, HasSubstr(std::string(UsbConnectionTest::kStartValueLabel) + "7\n"));
    EXPECT_THAT(text, HasSubstr("ERROR: rx failed (0 instead of 1)\n  CMD #"));
    EXPECT_THAT(text, HasSubstr("/50000\n  ERROR CODE = 2\n  SCAN CNT = "));
    EXPECT_THAT(text, HasSubstr("  RECENT CMD CMD0_GET_STATUS = 10\n  Random test FAILED\n"));
}

TEST(UsbLinkTests, NamesAreMatchedOverTheTestNamesLength) {
    struct NameCase {
        const char* name;
        int result;
        const char* starts;
    };
    // The comparison ignores case and covers as many characters as the test's own name has. So
    // reliabilityX runs Reliability, while Reliable differs at its seventh character and is
    // refused. The log repeats the caller's spelling, with ? for null. Neither JtagPerfTest nor
    // USBWrite is implemented, but the first gives 1 and the second 0.
    for (const NameCase& c : {
             NameCase{nullptr, 0, "? - started\n  WRONG TEST ? - SKIPPING\n"},
             NameCase{"reliabilityX", 1, "reliabilityX - started\n  Data:"},
             NameCase{"configure", 1, "configure - started\nNO CONFIGURATION SO FAR ...\n"},
             NameCase{"JtagPerfTest", 1,
                      "JtagPerfTest - started\n  NOT IMPLEMENTED - SKIPPING\nJtagPerfTest - finished\n"},
             NameCase{"USBWrite", 0, "USBWrite - started\n  NOT IMPLEMENTED USBWrite - SKIPPING\n"},
             NameCase{"Reliable", 0, "Reliable - started\n  WRONG TEST Reliable - SKIPPING\n"},
         }) {
        Bench b;
        EXPECT_EQ(b.test.Execute(c.name), c.result) << (c.name ? c.name : "null");
        EXPECT_EQ(b.log.str().rfind(c.starts, 0), 0u) << b.log.str();
    }
    Bench b;
    b.clock.ms_ = 0;
    TickClock clock;
    UsbConnectionTest timed(clock);
    timed.SetOutput(&b.log, 99);
    timed.LinkAttach("COM", b.link.asInterface());
    timed.Execute("USBHist -time 60");
    EXPECT_THAT(b.log.str(), HasSubstr("histogram for 60 seconds"));
}

TEST(UsbLinkTests, TheObjectListsItsTestsAndItsOneLink) {
    UsbConnectionTest test;
    char name[ORV_TEST_DESCR_SIZE], description[ORV_TEST_DESCR_SIZE];
    EXPECT_EQ(test.Count(), 6);
    // Six tests have the indices 0 to 5, so 6 and -1 both give 0.
    EXPECT_EQ(test.Descr(6, name, description), 0);
    EXPECT_EQ(test.Descr(-1, name, description), 0);
    ASSERT_EQ(test.Descr(0, name, description), 1);
    EXPECT_STREQ(name, "Reliability");
    EXPECT_STREQ(description, "Test of connection reliability");
    ASSERT_EQ(test.Descr(4, name, nullptr), 1);
    EXPECT_STREQ(name, "USBRead");
    EXPECT_STREQ(test.Name(), "");
    EXPECT_STREQ(test.LinkGetName(0), "IOrvCom");
    EXPECT_STREQ(test.LinkGetName(1), "");
    EXPECT_EQ(test.LinkGetCount(), 1);
    EXPECT_EQ(test.Execute("Reliability"), 0); // no link

    sim::StrovikFirmware firmware;
    sim::StrovikFirmwareLink link(firmware);
    // For the link calls 0 is success and 1 a refusal, the reverse of Execute and Descr. Link
    // names match in any case.
    EXPECT_EQ(test.LinkAttach("com", link.asInterface()), 0);
    EXPECT_EQ(test.LinkGetInterface(0), static_cast<IOrvCom*>(&link));
    EXPECT_EQ(test.Execute("Reliability"), 0); // no output stream
    // Attaching null is accepted and takes the link away.
    EXPECT_EQ(test.LinkAttach("com", nullptr), 0);
    EXPECT_EQ(test.link(), nullptr);
    // An object with the wrong interface is refused under the right name, and so is the right
    // object under an unknown name.
    EXPECT_EQ(test.LinkAttach("Com", static_cast<IOrvInterface*>(test.asInterface())), 1);
    EXPECT_EQ(test.LinkAttach("Link", link.asInterface()), 1);
    EXPECT_EQ(test.LinkRelease("Link"), 1);
    EXPECT_EQ(test.LinkRelease("COM"), 0);
}

TEST(UsbLinkTests, TheWholeSeriesEndsWithAllTestsPassed) {
    Bench b("OrvComUSB", "USB");
    // An empty name runs the whole series. JtagPerfTest does not break it, since it gives 1
    // although it is not implemented.
    ASSERT_EQ(b.test.Execute(""), 1) << b.log.str();
    const std::string text = b.log.str();
    EXPECT_THAT(text, HasSubstr("Reliability - finished\n"));
    EXPECT_THAT(text, HasSubstr("PerfTest - finished\n"));
    EXPECT_THAT(text, HasSubstr("JtagRandTest - finished\n"));
    EXPECT_THAT(text, HasSubstr("JtagPerfTest - finished\n"));
    // 27 is the length of the closing text with both line breaks, so nothing may follow it.
    EXPECT_EQ(text.substr(text.size() - 27), "\n *** ALL TESTS PASSED ***\n");
}

} // namespace
