// The code scope window on the roads whose layers sample the program counter. The C3x road: the emulator
// module made by the broker, on a raw link to the simulated network emulator with its trace board, and
// the module-family debug-resource layer over it. The 80186 road: the simulated in-circuit emulator
// behind the record protocol server and the 80186 layer. The samples reach the histogram at their
// addresses.

// Before Qt, whose keyword macros would rewrite the names "slots" and "signals" of these headers.
#include "C3xTarget.h"
#include "Ice186.h"
#include "Ice186Link.h"
#include "KivLoI186/KivLoDrmI186.h"
#include "QvtBox.h"
#include "RecordProtocolStack/RSPServer186.h"
#include "orvemu/KivLoDrmOrvEmu.h"
#include "orvemu/OrvEmuTargetPort.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "KivCode/KivCodeScope.h"
#include "TempFolder.h"
#include "WaitFor.h"
#include "core/OrvAPILocator.h"
#include "interfaces/IOrvAPI.h"
#include "interfaces/IOrvEmu.h"

namespace {

// The target as the layer sees it: only its emulator.
class EmulatorOnly : public OrvEmuTargetPort {
public:
    explicit EmulatorOnly(IOrvEmu* emulator) : emu_(emulator) {}
    IOrvEmu* emulator() override { return emu_; }
    std::string targetName() override { return "C1"; }
    std::string cpuName() override { return "C3x"; }
    BankManager* bankManager() override { return nullptr; }
    void systemLog(std::string_view) override {}

private:
    IOrvEmu* emu_;
};

// The network emulator with a trace board before a C32, and the emulator module connected to it with
// the logic images loaded, running the target.
class C3xScopeRoad : public ::testing::Test {
protected:
    void SetUp() override {
        box.installTraceBoard();
        setOrvAPIFolder(KIV_BIN_DIR);
        broker = getOrvAPI();
        ASSERT_NE(broker, nullptr);
        object = broker->ObjectCreate("IOrvEmu", "EUrdo", "");
        ASSERT_NE(object, nullptr) << broker->LastError();
        emu = static_cast<IOrvEmu*>(object);
        box.Open();
        char error[ORV_EMU_ERROR_TEXT_SIZE] = {};
        ASSERT_EQ(emu->KivConnect(&box, 0, nullptr, error), ORV_EMU_OK) << error;
        for (const char* image : {"pod.bsm", "main.bsm"})
            std::ofstream(folder.file(image), std::ios::binary)
                << std::string(image[0] == 'p' ? 1500 : 100, 'x');
        emu->ParamSet("_PLD_POD", folder.file("pod.bsm").c_str());
        emu->ParamSet("_PLD_TRACE", folder.file("pod.bsm").c_str());
        emu->ParamSet("_PLD_MAIN", folder.file("main.bsm").c_str());
        ASSERT_EQ(emu->KivSetConfig(0, 0, 0, 0, nullptr), ORV_EMU_OK);
        ASSERT_EQ(emu->KivInit(nullptr), ORV_EMU_OK);
        std::uint8_t status = 0;
        ASSERT_EQ(emu->CpuStatus(&status), ORV_EMU_OK);
        port = std::make_unique<EmulatorOnly>(emu);
        layer = std::make_unique<KivLoDrmOrvEmu>("C1.drm");
        layer->setTarget(port.get());
    }
    void TearDown() override {
        if (layer)
            layer->setTarget(nullptr);
        layer.reset();
        if (object != nullptr)
            broker->ObjectRelease(object);
    }

