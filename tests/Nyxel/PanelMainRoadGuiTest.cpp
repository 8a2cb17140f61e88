// The panel on the demo's main road: the demo program loaded on the emulator without hardware and
// stopped at its breakpoint; a panel file whose LCD shows a variable of the program and whose button
// starts it, run against the target's real command chain.

#include <gtest/gtest.h>

#include "Eventually.h"
#include "OracleTool.h"
#include "RecordingChain.h"

#include <QApplication>
#include <QMouseEvent>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "../KivLoad/DemoSession.h"
#include "KivCommand/KivCommand.h"
#include "KivLo/KivLoCpu.h"
#include "KivManager/KivManager.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "Nyxel/IPControl.h"
#include "Nyxel/IPPanelView.h"
#include "TempFolder.h"
#include "ToolOutput.h"
#include "core/KivMessages.h"
#include "core/KivProcessGates.h"
#include "interfaces/IOrvEmu.h"
#include "ui/RegisteredMessages.h"

namespace {

// What gdb prints after "= " for the expression.
std::string gdbPrint(const std::string& elf, const std::string& expression) {
    // gdb reads the value from the program file without running it, which gives an expectation
    // independent of the panel. The option -nx keeps a user's gdb start-up files from changing the
    // output.
    const std::string output =
        captureOutput({"gdb-multiarch", "-batch", "-nx", "-ex", "print " + expression, elf});
    const std::size_t equals = output.find("= ");
    // Empty means that gdb gave no value; the caller has to check for it.
    if (equals == std::string::npos)
        return {};
    std::string value = output.substr(equals + 2);
    // The line end has to go, since the text is compared exactly with the LCD's answer.
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
        value.pop_back();
    return value;
}

void writePanel(const std::string& path) {
    PanelFile panel;
    panel.settings.updateMode = 1; // after every stop
    auto lcd = IPControlModel::fromPaletteKind(6, {8, 8});
    lcd->caption.clear();
    lcd->valueExpr = "stopAfter";
    lcd->rect = {16, 16, 144, 48};
    auto button = IPControlModel::fromPaletteKind(5, {8, 8});
    button->valueExpr = "GO";
    button->rect = {16, 64, 48, 96};
    // The test finds the controls by this order: 0 is the LCD, 1 the button.
    panel.controls.push_back(std::move(lcd));
    panel.controls.push_back(std::move(button));
    const std::vector<std::uint8_t> bytes = writePanelFile(panel);
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before the panel opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(PanelMainRoadOracle, LcdShowsTheDemoVariableAndTheButtonRunsTheProgram) {
    const std::string elf = std::string(KIV_BIN_DIR) + "/demo/demo.elf";
    if (!std::filesystem::exists(elf))
        KIV_TOOL_MISSING() << "the demo program is built only where arm-none-eabi-gcc is installed";
    const std::string initial = gdbPrint(elf, "stopAfter");
    ASSERT_FALSE(initial.empty());
    // The format letter is part of the expression: gdb prints the address in hex, and stoul with
    // base 16 accepts the leading 0x.
    const std::uint32_t address = std::uint32_t(std::stoul(gdbPrint(elf, "/x &stopAfter"), nullptr, 16));
    TempFolder work;
    const std::string panelPath = (work.path() / "demo.pnl").string();
    writePanel(panelPath);
    std::ostringstream transcript;
    // Set inside the callback, so a session that ends without calling it cannot pass as a success.
    bool visited = false;
    const int status = runDemoSession(
        KIV_BIN_DIR, elf, (work.path() / "session").string(), {"BREAK SET record", "GO", "WTS 5s"},
        transcript, nullptr, [&](KivTargetOrvEmu& target) {
            visited = true;
            auto* head = static_cast<KivCommand*>(target.parts().commandHandler);
            KivManager manager;
            // As in the chain test, the maker must be in place before createTarget, or the cast to
            // PanelTarget would be wrong.
            manager.setTargetMaker([](std::string_view name, const KivTargetKind& kind) -> KivTarget* {
                return new PanelTarget(name, kind);
            });
            // The panel finds this target by name; its main command handler is the demo target's chain.
            auto* found = static_cast<PanelTarget*>(manager.createTarget("Demo", KivManager::kindTable()[0]));
            found->chain = head;
            manager.activateTarget(found, true);
            // The gate holds a pointer to this local manager, so it has to be disconnected before
            // the callback returns.
            kivManagerGate.connect(&manager);
            {
                // The inner block destroys the view and its document while manager and gate are
                // still there.
                auto document = std::make_unique<IPPanelDoc>(PanelSize{32, 32});
                std::string error;
                ASSERT_TRUE(document->open(panelPath, error)) << error;
                IPPanelView view(std::move(document));
                view.resize(300, 200);
                view.show();
                // The view owns the document now; the moved-from pointer is null, so the model has
                // to be reached through the view.
                IPPanelModel& model = view.document().model();
                view.onCommand(IPPanelView::cmdRun);
                ASSERT_TRUE(model.isRunning());
                view.onCommand(IPPanelView::cmdUpdate);
                // An expression that fails to evaluate stops the panel, so a panel still running
                // shows that the update worked; otherwise the answer holds a hint.
                ASSERT_TRUE(model.isRunning()) << model.controls[0]->answer;
                const IPControlModel& lcd = *model.controls[0];
                EXPECT_EQ(lcd.answer, initial);
                EXPECT_EQ(std::to_string(lcd.value), initial);

                // A value written into the emulator's memory shows at the next update.
                IOrvEmu* emu = target.getOrvEmu();
                ASSERT_NE(emu, nullptr);
                const std::uint8_t word[4] = {0xD2, 0x04, 0, 0}; // 1234
                // Writing straight to the emulator bypasses the command chain, so the new text can
                // only come from the panel reading the variable again. The bytes are
                // little-endian: 0x04D2 is 1234.
                ASSERT_EQ(emu->MemWrite(0, 0, address, 4, word), 0u);
                view.onCommand(IPPanelView::cmdUpdate);
                EXPECT_EQ(lcd.answer, "1234");

                // The button starts the program, which runs until the breakpoint again.
                IPControl* button = view.windowOf(model.controls[1].get());
                ASSERT_NE(button, nullptr);
                const std::uint8_t other[4] = {0x39, 0x30, 0, 0}; // 12345
                ASSERT_EQ(emu->MemWrite(0, 0, address, 4, other), 0u);
                // The point (5, 5) lies inside the button's 32 by 32 pixels. The press alone has
                // to start the program, as no release is sent.
                QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)),
                                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(button, &press);
                EXPECT_TRUE(button->model().pressed) << button->model().answer;
                KivLoCpu* cpu = target.parts().loCpu;
                ASSERT_NE(cpu, nullptr);
                // The program may reach its breakpoint soon, so the state is polled each
                // millisecond. Having seen it run proves that the stop checked below is a new one
                // and not the one the session began with.
                const bool sawRunning =
                    eventually([&] { return cpu->isRunning(); }, kStateLimit, std::chrono::milliseconds(1));
                EXPECT_TRUE(sawRunning);
                std::ostringstream waited;
                head->execute("WTS 5s", nullptr, &waited);
                EXPECT_FALSE(cpu->isRunning()) << waited.str();

                // At the stop the refresh updates the panel.
                const std::uint8_t last[4] = {0x10, 0x27, 0, 0}; // 10000
                ASSERT_EQ(emu->MemWrite(0, 0, address, 4, last), 0u);
                // The message number is 0 until it is registered at run time. The guard keeps
                // numbers that are already registered, and without registration the event below
                // would carry 0.
                if (KivRefreshMsg == 0)
                    registerKivMessages(
                        [](std::string_view name) {
                            return static_cast<unsigned>(ui::registerMessage(name));
                        },
                        [](std::string_view name) { return ui::registerClipboardFormat(name).id; });
                ui::MessageEvent refresh(int(KivRefreshMsg), 0, 0);
                // sendEvent returns after the view has handled the event, so the answer can be
                // checked at once. No cmdUpdate is sent here: update mode 1 makes the refresh do
                // it, and 0x2710 is 10000.
                QApplication::sendEvent(&view, &refresh);
                EXPECT_EQ(lcd.answer, "10000");
                EXPECT_TRUE(model.isRunning());
                // Stops the panel while the view, the gate and the manager still exist.
                view.onCommand(IPPanelView::cmdStop);
            }
            kivManagerGate.disconnect();
        });
    EXPECT_EQ(status, 0) << transcript.str();
    EXPECT_TRUE(visited) << transcript.str();
}

} // namespace
