// The C2x/C5x/C54x unwinder: the innermost frame by where in its function the CPU stopped, the chain of
// frame values, the C54x prologue analysis, its trace lines and its one walk at a time, over converted
// symbols, a register file and sparse word memories for data and code.

#include <gtest/gtest.h>

#include "FamilyStackRig.h"
#include "KivManager/KivTargetFamily.h"
#include "KivStack/KivStackFrameC50.h"
#include "ProgramLogCapture.h"

#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace {

using Rig = FamilyStackRig<KivStackFrameC50>;
using Frame = Rig::Frame;

constexpr std::uint16_t nop = 0x8B00;                     // C5x
constexpr std::uint16_t nop54 = 0xF495;                   // C54x
constexpr std::uint32_t stk0 = 6, fpReg = 24, spReg = 25; // of the C50 variant

bool logged(const ProgramLogCapture& log, const std::string& line) {
    return log.contains("): " + line + "\n");
}

// C2x/C5x: leaf called by mid called by top; asm is code without type information.
// Frames keep the caller's frame value at fp - 1 and the return address at fp - 2.
OxfProgram c5xProgram() {
    OxfProgram oxf;
    oxf.function("leaf", 0x0100, 0x013F).function("mid", 0x0200, 0x023F).function("top", 0x0300, 0x033F);
    oxf.function("asm", 0x0400, 0x040F, false).function(std::string(300, 'c'), 0x0500, 0x053F);
    return oxf;
}

class C5xWalk : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig.opened());
        for (std::uint32_t address = 0x0100; address < 0x0600; ++address)
            rig.code.put(address, {nop});
        rig.memory.put(0x07FE, {0x0220, 0x0900}); // leaf's frame at 0x0800: back into mid
        rig.memory.put(0x08FE, {0x0320, 0x0A00}); // mid's frame at 0x0900: back into top
        rig.memory.put(0x09FE, {0x0000, 0x0000}); // top's frame ends the chain
    }
    void stopAt(std::uint32_t pc, std::uint32_t fp, std::uint32_t sp, std::uint32_t returnInStk0 = 0) {
        rig.stopAt(pc, std::nullopt, {{stk0, returnInStk0}, {fpReg, fp}, {spReg, sp}});
    }

    Rig rig{c5xProgram(), 2, KivStackFrameC50::C50};
};

TEST_F(C5xWalk, FollowsTheFrameChainFromAFunctionsBody) {
    ProgramLogCapture log;
    stopAt(0x0110, 0x0800, 0x0805);
    EXPECT_EQ(rig.frame(0), (Frame{true, 0x0110, 0x0800}));
    EXPECT_EQ(rig.frame(1), (Frame{true, 0x0220, 0x0900}));
    EXPECT_STREQ(rig.unwinder.getName(), "mid");
    EXPECT_EQ(rig.frame(2), (Frame{true, 0x0320, 0x0A00}));
    EXPECT_FALSE(rig.frame(3).found);
    EXPECT_EQ(rig.unwinder.topmostFp(), 0x0800);
    EXPECT_TRUE(logged(log, "Code AFTER PC = 0x8b00 0x8b00 0x8b00")) << log.text();
    EXPECT_TRUE(logged(log, "TOPMOST_FP = 0x0800")) << log.text();
    EXPECT_TRUE(logged(log, "  NewPC (from stack) = 0x0220")) << log.text();
    EXPECT_TRUE(logged(log, "  NewPC (from stack) = 0x0320")) << log.text();
}

