/*
 * Drives the scan layer against a simulated controller and chain, and checks both the command
 * bytes sent and the state the simulated devices end in. The bench brings chain and access object
 * to Run-Test/Idle together and clears the call log, so that a test sees the bytes of its own
 * calls. Scans are queued and go out on Flush or when a reply is needed, which is why many tests
 * flush before comparing. Further tests cover parameters, scan path checks, initialisation in JTAG
 * and SWD mode, and link errors.
 */
#include "OrvJtag/JtagAccess.h"
#include "ChainBench.h"
#include "OrvJtag/JtagErrorText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace jtagchain;

// A chain object that says which probe it drives and keeps the scripts it was asked to run.
struct FakeOwner : JtagAccessOwner {
    int probe = 0;
    // Null means the script ran. An empty string and a text stand for two different failures.
    const char* answer = nullptr;
    std::vector<std::string> scripts;
    int ProbeKind() override { return probe; }
    const char* RunInitScript(const char* script) override {
        scripts.push_back(script);
        return answer;
    }
};

// An access on a chain already in Run-Test/Idle, at a clock fast enough that no poll comes between.
struct AccessBench : ChainBench {
    JtagSharedState shared;
    FakeOwner owner;
    // Declared last because it is built with pointers to the members above, and members are
    // constructed in order of declaration.
    JtagAccess access;

    explicit AccessBench(std::vector<int> irLengths, int version = 5, std::vector<std::uint32_t> idcodes = {})
        : ChainBench(version), access(&low, &shared, &owner, "") {
        addDevices(irLengths, idcodes);
        access.setGeometry(int(irLengths.size()), irLengths.data());
        // Five clocks with TMS high reach Test-Logic-Reset from any state, and one with TMS low
        // moves on to Run-Test/Idle.
        low.Tms5(0x1F);
        low.Tms(1, 0);
        low.Execute();
        // The moves above went past the access object, so it has to be told where the chain now
        // stands.
        access.SetState(JTAG_RUN_TEST_IDLE);
        link.clearCalls();
    }
};

// Device 0 is nearest TDI and device 2 nearest TDO. The first bits shifted travel furthest, so the
// ones for device 2 go out first and those for device 0 last.
TEST(JtagAccess, WriteIROnTheMiddleDeviceIsPaddedWithTheOthersBypass) {
    AccessBench b({4, 5, 6});
    b.access.selectDevice(1);
    const unsigned char data[] = {0x15};
    EXPECT_EQ(b.access.WriteIR(5, data), 0);
    EXPECT_EQ(b.access.Flush(), 0);
    EXPECT_EQ(b.sent(), (Bytes{0x43,             // TMS 1,1,0,0 to Shift-IR
                               0x86, 0x0E,       // 6 ones, partial: device 2
                               0x85, 0x08, 0x15, // the 5 data bits, partial
                               0x84, 0x06,       // 4 ones: device 0, ending in Exit1-IR
                               0x61}));          // TMS 1,0 to Run-Test/Idle
    EXPECT_EQ(b.chain.device(1).instruction(), 0x15u);
    // An instruction of all ones is BYPASS: 0xF in the 4-bit register and 0x3F in the 6-bit one.
    EXPECT_EQ(b.chain.device(0).instruction(), 0xFu);
    EXPECT_EQ(b.chain.device(2).instruction(), 0x3Fu);
    EXPECT_EQ(b.chain.state(), sim::TapState::Idle);
}

TEST(JtagAccess, EndStateShiftIRContinuesTheScan) {
    AccessBench b({4, 5, 6});
    b.access.selectDevice(1);
    b.access.SetEndState(JTAG_SHIFT_IR);
    const unsigned char data[] = {0x15};
    b.access.WriteIR(5, data);
    b.access.Flush();
    // The first scan entered Shift-IR and sent the leading ones; clearing the log leaves just what
    // the second scan adds.
    b.link.clearCalls();
    b.access.WriteIR(5, data);
    b.access.Flush();
    EXPECT_EQ(b.sent(), (Bytes{0x85, 0x08, 0x15})) << "no pre bits, no TMS moves";
    EXPECT_EQ(b.access.GetState(), JTAG_SHIFT_IR);
    EXPECT_EQ(b.chain.state(), sim::TapState::ShiftIR);
}

