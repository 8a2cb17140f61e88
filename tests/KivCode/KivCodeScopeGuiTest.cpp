// The code scope window under the offscreen platform, over a debug-resource layer that hands out scripted
// bursts of program-counter samples, and over the demo target on the emulator without hardware, which
// cannot sample.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>

#include "../KivLoad/DemoSession.h"
#include "HotKeyProbe.h"
#include "KivCode/KivCodeScope.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "OracleTool.h"
#include "TempFolder.h"
#include "WaitFor.h"

namespace {

// A layer whose sample call counts the next scripted burst, or nothing when none is left; it may be told
// to take its time, as a layer waiting for its emulator does.
class ScriptedDrm : public KivLoDrm {
public:
    explicit ScriptedDrm(bool sampling = true) : KivLoDrm("ScriptedDrm"), sampling_(sampling) {}
    ~ScriptedDrm() override { shutdown(); }
    std::int32_t setBreak(std::int32_t, std::int32_t, std::uint32_t, std::uint32_t, std::int32_t) override {
        return -1;
    }
    std::int32_t clearBreaks(std::int32_t, std::int32_t) override { return -1; }
    std::int32_t controlExt(std::int32_t, std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t,
                            std::uintptr_t) override {
        return -1;
    }
    std::int32_t isSupported(std::int32_t feature) override { return feature == PcSampling && sampling_; }
    std::int32_t control(std::int32_t code, std::uint32_t, std::uint32_t, std::uint32_t,
                         std::uint32_t) override {
        if (code != 0)
            return -1;
        ++calls;
        ++inCall;
        struct Leave {
            std::atomic<int>& count;
            ~Leave() { --count; }
        } leave{inCall};
        if (const auto time = std::chrono::milliseconds(callMs.load()); time.count() > 0)
            std::this_thread::sleep_for(time);
        std::vector<std::uint32_t> burst;
        {
            std::lock_guard lock(mutex_);
            if (bursts.empty()) {
                if (!endless)
                    return 0;
                burst.assign(8, 0x4000 + (calls.load() % 64));
            } else {
                burst = std::move(bursts.front());
                bursts.pop_front();
            }
        }
        for (std::uint32_t address : burst)
            counterMap.add(address);
        return std::int32_t(burst.size());
    }
    void addBurst(std::vector<std::uint32_t> burst) {
        std::lock_guard lock(mutex_);
        bursts.push_back(std::move(burst));
    }

    std::atomic<int> calls{0};
    // Threads inside the sample call now.
    std::atomic<int> inCall{0};
    std::atomic<int> callMs{0};
    std::atomic<bool> endless{false};

private:
    bool sampling_;
    std::mutex mutex_;
    std::deque<std::vector<std::uint32_t>> bursts;
};

struct Focus {
    std::string pattern;
    int kind = 0;
    std::uint32_t address = 0;
    int count = 0;
};

std::unique_ptr<KivCodeScope> openScope(KivLoDrm* layer, Focus* focus = nullptr) {
    auto view = std::make_unique<KivCodeScope>("T1:CodeScope");
    if (layer != nullptr)
        view->drmGate.connect(layer);
    if (focus != nullptr)
        view->setFocusSink([focus](const std::string& pattern, int kind, std::uint32_t address, QWidget*) {
            *focus = {pattern, kind, address, focus->count + 1};
        });
    view->resize(500, 300);
    view->show();
    QApplication::processEvents();
    return view;
}

void mouse(QWidget* area, QEvent::Type type, Qt::MouseButton button, int x, int y) {
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(x, y), area->mapToGlobal(QPointF(x, y)),
                      type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QApplication::sendEvent(area, &event);
}

const QRgb histogram = qRgb(9, 123, 84);

int pixelsOf(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == colour;
    return n;
}

} // namespace

