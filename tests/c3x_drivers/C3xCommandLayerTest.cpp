// The TMS320C3x command layer: the VC33 command layer under the C3x's limits, error numbers and rules,
// over an emulation layer of plain memory whose target runs and halts.

#include "FakeVc33Emulation.h"
#include "Vc33Target.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Numbered commands go into a TargetContext built with C3X_RULES, and the tests judge the return
// value together with the code and class of the newest queued error. The fixture packs arguments
// into a TargetCommand, the context turns them into emulation operations, and RunningTarget
// answers those, counts them in calls and can fail a chosen one. emu and target share one layer:
// target owns it, while emu is a plain pointer through which a test changes registers, status or
// failures midway. SetUp must run before either is used, and replacing target ends the life of the
// layer that emu pointed to.
constexpr std::uint32_t HALTED = 64, RUNNING = 1, AT_BREAKPOINT = 2 | 64;

// A target that runs when told and halts when told, answering the status of what it does.
struct RunningTarget : FakeVc33Emulation {
    // The status word a successful halt leaves behind. A test sets it to AT_BREAKPOINT to make a
    // temporary halt find the target already stopped there.
    std::uint32_t haltedStatus = HALTED;
    // Failures without a latched code, so that the command layer's own number is queued.
    bool latchFailures = true;
    // Handles an unlatched failure here, without the base, so it has to count the call itself. A
    // latched failure goes to the base, which supplies its own code.
    int call(int number, TargetCommand* r) override {
        if (number == failOperation && !latchFailures) {
            ++calls[number];
            return -1;
        }
        // Comes before the status changes, so a failing run or halt leaves statusWord as it was.
        if (number == failOperation)
            return FakeVc33Emulation::call(number, r);
        if (number == EMUOP_RUN)
            statusWord = RUNNING;
        if (number == EMUOP_HALT)
            statusWord = haltedStatus;
        return FakeVc33Emulation::call(number, r);
    }
};

struct C3xTarget : ::testing::Test {
    RunningTarget* emu = nullptr;
    std::unique_ptr<TargetContext> target;

    // Also called directly by the table test to get a fresh context with an empty error queue in
    // the middle of a test.
    void SetUp() override {
        auto e = std::make_unique<RunningTarget>();
        // The pointer is taken before the move, because e is null afterwards.
        emu = e.get();
        target = std::make_unique<TargetContext>(std::move(e), C3X_RULES);
        // With mode bit 0x1 off, commands work on addresses that no map range covers. Tests of the
        // map rules turn it on again.
        target->setMode(0x1, false);
    }
    int call(int code, std::uint32_t address = 0, std::uint32_t words = 0, void* data = nullptr,
             std::uint32_t flags = 0) {
        TargetCommand r;
        r.address = address;
        // The command counts bits, not words: 2 words become a bitLength of 64.
        r.bitLength = 32 * words;
        r.data = data;
        r.flags = flags;
        return target->call(code, &r);
    }
    // Registers are chosen by regNumber instead of an address. The tests use code 5 to read and
    // code 6 to write.
    int reg(int code, std::uint32_t number, std::uint32_t* words) {
        TargetCommand r;
        r.regNumber = number;
        r.data = words;
        return target->call(code, &r);
    }
    // Gives 0 on an empty queue. Otherwise it is the newest entry, which may stem from an earlier
    // command, since a success does not clear the queue.
    int lastCode() const { return target->errors().empty() ? 0 : target->errors().back().code; }
    std::uint32_t lastClass() const {
        return target->errors().empty() ? 0 : target->errors().back().errorClass;
    }
    void runFreely() {
        ASSERT_EQ(call(13), 0);
        ASSERT_TRUE(target->running());
    }
};

TEST_F(C3xTarget, StartsByPortWithoutABoardFile) {
    TargetStartBlock block;
    block.port = 0x240;
    block.cpuName = "CPU_A";
    block.boardFile = "/nonexistent/board.dat";
    // One breakpoint and one map range are set first, so that the start has something to clear.
    ASSERT_EQ(call(7, 0x10, 0, nullptr, 1), 0);
    ASSERT_EQ(call(10, 0x100, 1, nullptr, 3), 0);
    EXPECT_EQ(target->start(block), 0);
    EXPECT_TRUE(target->breakpoints().empty() && target->map().empty()) << "a start begins afresh";
    // The start also sets the mode bit that SetUp had cleared.
    EXPECT_EQ(target->mode(), 0xFFFF);
    EXPECT_TRUE(target->errors().empty());
    emu->startResult = -1010;
    EXPECT_EQ(target->start(block), 0) << "a target already started is no failure";
    // Any old failure would not do here: -1010 above counts as success, while -1203 is reported as
    // the command layer's own -2146.
    emu->startResult = -1203;
    EXPECT_EQ(target->start(block), -1);
    EXPECT_EQ(lastCode(), -2146);
    EXPECT_EQ(lastClass(), 0x200u);
}