TEST(JtagAccess, LongReadsGoInChunksOfTheClock) {
    AccessBench b({4});
    ASSERT_EQ(b.access.SetClock(1), 1);
    b.link.clearCalls();
    std::vector<unsigned char> out(2500, 0x55);
    // 20000 bits go in 20 chunks of 1000. The return value is 125, the bytes of one chunk, while
    // the buffer receives all 2500.
    EXPECT_EQ(b.access.ReadDR(20000, out.data()), 125);
    int reads = 0;
    for (const auto& call : b.link.calls())
        if (call.kind == "txrx") {
            EXPECT_EQ(call.asked, 125);
            ++reads;
            ASSERT_GE(call.sent.size(), 2u);
        }
    EXPECT_EQ(reads, 20);
    // The length is split over two bytes: the low bits of 0xC3 and the whole of 0xE8 give 0x3E8 =
    // 1000.
    EXPECT_EQ(b.link.calls().front().sent, (Bytes{0x71, 0xC3, 0xE8, 0x0F}))
        << "to Shift-DR, 1000 bits partial";
    EXPECT_EQ(out[0], 0xFE) << "the bypass bit captured 0, then the ones scanned in";
    EXPECT_EQ(out[2499], 0xFF);
    EXPECT_EQ(b.chain.state(), sim::TapState::Idle);
}

TEST(JtagAccess, WriteOnlyScansPollOncePerBudget) {
    AccessBench b({4});
    b.access.SetClock(1);
    b.link.clearCalls();
    // The remaining 500 bits after the second poll stay below the budget and bring no third one.
    b.access.ShiftDR(2500, 1);
    int polls = 0;
    for (const auto& call : b.link.calls())
        if (call.kind == "txrx" && call.sent.back() == CMD0_PINS_GET)
            ++polls;
    EXPECT_EQ(polls, 2) << "after 1000 and 2000 bits";
    b.link.clearCalls();
    b.access.SetScanOptions(0x8000);
    b.access.ShiftDR(2500, 1);
    EXPECT_TRUE(b.link.calls().empty()) << "no reads: nothing goes until Flush";
}

