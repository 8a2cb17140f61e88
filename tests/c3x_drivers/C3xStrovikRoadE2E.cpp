// The road of a TMS320C31 through a Strovik pod spoken to by packets: the broker makes the C3x
// emulator module, whose driver bridge checks the pod (version 14), loads the C3x Strovik driver from
// its C3x folder and hands it the pod's link; the driver's layers reach the simulated C31 on the
// pod's chain.

#include "C3xEmulatorModule.h"
#include "C3xPod.h"
#include "C3xRoadChecks.h"
#include "ScTestSupport.h"

#include "core/OrvAPILocator.h"
#include "interfaces/IOrvEmu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using c3xroad::PC;

using c3xroad::bytesOf;

struct C3xRoad {
    C3xPod pod{4};
    c3xroad::EmulatorModule module;
    IOrvEmu* const emu = module.emu;

    // The bridge takes a C3x through a pod of version 14 only; the module asks it for ready.
    C3xRoad() { pod.pod.controllerStatus = 0x8E; } // ready, version 14
    void connect() { module.connect(static_cast<IOrvCom*>(&pod.pod), "C31", {{"Emulator", "Strovik"}}); }
    std::uint8_t status() { return c3xroad::status(emu); }
    std::uint32_t reg(std::uint32_t code) { return c3xroad::reg(emu, code); }
};

TEST(C3xStrovikRoadE2E, MemoryRegistersBreakpointsRunStopAndStep) {
    C3xRoad road;
    ASSERT_NO_FATAL_FAILURE(road.connect());
    IOrvEmu* emu = road.emu;
    sim::C3xScanModel& c31 = road.pod.target();
    EXPECT_EQ(road.pod.pod.commands.front(), "hello") << "the bridge checked the pod itself";

    EXPECT_EQ(road.status() & 0x83, 0x01) << "halted and reachable";

    // Memory both ways, checked in the simulator's own memory.
    const auto written = bytesOf({0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555});
    char why[ORV_EMU_ERROR_TEXT_SIZE] = {};
    ASSERT_EQ(emu->MemWrite(0, 4, 0x809800, std::uint32_t(written.size()), written.data()), ORV_EMU_OK)
        << (emu->KivGetError(why), why);
    EXPECT_EQ(c31.memory[0x809800], 0x11111111u);
    EXPECT_EQ(c31.memory[0x809804], 0x55555555u);
    c31.memory[0x809802] = 0xCAFEF00D;
    std::vector<std::uint8_t> read(written.size());
    ASSERT_EQ(emu->MemRead(0, 4, 0x809800, std::uint32_t(read.size()), read.data()), ORV_EMU_OK);
    EXPECT_EQ(read, bytesOf({0x11111111, 0x22222222, 0xCAFEF00D, 0x44444444, 0x55555555}));

    c3xroad::checkRegistersStepAndRuns(emu, c31);
}

// A reset brings the target out of reset at its reset vector, known again by its probes.
TEST(C3xStrovikRoadE2E, ResetFetchesTheResetVector) {
    C3xRoad road;
    ASSERT_NO_FATAL_FAILURE(road.connect());
    sim::C3xScanModel& c31 = road.pod.target();
    EXPECT_EQ(road.status() & 0x83, 0x01);
    c31.memory[0] = 0x809FC1;
    const auto resetsBefore =
        std::count(road.pod.pod.commands.begin(), road.pod.pod.commands.end(), "pins 0x84");
    ASSERT_EQ(road.emu->CpuReset(), ORV_EMU_OK);
    EXPECT_EQ(road.status() & 0x83, 0x01);
    EXPECT_EQ(road.reg(PC), 0x809FC1u);
    EXPECT_EQ(c31.resets, 1);
    EXPECT_EQ(std::count(road.pod.pod.commands.begin(), road.pod.pod.commands.end(), "pins 0x84"),
              resetsBefore + 1)
        << "the pod's reset commands once after the reset";
}

} // namespace