TEST_F(C3xTarget, MapRangesOutsideTheReservedAreas) {
    target->setMode(0x1, true);
    struct Case {
        std::uint32_t first, words;
        int result, code;
    };
    // The sizes sit on the edges. 0x1001 words from 0x801000 end at 0x802000, one word too far,
    // and 2 words from 0xFFFFFF leave the 24-bit address space. The accepted 0x2000 words from
    // 0x804000 end at 0x805FFF, just below the refused 0x806000.
    for (const Case& c : std::vector<Case>{{0x801000, 0x1001, -1, -2053},
                                           {0x806000, 1, -1, -2053},
                                           {0x807FFF, 2, -1, -2053},
                                           {0xFFFFFF, 2, -1, -2053},
                                           {0x808000, 0x100, 0, 0},
                                           {0x804000, 0x2000, 0, 0}}) {
        EXPECT_EQ(call(10, c.first, c.words, nullptr, 3), c.result) << std::hex << c.first;
        // An accepted range queues nothing, so the last code would still be that of the refused
        // range before it.
        if (c.result) {
            EXPECT_EQ(lastCode(), c.code) << std::hex << c.first;
        }
    }
    // Only the two accepted ranges are stored; a refused one leaves no part behind.
    ASSERT_EQ(target->map().size(), 2u);
    EXPECT_EQ(target->map()[0].attributes, 3u) << "no low-memory bit added";
    EXPECT_EQ(call(10, 0x808010, 1, nullptr, 3), -1) << "overlapping with the same attributes";
    EXPECT_EQ(lastCode(), -2052);
    EXPECT_EQ(call(11, 0x123456), -1);
    EXPECT_EQ(lastCode(), -2052) << "deleting what is not there";

    // Writes need the write bit itself: a read-only range with 0x010 is not writable here.
    ASSERT_EQ(call(10, 0x100, 16, nullptr, 0x011), 0);
    std::uint32_t word = 5;
    // 0x011 has the read bit 1 but not the write bit 2, so this write is refused while the read of
    // the same word below succeeds.
    EXPECT_EQ(call(1, 0x100, 1, &word), -1);
    EXPECT_EQ(lastCode(), -2052);
    EXPECT_EQ(call(0, 0x100, 1, &word), 0);
}

TEST_F(C3xTarget, MapAndBreakpointLimits) {
    // One-word ranges 0x10 apart never overlap, so the next one can fail on the count alone.
    for (std::uint32_t i = 0; i < 1000; ++i)
        ASSERT_EQ(call(10, 0x10 * i, 1, nullptr, 3), 0) << i;
    EXPECT_EQ(call(10, 0x10 * 1000, 1, nullptr, 3), -1);
    EXPECT_EQ(lastCode(), -2050);
    EXPECT_EQ(lastClass(), 0x10u);

    // Most of these addresses lie in no map range. They are accepted because mode bit 0x1 is still
    // off, which leaves the number of breakpoints as the only limit.
    for (std::uint32_t i = 0; i < 500; ++i)
        ASSERT_EQ(call(7, 0x1000 + i, 0, nullptr, 1), 0) << i;
    EXPECT_EQ(call(7, 0x1000 + 500, 0, nullptr, 1), -1);
    EXPECT_EQ(lastCode(), -2040);
    EXPECT_EQ(lastClass(), 8u);
}

