// The VC33 command and emulation layers over the driver's real scan-controller interface, its emulated
// 8990 and the Strovik pod in front of a chain holding the simulated VC33.

#include "ScTestSupport.h"
#include "StrovikFront.h"
#include "Vc33EmulationLayer.h"
#include "Vc33Pod.h"
#include "Vc33Startup.h"
#include "Vc33TapDevice.h"
#include "Vc33Target.h"

#include "JtagController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

TEST(Vc33ScanControllerStack, MemoryRegistersBreakpointsAndARunToTheTrapWord) {
    useOwnNamedObjectFolder();
    const auto folder = std::filesystem::temp_directory_path() / ("vc33stack" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    Vc33Pod pod;
    Vc33Startup startup;
    startup.folder = folder.string();
    startup.setHostLink(&pod.front);
    ASSERT_TRUE(startup.StartEmulatorConnection());
    ScInterface sc(startup.emu8990());
    ScInterfaceController controller(sc);
    auto emulation = std::make_unique<Vc33EmulationLayer>(controller);
    Vc33EmulationLayer& layer = *emulation;
    long clock = 0;
    layer.seconds = [&] { return clock++; };
    layer.pause = [](int) {};
    sctest::NodeLayout node;
    node.irLength = 8;
    const auto image = sctest::buildImage({node}, {{0, 9600}});
    ASSERT_EQ(layer.start(std::uint16_t(sctest::freshPort()), 0, 0, image, 1), 0);
    EXPECT_EQ(layer.siliconId(), 0x124u);
    EXPECT_EQ(layer.dieIdHigh(), 0x12345678u);

    TargetContext target(std::move(emulation));
    target.setMode(MODE_MAP_CHECK, false);
    std::uint32_t words[3] = {0x11, 0x22, 0x33};
    TargetCommand w;
    w.address = 0x809800;
    w.bitLength = 96;
    w.data = words;
    ASSERT_EQ(target.call(1, &w), 0);
    EXPECT_EQ(pod.vc33->model.memory[0x809802], 0x33u);
    std::uint32_t back[3] = {};
    w.data = back;
    ASSERT_EQ(target.call(0, &w), 0);
    EXPECT_EQ(back[1], 0x22u);

    pod.vc33->model.regs[36] = 0x1000;
    TargetCommand bp;
    bp.address = 0x1003;
    bp.flags = 1;
    ASSERT_EQ(target.call(7, &bp), 0);
    TargetCommand run;
    ASSERT_EQ(target.call(13, &run), 0);
    std::uint32_t status = 0;
    TargetCommand stat;
    stat.data = &status;
    ASSERT_EQ(target.call(16, &stat), 0);
    EXPECT_EQ(status, 66u);
    std::uint32_t pc[2] = {};
    TargetCommand reg;
    reg.regNumber = 36;
    reg.data = pc;
    ASSERT_EQ(target.call(5, &reg), 0);
    EXPECT_EQ(pc[0], 0x1003u);
    target.quit();
    std::filesystem::remove_all(folder);
}

} // namespace
