// The stack view: the description's grammar, the colours and the marker of the stack pointer's line,
// where the view is placed as the pointer moves, and the menu of several stacks.

#include <gtest/gtest.h>

#include <array>

#include "KivLo/KivState.h"
#include "KivManager/KivTargetFamily.h"
#include "MemoryRig.h"
#include "StubLoCpu.h"

namespace {

TEST(KivMemoryStackTest, DescriptionsFollowTheGrammar) {
    struct Case {
        const char* text;
        bool pointsAtFree, growsUp;
        std::uint32_t elemSize;
        std::vector<std::string> registers;
    };
    const Case cases[] = {
        {"*-4;SP", false, false, 4, {"SP"}},
        {"+2;AR1", true, true, 2, {"AR1"}},
        {"-4;SP,ISP", true, false, 4, {"SP", "ISP"}},
        {"+2;CS:IP", true, true, 2, {"CS:IP"}},
        {"-1;(GPR)SP,(XDATA)SP", true, false, 1, {"(GPR)SP", "(XDATA)SP"}},
        // Without ";" the whole text after the star names the register, as the setup has always read it.
        {"-2SP", true, false, 2, {"-2SP"}},
    };
    for (const Case& c : cases) {
        const std::optional<KivStackSpec> stackRule = parseStackSpec(c.text);
        ASSERT_TRUE(stackRule) << c.text;
        EXPECT_EQ(stackRule->pointsAtFree, c.pointsAtFree) << c.text;
        EXPECT_EQ(stackRule->growsUp, c.growsUp) << c.text;
        EXPECT_EQ(stackRule->elemSize, c.elemSize) << c.text;
        EXPECT_EQ(stackRule->registers, c.registers) << c.text;
    }
    EXPECT_FALSE(parseStackSpec(""));
}

TEST(KivMemoryStackTest, TheEmulatorsStackModeIsTakenOnlyWhenWellFormed) {
    EXPECT_TRUE(parseStackModeVariable("+4;SP"));
    EXPECT_TRUE(parseStackModeVariable("-2;R0"));
    for (const char* bad : {"", "4;SP", "*-4;SP", "+;SP", "+4SP", "+4;", "-0;SP", "+4x;SP"})
        EXPECT_FALSE(parseStackModeVariable(bad)) << bad;
}

TEST(KivMemoryStackTest, EveryFamilysStackPointerRuleParses) {
    for (const char* family : {"C3x", "CR32", "CR16", "TOLK186", "Tricore", "C166", "ARM", "Z8", "Cortex",
                               "C50", "C5x", "C54x", "C2x", "C28x", "2xlp"}) {
        const char* rule = cpuFamilyOf(family).stackPointer;
        ASSERT_NE(rule, nullptr) << family;
        const std::optional<KivStackSpec> stackRule = parseStackSpec(rule);
        ASSERT_TRUE(stackRule) << family;
        EXPECT_TRUE(stackRule->listed) << family;
        EXPECT_GE(stackRule->elemSize, 1u) << family;
        for (const std::string& name : stackRule->registers)
            EXPECT_FALSE(name.empty()) << family;
    }
}

TEST(KivMemoryStackTest, ANewStackWindowTakesItsDescriptionFromTheFamilyName) {
    struct Case {
        bool hasTarget;
        const char* family;
        const char* description;
        bool segmented;
    };
    const Case cases[] = {
        {false, nullptr, "+2;SP", false},
        {true, nullptr, "-2;SS:SP", true},
        {true, "2xlp", "+2;AR1", false},
        {true, "2xlp2", "+2;SP", false}, // only the exact name
        {true, "TMS320C50", "+2;AR1", false},
        {true, "C5x", "+2;AR1", false},
        {true, "C2x", "+2;AR1", false},
        {true, "C54x", "+2;SP", false},
        {true, "CR32", "-4;SP,ISP", false},
        {true, "CR16", "-2;SP,ISP", false},
        {true, "TOLK186", "-2;SP:SP", false},
        {true, "Tricore", "-4;A10", false},
        {true, "Z8", "-1;(GPR)SP,(XDATA)SP", false},
        {true, "C166", "-2;SP", false},
        {true, "C3x", "+4;SP", false},
        {true, "ARM7", "*-4;SP", false},
        {true, "Cortex", "*-4;SP", false},
        {true, "C28x", "+2;SP", false},
        {true, "H8", "+2;SP", false},
    };
    for (const Case& c : cases) {
        const KivStackWindowSetup setup = stackWindowSetup(c.hasTarget, c.family);
        EXPECT_STREQ(setup.description, c.description) << (c.family ? c.family : "-");
        EXPECT_EQ(setup.segmented, c.segmented) << (c.family ? c.family : "-");
        EXPECT_TRUE(parseStackSpec(setup.description)) << setup.description;
    }
}

TEST(KivMemoryStackTest, MarkerTextsFollowDirectionAndStar) {
    // isStackData of the addresses sp - 4, sp and sp + 4.
    const std::pair<const char*, std::array<bool, 3>> cases[] = {
        {"*-4;SP", {false, true, true}},
        {"-4;SP", {false, false, true}},
        {"*+4;SP", {true, true, false}},
        {"+4;SP", {true, false, false}},
    };
    for (const auto& [text, expected] : cases) {
        const KivStackSpec stackRule = *parseStackSpec(text);
        EXPECT_EQ(stackRule.isStackData(0x1FC, 0x200), expected[0]) << text;
        EXPECT_EQ(stackRule.isStackData(0x200, 0x200), expected[1]) << text;
        EXPECT_EQ(stackRule.isStackData(0x204, 0x200), expected[2]) << text;
    }
    EXPECT_STREQ(parseStackSpec("*-4;SP")->markerText(), " (stack data on or below)");
    EXPECT_STREQ(parseStackSpec("+2;AR1")->markerText(), " (stack data above)");
}

struct StackRig : MemoryRig {
    explicit StackRig(const char* stackRule, std::uint32_t sp, std::uint32_t elementSize = 1)
        : MemoryRig(elementSize) {
        eval.values["SP"] = sp;
        eval.values["AR1"] = sp;
        model.cpuGate.connect(&cpu);
        model.setStackSpec(stackRule);
        cpu.stateAge = 1;
    }
    // The CPU stopped again with the pointer at sp.
    void stop(std::uint32_t sp) {
        eval.values["SP"] = sp;
        ++cpu.stateAge;
        model.timerTick();
    }
    // The row of the line at the address, -1 when it is not shown.
    int rowOf(std::uint32_t address) const {
        for (std::size_t row = 0; row < model.lines().size(); ++row)
            if (model.lines()[row].address == address)
                return int(row);
        return -1;
    }
    StubLoCpu cpu{"T.cpu"};
};

TEST(KivMemoryStackTest, TheStackPointersLineIsMarkedAndStackDataIsGreen) {
    StackRig rig("*-4;SP", 0x1100);
    rig.open(40, 8);
    rig.stop(0x1100);
    EXPECT_EQ(rig.model.elemsPerLine(), 1);
    EXPECT_FALSE(rig.model.splitView());
    EXPECT_EQ(rig.model.dataFormat().width, 32);
    // First placement: a quarter screen (two lines of four bytes) above the pointer.
    EXPECT_EQ(rig.model.topAddr(), 0x1100u - 8);
    const int row = rig.rowOf(0x1100);
    ASSERT_EQ(row, 2);
    EXPECT_EQ(rig.line(2), "0x00001100 00000000 <- SP (stack data on or below)");
    EXPECT_EQ(rig.code(2, 0), KivMemoryModel::CodeStack);
    EXPECT_EQ(rig.code(2, rig.line(2).size() - 1), KivMemoryModel::CodeStack);
    EXPECT_EQ(rig.code(1, 0), KivMemoryModel::CodeAddress);
    EXPECT_EQ(rig.code(3, 0), KivMemoryModel::CodeStack);
    EXPECT_EQ(rig.line(3).find("<-"), std::string::npos);
}

// A register written while the CPU stands stamps the registers' category only: the stack view still
// follows the pointer there.
TEST(KivMemoryStackTest, ARegisterWrittenWithoutARunMovesTheMarker) {
    StackRig rig("*-4;SP", 0x1100);
    KivState state{"T.state"};
    rig.cpu.stateGate().connect(&state);
    rig.open(40, 8);
    rig.stop(0x1100);
    ASSERT_NE(rig.line(std::size_t(rig.rowOf(0x1100))).find("<- SP"), std::string::npos);
    rig.eval.values["SP"] = 0x1104;
    // The change counter is the program's: stamp until it passes the stub's run-state age.
    while (state.change(KivState::PC_STATE) <= rig.cpu.stateAge) {
    }
    rig.model.timerTick();
    const int row = rig.rowOf(0x1104);
    ASSERT_GE(row, 0);
    EXPECT_NE(rig.line(std::size_t(row)).find("<- SP"), std::string::npos);
    EXPECT_EQ(rig.line(std::size_t(rig.rowOf(0x1100))).find("<-"), std::string::npos);
    rig.cpu.stateGate().disconnect();
}

TEST(KivMemoryStackTest, AStackGrowingUpMarksTheLinesBelowThePointer) {
    StackRig rig("+2;AR1", 0x1100);
    rig.open(40, 8);
    ++rig.cpu.stateAge;
    rig.model.timerTick();
    const int row = rig.rowOf(0x1100);
    ASSERT_GE(row, 1);
    EXPECT_EQ(rig.line(std::size_t(row)), "0x00001100 0000 <- AR1 (stack data above)");
    EXPECT_EQ(rig.code(std::size_t(row) - 1, 0), KivMemoryModel::CodeStack);
    EXPECT_EQ(rig.code(std::size_t(row), 0), KivMemoryModel::CodeAddress);
}

TEST(KivMemoryStackTest, AMisalignedPointerMarksNoLine) {
    StackRig rig("*-4;SP", 0x1102);
    rig.open(40, 8);
    rig.stop(0x1102);
    for (const KivMemoryLine& line : rig.model.lines())
        EXPECT_EQ(line.text.find("<-"), std::string::npos) << line.text;
}

TEST(KivMemoryStackTest, TheViewMovesOnlyWhenThePointerLeavesTheScreen) {
    StackRig rig("*-4;SP", 0x1100);
    rig.open(40, 8);
    rig.stop(0x1100);
    ASSERT_EQ(rig.model.topAddr(), 0x10F8u);
    rig.stop(0x1110);
    EXPECT_EQ(rig.model.topAddr(), 0x10F8u);
    // Below the screen: the pointer goes on the last line.
    rig.stop(0x1200);
    EXPECT_EQ(rig.model.topAddr(), 0x1200u - 7 * 4);
    EXPECT_EQ(rig.rowOf(0x1200), 7);
    // Above the screen: on the first line.
    rig.stop(0x1100);
    EXPECT_EQ(rig.model.topAddr(), 0x1100u);
    // Within half a screen of the lowest address: the lowest address at the top.
    rig.stop(0x100C);
    EXPECT_EQ(rig.model.topAddr(), 0x1000u);
}

// On a memory of 32-bit words (the C3x) an address is one element of "+4;SP": the pointer that goes below
// the screen stands on the last line wherever it lands, not up to three lines below it.
TEST(KivMemoryStackTest, OnWordMemoryThePointerThatLeavesTheScreenStaysOnIt) {
    StackRig rig("+4;SP", 0x1100, 4);
    rig.open(40, 8);
    rig.stop(0x1100);
    for (std::uint32_t sp = 0x1183; sp < 0x1100 + 5 * 0x83; sp += 0x83) {
        rig.stop(sp);
        EXPECT_EQ(rig.rowOf(sp), 7) << std::hex << sp;
        EXPECT_EQ(rig.model.topAddr(), sp - 7) << std::hex << sp;
    }
    // Placed by address, the top stays where it is asked for too.
    ASSERT_TRUE(rig.model.setTopAddress({0x1203, CPU_ADDR_LINEAR, CPU_SPACE_DATA}));
    EXPECT_EQ(rig.model.topAddr(), 0x1203u);
}

TEST(KivMemoryStackTest, NothingMovesWhileTheCpuRuns) {
    StackRig rig("*-4;SP", 0x1100);
    rig.open(40, 8);
    rig.stop(0x1100);
    rig.cpu.setStatus(KivLoCpu::STATUS_RUNNING);
    rig.stop(0x1400);
    EXPECT_EQ(rig.model.topAddr(), 0x10F8u);
}

TEST(KivMemoryStackTest, SeveralStacksGetTheirMenuEntries) {
    StackRig rig("-4;SP,ISP", 0x1100);
    rig.eval.values["ISP"] = 0x1800;
    rig.open(40, 8);
    rig.stop(0x1100);
    EXPECT_EQ(rig.model.menuEntries(), (std::vector<std::string>{"Show SP stack", "Show ISP stack"}));
    EXPECT_FALSE(rig.model.hasKeepEntry());
    rig.model.menuCommand(3001);
    EXPECT_EQ(rig.model.stackRegister(), "ISP");
    EXPECT_EQ(rig.model.topAddr(), 0x1800u);
    rig.stop(0x1100);
    const int row = rig.rowOf(0x1800);
    ASSERT_GE(row, 0);
    EXPECT_NE(rig.line(std::size_t(row)).find("<- ISP (stack data below)"), std::string::npos);
}

TEST(KivMemoryStackTest, ARegisterThatDoesNotEvaluateKeepsTheCurrentOne) {
    StackRig rig("-4;SP,XSP", 0x1100);
    rig.open(40, 8);
    rig.stop(0x1100);
    rig.model.menuCommand(3001);
    EXPECT_EQ(rig.model.stackRegister(), "SP");
    rig.model.menuCommand(3005);
    EXPECT_EQ(rig.model.stackRegister(), "SP");
}

} // namespace
