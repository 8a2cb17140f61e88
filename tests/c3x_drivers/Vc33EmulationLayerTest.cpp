// The VC33 emulation layer's scan sequences, recorded by a scan controller that answers the
// instruction captures a test gives it.

#include "Vc33EmulationLayer.h"
#include "Vc33ScanLayout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// One recorded action of the layer. Fields that a kind does not use are set to 0 or false, so
// check kind before reading address or endState.
struct Event {
    char kind; // 'I' instruction scan, 'P' path scan, 'K' packet written
    int code;  // instruction, path or opcode
    int endState;
    bool capture;
    std::uint32_t address;
};

// Stands in for the scan hardware: it logs scans and packets in order and answers captures from
// values a test can replace. Its calls all return 0, so the errors the tests see come from what
// was captured or reported, not from a failed call.
struct RecordingController : Vc33ScanController {
    std::vector<Event> events;
    // The defaults describe a halted target with an idle control path and accepted silicon, which
    // is what lets start succeed. A test that replaces this function must answer these codes
    // itself, since the defaults are then gone.
    std::function<std::uint16_t(std::uint16_t)> capture = [](std::uint16_t code) -> std::uint16_t {
        switch (code) {
        case 40:
        case 41:
            return 0x10;
        case 36:
            return 0x24;
        case 255:
            return 0x80;
        default:
            return 0;
        }
    };
    // 0x10 is a powered, idle controller; the status test uses 0x00 for no power and 0x11 for
    // busy.
    std::uint16_t controllerStatus = 0x10;
    std::uint32_t conflict = 0;
    // Low word first: the identification text shows them as 0x0000000180000000.
    std::uint32_t dieWords[2] = {0x80000000u, 0x1};

    int ScOpen(int, std::uint32_t* handle, unsigned char*, std::size_t) override {
        *handle = 1;
        return 0;
    }
    int ScClose(std::uint32_t) override { return 0; }
    int ScLock(std::uint32_t) override { return 0; }
    int ScUnlock(std::uint32_t) override { return 0; }
    int ScCall(int index, ScRequest& r) override {
        switch (index) {
        case 11:
            *static_cast<std::uint16_t*>(r.host) = controllerStatus;
            return 0;
        // Taken as a signed 16-bit number 0xFFFE is -2, the emulator revision in the
        // identification text.
        case 47:
            *static_cast<std::uint16_t*>(r.host) = 0xFFFE;
            return 0;
        // The host word goes both ways: it brings the instruction and, when all of 0x700 is set in
        // the flags, takes the captured answer back. The event is stored before the overwrite, so
        // code stays the instruction.
        case 25: {
            auto* word = static_cast<std::uint16_t*>(r.host);
            const bool captured = (r.flags & 0x700) == 0x700;
            events.push_back({'I', *word, r.flags & 7, captured, 0});
            if (captured)
                *word = capture(*word);
            return 0;
        }
        // Path scans are marked as captured by 0x600 in the same flag bits, not 0x700, and name
        // their path in index.
        case 27:
            events.push_back({'P', r.index, r.flags & 7, (r.flags & 0x700) == 0x600, 0});
            return 0;
        // Only writes to destination 600 count as packets, with the address in word 1 and the
        // opcode in word 2. Other writes succeed unrecorded.
        case 19:
            if (r.destination == 600 && r.host) {
                const auto* w = static_cast<const std::uint32_t*>(r.host);
                events.push_back({'K', int(w[2]), 0, false, w[1]});
            }
            return 0;
        // Lengths count 16-bit units, hence 2 * length bytes. Reads give zeros, except four units
        // from 600, which are the 8 bytes of dieWords.
        case 18:
            if (r.host) {
                std::memset(r.host, 0, 2 * r.length);
                if (r.source == 600 && r.length == 4)
                    std::memcpy(r.host, dieWords, 8);
            }
            return 0;
        case 32:
            *static_cast<std::uint32_t*>(r.host) = conflict;
            return 0;
        // Calls not listed succeed without a trace, so a test cannot notice them through events.
        default:
            return 0;
        }
    }

