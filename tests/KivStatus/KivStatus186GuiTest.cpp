// The 80186 status window under the offscreen platform over a CPU layer of the test's own: typing into a
// register edit and leaving it, a flag box clicked, the status lines shown, and a click on the value of
// the "Events:" line opening the target's setup window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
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

// The form shown in an active window over the test's CPU layer, as a user types into it.
class ActiveStatus186 : public ::testing::Test {
protected:
    void SetUp() override {
        view = new KivStatus186(&frame);
        view->model().cpuGate.connect(&cpu);
        view->model().stateGate.connect(&cpu.state);
        frame.show();
        QApplication::setActiveWindow(&frame);
    }
    void TearDown() override {
        view->model().cpuGate.disconnect();
        view->model().stateGate.disconnect();
    }

    Cpu186 cpu;
    QWidget frame;
    KivStatus186* view = nullptr;
};

// A register typed at a user's pace: the reloads that come meanwhile leave the edit as the user typed it;
// leaving it writes the register.
TEST_F(ActiveStatus186, AReloadLeavesTheEditBeingTypedInAlone) {
    cpu.state.change(KivState::CPU_STATE);
    view->tick();
    auto* ax = dynamic_cast<ui::CEditColored*>(view->control(1290));
    auto* bx = dynamic_cast<ui::CEditColored*>(view->control(1216));
    ASSERT_TRUE(ax && bx);
    ASSERT_EQ(ax->text(), "0000");
    ax->setFocus();
    ASSERT_TRUE(ax->hasFocus());
    ax->selectAll();
    for (const char key : std::string("12")) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + (key - '0'), Qt::NoModifier, QString(QChar(key)));
        QApplication::sendEvent(ax, &press);
        // The target's state moved on between two keys: the form loads again.
        cpu.registers[0x03] += 1;
        cpu.state.change(KivState::CPU_STATE);
        view->tick();
    }
    EXPECT_EQ(ax->text(), "12") << "what was typed stays";
    EXPECT_EQ(bx->text(), "0002") << "the other edits follow the target";
    EXPECT_TRUE(cpu.writes.empty()) << "nothing is written while the user types";
    bx->setFocus();
    EXPECT_EQ(cpu.registers[0x00], 0x12u);
    EXPECT_EQ(ax->text(), "0012");
    // An edit that has the focus but was not typed in follows the target.
    cpu.registers[0x03] = 0x7777;
    cpu.state.change(KivState::CPU_STATE);
    view->tick();
    EXPECT_EQ(bx->text(), "7777");
}

// The user selects a register's text to type over it while a value just loaded still shows red: the
// reload that turns it black keeps the selection, so the keys replace the text rather than follow it.
TEST_F(ActiveStatus186, AReloadThatOnlyChangesTheColourKeepsTheSelection) {
    cpu.registers[0x00] = 0x4321;
    cpu.state.change(KivState::CPU_STATE);
    view->tick();
    auto* ax = dynamic_cast<ui::CEditColored*>(view->control(1290));
    ASSERT_NE(ax, nullptr);
    ASSERT_EQ(ax->text(), "4321");
    ASSERT_NE(ax->getTextColor(), 0x000000u) << "a value that changed shows in its own colour";
    ax->setFocus();
    ax->selectAll();
    cpu.state.change(KivState::CPU_STATE);
    view->tick();
    EXPECT_EQ(ax->getTextColor(), 0x000000u);
    EXPECT_EQ(ax->selectedText(), "4321");
    for (const char key : std::string("12")) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + (key - '0'), Qt::NoModifier, QString(QChar(key)));
        QApplication::sendEvent(ax, &press);
    }
    EXPECT_EQ(ax->text(), "12");
}

// The form is laid out for the font it is shown in: every text fits its control, and the frame holds
// the whole form down to the PC and RUN fields.
TEST(KivStatus186Gui, EveryTextFitsItsControlAndTheFormFitsItsFrame) {
    for (const int points : {8, 11, 14}) {
        SCOPED_TRACE(points);
        QWidget frame;
        QFont font = frame.font();
        font.setPointSize(points);
        frame.setFont(font);
        auto* view = new KivStatus186(&frame);
        const QRect form(QPoint(0, 0), view->size());
        EXPECT_EQ(view->minimumSize(), view->size());
        const std::vector<std::pair<int, QString>> texts = {
            {1290, "FFFF"},
            {KivStatus186Model::idClockSource, "External 99.9"},
            {KivStatus186Model::idEvents, "E1:xE2:xE3:x"},
            {KivStatus186Model::idTrace, "65535 (FULL)"},
            {KivStatus186Model::idSequencerButton, "Sequencer:"},
            {KivStatus186Model::idBreakButton, "Break:"},
            {KivStatus186Model::idPc, "FFFFF"},
            {KivStatus186Model::idRun, "FFFFF"},
        };
        for (const auto& [id, text] : texts) {
            QWidget* control = view->control(id);
            ASSERT_NE(control, nullptr) << id;
            EXPECT_TRUE(form.contains(control->geometry())) << id;
            EXPECT_LE(control->fontMetrics().horizontalAdvance(text), control->width()) << id;
            EXPECT_LE(control->fontMetrics().height(), control->height()) << id;
        }
        for (const int flag : {1289, 1148, 1156, 1161, 1164, 1168, 1170, 1173}) {
            auto* box = static_cast<QCheckBox*>(view->control(flag));
            EXPECT_LE(box->sizeHint().width(), box->width()) << box->text().toStdString();
        }
    }
}

} // namespace
