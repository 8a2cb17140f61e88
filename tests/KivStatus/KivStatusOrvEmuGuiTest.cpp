// The status window laid out from a CPU definition under the offscreen platform: its cells placed by the
// layout, typing and Enter, expression entry answered by the scripted responder, flags, buttons and the
// run-state picture, over a CPU layer of the test's own.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <memory>

#include "KivStatus/KivStatusOrvEmu.h"
#include "KivStatus/StatusCButton.h"
#include "KivStatus/StatusCEdit.h"
#include "StatusRig.h"
#include "ui/Responder.h"
#include "ui/parts/KivEntryDlg.h"

namespace {

// Gives -1 for every name, which suits the definitions here, as none of them names an address
// space.
std::int32_t noSpaces(std::string_view) {
    return -1;
}

// Compiles the two definition texts and builds a shown window from them over a stub CPU layer. The
// constructor ends with a new status word, so a test can fill cpu.registers afterwards and have
// its first tick() load them.
struct WindowRig {
    explicit WindowRig(const std::string& cpuText, const std::string& uiText)
        : cpuDef(cpuText), uiDef(uiText), view(std::make_unique<KivStatusOrvEmu>()) {
        EXPECT_FALSE(cpuDef.failed) << cpuDef.error;
        EXPECT_FALSE(uiDef.failed) << uiDef.error;
        model().cpuGate.connect(&cpu);
        model().evalGate.connect(&eval);
        model().setup(&cpuDef.tree, &uiDef.tree, nullptr, noSpaces);
        // Needs the rows that setup() has just made from the definitions, so it cannot come
        // earlier.
        view->placeCells();
        view->show();
        cpu.setStatus(KivLoCpu::STATUS_POWER);
    }
    // The view itself is destroyed after this body, while the stub and the compiled definitions
    // still exist, because it is declared last.
    ~WindowRig() {
        model().cpuGate.disconnect();
        model().evalGate.disconnect();
    }
    KivStatusOrvEmuModel& model() { return view->model(); }
    // Rows follow the order of the definitions, with a field after its register and the layout's
    // own labels at the end. For the texts below that is PC 0, SP 1, N 2, A 3, .Z 4 and Go 5. The
    // result is null if the control is of another type.
    template <class T> T* cell(std::size_t row) {
        return dynamic_cast<T*>(view->control(KivStatusModel::firstCellId + static_cast<int>(row)));
    }
    // Replaces the text and then strikes Enter with both a press and a release. sendEvent()
    // delivers at once, so the register and the cell can be checked as soon as this returns.
    void type(StatusCEdit* edit, const QString& text) {
        edit->setFocus();
        edit->setText(text);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(edit, &press);
        QApplication::sendEvent(edit, &release);
    }