// Device 1 of three is selected, so an instruction scan has 6 ones before it and 4 after. Ones to
// shift merge with the ones that follow: 5 + 4 = 9 bits go as 0x89. Zeros cannot merge and need a
// scan of their own. A data scan has a single bypass bit on either side.
TEST(JtagAccess, ScansOfConstantsPrefixesAndClocks) {
    struct {
        const char* name;
        std::function<void(JtagAccess&)> calls;
        Bytes sent;
    } cases[] = {
        {"ShiftIR of ones with post bits: one scan",
         [](JtagAccess& a) { a.ShiftIR(5, 1); },
         {0x43, 0x86, 0x0E, 0x89, 0x06, 0x61}},
        {"ShiftIR of zeros with post bits: zeros, then ones",
         [](JtagAccess& a) { a.ShiftIR(5, 0); },
         {0x43, 0x86, 0x0E, 0x85, 0x0C, 0x84, 0x06, 0x61}},
        {"ShiftDR pads with the bypass bits",
         [](JtagAccess& a) { a.ShiftDR(8, 0); },
         {0x71, 0x81, 0x0E, 0x88, 0x0C, 0x81, 0x06, 0x61}},
        {"IR prefix of zeros",
         [](JtagAccess& a) {
             // Parameter 2 is the number of prefix bits and parameter 3 their value. The prefix
             // goes between the padding for device 2 and the instruction.
             a.SetParam(2, 3);
             a.SetParam(3, 0);
             a.ShiftIR(5, 1);
         },
         {0x43, 0x86, 0x0E, 0x83, 0x0C, 0x89, 0x06, 0x61}},
        {"IR prefix of ones",
         [](JtagAccess& a) {
             a.SetParam(2, 3);
             // Only the low 3 bits of 0xF count, and as they are all ones the prefix goes out as a
             // constant.
             a.SetParam(3, 0xF);
             a.ShiftIR(5, 1);
         },
         {0x43, 0x86, 0x0E, 0x83, 0x0E, 0x89, 0x06, 0x61}},
        {"IR prefix as data",
         [](JtagAccess& a) {
             a.SetParam(2, 3);
             // Mixed bits cannot be sent as a constant, so the prefix takes a data byte, 0x05.
             a.SetParam(3, 0b101);
             a.ShiftIR(5, 1);
         },
         {0x43, 0x86, 0x0E, 0x83, 0x08, 0x05, 0x89, 0x06, 0x61}},
        {"pre and post overrides",
         [](JtagAccess& a) {
             // Parameters 13 and 14 replace the padding worked out from the geometry: no bits
             // before and 2 after, so one scan of 5 + 2 = 7 ones remains.
             a.SetParam(13, 0);
             a.SetParam(14, 2);
             a.ShiftIR(5, 1);
         },
         {0x43, 0x87, 0x06, 0x61}},
        {"62 clocks", [](JtagAccess& a) { a.ClockTCK(62); }, {0xBE, 0x0C}},
        {"63 clocks", [](JtagAccess& a) { a.ClockTCK(63); }, {0xC0, 0x3F, 0x0C}},
        {"8184 clocks", [](JtagAccess& a) { a.ClockTCK(8184); }, {0xDF, 0xF8, 0x0C}},
        {"9000 clocks in two", [](JtagAccess& a) { a.ClockTCK(9000); }, {0xDF, 0xF8, 0x0C, 0xC3, 0x30, 0x0C}},
        {"negative: TDI high", [](JtagAccess& a) { a.ClockTCK(-3); }, {0x83, 0x0E}},
        {"none", [](JtagAccess& a) { a.ClockTCK(0); }, {}},
        {"through Run-Test/Idle first",
         [](JtagAccess& a) {
             // From Exit1-IR, 0x2D clocks TMS 1,0,1,1,0 through Update-IR and Run-Test/Idle to
             // Capture-IR, and 0x61 adds 1,0 to reach Pause-IR.
             a.SetScanOptions(0x10);
             a.SetEndState(JTAG_PAUSE_IR);
             a.ShiftIR(5, 1);
         },
         {0x43, 0x86, 0x0E, 0x89, 0x06, 0x2D, 0x61}},
    };
    for (const auto& c : cases) {
        // A fresh bench for each row, since parameters, scan options and end state would carry
        // over to the next.
        AccessBench b({4, 5, 6});
        b.access.selectDevice(1);
        c.calls(b.access);
        EXPECT_EQ(b.access.Flush(), 0) << c.name;
        EXPECT_EQ(b.sent(), c.sent) << c.name;
    }
}

TEST(JtagAccess, SlowClocksPollBetweenChunksOfClocks) {
    AccessBench b({4});
    b.access.SetClock(1);
    b.link.clearCalls();
    // 2000 clocks at this speed go as two chunks of 1000, sent separately and each closed by the
    // poll byte 0x12.
    b.access.ClockTCK(2000);
    ASSERT_EQ(b.link.calls().size(), 2u);
    EXPECT_EQ(b.link.calls()[0].sent, (Bytes{0xC3, 0xE8, 0x0C, 0x12}));
    EXPECT_EQ(b.link.calls()[1].sent, (Bytes{0xC3, 0xE8, 0x0C, 0x12}));
}

// Device 1 has no IDCODE and sits in bypass after the reset, nearest TDO. Its single bit comes out
// before the register of device 0 and must not show up in the 32 bits returned.
TEST(JtagAccess, RecirculateReturnsTheRegister) {
    AccessBench b({4, 6}, 5, {0x1234567F, 0});
    ASSERT_EQ(b.access.Initialize(), 0);
    b.access.selectDevice(0);
    unsigned char out[4] = {};
    EXPECT_EQ(b.access.RecirculateDR(32, out), 4);
    // The bytes arrive least significant first. The top one is cast before the shift so that it
    // cannot run into the sign bit of an int.
    EXPECT_EQ(out[0] | out[1] << 8 | out[2] << 16 | std::uint32_t(out[3]) << 24, 0x1234567Fu);
    EXPECT_EQ(b.chain.state(), sim::TapState::Idle);
}

TEST(JtagAccess, BitErrorsAboveAClockBreakThePattern) {
    AccessBench b({4, 4});
    b.controller.setBitErrorsAbove(5000);
    b.access.SetClock(10000);
    EXPECT_EQ(b.access.CheckScanPath(), JTAG_ERR_PATTERN);
    // The same object passes at the lower clock, so an earlier pattern error does not stick.
    b.access.SetClock(1000);
    EXPECT_EQ(b.access.CheckScanPath(), 0);
}

