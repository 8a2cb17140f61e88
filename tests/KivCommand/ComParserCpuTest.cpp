// The CPU control commands on the emulator without hardware, through the CPU layer and its status thread;
// waits run on a clock of the test's own. Ports, clock and power, which that emulator lacks, run on a
// CPU layer that offers them.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <set>

#include "../KivSym/FakeStackFrame.h"
#include "MemoryFakes.h"
#include "RecordingCallStack.h"
#include "StubLoCpu.h"
#include "VoidrelRunRig.h"
#include "modules/frame/OrvEmuBase.h"

namespace {

class CpuCommandsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(rig.voidrel.emu, nullptr) << rig.voidrel.error; }
    std::uint32_t slept() { return std::accumulate(rig.quick.sleeps.begin(), rig.quick.sleeps.end(), 0u); }
    void expect(const std::string& line, std::int32_t result, const std::string& output) {
        const auto [got, text] = rig.run(line);
        EXPECT_EQ(got, result) << line;
        EXPECT_EQ(text, output) << line;
    }
    // A run without breakpoints goes on until stopped.
    void startEndlessRun() {
        expect("GO", 1, "");
        ASSERT_TRUE(rig.cpu->isBusy());
    }

    VoidrelRunRig rig;
};

TEST(CpuWaitTime, TextsAsATable) {
    struct Case {
        const char* text;
        bool valid;
        std::int32_t milliseconds;
    } cases[] = {
        {nullptr, true, 0},     {"", true, 0},
        {"250", true, 250},     {"250ms", true, 250},
        {"250MS", true, 250},   {"250mS", true, 250},
        {"2s", true, 2000},     {"2S", true, 2000},
        {"250m", false, 0},     {"2x", false, 0},
        {"2sec", false, 0},     {"s2", false, 0},
        {"-5", false, 0},       {"99999999999", false, 0},
        {"3000000s", false, 0},
    };
    for (const Case& c : cases) {
        std::int32_t milliseconds = -1;
        EXPECT_EQ(KivComParserCpu::parseWaitTime(c.text, milliseconds), c.valid)
            << (c.text ? c.text : "null");
        if (c.valid) {
            EXPECT_EQ(milliseconds, c.milliseconds) << c.text;
        }
    }
}

TEST_F(CpuCommandsTest, ARunningCpuRefusesWhatNeedsItStopped) {
    startEndlessRun();
    for (const char* line : {"GO", "G 0x40", "SS", "STEP 2", "REG", "INB 0x10", "OUTW 0x10 1"})
        expect(line, 1, "CPU is running - command ignored\n");
    EXPECT_EQ(slept(), 0u) << "WTS without a limit would wait; nothing did";
    expect("STOP", 1, "");
    EXPECT_FALSE(rig.cpu->isBusy());
    expect("S", 1, "CPU is not running - command ignored\n");
    expect("WTS 5s", 1, "");
    expect("WTS 250m", -1, "ERROR: Time 250m is incorrect (use HELP PAUSE for format).\n");
    expect("GO 2sec /WAIT", -1, "ERROR: Time 2sec is incorrect (use HELP PAUSE for format).\n");
    expect("FROB", 0, "");
}

// A wait whose limit runs out while the CPU still runs says so and succeeds, so that a macro that lets the
// target run for a while goes on; GO /WAIT with a limit likewise.
TEST_F(CpuCommandsTest, WaitsEndAtTheirLimitOrAtTheInterrupt) {
    startEndlessRun();
    expect("WTS 2s", 1, "The CPU still runs after 2000 ms\n");
    EXPECT_EQ(slept(), 2000u);
    EXPECT_TRUE(rig.cpu->isBusy());
    rig.quick.sleeps.clear();
    expect("WAIT TILL STOP 20000", 1, "The CPU still runs after 20000 ms\n");
    EXPECT_EQ(slept(), 20000u);
    rig.quick.sleeps.clear();

    LinesInput escape;
    escape.breakAfter = 2;
    const auto [result, text] = rig.run("WAIT TILL STOP", &escape);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(text, "WAIT TILL STOP interrupted!\n");
    EXPECT_EQ(slept(), 200u) << "two polls, then the interrupt";
    expect("STOP", 1, "");

    rig.quick.sleeps.clear();
    expect("GO 2s /WAIT", 1, "The CPU still runs after 2000 ms\n");
    EXPECT_EQ(slept(), 2000u) << "with /WAIT the word is a wait time";
    expect("STOP", 1, "");
}