TEST(KivCodeScopeGuiTest, FreshWindowOnAnEmptyMapShowsTheWholeSpaceNotActive) {
    ScriptedDrm layer;
    auto view = openScope(&layer);
    view->onTimer();
    const int w = view->viewport().width();
    ASSERT_GT(w, 0);
    const auto perPixel = (long long)(4294967296.0 / w + 0.5);
    EXPECT_EQ(view->statusText(), "Not active. " + std::to_string(perPixel) + " B/pixel. No samples shown.");
    EXPECT_EQ(view->findChild<QLineEdit*>("id1382")->text(), "0");
    EXPECT_EQ(view->findChild<QLineEdit*>("id1383")->text(), "FFFFFFFF");
    EXPECT_FALSE(view->findChild<QPushButton*>("id1077")->isEnabled());
    EXPECT_EQ(pixelsOf(view->area()->grab().toImage(), histogram), 0);
    EXPECT_EQ(layer.calls.load(), 0); // not active: the layer is not asked
}

// The area paints itself whole, so what lay beneath never shows through: before a layer is connected,
// and with a layer before anything is sampled.
TEST(KivCodeScopeGuiTest, TheDrawingAreaCoversAllOfItselfBeforeAnythingIsDrawn) {
    ScriptedDrm layer;
    for (KivLoDrm* each : {static_cast<KivLoDrm*>(nullptr), static_cast<KivLoDrm*>(&layer)}) {
        auto view = openScope(each);
        QImage image(view->area()->size(), QImage::Format_RGB32);
        const QRgb beneath = qRgb(255, 0, 255);
        image.fill(beneath);
        view->area()->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        EXPECT_EQ(pixelsOf(image, beneath), 0) << (each == nullptr ? "without a layer" : "with a layer");
    }
}

TEST(KivCodeScopeGuiTest, SampledBurstsAppearInTheHistogramAtTheirAddresses) {
    ScriptedDrm layer;
    for (int i = 0; i < 3; ++i)
        layer.addBurst(std::vector<std::uint32_t>(8, 0x100));
    layer.addBurst({0x1F0});
    auto view = openScope(&layer);
    view->model().setRange(0x100, 0x1FF, true); // 256 addresses: one bar each
    view->setActive(true);
    ASSERT_TRUE(waitFor([&] { return view->sampleCount() == 25; }));
    view->onTimer();
    EXPECT_EQ(view->statusText().substr(0, 23), "Collecting: 25 samples.");
    const QImage image = view->area()->grab().toImage();
    const KivCodeScopeRect area = view->viewport();
    ASSERT_TRUE(view->model().barMode);
    // The bar of 0x100 reaches the top, the one of 0x1F0 an eighth (rounded) of the height.
    const int barWidth = area.width() / 256;
    const int x100 = area.left, x1F0 = area.left + int(std::trunc(0xF0 / 256.0 * area.width()));
    EXPECT_EQ(image.pixel(x100, area.bottom - 1), histogram);
    EXPECT_EQ(image.pixel(x100, area.top), histogram);
    EXPECT_EQ(image.pixel(x1F0 + barWidth / 2, area.bottom - 1), histogram);
    EXPECT_NE(image.pixel(x1F0 + barWidth / 2, area.top + 2), histogram);
    EXPECT_NE(image.pixel(area.left + area.width() / 2, area.bottom - 1), histogram);

    // Clear empties the layer's map and the count.
    view->onClear();
    EXPECT_EQ(layer.counterMap.total(), 0u);
    EXPECT_EQ(view->model().visibleMaxAddr, 0xFFFFFFFFu);
}

TEST(KivCodeScopeGuiTest, DragZoomsAndAClickSendsTheCodeFocusToTheTargetsWindows) {
    ScriptedDrm layer;
    Focus focus;
    auto view = openScope(&layer, &focus);
    view->model().setRange(0x10000, 0x1FFFF, true);
    const KivCodeScopeRect area = view->viewport();
    QWidget* drawing = view->area();
    const int y = (area.top + area.bottom) / 2;
    mouse(drawing, QEvent::MouseButtonPress, Qt::LeftButton, area.left + 10, y);
    mouse(drawing, QEvent::MouseMove, Qt::LeftButton, area.left + 100, y);
    mouse(drawing, QEvent::MouseButtonRelease, Qt::LeftButton, area.left + 100, y);
    EXPECT_EQ(view->model().visibleMinAddr,
              view->model().rangeMinAddr + std::uint32_t(10 * 65536.0 / area.width()));
    EXPECT_LT(view->model().visibleMaxAddr, 0x1FFFFu);
    EXPECT_TRUE(view->findChild<QPushButton*>("id1077")->isEnabled());
    EXPECT_EQ(focus.count, 0);

    // A click without movement: the code windows of the same target go to the column's middle.
    mouse(drawing, QEvent::MouseButtonPress, Qt::LeftButton, area.left + 50, y);
    mouse(drawing, QEvent::MouseButtonRelease, Qt::LeftButton, area.left + 50, y);
    EXPECT_EQ(focus.count, 1);
    EXPECT_EQ(focus.pattern, "T1:*");
    EXPECT_EQ(focus.kind, 1);
    EXPECT_EQ(focus.address, view->model().addressAt(area.left + 50, 3, area));

    view->onUndo();
    EXPECT_EQ(view->model().visibleMaxAddr, 0x1FFFFu);
    EXPECT_TRUE(view->findChild<QPushButton*>("id1079")->isEnabled());
}