TEST(JtagAccess, Parameters) {
    AccessBench b({4}, 14);
    struct {
        // Here set is what SetParam returns and get is what GetParam reads afterwards. Values out
        // of range are clamped: 5 becomes 16 for parameter 0, and 40 and -3 become 32 and 0 for
        // parameter 2. SetParam returns -1 for 7, 10 and 12, yet 10 still reads as the controller
        // version, 14.
        int number, value, set, get;
    } cases[] = {
        {0, 5, 16, 16},        {1, 0x10000, 0x10000, 0x10000},
        {2, 40, 32, 32},       {2, -3, 0, 0},
        {3, 0x5A, 0x5A, 0x5A}, {7, 1, -1, -1},
        {10, 3, -1, 14},       {12, 1, -1, 0},
        {13, 2, 2, 2},         {16, 7, 7, 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(b.access.SetParam(c.number, c.value), c.set) << c.number;
        EXPECT_EQ(b.access.GetParam(c.number), c.get) << c.number;
    }
    b.access.SetScanOptions(0);
    // Clears the pending initialisation first, so that the nonzero value at the end can be put
    // down to the change of line mode.
    ASSERT_EQ(b.access.Initialize(), 0);
    EXPECT_EQ(b.access.SetParam(11, 1), 1);
    EXPECT_EQ(b.shared.get(JtagSharedState::SWD_MODE), 1);
    EXPECT_NE(b.access.initPending(), 0) << "a new line mode needs initialisation";
}

// The trailing TMS bits are a 1 to leave Exit1-DR, then a 0 for each cycle. Three cycles fit in
// one command, 0x41 for 1,0,0,0. Seven take two: 0x21 for a 1 and four zeros, then 0x70 for three
// more. Zero cycles send the same as one, since entering Run-Test/Idle takes a clock anyway.
TEST(JtagAccess, ScanCyclesLeavesAtLeastOneCycleInRunTestIdle) {
    struct {
        int cycles;
        Bytes tail;
    } cases[] = {{0, {0x61}}, {1, {0x61}}, {3, {0x41}}, {7, {0x21, 0x70}}};
    for (const auto& c : cases) {
        AccessBench b({4});
        const unsigned char data[4] = {1, 2, 3, 4};
        b.access.ScanCycles(32, data, c.cycles);
        b.access.Flush();
        const Bytes sent = b.sent();
        // With one device there is no padding. 0xA0 is 0x80 plus 32 bits, followed by the four
        // data bytes.
        const Bytes expectedHead{0x71, 0xA0, 0x00, 1, 2, 3, 4};
        ASSERT_GE(sent.size(), expectedHead.size());
        EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 7), expectedHead) << c.cycles;
        EXPECT_EQ(Bytes(sent.begin() + 7, sent.end()), c.tail) << c.cycles;
        EXPECT_EQ(b.chain.state(), sim::TapState::Idle);
    }
}

TEST(JtagAccess, CheckScanPathCountsTheDevices) {
    struct {
        const char* name;
        int geometryDevices;
        int stuck;
        bool rtckLost;
        int result;
    } cases[] = {
        {"three devices found and configured", 3, -1, false, 0},
        {"three found, two configured", 2, -1, false, JTAG_ERR_DEVICE_COUNT},
        {"no geometry", 0, -1, false, 0},
        {"TDO stuck low", 3, 0, false, JTAG_ERR_TDO_LOW},
        {"TDO stuck high", 3, 1, false, JTAG_ERR_TDO_HIGH},
        {"RTCK lost", 3, -1, true, JTAG_ERR_RTCK},
    };
    for (const auto& c : cases) {
        AccessBench b({4, 4, 4});
        const int lengths[] = {4, 4, 4};
        // Overrides the bench's geometry while the simulated chain keeps its three devices. A
        // count of 0 switches off the comparison.
        b.access.setGeometry(c.geometryDevices, lengths);
        b.controller.setTdoStuck(c.stuck);
        b.controller.setRtckLost(c.rtckLost);
        EXPECT_EQ(b.access.CheckScanPath(), c.result) << c.name;
        // A failed check stores its error code as the pending reason. A check that passes does not
        // replace initialisation, which stays pending with 1.
        EXPECT_EQ(b.access.initPending(), c.result ? c.result : 1) << c.name;
    }
}