    StatusCpu cpu;
    NumberEval eval;
    CompiledDef cpuDef;
    CompiledDef uiDef;
    std::unique_ptr<KivStatusOrvEmu> view;
};

// The four widths and the one-bit field give edits of different size and a flag. Z is bit 2 of A,
// so A = 0x04 checks it and A = 0x1B does not.
const char* const cpuText = "Register { Name = \"PC\"; Size = 32; Addr = 15; }\n"
                            "Register { Name = \"SP\"; Size = 32; Addr = 13; }\n"
                            "Register { Name = \"N\"; Size = 4; Addr = 2; }\n"
                            "Register { Name = \"A\"; Size = 8; Addr = 3;\n"
                            "  Field { Name = \".Z\"; Bit0 = 2; } }\n";
// Each quoted string is one line of the grid and each word in it one cell; the underscores widen
// the cell of PC. Go exists in the layout's definition alone and has no register behind it.
const char* const uiText = "Status { Layout = \"PC___ SP\" \"N A .Z Go\";\n"
                           "  Label { Name = \"Go\"; Value = \"Sync\"; Type = button; } }";

TEST(KivStatusOrvEmuGui, CellsArePlacedByTheLayoutWithEditsAsWideAsTheirDigits) {
    WindowRig rig(cpuText, uiText);
    rig.cpu.registers = {{15, 0x8084}, {13, 0x20001000}, {2, 0x5}, {3, 0x04}};
    rig.view->tick();
    auto* pc = rig.cell<StatusCEdit>(0);
    auto* sp = rig.cell<StatusCEdit>(1);
    auto* n = rig.cell<StatusCEdit>(2);
    ASSERT_TRUE(pc && sp && n);
    EXPECT_EQ(pc->text(), "00008084");
    EXPECT_EQ(n->text(), "5");
    // Each edit ends where its word's cell ends; the 32-bit edit is wider than the 4-bit one.
    const QRect area = rig.view->layoutArea()->geometry();
    // Scans the same layout text again, so the expected places come from the grid functions and
    // not from fixed pixels, which would depend on the font.
    const StatusGrid grid = scanStatusLayout(rig.model().table().layout);
    auto cellOf = [&](std::size_t word) {
        // The area is passed by its edges. The right one is left plus width because QRect::right()
        // lies one pixel further in; the comparisons below add left and width for the same reason.
        return statusCellRect(
            grid, grid.words[word],
            {area.left(), area.top(), area.left() + area.width(), area.top() + area.height()},
            rig.view->baseUnitWidth(), rig.view->baseUnitHeight());
    };
    EXPECT_EQ(pc->geometry().left() + pc->width(), cellOf(0).right);
    EXPECT_EQ(sp->geometry().left() + sp->width(), cellOf(1).right);
    EXPECT_EQ(sp->geometry().top(), cellOf(1).top);
    EXPECT_EQ(n->geometry().top(), cellOf(2).top);
    // PC needs eight digits and N one, so the widths must differ clearly, whatever the font.
    EXPECT_GT(pc->width(), n->width() * 2);
    EXPECT_EQ(rig.view->cellLabel(0)->text(), "PC: ");
    EXPECT_EQ(rig.view->cellLabel(4), nullptr); // ".Z": a flag without its caption
    auto* z = rig.cell<StatusCButton>(4);
    ASSERT_NE(z, nullptr);
    EXPECT_TRUE(z->isChecked());
    EXPECT_EQ(z->text(), "");
    // The layout area and the view grew to hold the grid.
    const StatusRect needed = rig.view->measureLayout(rig.model().table().layout);
    // The measured rectangle's right edge serves as the width, which the layout area must have
    // taken over exactly.
    EXPECT_EQ(rig.view->layoutArea()->width(), needed.right);
    EXPECT_EQ(rig.view->pictureResource(), 119); // STOP
}

// The run-state picture stands at the layout area's corner: a layout whose first cells are narrow (the
// C3x family's) moves right of it, so no label or value hides under it; a wide one (the Cortex's) stays.
TEST(KivStatusOrvEmuGui, NoCellOrLabelHidesUnderThePicture) {
    const char* const registers = "Register { Name = \"R0\"; Size = 32; Addr = 0; }\n"
                                  "Register { Name = \"AR0\"; Size = 32; Addr = 8; }\n"
                                  "Register { Name = \"R1\"; Size = 32; Addr = 1; }\n";
    const struct {
        const char* layout;
        bool moves;
    } layouts[] = {
        {"Status { Layout = \"R0______________ AR0_____________\" \"R1______________\"; }", true},
        {"Status { Layout = \"R0_____________________ AR0____________________\" \"R1_____________________\"; "
         "}",
         false},
    };
    // The two layouts hold the same registers and differ in the width of their words, so the width
    // alone decides whether the area moves.
    for (const auto& each : layouts) {
        SCOPED_TRACE(each.layout);
        WindowRig rig(registers, each.layout);
        // Geometries are relative to a widget's parent, so comparing them directly needs the
        // picture, the edits and the labels to share one parent.
        const QRect picture = rig.view->control(1299)->geometry();
        for (std::size_t row = 0; row < 3; ++row) {
            EXPECT_FALSE(rig.cell<StatusCEdit>(row)->geometry().intersects(picture)) << row;
            EXPECT_FALSE(rig.view->cellLabel(row)->geometry().intersects(picture)) << row;
        }
        // Where the area stays, its left edge must not lie beyond the picture. This keeps a change
        // from moving each layout to the right, which the overlap checks alone would accept.
        EXPECT_EQ(rig.view->layoutArea()->x() > picture.right(), each.moves);
        EXPECT_GE(rig.view->width(), rig.view->layoutArea()->geometry().right());
    }
}

TEST(KivStatusOrvEmuGui, TypingEnterAndFlagClicksWriteTheRegisters) {
    WindowRig rig(cpuText, uiText);
    rig.cpu.registers = {{15, 0}, {13, 0}, {2, 0}, {3, 0x81}};
    rig.view->tick();
    rig.type(rig.cell<StatusCEdit>(3), "1f");
    EXPECT_EQ(rig.cpu.registers[3], 0x1Fu);
    EXPECT_EQ(rig.cell<StatusCEdit>(3)->text(), "1F");
    // No hexadecimal number, so nothing is written and the cell goes back to the register's 1F.
    rig.type(rig.cell<StatusCEdit>(3), "zz");
    EXPECT_EQ(rig.cpu.registers[3], 0x1Fu);
    EXPECT_EQ(rig.cell<StatusCEdit>(3)->text(), "1F");
    // The flag follows at the next refresh (the stub's writes do not age the run state).
    rig.model().refresh();
    // Bit 2 is clear in the 0x81 first loaded and set in 0x1F, so a checked flag proves that the
    // refresh brought it up to date.
    EXPECT_TRUE(rig.cell<StatusCButton>(4)->isChecked());
    rig.cell<StatusCButton>(4)->click(); // Z is bit 2, set in 0x1F
    // 0x1F without bit 2 is 0x1B; the other bits of A stay as they were typed.
    EXPECT_EQ(rig.cpu.registers[3], 0x1Bu);
}

TEST(KivStatusOrvEmuGui, ADoubleClickEntersAnExpressionAndTooLargeValuesAreRefused) {
    WindowRig rig(cpuText, uiText);
    rig.cpu.registers = {{15, 0}, {13, 0}, {2, 0}, {3, 0}};
    rig.view->tick();
    auto* a = rig.cell<StatusCEdit>(3);
    // Queues the reply to the next dialog. It must be called before the double click, which opens
    // the dialog and returns after it has been answered.
    auto answer = [](const char* text) {
        ui::Responder::instance().answerDialog(QDialog::Accepted, [text](QDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle().toStdString(), "Enter new A register value (any expression)");
            static_cast<KivEntryDlg&>(dialog).text = text;
            if (auto* box = dialog.findChild<QComboBox*>())
                box->setEditText(text);
        });
    };
    auto doubleClick = [a] {
        QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(a, &click);
    };
    // 256 needs nine bits and A has eight, so this answer leads to a message box as well. Both
    // replies are queued before the one double click that uses them.
    answer("256");
    std::string caption;
    ui::Responder::instance().answerMessage([&](const platform::MessageRequest& box) {
        caption = box.caption;
        EXPECT_EQ(box.text, "Error!");
        return 1;
    });
    doubleClick();
    EXPECT_EQ(caption, "Value out of range!");
    answer("0x40 + 2");
    doubleClick();
    // 0x40 + 2 is 0x42, shown in hexadecimal without a prefix.
    EXPECT_EQ(a->text(), "42");
    // Nothing is left in the queue, so both dialogs and the message box did appear.
    EXPECT_EQ(ui::Responder::instance().pending(), 0u);
}