    TempFolder folder;
    sim::C3xTarget target{sim::C3xTarget::C2XX};
    sim::QvtBox box{target};
    IOrvAPI* broker = nullptr;
    IOrvInterface* object = nullptr;
    IOrvEmu* emu = nullptr;
    std::unique_ptr<EmulatorOnly> port;
    std::unique_ptr<KivLoDrmOrvEmu> layer;
};

const QRgb roadHistogram = qRgb(9, 123, 84);

// A window over sixteen addresses from first, one bar each, sampling the layer until at least count
// samples came in; then sampling stops and the window's count is the layer's.
std::unique_ptr<KivCodeScope> sampled(KivLoDrm& layer, std::uint32_t first, std::uint32_t count) {
    auto view = std::make_unique<KivCodeScope>("C1:CodeScope");
    view->drmGate.connect(&layer);
    view->resize(500, 300);
    view->show();
    QApplication::processEvents();
    view->model().setRange(first, first + 15, true);
    view->setActive(true);
    EXPECT_TRUE(waitFor([&] { return view->sampleCount() >= count; }, 10000));
    view->setActive(false);
    // A call in flight when sampling went off is still counted by the window; until it has written its
    // samples both counts may agree, so they must also stay as they are for a while.
    std::uint64_t settled = ~std::uint64_t{0};
    EXPECT_TRUE(waitFor(
        [&] {
            const std::uint64_t total = layer.counterMap.total();
            if (view->sampleCount() != total || total != settled) {
                settled = view->sampleCount() == total ? total : ~std::uint64_t{0};
                runEventsFor(100);
                return false;
            }
            return true;
        },
        5000));
    return view;
}

// The drawn height of each of the sixteen bars, in pixels, after a rescale to the highest.
std::vector<int> barHeights(KivCodeScope& view) {
    view.onRescale();
    const QImage image = view.area()->grab().toImage();
    const KivCodeScopeRect area = view.viewport();
    EXPECT_TRUE(view.model().barMode);
    std::vector<int> heights;
    for (int index = 0; index < 16; ++index) {
        const int x = area.left + index * area.width() / 16 + area.width() / 32;
        int height = 0;
        for (int y = area.top; y < area.bottom; ++y)
            height += image.pixel(x, y) == roadHistogram;
        heights.push_back(height);
    }
    return heights;
}

// Bars of the given heights at the indices, none elsewhere.
std::vector<int> bars(std::initializer_list<std::pair<int, int>> at) {
    std::vector<int> heights(16, 0);
    for (const auto& [index, height] : at)
        heights[std::size_t(index)] = height;
    return heights;
}

TEST_F(C3xScopeRoad, SamplesOfTheSimulatedBoxAppearInTheHistogramAtTheirAddresses) {
    ASSERT_EQ(layer->isSupported(KivLoDrm::PcSampling), 1);
    box.setPcSamples({0x804000, 0x804002, 0x804002, 0x804005});
    ASSERT_EQ(emu->CpuGo(), ORV_EMU_OK);
    std::unique_ptr<KivCodeScope> view = sampled(*layer, 0x804000, 400);
    // Every call counted the box's four samples: twice as many at 0x804002 as at either neighbour.
    const std::uint32_t calls = view->sampleCount() / 4;
    EXPECT_EQ(view->sampleCount() % 4, 0u);
    EXPECT_EQ(layer->counterMap.sum(0x804000, 1), calls);
    EXPECT_EQ(layer->counterMap.sum(0x804002, 1), 2 * calls);
    EXPECT_EQ(layer->counterMap.sum(0x804005, 1), calls);
    const int h = view->viewport().height();
    EXPECT_EQ(barHeights(*view), bars({{0, int(h / 2.0 + 0.5)}, {2, h}, {5, int(h / 2.0 + 0.5)}}));
    view.reset();
    ASSERT_EQ(emu->CpuStop(), ORV_EMU_OK);
}

TEST(I186ScopeRoad, SamplesOfTheSimulatedEmulatorAppearAtTheirTwentyBitAddresses) {
    sim::Ice186 emulator;
    sim::Ice186Link link{emulator};
    RSPServer186 server{"T1:RSPServer"};
    KivLoDrmI186 layer{"T1:KivLoDrm"};
    server.setComm(&link);
    layer.rspGate().connect(&server);
    // Slots 0 to 2 hold samples; the fourth is not marked. The emulator's address has 20 bits.
    emulator.setPcSamples(0x07, {0x10004, 0xF10004, 0x1000A, 0x10001, 0, 0, 0, 0});
    std::unique_ptr<KivCodeScope> view = sampled(layer, 0x10000, 300);
    const std::uint32_t calls = view->sampleCount() / 3;
    EXPECT_EQ(view->sampleCount() % 3, 0u);
    EXPECT_EQ(layer.counterMap.sum(0x10004, 1), 2 * calls);
    EXPECT_EQ(layer.counterMap.sum(0x1000A, 1), calls);
    const int h = view->viewport().height();
    EXPECT_EQ(barHeights(*view), bars({{4, h}, {10, int(h / 2.0 + 0.5)}}));
    view.reset();
    layer.rspGate().disconnect();
}

} // namespace