TEST_F(CpuCommandsTest, GoWithOneAddressStartsThere) {
    expect("GO 0x40", 1, "");
    expect("STOP", 1, "");
    EXPECT_EQ(rig.pc(), 0x40u);
    expect("GO nosuch", -1, "unknown address nosuch\n");
    EXPECT_FALSE(rig.cpu->isBusy());
    // This emulator cannot run to addresses: the command says that nothing ran, and the PC stays where
    // the run was to begin.
    expect("G 0x80 TILL 0x100 0x200", -1, "ERROR: CPU execution not started\n");
    EXPECT_EQ(rig.pc(), 0x80u);
    expect("GO 0x90 TILL nosuch", -1, "unknown address nosuch\n");
    EXPECT_EQ(rig.pc(), 0x90u) << "the PC stays changed";
}

TEST_F(CpuCommandsTest, AGoStopsAtTheNextBreakpointWhichRegShows) {
    expect("RESET", 1, "");
    expect("BREAK SET 0x100", 1, "");
    expect("GO /WAIT", 1, "");
    EXPECT_FALSE(rig.cpu->isBusy());
    EXPECT_EQ(rig.pc(), 0x100u);
    expect("REG", 1,
           "R0=0x00000000 R1=0x00000000 R2=0x00000000 R3=0x00000000 R4=0x00000000 R5=0x00000000\n"
           "R6=0x00000000 R7=0x00000000 R8=0x00000000 R9=0x00000000 R10=0x00000000 R11=0x00000000\n"
           "R12=0x00000000 SP=0x00000000 LR=0x00000000 PC=0x00000100 CPSR=0x00000000\n");
}

// A run whose breakpoints the layer cannot put back would not stop at them: GO starts none and says why.
TEST_F(CpuCommandsTest, GoStartsNoRunWhoseBreakpointsCannotBePutBack) {
    expect("RESET", 1, "");
    expect("BREAK SET 0x100", 1, "");
    rig.drm->setTarget(nullptr);
    expect("GO", -1, "ERROR: Cannot set breakpoint\nERROR: CPU execution not started\n");
    EXPECT_FALSE(rig.cpu->isBusy());
    rig.drm->setTarget(rig.target.get());
    expect("GO /WAIT", 1, "");
    EXPECT_EQ(rig.pc(), 0x100u);
}

TEST_F(CpuCommandsTest, RegKeepsAGroupOfSingleRegistersOnOneLine) {
    // Until its first reset the emulator without hardware answers each register with its number; a reset
    // makes every register 0 whatever the status thread has done by now.
    ASSERT_EQ(rig.run("RESET").first, 1);
    const auto zero = [](const char* name) { return std::string(name) + "=0x00000000"; };
    rig.registers->list = {{"R0", 0},  {"R1", 1},  {"R2", 2},  {"R3", 3},   {"R4", 4},
                           {"SP", 13}, {"LR", 14}, {"PC", 15}, {"CPSR", 16}};
    // SP alone would fit after R4, but SP, LR and PC form one group that does not.
    expect("REG", 1,
           zero("R0") + " " + zero("R1") + " " + zero("R2") + " " + zero("R3") + " " + zero("R4") + "\n" +
               zero("SP") + " " + zero("LR") + " " + zero("PC") + " " + zero("CPSR") + "\n");
    rig.registers->list = {{"R0", 0},  {"R1", 1},  {"R2", 2},    {"R3", 3},   {"PC", 15},
                           {"SP", 13}, {"LR", 14}, {"CPSR", 16}, {"SPSR", 17}};
    expect("REG", 1,
           zero("R0") + " " + zero("R1") + " " + zero("R2") + " " + zero("R3") + "\n" + zero("PC") + " " +
               zero("SP") + " " + zero("LR") + " " + zero("CPSR") + " " + zero("SPSR") + "\n");
    rig.registerGateOff();
    expect("REG", -1, "ERROR: No access to CPU registers\n");
}

TEST_F(CpuCommandsTest, GoTillWithAnUnknownAddressStartsNothing) {
    expect("GO TILL 0x100 nosuch", -1, "unknown address nosuch\n");
    EXPECT_EQ(rig.drm->tempList->count(), 0u) << "the go-till set is cleared";
    EXPECT_FALSE(rig.cpu->isBusy());
}

