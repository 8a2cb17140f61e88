// The unwinders that read no target memory (C166, TriCore, Z8): the innermost frame and, where the CPU
// layer reports it, the caller from its register, over converted symbols and a register file.

#include <gtest/gtest.h>

#include "FamilyStackRig.h"
#include "KivStack/KivStackFrameC166.h"
#include "KivStack/KivStackFrameTricore.h"
#include "KivStack/KivStackFrameZ8.h"
#include "ProgramLogCapture.h"

#include <optional>
#include <string>

namespace {

constexpr std::uint32_t singleSp0 = 0x0400;

template <class Unwinder> struct Family;
template <> struct Family<KivStackFrameC166> {
    static constexpr std::optional<std::uint32_t> callerRegister = 0x80000000u;
};
template <> struct Family<KivStackFrameTricore> {
    static constexpr std::optional<std::uint32_t> callerRegister = 0x2FFFFFACu;
};
template <> struct Family<KivStackFrameZ8> {
    static constexpr std::optional<std::uint32_t> callerRegister = std::nullopt;
};

OxfProgram program() {
    OxfProgram oxf;
    oxf.function("inner", 0x1000, 0x10FF).function("outer", 0x2000, 0x20FF, false);
    oxf.function(std::string(300, 'n'), 0x3000, 0x30FF);
    return oxf;
}

template <class Unwinder> class SingleLevel : public testing::Test {
protected:
    static constexpr std::optional<std::uint32_t> callerRegister = Family<Unwinder>::callerRegister;

    void SetUp() override { ASSERT_TRUE(rig.opened()); }
    // Stopped at pc with the caller's program counter in its register, where the family has one.
    void stopAt(std::uint32_t pc, std::uint32_t sp, std::uint32_t caller) {
        std::map<std::uint32_t, std::uint32_t> registers;
        if (callerRegister)
            registers[*callerRegister] = caller;
        rig.stopAt(pc, sp, registers);
    }

    FamilyStackRig<Unwinder> rig{program(), 1};
};

using Families = testing::Types<KivStackFrameC166, KivStackFrameTricore, KivStackFrameZ8>;
TYPED_TEST_SUITE(SingleLevel, Families);

TYPED_TEST(SingleLevel, KnowsTheInnermostFrameAndTheCallerItsRegisterNames) {
    using Frame = typename FamilyStackRig<TypeParam>::Frame;
    this->stopAt(0x1010, singleSp0, 0x2024);
    EXPECT_EQ(this->rig.frame(0), (Frame{true, 0x1010, singleSp0}));
    EXPECT_STREQ(this->rig.unwinder.getName(), "inner");
    if (this->callerRegister) {
        // The caller shares the innermost frame's stack value.
        EXPECT_EQ(this->rig.frame(1), (Frame{true, 0x2024, singleSp0}));
        EXPECT_STREQ(this->rig.unwinder.getName(), "outer");
        EXPECT_NE(std::find(this->rig.cpu.registerReads.begin(), this->rig.cpu.registerReads.end(),
                            *this->callerRegister),
                  this->rig.cpu.registerReads.end());
    } else {
        EXPECT_FALSE(this->rig.frame(1).found);
    }
    EXPECT_FALSE(this->rig.frame(2).found);
    EXPECT_FALSE(this->rig.frame(300).found);
    // An existence test leaves the selection as it was.
    ASSERT_TRUE(this->rig.unwinder.getStackFrame(0, true));
    this->rig.unwinder.hasStackFrame(1);
    EXPECT_EQ(this->rig.unwinder.getFramePC(), 0x1010u);
}

TYPED_TEST(SingleLevel, AStackPointerOfZeroGivesNoFrame) {
    this->stopAt(0x1010, 0, 0x2024);
    EXPECT_FALSE(this->rig.frame(0).found);
    EXPECT_EQ(this->rig.unwinder.getFramePC(), 0u);
}

TYPED_TEST(SingleLevel, ACallerAtTheSameProgramCounterIsNotAFrame) {
    // The caller register still holds the stopped PC: with the shared stack value that frame would
    // repeat for ever in a listing of the whole stack.
    this->stopAt(0x1010, singleSp0, 0x1010);
    EXPECT_TRUE(this->rig.frame(0).found);
    EXPECT_FALSE(this->rig.frame(1).found);
    EXPECT_FALSE(this->rig.frame(2).found);
}

TYPED_TEST(SingleLevel, NamesLongerThanTheRecordAreCut) {
    this->stopAt(0x3004, singleSp0, 0x2024);
    ASSERT_TRUE(this->rig.frame(0).found);
    EXPECT_EQ(std::string(this->rig.unwinder.getName()), std::string(255, 'n'));
}

TYPED_TEST(SingleLevel, NoFrameWhileTheCpuRunsOrCannotBeReached) {
    ProgramLogCapture log;
    this->stopAt(0x1010, singleSp0, 0x2024);
    this->rig.cpu.setStatus(KivLoCpu::STATUS_POWER | KivLoCpu::STATUS_RUNNING);
    EXPECT_FALSE(this->rig.frame(0).found);
    this->rig.cpu.setStatus(KivLoCpu::STATUS_POWER);
    EXPECT_TRUE(this->rig.frame(0).found);
    this->rig.unwinder.cpuGate().disconnect();
    EXPECT_FALSE(this->rig.frame(0).found);
    EXPECT_TRUE(log.contains("No access to KivLoCpu")) << log.text();
    this->rig.unwinder.cpuGate().connect(&this->rig.cpu);
    this->rig.unwinder.memGate().disconnect();
    EXPECT_FALSE(this->rig.frame(0).found);
    EXPECT_TRUE(log.contains("No access to KivDataSrc")) << log.text();
}

TEST(KivStackFrameC166, KeepsTheCallersProgramCounterForFrameRelativeAddresses) {
    FamilyStackRig<KivStackFrameC166> rig(program(), 1);
    ASSERT_TRUE(rig.opened());
    EXPECT_EQ(rig.unwinder.callerPC(), 0u);
    rig.stopAt(0x1010, singleSp0, {{KivStackFrameC166::callerRegister, 0x2024}});
    ASSERT_TRUE(rig.frame(0).found);
    EXPECT_EQ(rig.unwinder.callerPC(), 0u);
    ASSERT_TRUE(rig.frame(1).found);
    EXPECT_EQ(rig.unwinder.callerPC(), 0x2024u);
    // A caller register that cannot be read gives no caller.
    rig.stopAt(0x1010, singleSp0, {});
    EXPECT_FALSE(rig.frame(1).found);
}

} // namespace
