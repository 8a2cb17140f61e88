// The code scope window on the C3x road: the emulator module made by the broker, on a raw link to the
// simulated network emulator with its trace board, and the module-family debug-resource layer over it.
// While the target runs, the box's program-counter samples reach the histogram at their addresses.

// Before Qt, whose keyword macros would rewrite the names "slots" and "signals" of these headers.
#include "C3xTarget.h"
#include "QvtBox.h"
#include "orvemu/KivLoDrmOrvEmu.h"
#include "orvemu/OrvEmuTargetPort.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <fstream>
#include <memory>
#include <string>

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

const QRgb histogram = qRgb(9, 123, 84);

} // namespace

TEST_F(C3xScopeRoad, SamplesOfTheSimulatedBoxAppearInTheHistogramAtTheirAddresses) {
    ASSERT_EQ(layer->isSupported(KivLoDrm::PcSampling), 1);
    box.setPcSamples({0x804000, 0x804002, 0x804002, 0x804005});
    ASSERT_EQ(emu->CpuGo(), ORV_EMU_OK);

    auto view = std::make_unique<KivCodeScope>("C1:CodeScope");
    view->drmGate.connect(layer.get());
    view->resize(500, 300);
    view->show();
    QApplication::processEvents();
    // Sixteen addresses over the width: one bar each.
    view->model().setRange(0x804000, 0x80400F, true);
    view->setActive(true);
    ASSERT_TRUE(waitFor([&] { return view->sampleCount() >= 400; }, 10000));
    view->setActive(false);
    // A call in flight when sampling went off is still counted by the window.
    ASSERT_TRUE(waitFor([&] { return view->sampleCount() == layer->counterMap.total(); }, 5000));
    // Every call counted the box's four samples: twice as many at 0x804002 as at either neighbour.
    const std::uint32_t calls = view->sampleCount() / 4;
    EXPECT_EQ(view->sampleCount() % 4, 0u);
    EXPECT_EQ(layer->counterMap.sum(0x804000, 1), calls);
    EXPECT_EQ(layer->counterMap.sum(0x804002, 1), 2 * calls);
    EXPECT_EQ(layer->counterMap.sum(0x804005, 1), calls);
    EXPECT_EQ(layer->counterMap.total(), 4 * calls);

    view->onRescale();
    const QImage image = view->area()->grab().toImage();
    const KivCodeScopeRect area = view->viewport();
    ASSERT_TRUE(view->model().barMode);
    const int bar = area.width() / 16;
    auto middleOf = [&](int index) { return area.left + index * area.width() / 16 + bar / 2; };
    // The hottest address reaches the top, the others half the height; the rest stays empty.
    EXPECT_EQ(image.pixel(middleOf(2), area.top), histogram);
    for (int index : {0, 5}) {
        EXPECT_EQ(image.pixel(middleOf(index), area.bottom - 1), histogram) << index;
        EXPECT_NE(image.pixel(middleOf(index), area.top + area.height() / 4), histogram) << index;
    }
    for (int index : {1, 3, 4, 6, 15})
        EXPECT_NE(image.pixel(middleOf(index), area.bottom - 1), histogram) << index;
    view.reset();
    ASSERT_EQ(emu->CpuStop(), ORV_EMU_OK);
}