TEST(JtagAccess, InitializeResetsTheChainAndRunsOnlyWhilePending) {
    AccessBench b({4, 6}, 5, {0x1234567F, 0x0BADC0DF});
    b.chain.device(0).clock(false, false); // out of Test-Logic-Reset, so the reset shows
    EXPECT_EQ(b.access.Initialize(), 0);
    EXPECT_EQ(b.chain.state(), sim::TapState::Idle);
    unsigned char ids[8] = {};
    // No instruction is loaded first: the reset selects the IDCODE register in both devices, so 64
    // bits read them back to back.
    EXPECT_EQ(b.access.ReadDR(64, ids), 8);
    EXPECT_EQ(ids[0] | ids[1] << 8 | ids[2] << 16 | std::uint32_t(ids[3]) << 24, 0x0BADC0DFu)
        << "device 1, nearest TDO, comes first";
    EXPECT_EQ(ids[4] | ids[5] << 8 | ids[6] << 16 | std::uint32_t(ids[7]) << 24, 0x1234567Fu);
    b.link.clearCalls();
    EXPECT_EQ(b.access.Initialize(), 0);
    EXPECT_TRUE(b.link.calls().empty()) << "nothing pending, nothing sent";
}

TEST(JtagAccess, InitializeRunsTheCustomScriptThroughItsOwner) {
    struct {
        const char* answer;
        int result;
    } cases[] = {{nullptr, 0}, {"", JTAG_ERR_INIT_SYNTAX}, {"bad line", JTAG_ERR_INIT_FAILED}};
    for (const auto& c : cases) {
        ChainBench bench;
        FakeOwner owner;
        owner.answer = c.answer;
        // The shared state may be null, in which case the access works without one.
        JtagAccess access(&bench.low, nullptr, &owner, "*j.i");
        EXPECT_EQ(access.Initialize(), c.result);
        ASSERT_EQ(owner.scripts.size(), 1u);
        EXPECT_EQ(owner.scripts[0], "*j.i");
    }
    ChainBench bench;
    FakeOwner owner;
    ::setenv("ORVANE_JTAGINIT", "init.jtg", 1);
    JtagAccess access(&bench.low, nullptr, &owner, "*j.i");
    access.Initialize();
    ::unsetenv("ORVANE_JTAGINIT");
    ASSERT_EQ(owner.scripts.size(), 1u);
    EXPECT_EQ(owner.scripts[0], "init.jtg") << "the environment wins";
}

// Version 13 and probe kinds 5 and 6 get as far as the line, while version 12 and kind 2 are
// turned down beforehand. The identification code is kept even when it is rejected or fails
// parity, so a caller can still show it; it stays 0 where none was received.
TEST(JtagAccess, SwdIdentificationCheck) {
    struct {
        const char* name;
        int version, probe;
        std::function<void(sim::JtagController&)> fault;
        int result;
        std::uint32_t idcode;
    } cases[] = {
        {"a supported debug port", 13, 5, [](sim::JtagController&) {}, 0, 0x2BA01477},
        {"WAIT", 13, 6, [](sim::JtagController& c) { c.swd().setAck(2); }, JTAG_ERR_SWD_PARITY, 0},
        {"acknowledge 7", 13, 5, [](sim::JtagController& c) { c.swd().setAck(7); }, JTAG_ERR_TDO_HIGH, 0},
        {"line stuck low", 13, 5, [](sim::JtagController& c) { c.setTdoStuck(0); }, JTAG_ERR_TDO_LOW, 0},
        {"line stuck high", 13, 5, [](sim::JtagController& c) { c.setTdoStuck(1); }, JTAG_ERR_TDO_HIGH, 0},
        {"bad parity", 13, 5, [](sim::JtagController& c) { c.swd().setBadParity(true); }, JTAG_ERR_SWD_PARITY,
         0x2BA01477},
        {"not a debug port", 13, 5, [](sim::JtagController& c) { c.swd().setIdcode(0x12345678); },
         JTAG_ERR_DP_IDCODE, 0x12345678},
        {"unsupported debug port", 13, 5, [](sim::JtagController& c) { c.swd().setIdcode(0x2CA01477); },
         JTAG_ERR_DP_UNSUPPORTED, 0x2CA01477},
        {"old firmware", 12, 5, [](sim::JtagController&) {}, JTAG_ERR_SWD_FIRMWARE, 0},
        {"probe without SWD", 13, 2, [](sim::JtagController&) {}, JTAG_ERR_SWD_PROBE, 0},
    };
    for (const auto& c : cases) {
        AccessBench b({4}, c.version);
        b.owner.probe = c.probe;
        // The fault has to be in place before Initialize, which is where the identification is
        // read.
        c.fault(b.controller);
        b.access.SetParam(11, 1);
        EXPECT_EQ(b.access.Initialize(), c.result) << c.name;
        EXPECT_EQ(std::uint32_t(b.access.GetParam(12)), c.idcode) << c.name;
        EXPECT_EQ(b.access.initPending(), c.result) << c.name;
        // Rows refused for their firmware or probe do not have to switch the line, so the line
        // modes are checked for the others only.
        if (c.version >= 13 && c.probe >= 5) {
            EXPECT_TRUE(b.controller.swdMode()) << c.name;
            EXPECT_EQ(b.controller.lineModes(), (std::vector<int>{0x03, 0x0C})) << c.name;
        }
        b.link.clearCalls();
        // In SWD mode the chain check gives the same result as the initialisation did.
        EXPECT_EQ(b.access.CheckScanPath(), c.result) << c.name << ": the chain check in SWD mode";
    }
}