TEST(KivCodeScopeGuiTest, RightButtonShowsThePointerInformationUntilReleased) {
    ScriptedDrm layer;
    for (std::uint32_t a = 0; a < 7; ++a)
        layer.counterMap.add(0x1a2c + (a & 1));
    Focus focus;
    auto view = openScope(&layer, &focus);
    const KivCodeScopeRect area = view->viewport();
    view->model().setRange(0x1a2c - 12, 0x1a2c - 12 + std::uint32_t(area.width()) - 1, true);
    QWidget* drawing = view->area();
    const int y = area.top + 5;
    mouse(drawing, QEvent::MouseButtonPress, Qt::RightButton, area.left + 12, y);
    mouse(drawing, QEvent::MouseMove, Qt::RightButton, area.left + 12, y);
    EXPECT_EQ(view->statusText(), "12 => 0x00001a2c 7 samples");
    view->onTimer(); // held: the timer leaves it
    EXPECT_EQ(view->statusText(), "12 => 0x00001a2c 7 samples");
    mouse(drawing, QEvent::MouseButtonRelease, Qt::RightButton, area.left + 12, y);
    EXPECT_EQ(focus.count, 1);
    EXPECT_EQ(focus.address, 0x1a2cu);
    view->onTimer();
    EXPECT_EQ(view->statusText().substr(0, 11), "Not active.");
}