TEST_F(CpuCommandsTest, StepsRefreshTheWindowsEvenWithoutAStep) {
    // The emulator's status thread asks for windows of its own whenever it sees a change; with the state
    // suspended the refresh can come only from the command.
    rig.state.suspend(KivState::Suspended);
    rig.gui.take();
    expect("SS 0", 1, "");
    const auto requests = rig.gui.take();
    EXPECT_NE(std::find(requests.begin(), requests.end(), RecordingGuiRequests::Request{10, "*", 0}),
              requests.end());
    rig.state.suspend(KivState::Flowing);
    expect("SS 3", 1, "");
    expect("SS nosuch", -1, "Wrong counter nosuch\n");
    LinesInput escape;
    escape.breakAfter = 0;
    EXPECT_EQ(rig.run("SSV 5 /INIT", &escape).first, 1) << "the interrupt ends the steps early";
}

class ValidatorFrames : public FakeStackFrame {
public:
    using FakeStackFrame::FakeStackFrame;
    IOrvCallStack* getCallStack(bool create) override {
        asked.push_back(create);
        return present ? &object : nullptr;
    }
    RecordingCallStack object;
    bool present = false;
    std::vector<bool> asked;
};

TEST_F(CpuCommandsTest, SsvValidatesEachStepThroughTheUnwindersCallStackObject) {
    ValidatorFrames stack("V.KivStack");
    rig.cpuSet->stackGate.connect(&stack);
    // Without an object SSV steps as SS does, and makes none.
    expect("SSV 3 /INIT", 1, "");
    EXPECT_EQ(stack.asked, std::vector<bool>{false});
    stack.present = true;
    std::string validated;
    for (int step = 1; step <= 250; ++step)
        validated +=
            "did validate\n" + (step % 100 == 0 ? std::to_string(step) + " steps validated OK\n" : "");
    expect("SSV 250 /INIT", 1, validated);
    ASSERT_EQ(stack.object.commands.size(), 251u);
    EXPECT_EQ(stack.object.commands.front(), "validate init");
    EXPECT_EQ(stack.object.commands.back(), "validate");
    stack.object.commands.clear();
    expect("SSV 2 /NOECHO", 1, "");
    EXPECT_EQ(stack.object.commands, (std::vector<std::string>{"validate", "validate"}));
    // SS never validates.
    expect("SS 2", 1, "");
    EXPECT_EQ(stack.object.commands.size(), 2u);
    stack.object.answer = "Stack frame 1 differs";
    expect("SSV 5", -1, "did validate\nCS ERROR: Stack frame 1 differs\n");
    EXPECT_EQ(stack.object.commands.size(), 3u);
    rig.cpuSet->stackGate.disconnect();
}

TEST_F(CpuCommandsTest, SuspendAndResumeNest) {
    startEndlessRun();
    expect("SUSPEND", 1, "Stopped\n");
    expect("SUSPEND", 1, "");
    EXPECT_FALSE(rig.cpu->isBusy());
    expect("RESUME", 1, "");
    EXPECT_FALSE(rig.cpu->isBusy()) << "only the outermost RESUME restarts";
    expect("RESUME", 1, "");
    EXPECT_TRUE(rig.cpu->isBusy());
    expect("STOP", 1, "");

    expect("SUSPEND", 1, "Already stoping\n");
    expect("RESUME", 1, "");
    EXPECT_FALSE(rig.cpu->isBusy()) << "that SUSPEND stopped nothing";
    expect("RESUME", 1, "");
    // A negative count counts as none.
    expect("SUSPEND", 1, "Already stoping\n");
    expect("GO", 1, "");
    // GO cancelled the nesting.
    expect("RESUME", 1, "");
    EXPECT_TRUE(rig.cpu->isBusy());
    expect("STOP", 1, "");
}

// An emulator with a reset style that takes FAST, SLOW and NORMAL.
class StyledEmu : public OrvEmuBase {
public:
    int ParamGetValue(const char* name, char* buffer) override {
        if (std::strcmp(name, "ResetStyle") != 0)
            return 0;
        std::strcpy(buffer, style.c_str());
        return 1;
    }
    int ParamSet(const char* name, const char* value) override {
        if (std::strcmp(name, "ResetStyle") != 0)
            return 0;
        styles.emplace_back(value);
        if (std::strcmp(value, "FAST") != 0 && std::strcmp(value, "SLOW") != 0 &&
            std::strcmp(value, "NORMAL") != 0)
            return 0;
        style = value;
        return 1;
    }
    std::string style = "NORMAL";
    std::vector<std::string> styles;
};

