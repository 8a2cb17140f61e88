// The function interface over the VC33 command layer and an emulation layer of plain memory.

#include "UrdoFunctions.h"
#include "FakeVc33Emulation.h"
#include "Vc33Target.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Puts the function interface on a real target library whose emulation is a fake. The interface is
// constructed from library, so library must stay declared first: members are built in that order
// and destroyed in reverse.
struct UrdoFunctionsFixture : ::testing::Test {
    Vc33TargetLibrary library;
    UrdoFunctions urdo{library};
    // Borrowed: the factory gives the owning pointer away and keeps this one for the tests. A new
    // start that runs the factory again replaces it.
    FakeVc33Emulation* emu = nullptr;
    // Borrowed from GetDevice, which returns null after Quit, so it must be fetched again after
    // each new Init.
    TargetContext* context = nullptr;

    // The factory has to be installed before Init, because the tests use emu as soon as this
    // returns.
    void SetUp() override {
        TRG_setEmulationFactory([this] {
            auto e = std::make_unique<FakeVc33Emulation>();
            emu = e.get();
            return e;
        });
        // No board file: the start fails, but the context and its queue are there to examine.
        urdo.Init(0, "CPU_A", "/nonexistent.dat", nullptr);
        context = static_cast<TargetContext*>(urdo.GetDevice());
        // Drops the records of the failed start, so that a test sees only the errors it causes
        // itself.
        ClearAll();
        // These settings live outside the fixture and would otherwise carry over from one test to
        // the next.
        vc33FastAccess() = {};
    }
    // The installed factory holds this fixture's address, so it is removed before the fixture
    // goes.
    void TearDown() override {
        urdo.Quit();
        TRG_setEmulationFactory(nullptr);
    }
    // ClrError returns 1 when it cleared something and 0 on an empty queue, which ends the loop.
    void ClearAll() {
        while (urdo.ClrError())
            ;
    }
    // The text is filled beforehand, so a call that writes nothing can be told from one that
    // writes an empty message.
    std::string error() {
        char text[512] = "untouched";
        urdo.Error(text);
        return text;
    }
};

// Of the low three bits, 0x6 wants bits 1 and 2 set and bit 0 clear; the higher mode bits are not
// looked at.
TEST_F(UrdoFunctionsFixture, InitLeavesTheModeAsTheLinkModuleExpects) {
    EXPECT_EQ(context->mode() & 0x7, 0x6);
}

// Block lengths are in bytes and must be whole 32-bit words, so 6 and 3 are refused, as is a
// register width of 0. The 7 in value must survive, unlike the output of a read of a bad register
// number.
TEST_F(UrdoFunctionsFixture, BadArgumentsAreRefusedWithNothingQueued) {
    std::uint32_t buffer[4] = {};
    std::uint32_t value = 7;
    EXPECT_EQ(urdo.CmdMBlockRead(0, 0x100, 6, buffer), 0);
    EXPECT_EQ(urdo.CmdMBlockWrite(0, 0x100, 3, buffer), 0);
    EXPECT_EQ(urdo.CmdRegRead(1, &value, 0), 0);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(urdo.CmdRegWrite(1, 1, 0), 0);
    EXPECT_TRUE(context->errors().empty());
    EXPECT_EQ(error(), "untouched") << "Error with an empty queue writes nothing";
}