TEST(JtagAccess, StatusAndPins) {
    AccessBench b({4});
    ASSERT_EQ(b.access.Initialize(), 0);
    unsigned char out[4] = {};
    // The return value tells which of the requested items were delivered; here it is the whole
    // mask.
    EXPECT_EQ(b.access.GetStatus(0x131, out), 0x131);
    EXPECT_EQ(out[0], 0x85);
    EXPECT_EQ(out[1], 0x80);
    EXPECT_EQ(out[2], 0x00);
    EXPECT_EQ(out[3] & 0x0C, 0x0C) << "TCK high, TRST released";
    EXPECT_EQ(b.access.initPending(), 0);
    b.controller.setTargetPower(false);
    // The result marks what changed since the last look, here the 0x80 of the lost target power.
    EXPECT_EQ(b.access.GetXPinsDelta(), 0x80);
    EXPECT_EQ(b.access.initPending(), 2) << "a power change needs initialisation again";
    b.link.clearCalls();
    // An item that is not known gives 0. This request, the one without a buffer and the one with
    // reads switched off all cause no traffic, as the empty call log below confirms.
    EXPECT_EQ(b.access.GetStatus(0x2, out), 0);
    EXPECT_EQ(b.access.GetStatus(0x1, nullptr), 1);
    b.access.SetScanOptions(0x8000);
    EXPECT_EQ(b.access.GetStatus(0x1, out), 1);
    EXPECT_TRUE(b.link.calls().empty());
    unsigned char data[4] = {9, 9, 9, 9};
    EXPECT_EQ(b.access.TransferDR(32, data, data), 0) << "no reads with option 0x8000";
    // The buffer serves as input and output, so the 9 shows that nothing was written back to it.
    EXPECT_EQ(data[0], 9);
}

TEST(JtagAccess, ALostReplyShowsOnTheNextFlush) {
    AccessBench b({4});
    b.controller.cutNextReply(1);
    // The 0 alone does not reveal the failure. The error is kept for the next Flush, which reports
    // it once and clears it, so the second Flush returns 0.
    EXPECT_EQ(b.access.GetPins(), 0);
    EXPECT_EQ(b.access.Flush(), JTAG_ERR_LINK_LOST);
    EXPECT_EQ(b.access.Flush(), 0);
    b.link.shortenNextSend(0);
    // ChangePins is queued without an error of its own; the send cut to 0 bytes comes to light in
    // the Flush.
    b.access.ChangePins(0x0F);
    EXPECT_EQ(b.access.Flush(), JTAG_ERR_LINK_LOST);
    EXPECT_STREQ(b.access.ErrorText(-11, 0), JtagErrorText(-11, 0));
}

} // namespace