    std::vector<Event> packets() const {
        std::vector<Event> out;
        for (const Event& e : events)
            if (e.kind == 'K')
                out.push_back(e);
        return out;
    }
    // Instruction scans with end state 7 of one code in the steps of a block transfer.
    int countInSteps(int code, bool captured) const {
        // Starting with first at the end and last at 0 makes the count 0 when no packet was
        // recorded.
        std::size_t first = events.size(), last = 0;
        for (std::size_t i = 0; i < events.size(); ++i)
            if (events[i].kind == 'K') {
                first = std::min(first, i);
                last = i;
            }
        // The final check after the steps begins with a captured status scan.
        for (std::size_t i = last; i < events.size(); ++i)
            if (events[i].kind == 'I' && events[i].code == 255 && events[i].capture &&
                events[i].endState == 2) {
                last = i;
                break;
            }
        // Counts from the first packet up to the closing status scan, which is left out. If there
        // is no such scan, the range ends at the last packet.
        int n = 0;
        for (std::size_t i = first; i < last && i < events.size(); ++i)
            if (events[i].kind == 'I' && events[i].code == code && events[i].endState == 7 &&
                events[i].capture == captured)
                ++n;
        return n;
    }
};

// The layer is constructed from sc, so sc must stay declared before it.
struct Vc33EmulationFixture : ::testing::Test {
    RecordingController sc;
    Vc33EmulationLayer layer{sc};
    long clock = 0;

    void SetUp() override {
        vc33FastAccess() = {};
        // Each look at the clock moves it on by one second, so waits run out after a few polls and
        // no test spends real time on them.
        layer.seconds = [this] { return clock++; };
        layer.pause = [](int) {};
        // The start itself scans, so its events are cleared afterwards and a test sees only what
        // its own calls do.
        ASSERT_EQ(layer.start(0, 0, 0, {}, 1), 0);
        sc.events.clear();
    }
    void TearDown() override { vc33FastAccess() = {}; }
    LatchedError latched() {
        LatchedError e;
        layer.takeLatched(e);
        return e;
    }
};

// At 0x809800 an odd count takes its single word first and then pairs: 5 words go as 1 + 2 + 2, at
// 0x809800, 0x809801 and 0x809803. At 0x100 each word is a step of its own, with another opcode.
TEST_F(Vc33EmulationFixture, BlockReadsInStepsOfOneOrTwoWords) {
    struct Row {
        std::uint32_t address, words;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> steps;
    } rows[] = {
        {0x809800, 5, {{0x809800, vc33::LOAD_ONE}, {0x809801, vc33::LOAD_TWO}, {0x809803, vc33::LOAD_TWO}}},
        {0x100,
         5,
         {{0x100, 0x0840C000},
          {0x101, 0x0840C000},
          {0x102, 0x0840C000},
          {0x103, 0x0840C000},
          {0x104, 0x0840C000}}},
        {0x809800, 4, {{0x809800, vc33::LOAD_TWO}, {0x809802, vc33::LOAD_TWO}}},
    };
    for (const Row& row : rows) {
        sc.events.clear();
        std::vector<std::uint32_t> buffer(row.words);
        TargetCommand r;
        r.address = row.address;
        r.bitLength = 32 * row.words;
        r.data = buffer.data();
        ASSERT_EQ(layer.call(EMUOP_BLOCK_READ, &r), 0);
        const auto packets = sc.packets();
        // Stops on a wrong number of packets, because the loop below uses the same index into the
        // expected steps.
        ASSERT_EQ(packets.size(), row.steps.size()) << std::hex << row.address;
        for (std::size_t i = 0; i < packets.size(); ++i) {
            EXPECT_EQ(packets[i].address, row.steps[i].first) << i;
            EXPECT_EQ(std::uint32_t(packets[i].code), row.steps[i].second) << i;
        }
    }
}

// Here too the odd word goes first: 3 words are one single write and one pair, 4 are two pairs.
// The two opcodes tell single from pair.
TEST_F(Vc33EmulationFixture, BlockWritesPairTheirWordsFromTheEnd) {
    struct Row {
        std::uint32_t words;
        std::vector<std::uint32_t> opcodes;
    } rows[] = {{4, {0xC240C000, 0xC240C000}}, {3, {0x1540C000, 0xC240C000}}, {1, {0x1540C000}}};
    for (const Row& row : rows) {
        sc.events.clear();
        std::vector<std::uint32_t> buffer(row.words, 7);
        TargetCommand r;
        r.address = 0x809800;
        r.bitLength = 32 * row.words;
        r.data = buffer.data();
        ASSERT_EQ(layer.call(EMUOP_BLOCK_WRITE, &r), 0);
        std::vector<std::uint32_t> opcodes;
        for (const Event& e : sc.packets())
            opcodes.push_back(std::uint32_t(e.code));
        EXPECT_EQ(opcodes, row.opcodes) << row.words;
    }
}

