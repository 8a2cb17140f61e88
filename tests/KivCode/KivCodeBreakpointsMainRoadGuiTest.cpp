// Breakpoints from the source window on the demo's main road: the demo program loaded on the emulator
// without hardware, a margin click on the first body line of record sets the breakpoint where gdb puts
// that line, the target's BREAK LIST shows it, GO stops there and the program-counter marker lands on
// the row; the program counter is set from a row and read back from the emulator's registers; a run to
// the cursor that the emulator cannot do is reported; a second click removes the breakpoint from the
// layer and from the emulator.

#include <gtest/gtest.h>

#include "OracleTool.h"

#include <QApplication>
#include <QMouseEvent>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <thread>
#include <utility>

#include "../KivLoad/DemoSession.h"
#include "GdbInfoLine.h"
#include "KivCode/KivCodeView.h"
#include "KivCommand/KivCommand.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "RecordingCodeDc.h"
#include "TempFolder.h"
#include "ui/Responder.h"

namespace {

void marginClick(KivCodeView& view, int row) {
    const QPoint at(view.charWidth() / 2, row * view.lineHeight() + view.lineHeight() / 2);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, view.mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    }
}

// The row that shows the source line, -1 when none does.
int rowOfLine(KivCodeViewModel& model, int line) {
    for (int row = 0; row < model.rowCount(); ++row)
        if (int(model.rows[std::size_t(row)].position) + 1 == line)
            return row;
    return -1;
}

class TypedLines : public KivTargetTerminal {
public:
    bool typeLine(const char* line) override {
        lines.emplace_back(line);
        return true;
    }
    std::vector<std::string> lines;
};

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

