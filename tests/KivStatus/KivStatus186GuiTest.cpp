// The 80186 status window under the offscreen platform over a CPU layer of the test's own: typing into a
// register edit and leaving it, a flag box clicked, the status lines shown, and a click on the value of
// the "Events:" line opening the target's setup window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "KivStatus/KivStatus186.h"
#include "StatusRig.h"
#include "ui/CEditColored.h"

namespace {

TEST(KivStatus186Gui, EditsFlagsStatusLinesAndTheEventsLineDriveTheModel) {
    Cpu186 cpu;
    cpu.answers[KivLoCpu::EVENT_FLAGS] = 0x93;
    cpu.answers[KivLoCpu::TRACE_STATUS_WORD] = 5;
    QWidget frame;
    frame.setWindowTitle("T1:Status");
    auto* view = new KivStatus186(&frame);
    view->model().cpuGate.connect(&cpu);
    view->model().stateGate.connect(&cpu.state);
    std::vector<std::string> opened;
    view->openWindow = [&](const std::string& name) { opened.push_back(name); };
    frame.show();
    cpu.registers[0x31] = 0x0002;
    cpu.setStatus(KivLoCpu::STATUS_POWER);
    view->tick();
    auto* ax = dynamic_cast<ui::CEditColored*>(view->control(1290));
    ASSERT_NE(ax, nullptr);
    EXPECT_EQ(ax->text(), "0000");
    EXPECT_EQ(static_cast<QLabel*>(view->control(KivStatus186Model::idEvents))->text(), "E1:xE2:_E3:_");
    EXPECT_EQ(static_cast<QLabel*>(view->control(KivStatus186Model::idTrace))->text(), "5 (FULL)");
    EXPECT_EQ(view->pictureResource(), 119);
    // Typing 1234 and leaving the edit writes AX and reloads it in black.
    ax->setText("1234");
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(ax, &leave);
    EXPECT_EQ(cpu.registers[0x00], 0x1234u);
    EXPECT_EQ(ax->getTextColor(), 0x000000u);
    // Ov sets bit 0x800 of FL.
    static_cast<QCheckBox*>(view->control(1289))->click();
    EXPECT_EQ(cpu.registers[0x31], 0x0802u);
    EXPECT_EQ(dynamic_cast<ui::CEditColored*>(view->control(1244))->text(), "0802");
    // A click on the Events value opens the target's setup window.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(view->control(KivStatus186Model::idEvents), &press);
    static_cast<QPushButton*>(view->control(KivStatus186Model::idTraceButton))->click();
    EXPECT_EQ(opened, (std::vector<std::string>{"T1:SETUP", "T1:Trace.1"}));
    view->model().cpuGate.disconnect();
    view->model().stateGate.disconnect();
}

} // namespace
