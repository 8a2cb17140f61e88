/*
 * Checks the TAP state tracker and the emulation that shares it, by three routes. The first tests
 * replay TMS bytes on the simulator's TAP and compare the states reached. Most of the others run
 * calls on a fixture whose low-level link only records, and compare the recorded text, scan memory
 * or trace log with fixed expectations. The last one drives a simulated chain through the emulator
 * and its module, so the link has to be opened and started before any scan.
 */
#include "JtagBench.h"
#include "RecordingJtagLow.h"

#include "OrvWigler.h"
#include "QvtEmu8990.h"
#include "QvtEmulator.h"
#include "TapStateTrack.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace jtagtest;
using sim::TapState;

// The simulator's TAP states by the tracker's IEEE 1149.1 codes.
constexpr TapState IEEE[16] = {
    TapState::Exit2DR,  TapState::Exit1DR,  TapState::ShiftDR,   TapState::PauseDR,
    TapState::SelectIR, TapState::UpdateDR, TapState::CaptureDR, TapState::SelectDR,
    TapState::Exit2IR,  TapState::Exit1IR,  TapState::ShiftIR,   TapState::PauseIR,
    TapState::Idle,     TapState::UpdateIR, TapState::CaptureIR, TapState::Reset};
// ... and by the emulation's own codes.
constexpr TapState EMU[8] = {TapState::Reset,   TapState::Reset,   TapState::Idle,    TapState::Idle,
                             TapState::ShiftDR, TapState::ShiftIR, TapState::PauseDR, TapState::PauseIR};

// Inverts the table by search. The sixteen entries are all different, so a state has just one
// code, and -1 would mean a state missing from the table.
int ieeeOf(TapState state) {
    for (int code = 0; code < 16; ++code)
        if (IEEE[code] == state)
            return code;
    return -1;
}

// Plays one TMS command byte of the controller stream on the simulator's TAP.
TapState play(TapState state, int byte) {
    // Bytes 0x40 to 0x7F carry one to four TMS bits with their count in bits 4 and 5; other bytes
    // carry five. For example 0x61 has count 2 and bits 01, sent lowest first: TMS high, then low.
    const bool fourForm = (byte & 0xC0) == 0x40;
    int count = fourForm ? ((byte >> 4) & 3) : 5;
    // A count field of 0 stands for four bits, so 0x42 clocks 0, 1, 0, 0 and takes Run-Test/Idle
    // to Shift-DR.
    if (count == 0)
        count = 4;
    int bits = byte & (fourForm ? 0x0F : 0x1F);
    for (int i = 0; i < count; ++i, bits >>= 1)
        state = sim::nextTapState(state, bits & 1);
    return state;
}

TEST(TapStateTrack, FollowsTheSimulatorsTapForEveryStateAndByte) {
    for (int code = 0; code < 16; ++code) {
        // The range covers both forms: 0x20 to 0x3F hold five bits and 0x40 to 0x7F hold one to
        // four.
        for (int byte = 0x20; byte < 0x80; ++byte) {
            TapStateTracker tracker;
            tracker.TapStateReset(code);
            tracker.TapStateTrack(byte);
            ASSERT_EQ(tracker.state(), ieeeOf(play(IEEE[code], byte)))
                << "state " << code << " byte " << byte;
        }
    }
}

TEST(TapStateTrack, ReturnsTheBitsLeftOver) {
    TapStateTracker tracker;
    tracker.TapStateReset(TAP_IDLE);
    // 0x5F has count 1 with four bits set. One TMS high moves Idle to Select-DR, and the three
    // unused ones come back as 0x7.
    EXPECT_EQ(tracker.TapStateTrack(0x5F), 0x7);
    EXPECT_EQ(tracker.state(), TAP_SELECT_DR);
    for (int code = 0; code < 16; ++code) {
        tracker.TapStateReset(code);
        // Five TMS highs reach Test-Logic-Reset from whatever state the TAP is in, and all five
        // bits are used up, so nothing is left over.
        EXPECT_EQ(tracker.TapStateTrack(0x1F), 0);
        EXPECT_EQ(tracker.state(), TAP_RESET) << code;
    }
}

TEST(QvtEmu8990, EveryMoveOfTheTableLandsInItsTarget) {
    // There are ten sources but only eight targets, because the two Exit1 codes can be left but
    // not chosen. They must be picked out before EMU is indexed, since that table ends at 7.
    for (int from = 0; from < 10; ++from) {
        for (int to = 0; to < 8; ++to) {
            const std::uint16_t move = tmsMove(from, to);
            // Exit1 states are only left, never entered, by a move.
            const TapState start = from == EMU_EXIT1_DR   ? TapState::Exit1DR
                                   : from == EMU_EXIT1_IR ? TapState::Exit1IR
                                                          : EMU[from];
            TapState state = start;
            // A move packs up to two TMS bytes, the high one played first. A zero byte means there
            // is none; played as a command it would clock five TMS lows.
            for (int byte : {move >> 8, move & 0xFF})
                if (byte)
                    state = play(state, byte);
            EXPECT_EQ(state, EMU[to]) << "from " << from << " to " << to;
        }
    }
}