TEST_F(Vc33EmulationFixture, FastAccessReplacesThePolls) {
    // Returns how many captured scans of instructions 32 and 36, the real polls, fall within the
    // steps of a read.
    auto read = [&](std::uint32_t words) {
        sc.events.clear();
        std::vector<std::uint32_t> buffer(words);
        TargetCommand r;
        r.address = 0x809800;
        r.bitLength = 32 * words;
        r.data = buffer.data();
        EXPECT_EQ(layer.call(EMUOP_BLOCK_READ, &r), 0);
        return sc.countInSteps(32, true) + sc.countInSteps(36, true);
    };
    // Writes two words, which is one paired step, and returns the captured scans of one
    // instruction followed by the uncaptured ones. Real polls show in the first number, their
    // blind replacements in the second.
    auto write = [&](int code) {
        sc.events.clear();
        std::uint32_t buffer[2] = {1, 2};
        TargetCommand r;
        r.address = 0x809800;
        r.bitLength = 64;
        r.data = buffer;
        EXPECT_EQ(layer.call(EMUOP_BLOCK_WRITE, &r), 0);
        return std::make_pair(sc.countInSteps(code, true), sc.countInSteps(code, false));
    };
    // -1 keeps real polling; 0 or more is the number of blind scans that replace each poll.
    vc33FastAccess() = {-1, -1};
    EXPECT_GT(read(4), 0) << "real polling";
    vc33FastAccess() = {0, 0};
    EXPECT_EQ(read(4), 0) << "rw0: no polls";
    EXPECT_GT(read(3), 0) << "fewer than four words always poll";
    EXPECT_EQ(write(36), std::make_pair(0, 0)) << "rw0: no control polls";
    EXPECT_EQ(write(32), std::make_pair(0, 1)) << "rw0: one instruction-32 scan";
    // Only the write setting matters from here: 3 scans for each of 4 control polls make 12.
    // Instruction 32 is scanned 3 times, where a setting of 0 still gave one scan.
    vc33FastAccess() = {-1, 3};
    EXPECT_EQ(write(36), std::make_pair(0, 12)) << "w3: three scans for each of the four polls";
    EXPECT_EQ(write(32), std::make_pair(0, 3));
}

// A missing supply is not an error: the call returns 0 and the answer is in the status word. No
// scan may go out, as the empty event list shows.
TEST_F(Vc33EmulationFixture, StatusWithoutTargetPowerScansNothing) {
    sc.controllerStatus = 0x00;
    std::uint32_t word = 0;
    TargetCommand r;
    r.data = &word;
    ASSERT_EQ(layer.call(EMUOP_STATUS, &r), 0);
    EXPECT_EQ(word, 0x410u);
    EXPECT_TRUE(sc.events.empty());
    sc.controllerStatus = 0x11;
    ASSERT_EQ(layer.call(EMUOP_STATUS, &r), 0);
    EXPECT_EQ(word, 0x810u) << "the controller stays busy";
}

// Each row holds one captured value still, so the wait for it can only run out on the fake clock.
// Code, class and address together tell the causes apart, as the first two rows share code -1200.
TEST_F(Vc33EmulationFixture, TimeOutsCarryTheirClassAndAddress) {
    struct Row {
        const char* what;
        std::function<std::uint16_t(std::uint16_t)> capture;
        int operation;
        std::uint32_t count;
        int code;
        std::uint32_t errorClass, address;
    } rows[] = {
        {"control path stays busy", [](std::uint16_t c) -> std::uint16_t { return c == 36 ? 2 : 0x80; },
         EMUOP_RUN, 0, -1200, 0x80000000u, 0xDED3},
        {"a step that never stops", [](std::uint16_t c) -> std::uint16_t { return c == 36 ? 0x24 : 0; },
         EMUOP_STEP_MASKED, 1, -1200, 0x40000000u, 0xBEBEDEAD},
        {"a halt never seen", [](std::uint16_t c) -> std::uint16_t { return c == 36 ? 0x24 : 0; }, EMUOP_HALT,
         0, -2072, 0x80000000u, 0},
    };
    for (const Row& row : rows) {
        sc.capture = row.capture;
        TargetCommand r;
        r.count = row.count;
        // Only failure is asked of the return value; the exact code is checked on the latched
        // error.
        EXPECT_NE(layer.call(row.operation, &r), 0) << row.what;
        const LatchedError e = latched();
        EXPECT_EQ(e.code, row.code) << row.what;
        EXPECT_EQ(e.errorClass, row.errorClass) << row.what;
        EXPECT_EQ(e.address, row.address) << row.what;
    }
    // A halt seen only at the second look is a notice.
    int looks = 0;
    // Only status captures are counted, because the other codes never reach ++looks. The first
    // four say not halted, and from the fifth on the target has halted.
    sc.capture = [&](std::uint16_t c) -> std::uint16_t {
        if (c == 36)
            return 0x24;
        return c == 255 && ++looks > 4 ? 0x80 : 0;
    };
    TargetCommand r;
    // Even a halt that worked late returns -1200; class 0x40000000 instead of 0x80000000 marks it
    // as a notice.
    EXPECT_EQ(layer.call(EMUOP_HALT, &r), -1200);
    const LatchedError e = latched();
    EXPECT_EQ(e.errorClass, 0x40000000u);
    EXPECT_EQ(e.address, 0xDEADu);
}