TEST_F(C3xTarget, BreakpointsNeedTheirKindsMapBits) {
    target->setMode(0x1, true);
    // 0x100 to 0x10F may only be read, 0x200 to 0x20F may be read and written. The same kinds of
    // breakpoint are then tried against these two ranges.
    ASSERT_EQ(call(10, 0x100, 16, nullptr, 1), 0);
    ASSERT_EQ(call(10, 0x200, 16, nullptr, 3), 0);
    EXPECT_EQ(call(7, 0x105, 0, nullptr, 1), -1) << "a software breakpoint needs read and write";
    EXPECT_EQ(lastCode(), -2052);
    EXPECT_EQ(call(7, 0x205, 0, nullptr, 1), 0);
    EXPECT_EQ(call(7, 0x105, 0, nullptr, 8), 0) << "a kind with bit 3 needs reading only";
    EXPECT_EQ(call(7, 0x106, 0, nullptr, 4), -1) << "other kinds need every bit";
}

TEST_F(C3xTarget, ARegisterReadWhileRunningHaltsReadsAndRunsOn) {
    emu->regs[5] = 0x12345678;
    runFreely();
    // runFreely has already run the target once, so the count is kept and later checks look for
    // the increase.
    const int runs = emu->calls[EMUOP_RUN];
    std::uint32_t value[2] = {};
    ASSERT_EQ(reg(5, 5, value), 0);
    EXPECT_EQ(value[0], 0x12345678u);
    EXPECT_EQ(emu->calls[EMUOP_HALT], 1);
    EXPECT_EQ(emu->calls[EMUOP_RUN], runs + 1) << "run on after the read";
    EXPECT_TRUE(target->running());

    // Halted at a breakpoint by the temporary halt: it stays there.
    emu->haltedStatus = AT_BREAKPOINT;
    emu->regs[36] = 0x4242;
    ASSERT_EQ(reg(5, 5, value), 0);
    EXPECT_EQ(emu->calls[EMUOP_RUN], runs + 1);
    EXPECT_FALSE(target->running());

    // Running on fails: the read is done, the command is not.
    emu->haltedStatus = emu->statusWord = HALTED;
    // The target has to be running before EMUOP_RUN is made to fail, or this first run would fail
    // instead of the one after the register read.
    runFreely();
    emu->failOperation = EMUOP_RUN;
    EXPECT_EQ(reg(5, 5, value), -1);
    // latchFailures is still true here. With it off, a failing run queues -2144, as the table test
    // below shows.
    EXPECT_EQ(lastCode(), -1101) << "the emulation layer's own code replaces the command layer's";
    EXPECT_EQ(lastClass() & 0x20, 0x20u);
}

TEST_F(C3xTarget, RegistersAreReadWholeUnlessCached) {
    std::uint32_t value[2] = {};
    target->setMode(0x0100, false);
    ASSERT_EQ(reg(5, 1, value), 0);
    ASSERT_EQ(reg(5, 2, value), 0);
    EXPECT_EQ(emu->calls[EMUOP_REG_READ], 2) << "each read reads all 44 words";
    // The two reads that follow raise the count only from 2 to 3: the second is answered from
    // words already held.
    target->setMode(0x0100, true);
    ASSERT_EQ(reg(5, 1, value), 0);
    ASSERT_EQ(reg(5, 2, value), 0);
    EXPECT_EQ(emu->calls[EMUOP_REG_READ], 3);
}

TEST_F(C3xTarget, WritesInsideTheBusControlRangeLeaveANotice) {
    std::uint32_t words[2] = {1, 2};
    // The write succeeds and still queues an entry, so an entry in the queue does not by itself
    // mean that a command failed.
    ASSERT_EQ(call(1, 0x808064, 1, words), 0);
    ASSERT_EQ(target->errors().size(), 1u);
    EXPECT_EQ(lastCode(), -2131);
    EXPECT_EQ(lastClass(), 0x40000000u);
    // Two words cover 0x808064 and 0x808065. The size stays 1 because the entry from the first
    // write is still queued.
    ASSERT_EQ(call(1, 0x808064, 2, words), 0);
    EXPECT_EQ(target->errors().size(), 1u) << "a range running past 0x808064 leaves none";
    ASSERT_EQ(reg(6, 3, words), 0);
    EXPECT_EQ(lastCode(), -2130);
}