TEST_F(C5xWalk, TheInnermostFrameDependsOnWhereInItsFunctionTheCpuStopped) {
    const struct {
        const char* where;
        std::uint32_t pc, fp, sp, stk0;
        std::uint16_t code[3]; // at pc
        Frame innermost, caller;
        const char* line; // a trace line of the walk
    } cases[] = {
        // Before the prologue pushed anything the return address is still on the hardware stack.
        {"first word",
         0x0100,
         0x0900,
         0x0806,
         0x0224,
         {},
         {true, 0x0100, 0x0808},
         {true, 0x0224, 0x0900},
         "  NewPC (from STK0) = 0x0224"},
        {"second word",
         0x0101,
         0x0900,
         0x07FF,
         0,
         {},
         {true, 0x0101, 0x0800},
         {true, 0x0220, 0x0900},
         "  FP = 0x0800"},
        {"third word",
         0x0102,
         0x0900,
         0x0800,
         0,
         {},
         {true, 0x0102, 0x0800},
         {true, 0x0220, 0x0900},
         " StackFrameC50 - Inside of prologue"},
        {"fifth word",
         0x0104,
         0x0900,
         0x0800,
         0,
         {},
         {true, 0x0104, 0x0800},
         {true, 0x0220, 0x0900},
         "  FP = 0x0800"},
        // The epilogue has taken the frame down: its value is found from the stack pointer.
        {"at the return",
         0x0131,
         0x0800,
         0x07FE,
         0x0228,
         {0xEF00, nop, nop},
         {true, 0x0131, 0x0800},
         {true, 0x0228, 0x0900},
         " RET instruction found close enough"},
        {"one before the return",
         0x0130,
         0x0900,
         0x07FE,
         0,
         {nop, 0xEF00, nop},
         {true, 0x0130, 0x0800},
         {true, 0x0220, 0x0900},
         " RET instruction found close enough"},
        {"two before the return",
         0x0132,
         0x0123,
         0x07FF,
         0,
         {nop, nop, 0xEF00},
         {true, 0x0132, 0x0800},
         {true, 0x0220, 0x0900},
         " RET instruction found close enough"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        ProgramLogCapture log;
        if (c.code[0] != 0)
            rig.code.put(c.pc, {c.code[0], c.code[1], c.code[2]});
        stopAt(c.pc, c.fp, c.sp, c.stk0);
        EXPECT_EQ(rig.frame(0), c.innermost);
        EXPECT_EQ(rig.frame(1), c.caller);
        EXPECT_EQ(rig.frame(2), (Frame{true, 0x0320, 0x0A00}));
        EXPECT_TRUE(logged(log, c.line)) << log.text();
        for (std::uint32_t i = 0; i < 3; ++i)
            rig.code.put(c.pc + i, {nop});
    }
}

TEST_F(C5xWalk, ReadsTheCodeAfterThePcOncePerRegisterChange) {
    stopAt(0x0110, 0x0800, 0x0805);
    ASSERT_TRUE(rig.frame(2).found);
    const int reads = rig.code.reads;
    EXPECT_GT(reads, 0);
    ASSERT_TRUE(rig.frame(1).found);
    ASSERT_TRUE(rig.frame(0).found);
    EXPECT_EQ(rig.code.reads, reads);
    // The CPU stepped one word on: the code there is read again.
    stopAt(0x0111, 0x0800, 0x0805);
    rig.code.put(0x0112, {0xEF00});
    EXPECT_EQ(rig.frame(0), (Frame{true, 0x0111, 0x0807}));
    EXPECT_GT(rig.code.reads, reads);
}

TEST_F(C5xWalk, CodeWithoutTypeInformationHasNoFrame) {
    ProgramLogCapture log;
    stopAt(0x0404, 0x0800, 0x0805);
    EXPECT_FALSE(rig.frame(0).found);
    EXPECT_TRUE(logged(log, "No C function detected at PC")) << log.text();
}

TEST_F(C5xWalk, AChainThatLoopsEnds) {
    // mid's frame names itself as its caller's: the same frame would follow for ever.
    rig.memory.put(0x08FE, {0x0220, 0x0900});
    stopAt(0x0110, 0x0800, 0x0805);
    EXPECT_EQ(rig.frame(1), (Frame{true, 0x0220, 0x0900}));
    EXPECT_FALSE(rig.frame(2).found);
    // mid and top call each other: the walk ends at the levels a listing shows.
    rig.memory.put(0x08FE, {0x0320, 0x0A00});
    rig.memory.put(0x09FE, {0x0220, 0x0900});
    stopAt(0x0110, 0x0800, 0x0805);
    EXPECT_TRUE(rig.frame(KivStackFrame::listedLevels - 1).found);
    EXPECT_FALSE(rig.frame(KivStackFrame::listedLevels).found);
}

TEST_F(C5xWalk, NamesLongerThanTheRecordAreCut) {
    stopAt(0x0510, 0x0800, 0x0805);
    ASSERT_TRUE(rig.frame(0).found);
    EXPECT_EQ(std::string(rig.unwinder.getName()), std::string(255, 'c'));
}

// C54x: prologue pushes and a frame allocation word; the return address lies above the frame.
//   inner: two pushes, frame -4 (size 6); called by outer: one push, frame -1 (size 2); called by main:
//   frame -2 (size 2), whose return address is 0. far returns through two stack words and ends with
//   the far return; self returns to its own PC.
OxfProgram c54xProgram() {
    OxfProgram oxf;
    oxf.function("main", 0x0F00, 0x0F10).function("outer", 0x1100, 0x1110).function("inner", 0x2000, 0x2010);
    oxf.function("self", 0x2100, 0x2110).function("ping", 0x2200, 0x2210).function("pong", 0x2300, 0x2310);
    oxf.function("far", 0x12000, 0x12010).function("farcaller", 0x12300, 0x12400);
    return oxf;
}

class C54xWalk : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig.opened());
        rig.code.put(0x0F00, {0xEEFE, nop54, nop54, nop54});
        rig.code.put(0x1100, {0x4A11, 0xEEFF, nop54, nop54});
        rig.code.put(0x2000, {0x4A11, 0x4A16, 0xEEFC, nop54});
        rig.code.put(0x2100, {0xEEFF, nop54, nop54, nop54});
        rig.code.put(0x2200, {0xEE00, nop54, nop54, nop54});
        rig.code.put(0x2300, {0xEE00, nop54, nop54, nop54});
        rig.code.put(0x12000, {0xEEFE, nop54, nop54, nop54});
        rig.code.put(0x12010, {0xF4E4});
        rig.memory.put(0x3006, {0x1105});
        rig.memory.put(0x3009, {0x0F05});
        rig.memory.put(0x300C, {0x0000});
    }
    Rig rig{c54xProgram(), 2, KivStackFrameC50::C54x};
};