TEST_F(CpuCommandsTest, ResetStyleAndWaitTime) {
    expect("RESET FAST", -1, "ERROR: Reset style is not supported in this configuration.\n");
    expect("RESET 500", 1, "");
    EXPECT_EQ(rig.quick.sleeps, std::vector<std::uint32_t>{500});

    // The set asks the target's emulator for the style; the CPU layer keeps resetting the other one.
    StyledEmu styled;
    RunTarget styledTarget("Styled", &styled);
    rig.cpuSet->targetGate.disconnect();
    rig.cpuSet->targetGate.connect(&styledTarget);
    rig.quick.sleeps.clear();
    expect("RESET 500 FAST", 1, "Resetting the CPU using style FAST\n");
    EXPECT_EQ(styled.style, "NORMAL") << "the old style comes back";
    EXPECT_EQ(rig.quick.sleeps, std::vector<std::uint32_t>{500});
    expect("RESET 500 600", -1, "ERROR: Reset style 500 is not allowed.\n");
    EXPECT_EQ(styled.styles, (std::vector<std::string>{"FAST", "NORMAL", "500"}));
    expect("RES", 1, "Resetting the CPU using style NORMAL\n");
    rig.cpuSet->targetGate.disconnect();
}

// A CPU layer with ports, clock and power, whose reads answer what the test puts in.
class PortCpu : public StubLoCpu {
public:
    PortCpu() : StubLoCpu("PortCpu") {}
    std::int32_t isSupported(std::int32_t feature) override { return features.count(feature) != 0 ? 1 : 0; }
    std::int32_t control(std::int32_t code, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                         std::uint32_t) override {
        calls.push_back({code, a, b, c});
        return answers.count(code) != 0 ? answers[code] : 0;
    }
    struct Call {
        std::int32_t code;
        std::uint32_t a, b, c;
        bool operator==(const Call&) const = default;
    };
    std::set<std::int32_t> features;
    std::map<std::int32_t, std::int32_t> answers;
    std::vector<Call> calls;
};

class PortCommandsTest : public CpuCommandsTest {
protected:
    void SetUp() override {
        CpuCommandsTest::SetUp();
        rig.cpuSet->cpuGate.disconnect();
        rig.cpuSet->cpuGate.connect(&ports);
    }
    void TearDown() override { rig.cpuSet->cpuGate.disconnect(); }
    PortCpu ports;
};

// A layer that cannot step: the command ends at the first failure and leaves the windows alone.
TEST_F(PortCommandsTest, AFailedStepReturnsAtOnce) {
    // The emulator's status thread refreshes the windows on its own whenever it sees a change; with the
    // state suspended only the command itself could ask for a refresh.
    rig.state.suspend(KivState::Suspended);
    rig.gui.take();
    expect("SS 3", -1, "Error while executing single step on the target\n");
    for (const RecordingGuiRequests::Request& request : rig.gui.take())
        EXPECT_NE(request, (RecordingGuiRequests::Request{10, "*", 0}));
}

// With the emulator gone the status cannot be read; the layer keeps it as running, so that the next good
// read counts as a stop. The commands that need the CPU stopped say what is the matter and fail.
TEST_F(PortCommandsTest, AStatusThatCannotBeReadIsNoRunningCpu) {
    ports.setStatus(KivLoCpu::STATUS_RUNNING | KivLoCpu::STATUS_FAILED);
    for (const char* line : {"REG", "GO", "SS", "INB 0x10"})
        expect(line, -1, "ERROR: Cannot read the CPU status - command ignored\n");
    ports.setStatus(KivLoCpu::STATUS_POWER | KivLoCpu::STATUS_RUNNING);
    expect("REG", 1, "CPU is running - command ignored\n");
}