TEST(KivCodeScopeGuiTest, LayerWithoutSamplingSaysSoAndAnEmptyViewportDrawsNoHistogram) {
    ScriptedDrm layer(false);
    layer.counterMap.add(0x10);
    auto view = openScope(&layer);
    view->setActive(true);
    const QImage image = view->area()->grab().toImage();
    EXPECT_EQ(pixelsOf(image, histogram), 0);
    const QRgb background = view->palette().button().color().rgb();
    const KivCodeScopeRect area = view->viewport();
    const int inside = (area.width() - 10) * (area.height() - 10);
    // Text in the middle of the area, background elsewhere.
    const QImage middle = image.copy(area.left + 5, area.top + 5, area.width() - 10, area.height() - 10);
    const int plain = pixelsOf(middle, background);
    EXPECT_LT(plain, inside);
    EXPECT_GT(plain, inside / 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(layer.calls.load(), 0);

    ScriptedDrm sampling;
    sampling.counterMap.add(0x10);
    KivCodeScope tinyView("T1:CodeScope");
    KivCodeScope* tiny = &tinyView;
    tiny->drmGate.connect(&sampling);
    tiny->area()->setMinimumSize(0, 0);
    tiny->area()->setFixedSize(3, 3);
    tiny->show();
    QApplication::processEvents();
    EXPECT_EQ(tiny->viewport().width(), 0);
    EXPECT_EQ(pixelsOf(tiny->area()->grab().toImage(), histogram), 0);
    EXPECT_TRUE(tiny->model().counts.empty());
}

// The main window's hot keys work while a control of the form has the focus.
TEST(KivCodeScopeGuiTest, TheProgramsHotKeysWorkWhileTheWindowHasTheFocus) {
    ScriptedDrm layer; // outlives the window, which the main window deletes
    QMainWindow main;
    auto* view = new KivCodeScope("T1:CodeScope");
    view->drmGate.connect(&layer);
    main.setCentralWidget(view);
    main.show();
    QApplication::processEvents();
    view->onTimer();
    auto* status = view->findChild<QLineEdit*>("id1333");
    ASSERT_NE(status, nullptr);
    expectHotKeyRunsTheMainWindowsCommand(main, *status);
}

// Windows closed while their threads are in sample calls, the layer's own users touching the map and
// the paint summing it: no hang, and under the sanitizers no use after free and no torn page.
TEST(KivCodeScopeGuiTest, SwitchedOffTheWindowReturnsOnlyOnceNoSampleCallIsInFlight) {
    ScriptedDrm layer;
    layer.endless = true;
    auto view = openScope(&layer);
    int caughtInFlight = 0;
    for (int round = 0; round < 300; ++round) {
        // Now and then the switch comes while the thread is surely inside a slow call of the layer.
        const bool inside = round % 10 == 0;
        layer.callMs = inside ? 20 : round % 3;
        view->setActive(true);
        if (inside) {
            EXPECT_TRUE(waitFor([&] { return layer.inCall.load() > 0; }, 20000));
        }
        caughtInFlight += layer.inCall.load();
        view->setActive(false);
        EXPECT_EQ(layer.inCall.load(), 0) << "round " << round;
        const int calls = layer.calls.load();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        EXPECT_EQ(layer.calls.load(), calls) << "no call begins once sampling is off, round " << round;
    }
    EXPECT_GT(caughtInFlight, 0);
}

TEST(KivCodeScopeGuiTest, ClosingWindowsDuringSampleBurstsNeitherHangsNorTouchesFreedMemory) {
    ScriptedDrm layer;
    layer.endless = true;
    std::atomic<bool> done{false};
    std::thread user([&] {
        // The layer's other users: counting and clearing alongside the windows.
        for (std::uint32_t i = 0; !done.load(); ++i) {
            layer.counterMap.add(0x8000 + (i * 2654435761u >> 8));
            if (i % 5000 == 0)
                layer.counterMap.clear();
        }
    });
    for (int round = 0; round < 20; ++round) {
        auto view = openScope(&layer);
        view->model().autoRange = round % 2 == 0;
        view->setActive(true);
        for (int paint = 0; paint < 3; ++paint) {
            view->area()->repaint();
            view->onTimer();
        }
        if (round % 4 == 0)
            view->onClear();
        // On a loaded machine a window can close before its thread is first scheduled: the first one
        // stays until its thread has reached the layer, so windows do close during sample calls.
        if (round == 0) {
            EXPECT_TRUE(waitFor([&] { return layer.calls.load() > 0; }, 20000));
        }
        // Half the windows go while their thread waits inside the layer.
        layer.callMs = round % 2 == 0 ? 0 : 30;
    }
    done = true;
    user.join();
    EXPECT_GT(layer.calls.load(), 0);
}

TEST(KivCodeScopeMainRoadOracle, TheDemoTargetOnTheEmulatorWithoutHardwareHasNoCodeScopeSupport) {
    const std::string elf = std::string(KIV_BIN_DIR) + "/demo/demo.elf";
    if (!std::filesystem::exists(elf))
        KIV_TOOL_MISSING() << "the demo program is built only where arm-none-eabi-gcc is installed";
    TempFolder work;
    std::ostringstream transcript;
    bool visited = false;
    const int status = runDemoSession(
        KIV_BIN_DIR, elf, work.path().string(), {}, transcript, nullptr, [&](KivTargetOrvEmu& target) {
            visited = true;
            std::unique_ptr<KivCodeScope> view(createCodeScope(&target, "Demo:CodeScope"));
            view->resize(500, 300);
            view->show();
            view->setActive(true);
            QApplication::processEvents();
            ASSERT_NE(target.parts().loDrm, nullptr);
            EXPECT_EQ(target.parts().loDrm->isSupported(KivLoDrm::PcSampling), 0);
            const QImage image = view->area()->grab().toImage();
            EXPECT_EQ(pixelsOf(image, histogram), 0);
            const QRgb background = view->palette().button().color().rgb();
            const KivCodeScopeRect area = view->viewport();
            EXPECT_LT(pixelsOf(image.copy(area.left, area.top, area.width(), area.height()), background),
                      area.width() * area.height()); // the text
            view->onTimer();
            EXPECT_EQ(view->sampleCount(), 0u);
        });
    EXPECT_EQ(status, 0) << transcript.str();
    EXPECT_TRUE(visited);
}