TEST_F(C54xWalk, FindsEachFrameSizeInItsPrologue) {
    ProgramLogCapture log;
    rig.stopAt(0x2005, 0x3000);
    EXPECT_EQ(rig.frame(0), (Frame{true, 0x2005, 0x3000}));
    EXPECT_EQ(rig.frame(1), (Frame{true, 0x1105, 0x3007}));
    EXPECT_EQ(rig.frame(2), (Frame{true, 0x0F05, 0x300A}));
    EXPECT_FALSE(rig.frame(3).found); // main returns to 0
    for (const char* line : {"FrameSize = 6", "  NewPC = 0x1105", "  NewSP = 0x3007", "FrameSize = 2",
                             "  NewPC = 0x0f05", "  NewSP = 0x300a"})
        EXPECT_TRUE(logged(log, line)) << line << "\n" << log.text();
}

TEST_F(C54xWalk, AFunctionEndingWithTheFarReturnTakesTwentyBits) {
    rig.memory.put(0x3102, {0xFFF1, 0x2345});
    rig.stopAt(0x12004, 0x3100);
    EXPECT_EQ(rig.frame(1), (Frame{true, 0x12345, 0x3103}));
    EXPECT_STREQ(rig.unwinder.getName(), "farcaller");
    // Without the far return at its end the same function returns near, to the first word.
    rig.code.put(0x12010, {nop54});
    rig.memory.put(0x3102, {0x2005});
    rig.stopAt(0x12004, 0x3100);
    EXPECT_EQ(rig.frame(1), (Frame{true, 0x2005, 0x3103}));
}