TEST(KivStatusOrvEmuGui, AnEditTakesTheFocusInOverwriteModeAndInsertSwitchesIt) {
    WindowRig rig(cpuText, uiText);
    rig.cpu.registers = {{15, 0x8084}, {13, 0}, {2, 0}, {3, 0}};
    rig.view->tick();
    auto* pc = rig.cell<StatusCEdit>(0);
    ASSERT_NE(pc, nullptr);
    // The focus event is sent directly, so the test does not depend on which window the platform
    // makes active.
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(pc, &in);
    EXPECT_TRUE(pc->overwriteMode());
    const auto press = [&](int key, const QString& text = {}) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(pc, &event);
    };
    pc->setCursorPosition(0);
    press(Qt::Key_9, "9");
    press(Qt::Key_A, "A");
    // Each key replaces the character under the cursor and moves on: 00008084 becomes 90008084 and
    // then 9A008084, and the length stays 8.
    EXPECT_EQ(pc->text(), "9A008084");
    // At the end there is nothing to overtype: the character is added.
    pc->setCursorPosition(8);
    press(Qt::Key_1, "1");
    EXPECT_EQ(pc->text(), "9A0080841");
    press(Qt::Key_Insert);
    EXPECT_FALSE(pc->overwriteMode());
    pc->setCursorPosition(0);
    press(Qt::Key_7, "7");
    // In insert mode the 7 goes in front and pushes the rest along, so the text grows from nine
    // characters to ten.
    EXPECT_EQ(pc->text(), "79A0080841");
    // Each new focus starts overwriting again.
    QApplication::sendEvent(pc, &in);
    EXPECT_TRUE(pc->overwriteMode());
}

