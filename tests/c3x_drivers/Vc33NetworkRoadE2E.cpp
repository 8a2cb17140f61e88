// The road of a VC33 target through the network emulator: the broker makes the C3x emulator module,
// which makes the driver bridge's link, which loads the network VC33 driver from its C3x folder and
// hands it its port and scan entries; the driver's port bottom programs the 8990 behind the box's port
// commands, whose scans reach the simulated VC33 on the box's chain.

#include "C3xEmulatorModule.h"
#include "Reg8990.h"
#include "ScTestSupport.h"
#include "ScanController.h"
#include "Vc33TapDevice.h"

#include "core/OrvAPILocator.h"
#include "interfaces/IOrvEmu.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(Vc33NetworkRoadE2E, MemoryRegistersBreakpointsRunStopAndStep) {
    useOwnNamedObjectFolder();
    sim::TapChain chain;
    auto device = std::make_unique<sim::Vc33TapDevice>();
    sim::Vc33ScanModel& vc33 = device->model;
    chain.add(std::move(device));
    sim::Reg8990 controller(sim::Reg8990::Board::Vc33Port, &chain);
    sim::C3xTarget boxTarget(sim::C3xTarget::C3X);
    sim::ScanControllerBox box(boxTarget);
    box.attach8990(&controller);
    box.Open();

    c3xroad::EmulatorModule module;
    ASSERT_NO_FATAL_FAILURE(module.connect(static_cast<IOrvCom*>(&box), "VC33"));
    IOrvEmu* emu = module.emu;
    char error[ORV_EMU_ERROR_TEXT_SIZE] = {};
    EXPECT_FALSE(vc33.instructions.empty()) << "the driver's start scanned the VC33";
    EXPECT_FALSE(controller.writes().empty()) << "through the 8990's registers";

    std::uint8_t first = 0;
    ASSERT_EQ(emu->CpuStatus(&first), ORV_EMU_OK);
    EXPECT_EQ(first & 0x83, 0x01) << "halted and reachable";
    const std::vector<std::uint8_t> written = {0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22};
    ASSERT_EQ(emu->MemWrite(0, 4, 0x809800, 8, written.data()), ORV_EMU_OK)
        << (emu->KivGetError(error), error);
    EXPECT_EQ(vc33.memory[0x809801], 0x22222222u);
    std::vector<std::uint8_t> read(8);
    ASSERT_EQ(emu->MemRead(0, 4, 0x809800, 8, read.data()), ORV_EMU_OK);
    EXPECT_EQ(read, written);

    // Registers read afresh after a step, a run that stops at its breakpoint, a run that is stopped.
    const auto status = [emu] {
        std::uint8_t s = 0;
        EXPECT_EQ(emu->CpuStatus(&s), ORV_EMU_OK);
        return s;
    };
    const auto reg = [emu](std::uint32_t code) {
        std::uint32_t value = 0;
        EXPECT_EQ(emu->CpuRegListGet(1, &code, &value), ORV_EMU_OK);
        return value;
    };
    constexpr std::uint32_t PC = 36 << 8 | 32, R0 = 0 << 8 | 32;
    vc33.regs[0] = 0x12345678;
    vc33.regs[36] = 0x0FFF;
    ASSERT_EQ(emu->CpuStep(), ORV_EMU_OK);
    EXPECT_EQ(reg(PC), 0x1000u);
    EXPECT_EQ(reg(R0), 0x12345678u);
    const std::uint32_t breakAt = 0x1003;
    vc33.memory[breakAt] = 0x08000000;
    ASSERT_EQ(emu->BreakSet(0, 1, &breakAt), ORV_EMU_OK);
    ASSERT_EQ(emu->CpuGo(), ORV_EMU_OK);
    EXPECT_EQ(status() & 0x03, 0x01) << "stopped at the breakpoint";
    EXPECT_EQ(reg(PC), breakAt);
    EXPECT_EQ(vc33.memory[breakAt], 0x08000000u) << "the stop lifted the trap word";
    ASSERT_EQ(emu->BreakClear(0), ORV_EMU_OK);
    vc33.maxRunSteps = 10;
    ASSERT_EQ(emu->CpuGo(), ORV_EMU_OK);
    EXPECT_EQ(status() & 0x02, 0x02) << "running";
    ASSERT_EQ(emu->CpuStop(), ORV_EMU_OK);
    EXPECT_EQ(status() & 0x03, 0x01) << "stopped again";
}

} // namespace