TEST_F(C54xWalk, ReturnsThatLeadNowhereNewEnd) {
    // A return address equal to the PC would give the same frame again.
    rig.memory.put(0x3201, {0x2105});
    rig.stopAt(0x2105, 0x3200);
    EXPECT_TRUE(rig.frame(0).found);
    EXPECT_FALSE(rig.frame(1).found);
    // ping and pong return to each other through frames of size 0, one word apart, for ever.
    for (std::uint32_t i = 0; i < 2 * KivStackFrame::listedLevels; ++i)
        rig.memory.put(0x4000 + i, {i % 2 == 0 ? 0x2305u : 0x2205u});
    rig.stopAt(0x2205, 0x4000);
    EXPECT_TRUE(rig.frame(KivStackFrame::listedLevels - 1).found);
    EXPECT_FALSE(rig.frame(KivStackFrame::listedLevels).found);
}

TEST_F(C54xWalk, APrologueWithoutAFrameAllocationEndsTheWalk) {
    rig.code.put(0x2000, {0x4A11, 0x4A16, 0x4A11, 0x4A16}); // four pushes
    rig.stopAt(0x2005, 0x3000);
    EXPECT_TRUE(rig.frame(0).found);
    EXPECT_FALSE(rig.frame(1).found);
    rig.code.put(0x2000, {0x4A11, nop54, 0xEEFC, nop54}); // no allocation after the pushes
    rig.stopAt(0x2005, 0x3000);
    EXPECT_FALSE(rig.frame(1).found);
}

// The family table's names choose the variant and with it the CPU layer's registers: the innermost
// frame value, and the return address while the CPU stands at a function's first word.
TEST(KivStackFrameC50, TheFamilyTableChoosesTheRegisters) {
    const struct {
        const char* family;
        std::int32_t variant;
        std::uint32_t stk0, fp, sp; // 0: the CPU layer's stack pointer
    } rows[] = {
        {"2xlp", 2, 14, 6, 7},       {"TMS320C50", 1, 6, 24, 25}, {"C5x", 4, 1296, 22032, 22288},
        {"C2xx", 3, 146, 11, 92},    {"C54x", 5, 0, 0, 0},        {"TMS320C28x", 6, 0, 0, 0},
        {"2xlpC2x", 3, 146, 11, 92}, // "2xlp" only as the whole name
    };
    EXPECT_EQ(cpuFamilyOf("x2xlp").unwinder, nullptr);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.family);
        const KivCpuFamily family = cpuFamilyOf(row.family);
        ASSERT_STREQ(family.unwinder, "KivStackFrameC50");
        ASSERT_EQ(family.dspModel, row.variant);
        Rig rig(c5xProgram(), 2, family.dspModel);
        ASSERT_TRUE(rig.opened());
        rig.code.put(0x0110, {nop, nop, nop});
        rig.memory.put(0x07FE, {0x0220, 0x0900});
        if (row.fp != 0)
            rig.stopAt(0x0110, std::nullopt, {{row.fp, 0x0800}, {row.sp, 0x0805}});
        else
            rig.stopAt(0x0110, 0x0800);
        EXPECT_EQ(rig.frame(0), (Frame{true, 0x0110, 0x0800}));
        if (row.stk0 == 0)
            continue;
        rig.stopAt(0x0100, std::nullopt, {{row.stk0, 0x0224}, {row.fp, 0x0900}, {row.sp, 0x0806}});
        EXPECT_EQ(rig.frame(0), (Frame{true, 0x0100, 0x0808}));
        EXPECT_EQ(rig.frame(1), (Frame{true, 0x0224, 0x0900}));
    }
}

// C28x: the stack grows upwards, a call leaves the 22-bit return address in two words (low first) and
// a function allocates its frame with ADDB SP,#k at its first word.
//   leaf (ADDB SP,#4) is called by mid (ADDB SP,#2), called by top far up in flash (no allocation),
//   whose return address is 0; self returns to its own PC.
OxfProgram c28xProgram() {
    OxfProgram oxf;
    oxf.function("leaf", 0x3F0100, 0x3F013F)
        .function("mid", 0x0200, 0x023F)
        .function("top", 0x3F0400, 0x3F043F);
    oxf.function("self", 0x0500, 0x053F);
    return oxf;
}

