// The VC33 command and emulation layers over the driver's real scan-controller interface, its emulated
// 8990 and the Strovik pod in front of a chain holding the simulated VC33.

#include "ScTestSupport.h"
#include "StrovikFront.h"
#include "Vc33EmulationLayer.h"
#include "Vc33Pod.h"
#include "Vc33StackChecks.h"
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
    auto emulation = quickVc33Layer(controller);
    Vc33EmulationLayer& layer = *emulation;
    ASSERT_EQ(layer.start(std::uint16_t(sctest::freshPort()), 0, 0, oneVc33Image(), 1), 0);
    EXPECT_EQ(layer.siliconId(), 0x124u);
    EXPECT_EQ(layer.dieIdHigh(), 0x12345678u);

    TargetContext target(std::move(emulation));
    checkVc33Stack(target, *pod.vc33);
    target.quit();
    std::filesystem::remove_all(folder);
}

} // namespace