TEST(KivStatusOrvEmuGui, CommandsRefreshNowAndGoOrStopThoughTheFormHasNoButtons) {
    WindowRig rig(cpuText, uiText);
    rig.cpu.registers = {{15, 1}, {13, 2}, {2, 3}, {3, 4}};
    rig.view->tick();
    rig.cpu.registers[15] = 0x1234; // behind the run state's back: no tick would see it
    rig.view->tick();
    EXPECT_EQ(rig.cell<StatusCEdit>(0)->text(), "00000001");
    // The command reads the registers although the run state has not changed, which is what
    // separates it from a tick.
    EXPECT_TRUE(rig.view->onCommand(KivStatusOrvEmu::idRefresh));
    EXPECT_EQ(rig.cell<StatusCEdit>(0)->text(), "00001234");
    EXPECT_TRUE(rig.view->onCommand(KivStatusOrvEmu::idGoStop));
    rig.cpu.setStatus(KivLoCpu::STATUS_POWER | KivLoCpu::STATUS_RUNNING);
    EXPECT_TRUE(rig.view->onCommand(KivStatusOrvEmu::idGoStop));
    // One command does both: the stopped CPU was started, recorded as g0, and the running one
    // stopped, recorded as s.
    EXPECT_EQ(rig.cpu.runs, (std::vector<std::string>{"g0", "s"}));
    // An id that the window does not handle is reported back as false.
    EXPECT_FALSE(rig.view->onCommand(1301));
}

TEST(KivStatusOrvEmuGui, RunningTurnsValuesGreyAndAlternatesTheRunBalls) {
    WindowRig rig(cpuText, uiText);
    rig.cpu.registers = {{15, 1}, {13, 2}, {2, 3}, {3, 4}};
    rig.view->tick();
    EXPECT_EQ(rig.cell<StatusCEdit>(0)->getTextColor(), statusBlack);
    rig.cpu.setStatus(KivLoCpu::STATUS_POWER | KivLoCpu::STATUS_RUNNING);
    rig.view->tick();
    EXPECT_EQ(rig.cell<StatusCEdit>(0)->getTextColor(), statusGrey);
    EXPECT_EQ(rig.cell<StatusCEdit>(0)->text(), "00000001");
    std::vector<int> shown{rig.view->pictureResource()};
    for (int i = 0; i < 2; ++i) {
        rig.view->tick();
        shown.push_back(rig.view->pictureResource());
    }
    // The tick that first sees the CPU running already shows 128, and each later tick switches
    // between 125 and 128.
    EXPECT_EQ(shown, (std::vector<int>{128, 125, 128}));
    // The button stays enabled without an emulator that reports its pipeline state.
    EXPECT_TRUE(rig.cell<QPushButton>(5)->isEnabled());
}

} // namespace