class C28xWalk : public testing::Test {
protected:
    static constexpr std::uint16_t nop28 = 0x7700;
    void SetUp() override {
        ASSERT_TRUE(rig.opened());
        rig.code.put(0x3F0100, {0xFE04});
        rig.code.put(0x0200, {0xFE02});
        rig.code.put(0x3F0400, {nop28});
        rig.code.put(0x0500, {0xFE00});
        rig.memory.put(0x041A, {0x0212, 0x0000}); // below leaf's frame of 4: back into mid
        rig.memory.put(0x0416, {0x0405, 0x003F}); // below mid's frame of 2: back into top
        rig.memory.put(0x0414, {0x0000, 0x0000}); // top's caller: none
    }
    Rig rig{c28xProgram(), 2, KivStackFrameC50::C28x};
};

TEST_F(C28xWalk, FindsEachReturnAddressBelowItsFunctionsFrame) {
    ProgramLogCapture log;
    rig.stopAt(0x3F0110, 0x0420);
    EXPECT_EQ(rig.frame(0), (Frame{true, 0x3F0110, 0x0420}));
    EXPECT_EQ(rig.frame(1), (Frame{true, 0x0212, 0x041A}));
    EXPECT_STREQ(rig.unwinder.getName(), "mid");
    EXPECT_EQ(rig.frame(2), (Frame{true, 0x3F0405, 0x0416}));
    EXPECT_STREQ(rig.unwinder.getName(), "top");
    EXPECT_FALSE(rig.frame(3).found) << "top returns to 0";
    for (const char* line : {"FrameSize = 4", "  NewPC = 0x0212", "  NewSP = 0x041a", "FrameSize = 2",
                             "  NewPC = 0x3f0405", "  NewSP = 0x0416", "FrameSize = 0"})
        EXPECT_TRUE(logged(log, line)) << line << "\n" << log.text();
}

TEST_F(C28xWalk, OnTheFirstWordTheFrameIsNotAllocatedYet) {
    // Just called: the return address lies right below the stack pointer.
    rig.stopAt(0x3F0100, 0x041C);
    EXPECT_EQ(rig.frame(0), (Frame{true, 0x3F0100, 0x041C}));
    EXPECT_EQ(rig.frame(1), (Frame{true, 0x0212, 0x041A}));
    EXPECT_EQ(rig.frame(2), (Frame{true, 0x3F0405, 0x0416}));
}

TEST_F(C28xWalk, ReturnsThatLeadNowhereNewEnd) {
    rig.memory.put(0x05FE, {0x0505, 0x0000});
    rig.stopAt(0x0505, 0x0600);
    EXPECT_TRUE(rig.frame(0).found);
    EXPECT_FALSE(rig.frame(1).found) << "a return to its own PC would repeat the frame";
    // A stack word that cannot be read ends the walk as well.
    rig.stopAt(0x0505, 0x0700);
    EXPECT_TRUE(rig.frame(0).found);
    EXPECT_FALSE(rig.frame(1).found);
}

TEST(KivStackFrameC50, WalksOfAllUnwindersGoOneAtATime) {
    Rig first(c54xProgram(), 2, KivStackFrameC50::C54x), second(c54xProgram(), 2, KivStackFrameC50::C54x);
    ASSERT_TRUE(first.opened() && second.opened());
    for (Rig* rig : {&first, &second}) {
        rig->code.put(0x2000, {0x4A11, 0x4A16, 0xEEFC, nop54});
        rig->memory.put(0x3006, {0x1105});
        rig->stopAt(0x2005, 0x3000);
    }
    std::promise<void> inside, release;
    std::shared_future<void> released = release.get_future().share();
    bool held = false;
    first.memory.onRead = [&] {
        if (!held) {
            held = true;
            inside.set_value();
            released.wait();
        }
    };
    auto walking = std::async(std::launch::async, [&] { return first.frame(1).found; });
    inside.get_future().wait();
    // The first walk is held in a stack read: the second does not even look at its CPU meanwhile.
    auto waiting = std::async(std::launch::async, [&] { return second.frame(1).found; });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_TRUE(second.cpu.registerReads.empty());
    EXPECT_EQ(second.memory.reads, 0);
    release.set_value();
    EXPECT_TRUE(walking.get());
    EXPECT_TRUE(waiting.get());
}

} // namespace