// The emulation keeps a reference to the tracker, so the tracker is declared before it and
// outlives it. Scan memory starts as zeros, which lets a test tell written words from untouched
// ones.
struct Emu {
    TapStateTracker tracker;
    RecordingJtagLow low;
    QvtEmu8990 emu{tracker};
    std::uint16_t memory[SC_SCAN_MEMORY_WORDS] = {};
    std::ostringstream log;
    Emu() {
        emu.setLow(&low);
        emu.setLog(&log);
    }
    // Sends from word 100 and receives at word 1000, far enough apart that these short scans don't
    // overlap. A test that needs another address or a host pointer builds its own request.
    int call(int function, std::uint16_t flags, std::uint32_t length) {
        ScRequest r;
        r.flags = flags;
        r.length = length;
        r.source = 100;
        r.destination = 1000;
        return emu.call(function, 0, r, memory, 0);
    }
};

TEST(QvtEmu8990, ScansBecomeTheCommandStream) {
    struct Row {
        const char* what;
        std::uint16_t flags;
        std::uint32_t length;
        const char* stream;
    };
    // The streams can be checked by hand. 0x42 enters Shift-DR, 0x50 goes from Exit1 to Pause,
    // 0x61 goes from Exit1 through Update to Idle, and each 0x20 adds five idle clocks. A long
    // header sets 0x40 and spreads the count over two bytes: 0x5f, 0xf0 is 0x1ff0, or 8176 bits,
    // which fill 1022 bytes. So 8192 leaves 16 and 8200 leaves 24. Bit 8 of Mode keeps the TAP in
    // Shift between stretches, so no TMS byte is sent there.
    const Row rows[] = {
        {"62 bits take the one-byte header, ending in Pause-DR", 0x106, 62,
         "WriteByte(0x42) Scan(0x3e) Mode(0x6) WriteByte(0x50)"},
        {"63 bits take the long header", 0x106, 63,
         "WriteByte(0x42) Scan(0x40) WriteByte(0x3f) Mode(0x6) WriteByte(0x50)"},
        {"ones without capture end in Run-Test/Idle with ten clocks", 0x102, 20,
         "WriteByte(0x42) Scan(0x14) Mode(0x6) WriteByte(0x61) WriteByte(0x20) WriteByte(0x20)"},
        {"a recirculating capture of 9 bits reads a byte and drops one", 0x600, 8,
         "WriteByte(0x42) Scan(0x9) Mode(0x3) WriteByte(0x61) WriteByte(0x20) WriteByte(0x20) Read(1) "
         "Read(1)"},
        {"8192 bits go as 8176 that stay in Shift-DR and 16 more", 0x300, 8192,
         "WriteByte(0x42) Scan(0x5f) WriteByte(0xf0) Mode(0x8) Write(1022) Scan(0x10) Mode(0x0) "
         "Write(2:0000) WriteByte(0x61) WriteByte(0x20) WriteByte(0x20)"},
        {"16352 bits end their second stretch without the stay bit", 0x700, 16352,
         "WriteByte(0x42) Scan(0x5f) WriteByte(0xf0) Mode(0x9) Write(1022) Read(1022) Scan(0x5f) "
         "WriteByte(0xf0) Mode(0x1) Write(1022) Read(1022) WriteByte(0x61) WriteByte(0x20) WriteByte(0x20)"},
        {"a long fill of ones still runs, in stretches without data", 0x100, 8200,
         "WriteByte(0x42) Scan(0x5f) WriteByte(0xf0) Mode(0xe) Scan(0x18) Mode(0x6) "
         "WriteByte(0x61) WriteByte(0x20) WriteByte(0x20)"},
        {"an instruction scan goes through Shift-IR", 0x50F, 8,
         "WriteByte(0x26) Scan(0x8) Mode(0x7) WriteByte(0x61) WriteByte(0x20) WriteByte(0x20) Read(1)"},
    };
    for (const Row& row : rows) {
        // A new fixture for each row starts every scan from the same state with an empty
        // recording.
        Emu e;
        EXPECT_EQ(e.call(1, row.flags, row.length), 0) << row.what;
        EXPECT_EQ(e.low.joined(), row.stream) << row.what;
    }
}

