// The road of a VC33 target through a Strovik pod: the broker makes the C3x emulator module, which
// makes the driver bridge's link, which loads the VC33 Strovik driver from its C3x folder and hands it
// the pod's link; the driver's layers reach the simulated VC33 on the pod's chain.

#include "C3xEmulatorModule.h"
#include "C3xRoadChecks.h"
#include "ScTestSupport.h"
#include "Vc33Pod.h"

#include "core/OrvAPILocator.h"
#include "interfaces/IOrvEmu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using c3xroad::PC;
using c3xroad::R0;
constexpr std::uint32_t R1 = 1 << 8 | 32;

using c3xroad::bytesOf;

struct Vc33Road {
    Vc33Pod pod;
    c3xroad::EmulatorModule module;
    IOrvEmu* const emu = module.emu;

    // The bridge asks for a pod that knows the driver's commands.
    Vc33Road() { pod.controller.setVersion(9); }
    // The module made by class, the bridge from the program folder, a VC33 through the pod.
    void connect() { module.connect(static_cast<IOrvCom*>(&pod.front), "VC33", {{"Emulator", "Strovik"}}); }
    std::uint8_t status() { return c3xroad::status(emu); }
    std::uint32_t reg(std::uint32_t code) { return c3xroad::reg(emu, code); }
};

TEST(Vc33StrovikRoadE2E, MemoryBreakpointsRunStopAndStep) {
    Vc33Road road;
    ASSERT_NO_FATAL_FAILURE(road.connect());
    IOrvEmu* emu = road.emu;
    EXPECT_GE(road.pod.front.echoes(), 2) << "the driver checked the pod's link itself";
    sim::Vc33ScanModel& vc33 = road.pod.vc33->model;
    EXPECT_FALSE(vc33.instructions.empty()) << "the driver's start scanned the VC33";

    EXPECT_EQ(road.status() & 0x83, 0x01) << "halted and reachable";

    // Memory both ways, checked in the simulator's own memory.
    const auto written = bytesOf({0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555});
    ASSERT_EQ(emu->MemWrite(0, 4, 0x809800, std::uint32_t(written.size()), written.data()), ORV_EMU_OK);
    EXPECT_EQ(vc33.memory[0x809800], 0x11111111u);
    EXPECT_EQ(vc33.memory[0x809804], 0x55555555u);
    vc33.memory[0x809802] = 0xCAFEF00D;
    std::vector<std::uint8_t> read(written.size());
    ASSERT_EQ(emu->MemRead(0, 4, 0x809800, std::uint32_t(read.size()), read.data()), ORV_EMU_OK);
    EXPECT_EQ(read, bytesOf({0x11111111, 0x22222222, 0xCAFEF00D, 0x44444444, 0x55555555}));

    // A step leaves the target stopped and reachable.
    ASSERT_EQ(emu->CpuStep(), ORV_EMU_OK);
    EXPECT_EQ(road.status() & 0x83, 0x01);
    EXPECT_TRUE(vc33.halted);

    // A run plants the breakpoints as trap words and keeps running until it is stopped; the stop
    // lifts them again.
    const std::uint32_t breakAt = 0x00F000;
    vc33.memory[breakAt] = 0x08000000;
    ASSERT_EQ(emu->BreakSet(0, 1, &breakAt), ORV_EMU_OK);
    vc33.maxRunSteps = 10;
    ASSERT_EQ(emu->CpuGo(), ORV_EMU_OK);
    EXPECT_EQ(road.status() & 0x02, 0x02) << "running";
    EXPECT_TRUE(vc33.running);
    EXPECT_EQ(vc33.memory[breakAt], sim::Vc33ScanModel::TRAP_WORD);
    ASSERT_EQ(emu->CpuStop(), ORV_EMU_OK);
    EXPECT_EQ(road.status() & 0x03, 0x01) << "stopped";
    EXPECT_TRUE(vc33.halted);
    EXPECT_FALSE(vc33.running);
    EXPECT_EQ(vc33.memory[breakAt], 0x08000000u);
}

// Registers through the road, and a run that stops at its breakpoint's trap word.
TEST(Vc33StrovikRoadE2E, RegistersAndARunToABreakpoint) {
    Vc33Road road;
    ASSERT_NO_FATAL_FAILURE(road.connect());
    IOrvEmu* emu = road.emu;
    sim::Vc33ScanModel& vc33 = road.pod.vc33->model;
    road.status();
    // Registers as the target holds them, read afresh after a step.
    vc33.regs[0] = 0x12345678;
    vc33.regs[36] = 0x0FFF;
    ASSERT_EQ(emu->CpuStep(), ORV_EMU_OK);
    EXPECT_EQ(road.reg(PC), 0x1000u);
    EXPECT_EQ(road.reg(R0), 0x12345678u);

    // A breakpoint plants the trap word while the target runs and the run stops on it.
    const std::uint32_t breakAt = 0x1003;
    vc33.memory[breakAt] = 0x08000000;
    ASSERT_EQ(emu->BreakSet(0, 1, &breakAt), ORV_EMU_OK);
    ASSERT_EQ(emu->CpuGo(), ORV_EMU_OK);
    EXPECT_EQ(road.status() & 0x03, 0x01) << "stopped again";
    EXPECT_TRUE(vc33.trapped);
    EXPECT_EQ(road.reg(PC), breakAt);
    EXPECT_EQ(vc33.memory[breakAt], 0x08000000u) << "the stop lifted the trap word";
    std::uint8_t opcode[4] = {};
    ASSERT_EQ(emu->MemRead(0, 4, breakAt, 4, opcode), ORV_EMU_OK);
    EXPECT_EQ(opcode[3], 0x08) << "the program's word, not the trap";

    // A step from the breakpoint moves one word on.
    ASSERT_EQ(emu->CpuStep(), ORV_EMU_OK);
    EXPECT_EQ(road.reg(PC), breakAt + 1);

    const std::uint32_t codes[2] = {R0, PC}, values[2] = {0x12345678, 0x2000};
    ASSERT_EQ(emu->CpuRegListSet(2, codes, values), ORV_EMU_OK);
    ASSERT_EQ(emu->CpuStep(), ORV_EMU_OK);
    EXPECT_EQ(vc33.regs[0], 0x12345678u);
    EXPECT_EQ(vc33.regs[36], 0x2001u);
}

} // namespace