// 0x26 is the usual 0x24 with bit 1 added, the busy bit of the control path, and status never
// shows a halt. It builds its own layer because the fixture insists on a start that succeeds.
TEST(Vc33EmulationStart, HaltCheckWithTheControlPathBusy) {
    RecordingController sc;
    Vc33EmulationLayer layer(sc);
    long clock = 0;
    layer.seconds = [&] { return clock++; };
    layer.pause = [](int) {};
    sc.capture = [](std::uint16_t c) -> std::uint16_t {
        return c == 36 ? 0x26 : c == 40 || c == 41 ? 0x10 : 0;
    };
    EXPECT_NE(layer.start(0, 0, 0, {}, 1), 0);
}

// Codes 40 and 41 answer 0x20 where the accepted default is 0x10, and the start ends with -1203
// and 0x200 as the latched address.
TEST(Vc33EmulationStart, SiliconOtherThanRevisionOneIsRefused) {
    RecordingController sc;
    Vc33EmulationLayer layer(sc);
    sc.capture = [](std::uint16_t c) -> std::uint16_t {
        return c == 40 || c == 41 ? 0x20 : c == 255 ? 0x80 : 0;
    };
    EXPECT_EQ(layer.start(0, 0, 0, {}, 1), -1203);
    LatchedError e;
    layer.takeLatched(e);
    EXPECT_EQ(e.address, 0x200u);
}

TEST_F(Vc33EmulationFixture, IdentificationTexts) {
    // The slots take numbers and text pointers alike, so they must be as wide as a pointer.
    std::uintptr_t words[6] = {};
    TargetCommand r;
    r.data = words;
    ASSERT_EQ(layer.call(EMUOP_IDENTIFY, &r), 0);
    // The same value appears in the text digit by digit: 0x124 is 1.2.4.
    EXPECT_EQ(words[0], 0x124u);
    EXPECT_STREQ(reinterpret_cast<const char*>(words[3]), "TMS320VC3x  Silicon Revision 1.2.4");
    EXPECT_STREQ(reinterpret_cast<const char*>(words[4]), "Emulator Revision -2");
    // The second die word is printed first, as the high half, and the space at the end is part of
    // the text.
    EXPECT_STREQ(reinterpret_cast<const char*>(words[5]), "TMS320VC3x Die Id 0x0000000180000000 ");
}

TEST_F(Vc33EmulationFixture, HeldCountingResourcesRefuseACountingRun) {
    // Of 0x10002 only the 0x2 reaches the latched address; bit 16 does not show there.
    sc.conflict = 0x10002;
    TargetCommand r;
    EXPECT_EQ(layer.call(EMUOP_RUN_COUNTING, &r), -1111);
    const LatchedError e = latched();
    EXPECT_EQ(e.errorClass, 0x20u);
    EXPECT_EQ(e.address, 0x2u);
}

// An operation the layer does not support must leave a latched error, while EMUOP_NOTHING is a
// valid request that succeeds.
TEST_F(Vc33EmulationFixture, UnsupportedOperationLatchesItsCode) {
    TargetCommand r;
    EXPECT_EQ(layer.call(EMUOP_UNSUPPORTED, &r), -1000);
    EXPECT_EQ(latched().errorClass, 1u);
    EXPECT_EQ(layer.call(EMUOP_NOTHING, &r), 0);
}

} // namespace