TEST(QvtEmu8990, StateMovesSendOnlyTheirTmsBytes) {
    Emu e;
    e.call(3, EMU_SHIFT_DR, 0);
    // Drops the bytes of the move into Shift-DR, so that only the second move is compared. Its
    // 0x73 clocks 1, 1, 0: Exit1-DR, Update-DR, Idle.
    e.low.calls.clear();
    EXPECT_EQ(e.call(3, EMU_IDLE, 0), 0);
    EXPECT_EQ(e.low.joined(), "WriteByte(0x73)");
    EXPECT_EQ(e.emu.state(), EMU_IDLE);
    EXPECT_EQ(e.tracker.state(), TAP_IDLE);
}

TEST(QvtEmu8990, ReceivedDataLandInScanMemoryLowestByteFirst) {
    Emu e;
    // Twenty bits need three bytes. The first two form the word 0x1234, and the third stands alone
    // in the low half of the next word.
    e.low.reply = {0x34, 0x12, 0x78};
    EXPECT_EQ(e.call(1, 0x500, 20), 0);
    EXPECT_EQ(e.memory[1000], 0x1234);
    EXPECT_EQ(e.memory[1001], 0x0078);
}

TEST(QvtEmu8990, DirectionFourIsRefusedAndScansStayInScanMemory) {
    Emu e;
    // The direction is refused before anything reaches the link, which the empty recording shows.
    EXPECT_EQ(e.call(1, 0x400, 8), SC_ERR_UNASSIGNED);
    EXPECT_TRUE(e.low.calls.empty());
    ScRequest r;
    r.flags = 0x500;
    // 64 bits fill four words, but only three are left from this destination to the end of scan
    // memory.
    r.length = 64;
    r.destination = SC_SCAN_MEMORY_WORDS - 3;
    EXPECT_EQ(e.emu.call(1, 0, r, e.memory, 0), SC_ERR_MEMORY);
}

TEST(QvtEmu8990, AFailedLinkMakesTheScanFail) {
    Emu e;
    e.low.shortRead = 1;
    EXPECT_EQ(e.call(1, 0x700, 32), SC_ERR_NOT_READY);
    EXPECT_EQ(e.call(1, 0x700, 32), 0) << "the error is the scan's own";
}

TEST(QvtEmu8990, StartUpWithoutPowerSendsClockPinAndTrstOnly) {
    Emu e;
    e.low.status = 0x05; // version 5, no power
    EXPECT_EQ(e.emu.QvtEmu8990_Start(), 1);
    // Calls before the pin set-up are not compared, but everything from there to the end must
    // match, so a stray scan after the status read would fail the test.
    const std::size_t pins = e.low.find("Cmd1(0x1a,0x82)");
    ASSERT_LT(pins, e.low.calls.size());
    EXPECT_EQ(e.low.joined(pins),
              "Cmd1(0x1a,0x82) Cmd1(0x1b,0x3) Execute Cmd1(0x1a,0x7) Execute Tms(1,0x1) Execute "
              "Cmd1(0x1b,0x3) Execute Cmd1(0x1a,0x88) Execute Tms5(0x1f) Execute Cmd0(0x13) ReadByte");
    // Starts with all bits set, so a clear bit 16 can only come from the call.
    std::uint16_t status = 0xFFFF;
    ScRequest r;
    r.host = &status;
    e.emu.call(5, 0, r, e.memory, 0);
    EXPECT_EQ(status & 16, 0) << "no power: no target";
}

TEST(QvtEmu8990, StartUpWithPowerFillsTheChainAndChecksTheDataPath) {
    Emu e;
    EXPECT_EQ(e.emu.QvtEmu8990_Start(), 1);
    // The status command and the read after it are skipped; what follows is the chain work.
    // Scan(0x50) with 0x00 is 0x1000, so 4096 ones go through the instruction register, which puts
    // IEEE 1149.1 devices in BYPASS. Then 0x27 clocks 1, 1, 1, 0, 0 from Pause-IR to Shift-DR,
    // where four bytes are written and read back.
    const std::size_t from = e.low.find("Cmd0(0x13)");
    EXPECT_EQ(
        e.low.joined(from + 2),
        "WriteByte(0x26) Scan(0x50) WriteByte(0x0) Mode(0x6) WriteByte(0x50) WriteByte(0x27) Scan(0x20) "
        "Mode(0x1) Write(4:3c5ac3a5) Read(4) WriteByte(0x50) Execute");
    EXPECT_EQ(e.emu.state(), EMU_PAUSE_DR);
    EXPECT_EQ(e.tracker.state(), TAP_PAUSE_DR);
    std::uint16_t status = 0;
    ScRequest r;
    r.host = &status;
    e.emu.call(5, 0, r, e.memory, 0);
    EXPECT_EQ(status, 16);
}