TEST(KivCodeBreakpointsMainRoadOracle, AMarginClickOnRecordsFirstBodyLineStopsTheDemoThere) {
    const std::string elf = std::string(KIV_BIN_DIR) + "/demo/demo.elf";
    if (!std::filesystem::exists(elf))
        KIV_TOOL_MISSING() << "the demo program is built only where arm-none-eabi-gcc is installed";
    const GdbLine head = gdbInfoLine(elf, "record");
    ASSERT_GT(head.line, 0);
    const GdbLine body = gdbInfoLine(elf, "demo.c:" + std::to_string(head.line + 1));
    ASSERT_TRUE(body.hasCode);
    const GdbLine next = gdbInfoLine(elf, "demo.c:" + std::to_string(body.line + 1));
    ASSERT_TRUE(next.hasCode);
    TempFolder work;
    std::ostringstream transcript;
    bool visited = false;
    const int status = runDemoSession(
        KIV_BIN_DIR, elf, work.path().string(), {}, transcript, nullptr, [&](KivTargetOrvEmu& target) {
            visited = true;
            auto* commands = static_cast<KivCommand*>(target.parts().commandHandler);
            const auto run = [&](const char* line) {
                std::ostringstream out;
                EXPECT_EQ(commands->execute(line, nullptr, &out), 1) << line << "\n" << out.str();
                return out.str();
            };
            KivLoCpu& cpu = *target.parts().loCpu;
            KivLoDrm& drm = *target.parts().loDrm;

            std::unique_ptr<KivCodeView> view(createCodeView(&target, "Demo:Source.2", {}));
            view->resize(view->charWidth() * 100, view->lineHeight() * 30);
            view->show();
            QApplication::processEvents();
            view->grab();
            KivCodeViewModel& model = view->model();
            view->execute(KivCodeView::cmdSource);
            model.showAddress({head.start, CPU_ADDR_LINEAR, CPU_SPACE_CODE}, 0);
            view->grab();
            const int row = rowOfLine(model, body.line);
            ASSERT_GE(row, 0) << model.title();

            marginClick(*view, row);
            EXPECT_NE(drm.userList->find(body.start), 0u);
            EXPECT_EQ(drm.userList->count(), 1u);
            const std::string listed = run("BREAK LIST");
            EXPECT_NE(listed.find(" 0: " + hex(body.start)), std::string::npos) << listed;
            EXPECT_NE(listed.find("demo.c\"}@" + std::to_string(body.line)), std::string::npos) << listed;

            run("GO");
            run("WTS 5s");
            std::uint32_t pc = 0;
            ASSERT_TRUE(cpu.getPcLinear(pc));
            EXPECT_EQ(pc, body.start);
            view->timerStep();
            view->grab();
            ASSERT_NE(model.pcRow, -1);
            EXPECT_EQ(int(model.rows[std::size_t(model.pcRow)].position) + 1, body.line);
            RecordingCodeDc dc;
            model.paint(dc, 800);
            EXPECT_EQ(dc.inRow(RecordingCodeDc::Op::Triangle, model.pcRow, model.lineHeight).size(), 1u);
            EXPECT_EQ(dc.inRow(RecordingCodeDc::Op::Ellipse, model.pcRow, model.lineHeight).size(), 1u);

            // The program counter set from the next line's row, as the emulator's registers hold it.
            model.cursorRow = rowOfLine(model, next.line);
            ASSERT_GE(model.cursorRow, 0);
            ASSERT_TRUE(view->execute(KivCodeView::cmdSetPcAtCursor));
            EXPECT_NE(run("REG").find("PC=" + hex(next.start)), std::string::npos);

            // The emulator claims run-to and refuses it: the run that did not start is said.
            ui::Responder::instance().answerMessage([](const platform::MessageRequest& box) {
                EXPECT_EQ(box.text, "Cannot run to cursor");
                EXPECT_EQ(box.caption, "");
                return int(platform::AnswerOk);
            });
            model.cursorRow = rowOfLine(model, body.line);
            EXPECT_TRUE(view->execute(KivCodeView::cmdGoToCursor));
            EXPECT_EQ(ui::Responder::instance().pending(), 0u);
            run("WTS 5s");

            // "View at PC" and "Follow PC" bring the program counter back into view.
            model.showAddress({next.start + 0x40, CPU_ADDR_LINEAR, CPU_SPACE_CODE}, 0);
            view->grab();
            view->execute(KivCodeView::cmdViewAtPc);
            view->grab();
            ASSERT_NE(model.pcRow, -1);
            EXPECT_EQ(model.rows[std::size_t(model.pcRow)].linear, next.start);
            view->execute(KivCodeView::cmdFollowPc);
            EXPECT_FALSE(model.followPC);
            model.showAddress({next.start + 0x40, CPU_ADDR_LINEAR, CPU_SPACE_CODE}, 0);
            view->grab();
            view->execute(KivCodeView::cmdFollowPc);
            view->grab();
            EXPECT_TRUE(model.followPC);
            EXPECT_NE(model.pcRow, -1);

            // "View Module" types the command that opens the module window.
            TypedLines typed;
            KivTargetTerminal* terminal = std::exchange(target.parts().terminal, &typed);
            view->contextMenu();
            EXPECT_TRUE(view->action(KivCodeView::cmdViewModule)->isEnabled());
            view->execute(KivCodeView::cmdViewModule);
            target.parts().terminal = terminal;
            EXPECT_EQ(typed.lines, std::vector<std::string>{"winopen module"});

            // The second click removes it from the layer and from the emulator: the next run goes on.
            model.showAddress({head.start, CPU_ADDR_LINEAR, CPU_SPACE_CODE}, 0);
            view->grab();
            marginClick(*view, rowOfLine(model, body.line));
            EXPECT_EQ(drm.userList->count(), 0u);
            EXPECT_NE(run("BREAK LIST").find("No breakpoints set"), std::string::npos);
            run("GO");
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            EXPECT_TRUE(cpu.isRunning());
            run("STOP");
        });
    EXPECT_EQ(status, 0) << transcript.str();
    EXPECT_TRUE(visited) << transcript.str();
}

} // namespace