TEST_F(PortCommandsTest, PortsWithinTheirRanges) {
    expect("INB 0x10", -1, "Command not allowed for this target\n");
    ports.features = {KivLoCpu::FEATURE_PORT_INPUT, KivLoCpu::FEATURE_PORT_OUTPUT};
    ports.answers[KivLoCpu::READ_PORT] = 0x1234;
    expect("INWORD 0x10", 1, "0x1234\n");
    // Printed as the layer answered, whatever the size.
    expect("INB 0x10", 1, "0x1234\n");
    expect("OUTB 0x10 0x100", -1, "Port value 0x100 out of range\n");
    expect("OUTW 0x10 0x10000", -1, "Port value 0x10000 out of range\n");
    expect("OUTB 0x10000 1", -1, "Port address 0x10000 out of range\n");
    expect("INB nosuch", -1, "Unknown port address nosuch\n");
    expect("OUTB 0x10 nosuch", -1, "Unknown port value nosuch\n");
    ports.calls.clear();
    expect("OUTB 0x10 0xFF", 1, "");
    expect("OUTWORD 0xFFFF 0xFFFF", 1, "");
    EXPECT_EQ(ports.calls, (std::vector<PortCpu::Call>{{11, 1, 0x10, 0xFF}, {11, 2, 0xFFFF, 0xFFFF}}));
}

TEST_F(PortCommandsTest, ClockAndPower) {
    expect("CLOCK", -1, "Command not allowed for this target\n");
    ports.features = {KivLoCpu::FEATURE_GET_CLOCK_SOURCE, KivLoCpu::FEATURE_CLOCK_INFO,
                      KivLoCpu::FEATURE_SET_CLOCK_FREQUENCY, KivLoCpu::FEATURE_GET_POWER_SOURCE,
                      KivLoCpu::FEATURE_CPU_POWER};
    ports.answers = {{KivLoCpu::GET_CLOCK_SOURCE, 1},
                     {KivLoCpu::GET_CLOCK_FREQUENCY, 16500},
                     {KivLoCpu::GET_POWER_SOURCE, 1},
                     {KivLoCpu::CPU_POWER, 1}};
    expect("CLOCK", 1, "Clock source is External\nClock frequency is 16.5 MHz\n");
    expect("POWER", 1, "power source is External ON\n");
    ports.answers[KivLoCpu::GET_CLOCK_SOURCE] = -1;
    ports.answers[KivLoCpu::GET_POWER_SOURCE] = -1;
    expect("CLOCK", -1, "Command failed\n");
    expect("POWER", -1, "Command failed\n");
    ports.answers[KivLoCpu::GET_POWER_SOURCE] = 0;
    expect("POWER", 1, "power source is Internal\n");
    ports.answers[KivLoCpu::GET_CLOCK_SOURCE] = 0;
    ports.answers[KivLoCpu::GET_CLOCK_FREQUENCY] = 0;
    expect("CLOCK", -1, "Clock source is Internal\nClock frequency not defined.\n");

    ports.calls.clear();
    expect("CLOCK 16.5", 1, "");
    std::uint32_t stored = 0;
    EXPECT_TRUE(rig.target->getPropertyUInt("CLKFREQ", &stored));
    EXPECT_EQ(stored, 16500u);
    EXPECT_EQ(ports.calls, (std::vector<PortCpu::Call>{{KivLoCpu::SET_CLOCK_FREQUENCY, 16500, 0, 0}}));
    ports.calls.clear();
    expect("CLOCK fast", -1, "ERROR: Clock frequency fast is incorrect.\n");
    EXPECT_TRUE(rig.target->getPropertyUInt("CLKFREQ", &stored));
    EXPECT_EQ(stored, 16500u) << "nothing stored";
    EXPECT_TRUE(ports.calls.empty());
    expect("CLOCK X 8", -1, "Command not allowed for this target\n");
    expect("POWER I", -1, "Command not allowed for this target\n");
    ports.features.insert({KivLoCpu::FEATURE_SET_CLOCK_SOURCE, KivLoCpu::FEATURE_SET_POWER_SOURCE});
    expect("CLOCK X 8", 1, "");
    expect("POWER I", 1, "");
    expect("CLOCK Internal", 1, "");
    expect("POWER External", 1, "");
    EXPECT_EQ(ports.calls, (std::vector<PortCpu::Call>{{KivLoCpu::SET_CLOCK_SOURCE, 1, 0, 0},
                                                       {KivLoCpu::SET_CLOCK_FREQUENCY, 8000, 0, 0},
                                                       {KivLoCpu::SET_POWER_SOURCE, 0, 0, 0},
                                                       {KivLoCpu::SET_CLOCK_SOURCE, 0, 0, 0},
                                                       {KivLoCpu::SET_POWER_SOURCE, 1, 0, 0}}));
}

} // namespace