TEST(QvtEmu8990, RegisterWritesAreTracedByLevel) {
    Emu e;
    e.emu.setTraceLevel(1);
    // The first ten expected lines come from this call, one for each CNTL register.
    e.emu.portInit();
    e.emu.QvtEmu8990_WriteReg(12, 7);
    e.emu.QvtEmu8990_WriteReg(16, 1);
    e.emu.QvtEmu8990_WriteReg(30, 2);
    // Leaves no line at level 1, where just the writes are traced. The same read at level 5 logs
    // 0x780, the value portInit wrote.
    e.emu.QvtEmu8990_ReadReg(4);
    EXPECT_EQ(e.log.str(), "CNTL0=0x0\nCNTL1=0x0\nCNTL2=0x1\nCNTL3=0x0\nCNTL4=0x780\nCNTL5=0x808\nCNTL6=0x0\n"
                           "CNTL7=0x0\nCNTL8=0x0\nCNTL9=0x0\nCNT1_LOW=0x7\nSTAT0=0x1\nOTHER_REG(0x1e)=0x2\n");
    e.log.str("");
    e.emu.setTraceLevel(5);
    e.emu.QvtEmu8990_ReadReg(4);
    EXPECT_EQ(e.log.str(), "0x780 = CNTL4\n");
    e.log.str("");
    e.emu.setTraceLevel(0);
    e.emu.QvtEmu8990_WriteReg(4, 0);
    EXPECT_EQ(e.log.str(), "");
}

TEST(QvtEmu8990, ScanTraceAtLevelTwo) {
    Emu e;
    e.emu.setTraceLevel(2);
    // Word 100 is where the fixture's requests send from, and the trace shows it in hexadecimal as
    // at=64. The 16-bit scan moves one word, or two bytes, and TBCCounter1 holds the length less
    // one, 0xf.
    e.memory[100] = 0xBEEF;
    e.call(1, 0x300, 16);
    const std::string log = e.log.str();
    EXPECT_NE(log.find("Scan - begin ------------------------\nFlushBuffer = 0\nScan JLOW_SCAN_TDI_GIVEN "
                       "TBCCounter1=0xf, QVTCounter=0x10\nCnt(0x90)\nScan(0x0)\nScan - end   "
                       "------------------------\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("QVTTransfer - begin -----------------\n SC_XFER_DATA_SEND count=1, QVTCounter=2, "
                       "Write(at=64)=beef,0000,0000,0000\nQVTTransfer - end -------------------\n"),
              std::string::npos)
        << log;
}

// The chain of the tests behind the controller on a raw link: an instruction scan and a data scan
// through the emulated controller read back what the device holds.
TEST(QvtEmu8990, ScansReachTheSimulatedChain) {
    RawBench bench;
    QvtEmulator emulator;
    emulator.Open(&bench.protocol);
    OrvWigler module;
    ASSERT_EQ(module.Open(&emulator, "Strovik"), 1);
    auto* low = static_cast<IOrvJtagLow*>(module.AcquireInterface("IOrvJtagLow"));
    ASSERT_NE(low, nullptr);
    low->Begin();
    TapStateTracker tracker;
    // The emulation works on the module's low-level interface, so the raw link, emulator and
    // module above must be opened first and live as long as it does.
    QvtEmu8990 emu(tracker);
    emu.setLow(low);
    emu.setSpeed(0);
    std::uint16_t memory[SC_SCAN_MEMORY_WORDS] = {};
    ASSERT_EQ(emu.QvtEmu8990_Start(), 1);

    // After TRST the device holds IDCODE; the instruction register captures ...01.
    ScRequest ir;
    ir.flags = 0x700 | SC_IR | EMU_IDLE;
    ir.length = 8;
    ir.source = 10;
    ir.destination = 20;
    memory[10] = 0x20; // select the 16-bit register
    ASSERT_EQ(emu.call(1, 0, ir, memory, 0), 0);
    // IEEE 1149.1 fixes only the two lowest captured bits, as 01, so the rest are masked off.
    EXPECT_EQ(memory[20] & 3, 1) << "IR capture";
    ScRequest dr;
    // Direction 5 captures without sending from scan memory, so no source is set. The register
    // read here is the one the instruction scan before it selected, so the two scans can't be
    // swapped.
    dr.flags = 0x500 | EMU_IDLE;
    dr.length = 16;
    dr.destination = 30;
    ASSERT_EQ(emu.call(1, 0, dr, memory, 0), 0);
    EXPECT_EQ(memory[30], 0xBEEF);
    EXPECT_EQ(bench.chain.state(), TapState::Idle);
}

} // namespace
