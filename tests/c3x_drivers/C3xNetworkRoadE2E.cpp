// The road of a TMS320C32 through the network emulator: the broker makes the C3x emulator module, whose
// driver bridge loads the C3x network driver named by its "_UrdoAPI" path and hands it the port, wait
// and scan entries and the box itself; the driver's C3x form programs the 8990 behind the box's port
// commands, whose scans reach the simulated C32 on the box's chain.

#include "C3xEmulatorModule.h"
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
    c3xroad::EmulatorModule module;
    IOrvEmu* const emu = module.emu;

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
    }
    sim::C3xScanModel& target() { return device->model; }
    void connect(const char* driver) {
        // The bridge starts a C3x target without Init, so the driver's port is 0: the base the bridge
        // reckons the 8990's registers from must be that too.
        module.connect(static_cast<IOrvCom*>(&box), "C32", {{"_UrdoAPI", driver}, {"BaseAddr", "0"}});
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

// Each step of a batched block write after the first carries the changed scan words and nothing else,
// the low byte of the pair's address first; every byte value must reach the box as step data, the
// byte that begins the box's own frames too. The rows put a step of the batch on a pair whose address
// ends in 0x3F, or keep it just off that. Reads go 64 words per request, so the sizes around 64 also
// cross the read's boundary.
TEST(C3xNetworkRoadE2E, BlockWritesOfEverySizeAndPlaceReadBackWhatWasWritten) {
    struct Row {
        std::uint32_t address, words;
    };
    const Row rows[] = {
        {0x809800, 64},  // pairs at even addresses
        {0x809801, 64},  // pairs at odd addresses, the last at 0x80983F
        {0x809800, 63},  // one word, then pairs up to 0x80983D
        {0x809800, 65},  // one word, then pairs up to 0x80983F
        {0x809800, 67},  // ... and one pair beyond it
        {0x809838, 7},   // one word, then pairs at 0x809839, 0x80983B and 0x80983D
        {0x80983A, 7},   // one word, then pairs at 0x80983B, 0x80983D and 0x80983F
        {0x80983F, 6},   // the pair at 0x80983F begins the batch, whose first step is sent whole
        {0x809900, 129}, // a pair at 0x80993F in the middle of a longer batch
        {0x809A00, 5},   // too short to batch: one word, then two pairs
        {0x809A00, 1},
    };
    for (const char* driver : {"C3x\\UrdoC3xQVTNet", "C3x\\UrdoC3xQVTNetSlow"}) {
        SCOPED_TRACE(driver);
        Road road;
        ASSERT_NO_FATAL_FAILURE(road.connect(driver));
        IOrvEmu* emu = road.emu;
        sim::C3xScanModel& c32 = road.target();
        ASSERT_EQ(c3xroad::status(emu) & 0x83, 0x01);
        std::uint32_t pattern = 0x01000000;
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message()
                         << std::hex << "0x" << row.address << std::dec << ", " << row.words << " words");
            for (std::uint32_t i = 0; i < row.words + 2; ++i)
                c32.memory[row.address - 1 + i] = 0xDEADBEEF;
            const int badBatches = road.box.badBatches();
            const auto written = wordsBytes(pattern += 0x00100000, row.words);
            char why[ORV_EMU_ERROR_TEXT_SIZE] = {};
            ASSERT_EQ(emu->MemWrite(0, 4, row.address, std::uint32_t(written.size()), written.data()),
                      ORV_EMU_OK)
                << (emu->KivGetError(why), why);
            std::uint32_t lost = 0;
            for (std::uint32_t i = 0; i < row.words; ++i)
                lost += c32.memory[row.address + i] != pattern + i * 0x01010101u;
            EXPECT_EQ(lost, 0u) << "words the target did not get";
            EXPECT_EQ(c32.memory[row.address - 1], 0xDEADBEEFu);
            EXPECT_EQ(c32.memory[row.address + row.words], 0xDEADBEEFu);
            std::vector<std::uint8_t> read(written.size());
            ASSERT_EQ(emu->MemRead(0, 4, row.address, std::uint32_t(read.size()), read.data()), ORV_EMU_OK);
            EXPECT_EQ(read, written);
            EXPECT_EQ(road.box.badBatches(), badBatches) << "every step of a batch ran";
            EXPECT_EQ(c3xroad::status(emu) & 0x83, 0x01) << "halted and reachable after the transfer";
        }
    }
}

} // namespace
