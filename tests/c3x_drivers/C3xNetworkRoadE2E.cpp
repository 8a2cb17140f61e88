// The road of a TMS320C32 through the network emulator: the broker makes the C3x emulator module, whose
// driver bridge loads the C3x network driver named by its "_UrdoAPI" path and hands it the port, wait
// and scan entries and the box itself; the driver's C3x form programs the 8990 behind the box's port
// commands, whose scans reach the simulated C32 on the box's chain.

#include "C3xRoadChecks.h"
#include "C3xScanModel.h"
#include "Reg8990.h"
#include "ScTestSupport.h"
#include "ScanController.h"

#include "core/OrvAPILocator.h"
#include "interfaces/IOrvEmu.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::uint16_t FREE_RUN = 20;

// `count` words rising from `first`, as the host hands them.
std::vector<std::uint8_t> wordsBytes(std::uint32_t first, std::uint32_t count) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t i = 0; i < count; ++i)
        for (int b = 0; b < 4; ++b)
            bytes.push_back(std::uint8_t((first + i * 0x01010101u) >> 8 * b));
    return bytes;
}

struct Road {
    sim::TapChain chain;
    sim::C3xTapDevice* device = nullptr;
    sim::Reg8990 controller{sim::Reg8990::Board::Vc33Port, &chain};
    sim::C3xTarget boxTarget{sim::C3xTarget::C3X};
    sim::ScanControllerBox box{boxTarget};
    IOrvAPI* broker = nullptr;
    IOrvInterface* object = nullptr;
    IOrvEmu* emu = nullptr;

    Road() {
        auto d = std::make_unique<sim::C3xTapDevice>(9);
        device = d.get();
        chain.add(std::move(d));
        box.attach8990(&controller);
        box.attachRunControl({[this](std::uint16_t kind) {
                                  if (kind == FREE_RUN)
                                      target().pins(0x06);
                                  else if (!target().running)
                                      target().step();
                              },
                              [this] { target().pins(0x05); }, [this] { return target().running; }});
        box.Open();
        useOwnNamedObjectFolder();
        setOrvAPIFolder(KIV_BIN_DIR);
        broker = getOrvAPI();
        if (broker)
            object = broker->ObjectCreate("IOrvEmu", "EUrdo", "");
        emu = static_cast<IOrvEmu*>(object);
    }
    ~Road() {
        // Released while the process still runs, so that the driver closes its target.
        if (object)
            broker->ObjectRelease(object);
    }
    sim::C3xScanModel& target() { return device->model; }
    void connect(const char* driver) {
        ASSERT_NE(emu, nullptr) << (broker ? broker->LastError() : "no broker");
        const std::string bridge = std::string(KIV_BIN_DIR) + "/CUrdo.so";
        for (const auto& [name, value] : std::vector<std::pair<const char*, const char*>>{
                 {"_UrdoDLL", bridge.c_str()},
                 {"_Processor", "C3x"},
                 {"_Model", "C32"},
                 {"_UrdoAPI", driver},
                 // The bridge starts a C3x target without Init, so the driver's port is 0: the base the
                 // bridge reckons the 8990's registers from must be that too.
                 {"BaseAddr", "0"}})
            EXPECT_EQ(emu->ParamSet(name, value), 1) << name;
        char error[ORV_EMU_ERROR_TEXT_SIZE] = {};
        ASSERT_EQ(emu->KivConnect(static_cast<IOrvCom*>(&box), 0, nullptr, error), ORV_EMU_OK) << error;
        ASSERT_EQ(emu->KivInit(nullptr), ORV_EMU_OK) << (emu->KivGetError(error), error);
    }
};

TEST(C3xNetworkRoadE2E, MemoryRegistersBreakpointsRunStopAndStep) {
    Road road;
    ASSERT_NO_FATAL_FAILURE(road.connect("C3x\\UrdoC3xQVTNet"));
    IOrvEmu* emu = road.emu;
    sim::C3xScanModel& c32 = road.target();
    EXPECT_EQ(c3xroad::status(emu) & 0x83, 0x01) << "halted and reachable";
    EXPECT_FALSE(road.controller.writes().empty()) << "through the 8990's registers";

    // Memory both ways, checked in the simulator's own memory.
    const auto written = wordsBytes(0x11111111, 5);
    char why[ORV_EMU_ERROR_TEXT_SIZE] = {};
    ASSERT_EQ(emu->MemWrite(0, 4, 0x809800, std::uint32_t(written.size()), written.data()), ORV_EMU_OK)
        << (emu->KivGetError(why), why);
    EXPECT_EQ(c32.memory[0x809800], 0x11111111u);
    EXPECT_EQ(c32.memory[0x809804], 0x15151515u);
    c32.memory[0x809802] = 0xCAFEF00D;
    std::vector<std::uint8_t> read(written.size());
    ASSERT_EQ(emu->MemRead(0, 4, 0x809800, std::uint32_t(read.size()), read.data()), ORV_EMU_OK);
    EXPECT_EQ(read[8], 0x0D);
    EXPECT_EQ(read[11], 0xCA);
    EXPECT_EQ(read[16], 0x15);

    c3xroad::checkRegistersStepAndRuns(emu, c32);
}

} // namespace