TEST_F(UrdoFunctionsFixture, ARefusedReadIsToldOnTheConsoleWhenTheDriverAsks) {
    std::uint32_t buffer[4] = {};
    testing::internal::CaptureStdout();
    EXPECT_EQ(urdo.CmdMBlockRead(0, 0x100, 6, buffer), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    urdo.reportRejectedReads = true;
    testing::internal::CaptureStdout();
    // Both refused calls fall into one capture, so the single expected line also proves the write
    // silent.
    EXPECT_EQ(urdo.CmdMBlockRead(0, 0x100, 6, buffer), 0);
    EXPECT_EQ(urdo.CmdMBlockWrite(0, 0x100, 6, buffer), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "CmdMBlockRead: Incorrect len=6.\n")
        << "a refused write prints nothing";
}

// Width 8 keeps 0x12345678 & 0xFF = 0x78. Width 31 changes nothing only because bit 31 is clear in
// this value, and 40, wider than the word, must leave it whole.
TEST_F(UrdoFunctionsFixture, RegisterReadsMaskToTheirWidth) {
    emu->regs[3] = 0x12345678;
    struct Row {
        std::uint8_t width;
        std::uint32_t value;
    } rows[] = {{8, 0x78}, {16, 0x5678}, {31, 0x12345678}, {32, 0x12345678}, {40, 0x12345678}};
    for (const Row& row : rows) {
        std::uint32_t v = 0;
        EXPECT_EQ(urdo.CmdRegRead(3, &v, row.width), 1);
        EXPECT_EQ(v, row.value) << int(row.width);
    }
    std::uint32_t v = 0;
    // A register number out of range overwrites the output with a marker and queues a record whose
    // addr is that number.
    EXPECT_EQ(urdo.CmdRegRead(150, &v, 32), 0);
    EXPECT_EQ(v, 0xBAD0BAD0u);
    EXPECT_EQ(error(), "Urdo error #-2030, class:4, cmd:5, addr:150");
}

// Bits 0 to 2 move up by one, bits 4 and 18 stay, bit 20 moves to 19, and bits 3, 19 and 21 to 31
// are dropped. In the first row 0xF becomes 0xE and 0x100000 becomes 0x80000, together 0x8000E.
TEST_F(UrdoFunctionsFixture, StatusBitsMapOneByOne) {
    struct Row {
        std::uint32_t library, mapped;
    } rows[] = {
        {0x0010000F, 0x0008000E},
        {0x1, 0x2},
        {0x2, 0x4},
        {0x4, 0x8},
        {0x8, 0x0},
        {0x10, 0x10},
        {0x40000, 0x40000},
        {0x80000, 0x0},
        {0x100000, 0x80000},
        {0xFFE00000, 0x0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(MapTargetStatus(row.library), row.mapped) << std::hex << row.library;
    emu->statusWord = 64;
    std::uint32_t s = 1;
    ASSERT_EQ(urdo.CmdStat(&s), 1);
    EXPECT_EQ(s, 64u);
    // A failed status must clear the caller's word, so the 64 from the call before cannot pass for
    // a fresh answer.
    emu->failOperation = EMUOP_STATUS;
    EXPECT_EQ(urdo.CmdStat(&s), 0);
    EXPECT_EQ(s, 0u);
}

// The rows run in order, because a refused value keeps what the row before it set: "r-1" still
// shows w1. A letter without a number means 1, a letter not named goes back to -1, and text after
// the number is ignored.
TEST_F(UrdoFunctionsFixture, MemFastAndJtagSpeedSettings) {
    struct Row {
        const char* value;
        int accepted, read, write;
        const char* shown;
    } rows[] = {
        {"rw4", 1, 4, 4, "rw4"},    {"W", 1, -1, 1, "w1"},   {"r-1", 0, -1, 1, "w1"}, {"", 1, -1, -1, ""},
        {"R12x", 1, 12, -1, "r12"}, {"rw0", 1, 0, 0, "rw0"}, {"x", 0, 0, 0, "rw0"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(urdo.ParamSet("memfast", row.value), row.accepted) << row.value;
        EXPECT_EQ(vc33FastAccess().read, row.read) << row.value;
        EXPECT_EQ(vc33FastAccess().write, row.write) << row.value;
        EXPECT_STREQ(urdo.ParamGet("MemFast"), row.shown) << row.value;
    }
    EXPECT_EQ(urdo.ParamSet("jtagspeed", "ADAPTIVE"), 1);
    EXPECT_STREQ(urdo.ParamGet("JtagSpeed"), "adaptive");
    EXPECT_EQ(urdo.ParamSet("JtagSpeed", "fast"), 1);
    EXPECT_STREQ(urdo.ParamGet("JtagSpeed"), "0") << "a value that does not parse is the default clock";
    // Once setClock is there, its result is what ParamGet shows: 8 / 2 = 4, not the 8 that was
    // asked for.
    urdo.setClock = [](int speed) { return speed == 0 ? 10 : speed / 2; };
    EXPECT_EQ(urdo.ParamSet("JtagSpeed", "8"), 1);
    EXPECT_STREQ(urdo.ParamGet("JtagSpeed"), "4") << "the speed the interface reports";
    EXPECT_EQ(urdo.ParamSet("Other", "1"), 0);
    EXPECT_EQ(urdo.ParamGet("Other"), nullptr);
}

TEST_F(UrdoFunctionsFixture, RunIsFollowedByAStatus) {
    emu->statusWord = 1;
    emu->order.clear();
    EXPECT_EQ(urdo.CmdRun(0), 1);
    // Must stop the test here, since size() - 2 would wrap around on a shorter list.
    ASSERT_GE(emu->order.size(), 2u);
    EXPECT_EQ(emu->order[emu->order.size() - 2], EMUOP_RUN);
    EXPECT_EQ(emu->order.back(), EMUOP_STATUS);
    emu->order.clear();
    EXPECT_EQ(urdo.CmdRun(0), 0) << "already running";
    EXPECT_EQ(emu->order.back(), EMUOP_STATUS);
}

TEST_F(UrdoFunctionsFixture, ErrorQueueThroughTheExports) {
    std::uint32_t buffer[2];
    emu->failOperation = EMUOP_BLOCK_READ;
    EXPECT_EQ(urdo.CmdMBlockRead(0, 0x40, 8, buffer), 0);
    // The class is printed as a signed number: -2147483646 is 0x80000002, with the top bit set.
    EXPECT_EQ(error(), "Urdo error #-1101, class:-2147483646, cmd:0, addr:0") << "the latched code wins";
    EXPECT_TRUE(context->fatal());
    emu->failOperation = -1;
    EXPECT_EQ(urdo.CmdMBlockRead(0, 0x40, 8, buffer), 0) << "blocked by the fatal record";
    // One ClrError lifts the block, and the 0 two lines below shows the queue is then empty.
    EXPECT_EQ(urdo.ClrError(), 1);
    EXPECT_EQ(urdo.CmdMBlockRead(0, 0x40, 8, buffer), 1);
    EXPECT_EQ(urdo.ClrError(), 0);
    // Refused register reads are not fatal: they pile up one record each and do not block the next
    // call.
    for (int i = 0; i < 5; ++i)
        urdo.CmdRegRead(150, buffer, 32);
    EXPECT_EQ(context->errors().size(), 5u);
    EXPECT_EQ(urdo.Quit(), 1);
    EXPECT_EQ(urdo.GetDevice(), nullptr);
    // Starts again after the Quit under test, so TearDown finds a device and context no longer
    // points at the old one.
    urdo.Init(0, "CPU_A", "/nonexistent.dat", nullptr);
    context = static_cast<TargetContext*>(urdo.GetDevice());
}

// Stands outside the fixture because startUp must be set before the first Init. The factory refers
// to locals here and is removed at the end.
TEST(UrdoFunctions, FailedStartUpIsReportedByInit) {
    Vc33TargetLibrary library;
    UrdoFunctions urdo(library);
    bool called = false;
    TRG_setEmulationFactory([&] {
        called = true;
        return std::unique_ptr<Vc33Emulation>(new FakeVc33Emulation);
    });
    urdo.startUp = [](void*) { return false; };
    EXPECT_EQ(urdo.Init(0, "CPU_A", "b.dat", nullptr), 0);
    EXPECT_FALSE(called) << "the library is not started without a link";
    char text[512] = {};
    ASSERT_EQ(urdo.Error(text), 1);
    EXPECT_STREQ(text, "Urdo error #-2156, class:512, cmd:0, addr:0");
    // With no target started, a command returns 0 and does not reach for a device.
    EXPECT_EQ(urdo.CmdHalt(), 0);
    urdo.Quit();
    TRG_setEmulationFactory(nullptr);
}

} // namespace