TEST_F(C3xTarget, EachFailureQueuesItsNumber) {
    struct Case {
        const char* name;
        // The emulation operation to fail, or -1 where the command layer refuses by itself and no
        // operation has to fail.
        int failOperation;
        std::function<int(C3xTarget&)> provoke;
        int code;
        std::uint32_t errorClass;
    };
    // The inner lambda copies code, because the parameter is gone by the time the row is run.
    auto simple = [](int code) { return [code](C3xTarget& t) { return t.call(code); }; };
    std::uint32_t words[2] = {};
    const std::vector<Case> cases{
        {"command without a handler", -1, simple(40), -2011, 1},
        {"the VC33's selection command", -1, simple(34), -2011, 1},
        {"bad register number", -1, [&](C3xTarget& t) { return t.reg(5, 50, words); }, -2030, 4},
        {"breakpoint already set", -1,
         [](C3xTarget& t) {
             // This first call only prepares the state; the result of the second one is what the
             // row checks.
             t.call(7, 0x10, 0, nullptr, 1);
             return t.call(7, 0x10, 0, nullptr, 1);
         },
         -2041, 8},
        {"no breakpoint there", -1, [](C3xTarget& t) { return t.call(8, 0x10, 0, nullptr, 1); }, -2044, 8},
        {"run while running", -1,
         [](C3xTarget& t) {
             t.call(13);
             return t.call(13);
         },
         -2060, 0x20},
        {"refused while running counting", -1,
         [&](C3xTarget& t) {
             t.call(22);
             return t.call(0, 0x100, 1, words);
         },
         -2060, 0x20},
        {"reset failed", EMUOP_RESET, simple(17), -2063, 0x20},
        {"status failed", EMUOP_STATUS, [](C3xTarget& t) { return t.call(16, 0, 0, nullptr); }, -2064, 0x20},
        {"block transfer failed", EMUOP_BLOCK_READ, [&](C3xTarget& t) { return t.call(0, 0x100, 1, words); },
         -2140, 2},
        {"register access failed", EMUOP_REG_READ, [&](C3xTarget& t) { return t.reg(5, 1, words); }, -2141,
         4},
        {"run failed", EMUOP_RUN, simple(13), -2144, 0x20},
        {"identification failed", EMUOP_IDENTIFY, simple(25), -2148, 0x200},
    };
    for (const Case& c : cases) {
        // A fresh context for each row, so that a code left by the row before cannot pass for this
        // one's. It must come before the next two lines, since it also replaces emu.
        SetUp();
        emu->failOperation = c.failOperation;
        emu->latchFailures = false;
        EXPECT_EQ(c.provoke(*this), -1) << c.name;
        EXPECT_EQ(lastCode(), c.code) << c.name;
        // Just the named bits are compared, so further class bits may be set.
        EXPECT_EQ(lastClass() & c.errorClass, c.errorClass) << c.name;
    }
    // Needed because the last row left its layer set to fail EMUOP_IDENTIFY.
    SetUp();
    EXPECT_EQ(call(48), 0) << "48 does nothing and succeeds";
}

} // namespace

namespace {

// A handler stored for a code answers it in place of the layer; an empty one gives the code back, and
// the unassigned codes answer -2011 of class 1 with their command in the queue.
TEST_F(C3xTarget, CommandEntriesAndTheUnsupportedCommand) {
    std::uint32_t seen = 0;
    // The handler receives the caller's command record, and its 0 becomes the result of the call.
    // Code 40 has no handler of its own, as the table test shows.
    ASSERT_TRUE(target->SetCommandEntry(40, [&seen](TargetCommand& r) {
        seen = r.address;
        return 0;
    }));
    EXPECT_EQ(call(40, 0x809800), 0);
    EXPECT_EQ(seen, 0x809800u);
    EXPECT_TRUE(target->errors().empty());
    ASSERT_TRUE(target->SetCommandEntry(40, nullptr));
    EXPECT_EQ(call(40), -1);
    EXPECT_EQ(lastCode(), -2011);
    EXPECT_EQ(lastClass(), 1u);
    EXPECT_EQ(target->errors().back().command, 40);
    // 63 and -1 are not codes a handler can be stored for; the call answers false instead of
    // queuing an error.
    EXPECT_FALSE(target->SetCommandEntry(63, nullptr));
    EXPECT_FALSE(target->SetCommandEntry(-1, nullptr));
    // A handler's own failure is queued like the layer's.
    ASSERT_TRUE(target->SetCommandEntry(41, [this](TargetCommand&) { return target->UnsupportedCommand(); }));
    EXPECT_EQ(call(41), -1);
    EXPECT_EQ(lastCode(), -2011);
    // The entry carries 41, the command being run, although the handler never passed a number.
    EXPECT_EQ(target->errors().back().command, 41);
}

} // namespace
