// The VC33 command and emulation layers over the scan-controller interface and its port bottom, the
// host's entries reaching a simulated 8990 whose scans run on a chain holding the simulated VC33.

#include "HostBoardBench.h"
#include "ScTestSupport.h"
#include "Vc33EmulationLayer.h"
#include "Vc33PortBottom.h"
#include "Vc33StackChecks.h"
#include "Vc33TapDevice.h"
#include "Vc33Target.h"

#include <gtest/gtest.h>

namespace {

TEST(Vc33PortStack, MemoryRegistersAndABreakpointRun) {
    useOwnNamedObjectFolder();
    sim::TapChain chain;
    auto device = std::make_unique<sim::Vc33TapDevice>();
    sim::Vc33TapDevice& vc33 = *device;
    chain.add(std::move(device));
    const int port = sctest::freshPort();
    hostbench::Bench bench{sim::Reg8990::Board::Vc33Port, std::uint16_t(port), &chain};

    Vc33PortBottom bottom;
    bottom.setEntries(bench.entries());
    bottom.setBase(std::uint16_t(port));
    ScInterface sc(bottom);
    ScInterfaceController controller(sc);
    auto emulation = quickVc33Layer(controller);
    Vc33EmulationLayer& layer = *emulation;
    ASSERT_EQ(layer.start(std::uint16_t(port), 0, 0, oneVc33Image(), 1), 0);
    EXPECT_EQ(layer.siliconId(), 0x124u);
    EXPECT_FALSE(bench.scans.empty());

    TargetContext target(std::move(emulation));
    checkVc33Stack(target, vc33);
    target.quit();
}

} // namespace
