// The panel's windows under the offscreen platform: drops from the palette and of texts, moving and
// resizing on the grid, the run, test and design states, button clicks through a target's chain, the
// configuration dialogs, copy and cut, and what the panel draws.

#include "Nyxel/IPControl.h"
#include "Nyxel/IPControlKinds.h"
#include "Nyxel/IPPanelView.h"
#include "Nyxel/IPToolBar.h"

#include "KivManager/KivManager.h"
#include "RecordingChain.h"
#include "TempFolder.h"
#include "WaitFor.h"
#include "core/KivProcessGates.h"
#include "ui/Clipboard.h"
#include "ui/DialogControls.h"
#include "ui/FontEffectsDialog.h"
#include "ui/Responder.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontDialog>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

// A clipboard whose two flags choose the step that fails: opening it, or taking the data.
class RefusingClipboard : public ui::Clipboard {
public:
    bool open() override { return opens; }
    // It reports itself empty whatever was stored before.
    bool empty() override { return true; }
    // Format and bytes are recorded even when the call is set to refuse them.
    bool setData(const std::string& mimeType, const std::vector<std::uint8_t>& bytes) override {
        format = mimeType;
        data = bytes;
        return takes;
    }
    bool opens = true;
    bool takes = true;
    std::string format;
    std::vector<std::uint8_t> data;
};

// The events go through sendEvent, so the widget has handled both when this returns. The release
// carries no held buttons, since Qt reports the state after the event.
void click(QWidget* widget, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QPointF local(at), global(widget->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, modifiers);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, modifiers);
    QApplication::sendEvent(widget, &release);
}

void drag(QWidget* widget, QPoint from, QPoint by) {
    // The global position is worked out once, before the press: the widget may move during the
    // drag, and mapping again would add that movement to the distance.
    const QPointF local(from), global(widget->mapToGlobal(from));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    // A move event names no button of its own; the held left button in the next argument is what
    // makes it a drag.
    QMouseEvent move(QEvent::MouseMove, local + QPointF(by), global + QPointF(by), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, local + QPointF(by), global + QPointF(by), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// The caller owns the result; the tests put it into a unique_ptr.
QMimeData* textData(const QString& text) {
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}

// Connects a target with a recording chain to the process gate and shows one panel of 400 x 300 on
// it. The drag tests count on that size for the panel's edges.
class PanelView : public ::testing::Test {
protected:
    PanelView() {
        manager.setTargetMaker([](std::string_view name, const KivTargetKind& kind) -> KivTarget* {
            return new PanelTarget(name, kind);
        });
        auto* target = static_cast<PanelTarget*>(manager.createTarget("T1", KivManager::kindTable()[0]));
        target->chain = &chain;
        manager.activateTarget(target, true);
        // The gate is connected before the view is made and disconnected after it is gone, so the
        // view finds a manager behind it for its whole life.
        kivManagerGate.connect(&manager);
        view = std::make_unique<IPPanelView>(std::make_unique<IPPanelDoc>(PanelSize{32, 32}));
        view->resize(400, 300);
        // Qt reports a child as visible only when its parents are shown, and several tests check
        // isVisible().
        view->show();
        model().beep = [this] { ++beeps; };
    }
    ~PanelView() override {
        // The view has to go first: the manager is still behind the gate while the windows are
        // destroyed.
        view.reset();
        kivManagerGate.disconnect();
    }
    IPPanelModel& model() { return view->document().model(); }
    // Drops a palette kind as the mouse would and returns the new control's window, or null when
    // the panel refuses it. A new control is appended to the model's list, so the last entry is
    // the one just made.
    IPControl* drop(int kind, QPoint at) {
        std::unique_ptr<QMimeData> data(IPPanelView::kindData(kind));
        if (!view->dropData(*data, at))
            return nullptr;
        return view->windowOf(model().controls.back().get());
    }
    // The next message box: its title and text are kept, and it is answered with OK.
    void expectMessage() {
        // Must be called before the step that raises the box, once for each box expected.
        ui::Responder::instance().answerMessage([this](const platform::MessageRequest& box) {
            messages.push_back(box.caption + ": " + box.text);
            return int(platform::AnswerOk);
        });
    }

    RecordingChain chain;
    KivManager manager;
    std::unique_ptr<IPPanelView> view;
    std::vector<std::string> messages;
    int beeps = 0;
};

TEST_F(PanelView, PaletteDropsMakeControlWindowsAndAreRefusedOutsideTheDesignState) {
    IPControl* led = drop(3, {20, 30});
    ASSERT_NE(led, nullptr);
    EXPECT_NE(dynamic_cast<IPLed*>(led), nullptr);
    EXPECT_EQ(led->geometry(), QRect(20, 30, 32, 32)); // four size units each way
    EXPECT_TRUE(led->isVisible());
    EXPECT_TRUE(model().modified);

    // 12 is past the last palette number, so the drop is refused with a beep.
    EXPECT_EQ(drop(12, {0, 0}), nullptr);
    EXPECT_EQ(beeps, 1);
    EXPECT_NE(dynamic_cast<IPPlot*>(drop(9, {100, 100})), nullptr);

    view->onCommand(IPPanelView::cmdTest);
    std::unique_ptr<QMimeData> data(IPPanelView::kindData(1));
    // The drag is refused as soon as it enters, so the pointer already shows that a drop is
    // impossible; the drop itself is checked separately below.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_EQ(drop(1, {5, 5}), nullptr);
    // The LED and the plot remain; neither the unknown kind nor the drop in the test state added a
    // control.
    EXPECT_EQ(model().controls.size(), 2u);
    view->onCommand(IPPanelView::cmdStop);
    // A fresh event is needed, because an event keeps the accepted flag it was given earlier.
    QDragEnterEvent again(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &again);
    EXPECT_TRUE(again.isAccepted());
}

TEST_F(PanelView, DroppedTextBecomesAWideLcdUnlessItCarriesASecondCommand) {
    std::unique_ptr<QMimeData> name(textData("stopAfter"));
    ASSERT_TRUE(view->dropData(*name, {10, 10}));
    IPControl* lcd = view->windowOf(model().controls.back().get());
    ASSERT_NE(dynamic_cast<IPLcd*>(lcd), nullptr);
    // A dropped text makes the LCD four times as wide as a control from the palette.
    EXPECT_EQ(lcd->width(), 4 * 32);
    EXPECT_EQ(lcd->model().valueExpr, "stopAfter");
    EXPECT_EQ(lcd->model().caption, "stopAfter");
    // Newline, semicolon and carriage return each end a command, so what follows could reach the
    // target as another one.
    for (const char* unsafe : {"x\nNYXEL GO", "x;GO", "x\r"}) {
        std::unique_ptr<QMimeData> text(textData(unsafe));
        EXPECT_FALSE(view->dropData(*text, {10, 10})) << unsafe;
    }
    // The refused texts left no half-made control behind.
    EXPECT_EQ(model().controls.size(), 1u);
}

TEST_F(PanelView, DesignStateMovesAndResizesOnTheGrid) {
    IPControl* lcd = drop(6, {32, 32});
    ASSERT_EQ(model().settings.gridCx, 16);
    drag(lcd, {5, 5}, {13, 20}); // to (45, 52): the grid gives (48, 48)
    EXPECT_EQ(lcd->pos(), QPoint(48, 48));
    // The window and the model's rectangle must move together, since the model is what gets saved.
    EXPECT_EQ(lcd->model().rect.left, 48);
    EXPECT_TRUE(lcd->model().selected);
    drag(lcd, {5, 5}, {-60, 0}); // past the left edge: 0
    // 48 - 60 is -12, left of the panel, so x stops at 0; y was not dragged and stays 48.
    EXPECT_EQ(lcd->pos(), QPoint(0, 48));
    // From the bottom-right corner the drag resizes; the LCD's minimum is 4 x 2 units.
    drag(lcd, {lcd->width() - 2, lcd->height() - 2}, {-40, -40});
    // 32 - 40 would be negative, so the minimum holds: with units of 8 pixels that is 32 x 16.
    EXPECT_EQ(lcd->size(), QSize(32, 16));
    EXPECT_EQ(lcd->model().rect.right - lcd->model().rect.left, 32);

    view->onCommand(IPPanelView::cmdGrid);
    EXPECT_EQ(model().settings.gridCx, 1);
    EXPECT_FALSE(view->isCommandChecked(IPPanelView::cmdGrid));
    drag(lcd, {5, 5}, {3, 5});
    // With a spacing of 1 the distance is taken as it is: 0 + 3 and 48 + 5.
    EXPECT_EQ(lcd->pos(), QPoint(3, 53));
    view->onCommand(IPPanelView::cmdGrid);
    EXPECT_EQ(model().settings.gridCx, 16);
}

// A selected control shows the tracker's cursor for the part under the pointer: move inside, the
// resize cursors over the handles of the corners and of the sides; before it is selected and once it lost
// the focus, the default. Its handles resize from where they sit, and no drag takes the control past the
// panel's right or bottom edge.
TEST_F(PanelView, TheTrackerShowsItsCursorsAndKeepsTheControlOnThePanel) {
    IPControl* lcd = drop(6, {32, 32});
    // At 128 x 128 the handles of corners and sides lie far enough apart for each to be hit
    // without doubt.
    lcd->snapResize(128, 128);
    ASSERT_EQ(lcd->size(), QSize(128, 128));
    const auto hover = [&](QPoint at) {
        // No button is held, so this is a hover and cannot start a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(lcd->mapToGlobal(at)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(lcd, &move);
        return lcd->cursor().shape();
    };
    EXPECT_EQ(hover({60, 60}), Qt::ArrowCursor) << "not selected yet";
    click(lcd, {60, 60});
    ASSERT_TRUE(lcd->model().selected);
    // Points 1 and 126 lie next to the edges of the 128 pixel control and 63 is the middle of a
    // side. Opposite corners share a diagonal cursor, and opposite sides share a straight one.
    const struct {
        QPoint at;
        Qt::CursorShape shape;
    } parts[] = {
        {{60, 60}, Qt::SizeAllCursor},   {{1, 1}, Qt::SizeFDiagCursor},   {{126, 126}, Qt::SizeFDiagCursor},
        {{126, 1}, Qt::SizeBDiagCursor}, {{1, 126}, Qt::SizeBDiagCursor}, {{63, 1}, Qt::SizeVerCursor},
        {{63, 126}, Qt::SizeVerCursor},  {{1, 63}, Qt::SizeHorCursor},    {{126, 63}, Qt::SizeHorCursor},
    };
    for (const auto& part : parts)
        EXPECT_EQ(hover(part.at), part.shape) << part.at.x() << ", " << part.at.y();

    // The right side's handle widens the control to the grid, the top side's moves its top and keeps
    // its bottom.
    drag(lcd, {126, 63}, {30, 0});
    // The right edge goes from 160 to 190 and snaps to 192, which makes the width 160.
    EXPECT_EQ(lcd->geometry(), QRect(32, 32, 160, 128));
    // The control is 160 wide now, so the top handle sits at x 80. The top goes from 32 to 16 and
    // the height grows by the same 16, which leaves the bottom where it was.
    drag(lcd, {80, 1}, {0, -16});
    EXPECT_EQ(lcd->geometry(), QRect(32, 16, 160, 144));
    // The panel is 400 x 300: neither a move nor a corner drag carries the control past its edges.
    drag(lcd, {60, 60}, {1000, 1000});
    EXPECT_LE(lcd->geometry().right(), view->width() - 1);
    EXPECT_LE(lcd->geometry().bottom(), view->height() - 1);
    // The lower bound allows one grid step of 16 short of the edge, since the last position that
    // fits need not touch it.
    EXPECT_GE(lcd->x(), view->width() - 160 - 16) << "it goes as far as the grid lets it";
    drag(lcd, {60, 60}, {-1000, -1000});
    EXPECT_EQ(lcd->pos(), QPoint(0, 0));
    drag(lcd, {lcd->width() - 2, lcd->height() - 2}, {1000, 1000});
    EXPECT_LE(lcd->geometry().right(), view->width() - 1);
    EXPECT_LE(lcd->geometry().bottom(), view->height() - 1);
    EXPECT_GE(lcd->width(), view->width() - 16);
    // QRect::right() is the last column inside the rectangle, while the model's right lies one
    // past it.
    EXPECT_EQ(lcd->model().rect.right, lcd->geometry().right() + 1);

    // Losing the focus deselects the control, and with the selection the tracker's cursors go too.
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(lcd, &out);
    EXPECT_FALSE(lcd->model().selected);
    EXPECT_EQ(hover({60, 60}), Qt::ArrowCursor);
}

// Font... opens the font dialog with its effects, on the control's font and text colour; its OK gives the
// control both, and the control's text is drawn in them. The width the font was given stays; Cancel in
// the font dialog, or in the configuration, changes nothing.
TEST_F(PanelView, TheFontButtonChangesTheFontAndTheTextColour) {
    IPControl* text = drop(7, {16, 16});
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->model().textColor, 0u);
    // Face and weight are set by hand so that the dialog's starting values can be recognised.
    text->model().font.faceName = "DejaVu Serif";
    text->model().font.weight = 700;
    // A copy, taken before the dialogs change the model, to compare the untouched fields with.
    const IPLogFont before = text->model().font;
    ui::Responder& responder = ui::Responder::instance();
    // The font dialog shows what the control has.
    const auto pressFont = [](QDialog& dialog) { ui::findControl<QPushButton>(&dialog, 1088)->click(); };
    // The answers are used in the order the dialogs open: this one serves the configuration and
    // presses Font..., and the next serves the font dialog that opens on top of it.
    responder.answerDialog(QDialog::Accepted, pressFont);
    responder.answerDialog(QDialog::Rejected, [&](QDialog& dialog) {
        auto* picker = dynamic_cast<ui::FontEffectsDialog*>(&dialog);
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->windowTitle(), "Font");
        EXPECT_EQ(picker->currentFont().family(), "DejaVu Serif");
        EXPECT_TRUE(picker->currentFont().bold());
        EXPECT_EQ(picker->findChild<QComboBox*>("color")->currentText(), "Black");
        // Red is chosen before the dialog is rejected, so a colour that leaked through the Cancel
        // would show.
        picker->findChild<QComboBox*>("color")->setCurrentText("Red");
    });
    text->configure();
    EXPECT_EQ(text->model().textColor, 0u) << "the font dialog was cancelled";

    responder.answerDialog(QDialog::Accepted, pressFont);
    responder.answerDialog(QDialog::Accepted, [](QDialog& dialog) {
        auto* picker = static_cast<ui::FontEffectsDialog*>(&dialog);
        QFont sans("DejaVu Sans");
        sans.setPointSize(18);
        sans.setItalic(true);
        sans.setUnderline(true);
        picker->findChild<QFontDialog*>()->setCurrentFont(sans);
        picker->findChild<QComboBox*>("color")->setCurrentText("Red");
    });
    text->configure();
    const IPLogFont& after = text->model().font;
    EXPECT_EQ(after.faceName, "DejaVu Sans");
    // The new font was made without a weight, so the 700 from before gives way to the normal 400.
    EXPECT_EQ(after.weight, 400);
    EXPECT_EQ(after.italic, 1);
    EXPECT_EQ(after.underline, 1);
    EXPECT_LT(after.height, -before.height) << "18 points are more than the 10 pixels it had";
    // The font dialog offers neither width nor output precision, so both must be carried over from
    // the old font.
    EXPECT_EQ(after.width, before.width);
    EXPECT_EQ(after.outPrecision, before.outPrecision);
    // Red sits in the lowest byte of the colour value, so pure red is 0x0000FF.
    EXPECT_EQ(text->model().textColor, 0x0000FFu);
    EXPECT_TRUE(model().modified);
    EXPECT_EQ(text->logFont().family(), "DejaVu Sans");
    EXPECT_TRUE(text->logFont().italic());
    EXPECT_TRUE(text->logFont().underline());
    // The caption is drawn in red.
    const QImage picture = text->grab().toImage();
    bool red = false;
    // The search ends at the first pure red pixel; smoothed glyph edges have mixed colours and do
    // not count.
    for (int y = 0; y < picture.height() && !red; ++y)
        for (int x = 0; x < picture.width() && !red; ++x)
            red = picture.pixelColor(x, y) == QColor(255, 0, 0);
    EXPECT_TRUE(red);

    // A colour of the control's own is kept through a font dialog that only changes the face.
    text->model().textColor = 0x123456;
    responder.answerDialog(QDialog::Accepted, pressFont);
    responder.answerDialog(QDialog::Accepted, [](QDialog& dialog) {
        auto* picker = static_cast<ui::FontEffectsDialog*>(&dialog);
        // The colour is not among the named ones, so the list shows it as "Custom"; leaving that
        // entry alone must give back the exact value and not the nearest named colour.
        EXPECT_EQ(picker->findChild<QComboBox*>("color")->currentText(), "Custom");
        picker->findChild<QFontDialog*>()->setCurrentFont(QFont("DejaVu Serif", 12));
    });
    text->configure();
    EXPECT_EQ(text->model().font.faceName, "DejaVu Serif");
    EXPECT_EQ(text->model().textColor, 0x123456u);

    // Here the font dialog is accepted and the configuration around it cancelled: the font
    // dialog's choice reaches the model only with the configuration's OK.
    responder.answerDialog(QDialog::Rejected, pressFont);
    responder.answerDialog(QDialog::Accepted, [](QDialog& dialog) {
        dialog.findChild<QComboBox*>("color")->setCurrentText("Blue");
    });
    text->configure();
    EXPECT_EQ(text->model().textColor, 0x123456u) << "the configuration was cancelled";
}

TEST_F(PanelView, RunTestAndDesignStatesSwitchCommandsAndClicks) {
    IPControl* led = drop(2, {0, 0});
    led->model().valueExpr = "flag";
    chain.answer("NYXEL flag", 1, "0");
    // In the design state the panel can be run but not updated, as no target is connected yet.
    EXPECT_TRUE(view->isCommandEnabled(IPPanelView::cmdRun));
    EXPECT_FALSE(view->isCommandEnabled(IPPanelView::cmdUpdate));

    view->onCommand(IPPanelView::cmdTest);
    EXPECT_FALSE(view->isCommandEnabled(IPPanelView::cmdRun));
    EXPECT_TRUE(view->isCommandEnabled(IPPanelView::cmdStop));
    // The palette's buttons are disabled too, in line with the drops refused in this state.
    EXPECT_FALSE(view->isCommandEnabled(IPPanelView::kindButtons[0]));
    // An LED starts at 1, so the first click turns it off.
    for (int expected : {0, 1, 0}) {
        click(led, {10, 10});
        EXPECT_EQ(led->model().value, expected);
    }
    // Clicks in the test state count within the model and send nothing to the target.
    EXPECT_TRUE(chain.lines.empty());

    // Run is disabled in the test state, so the panel goes back to the design state first.
    view->onCommand(IPPanelView::cmdStop);
    view->onCommand(IPPanelView::cmdRun);
    ASSERT_TRUE(model().isRunning());
    EXPECT_EQ(model().settings.targetName, "T1");
    view->onCommand(IPPanelView::cmdUpdate);
    // Starting the run sent nothing by itself; these three lines come from the update command.
    EXPECT_EQ(chain.lines, (std::vector<std::string>{"NYXEL SUSPEND", "NYXEL flag", "NYXEL RESUME"}));
    EXPECT_EQ(led->model().value, 0);
    EXPECT_FALSE(led->model().selected);
    view->onCommand(IPPanelView::cmdStop);
    EXPECT_TRUE(view->isCommandEnabled(IPPanelView::cmdRun));
}

TEST_F(PanelView, AutomaticUpdatesFollowTheTimerUntilTheStop) {
    IPControl* lcd = drop(6, {0, 0});
    lcd->model().valueExpr = "speed";
    chain.answer("NYXEL speed", 1, "42");
    // 500 is the shortest period the configuration dialog accepts, which keeps the wait short.
    model().settings.updatePeriod = 500;
    view->onCommand(IPPanelView::cmdRun);
    const auto evaluations = [&] {
        return std::count(chain.lines.begin(), chain.lines.end(), "NYXEL speed");
    };
    // Two evaluations show that the timer repeats; one could come from a single shot.
    waitFor([&] { return evaluations() >= 2; });
    EXPECT_GE(evaluations(), 2);
    EXPECT_EQ(lcd->model().value, 42);
    view->onCommand(IPPanelView::cmdStop);
    const auto stopped = evaluations();
    // 700 ms is longer than one period of 500, so a timer still running after the stop would add
    // an evaluation.
    runEventsFor(700);
    EXPECT_EQ(evaluations(), stopped);
}

TEST_F(PanelView, ButtonsAndSwitchesSendTheirCommandsThroughTheChain) {
    IPControl* button = drop(5, {0, 0});
    button->model().valueExpr = "GO";
    IPControl* toggle = drop(0, {100, 0});
    toggle->model().valueExpr = "MGO";
    // The chain has no answer for this command, so switching off fails.
    toggle->model().offCommand = "broken";
    IPControl* lcd = drop(6, {0, 100});
    lcd->model().valueExpr = "speed";
    chain.answer("NYXEL speed", 1, "120");
    chain.answer("NYXEL MGO", 1, "");
    // Without suspending, the SUSPEND and RESUME lines drop out and the lists below hold just the
    // commands and values.
    model().settings.suspendWhileUpdating = false;
    view->onCommand(IPPanelView::cmdRun);

    click(button, {10, 10});
    // The click sends the button's command first and then updates the panel, so the LCD shows the
    // value as it is after the command.
    EXPECT_EQ(chain.lines, (std::vector<std::string>{"NYXEL GO", "NYXEL speed"}));
    EXPECT_EQ(lcd->model().lcdText(), "LCD = 120");
    EXPECT_FALSE(button->model().pressed); // released again

    chain.lines.clear();
    click(toggle, {10, 10});
    EXPECT_TRUE(toggle->model().on);
    // Queued just before the second click: the first one succeeds and raises no box.
    expectMessage();
    click(toggle, {10, 10});
    EXPECT_EQ(messages, std::vector<std::string>{"Error executing assigned command: broken"});
    EXPECT_TRUE(toggle->model().on); // back where it was
    EXPECT_EQ(chain.lines[0], "NYXEL MGO");
    // The failed command is the last line, so no update of the values follows a failure.
    EXPECT_EQ(chain.lines.back(), "NYXEL broken");
}

TEST_F(PanelView, ConfigurationDialogRefusesAValueThatWouldAddACommand) {
    IPControl* lcd = drop(6, {0, 0});
    ui::Responder& responder = ui::Responder::instance();
    // This handler closes the dialog itself through its buttons, because one opening has to show
    // both the refusal and the accepted value.
    responder.answerDialog([](QDialog& dialog) {
        ui::findControl<QLineEdit>(&dialog, 1100)->setText("speed;GO");
        // 1 is the OK button and 1100 the field for the value or command.
        ui::findControl<QPushButton>(&dialog, 1)->click();
        ASSERT_TRUE(dialog.isVisible()); // refused, still open
        ui::findControl<QLineEdit>(&dialog, 1100)->setText("speed");
        // Emptying the caption field is what later gives the control the caption position None.
        ui::findControl<QLineEdit>(&dialog, 1027)->clear();
        ui::findControl<QCheckBox>(&dialog, 1129)->setChecked(false);
        EXPECT_TRUE(ui::findControl<QPushButton>(&dialog, 1167)->isHidden()); // an LCD has no own settings
        ui::findControl<QPushButton>(&dialog, 1)->click();
    });
    // The box comes up from inside the dialog's handler, so its answer must be ready before the
    // dialog opens.
    expectMessage();
    // A context menu event on a control opens its configuration dialog directly.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
    QApplication::sendEvent(lcd, &menu);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(lcd->model().valueExpr, "speed");
    EXPECT_EQ(lcd->model().captionPos, IPControlModel::None);
    EXPECT_FALSE(lcd->model().border);

    // A button's command is the user's own and stays as typed.
    IPControl* button = drop(5, {100, 0});
    // The same semicolon that an LCD's value refuses is accepted here, because the check depends
    // on the kind of control.
    responder.answerDialog(QDialog::Accepted, [](QDialog& dialog) {
        ui::findControl<QLineEdit>(&dialog, 1100)->setText("GO; STOP");
    });
    QApplication::sendEvent(button, &menu);
    EXPECT_EQ(button->model().valueExpr, "GO; STOP");
}

TEST_F(PanelView, KindDialogsStoreTheirSettings) {
    IPControl* led = drop(2, {0, 0});
    ui::Responder& responder = ui::Responder::instance();
    // The configuration dialog serves only as the way in: its extra button opens the shape dialog,
    // answered by the next handler, and then it is rejected.
    responder.answerDialog([](QDialog& dialog) {
        QPushButton* extra = ui::findControl<QPushButton>(&dialog, 1167);
        EXPECT_EQ(extra->text(), "Shape...");
        extra->click();
        dialog.reject();
    });
    responder.answerDialog(QDialog::Accepted, [](QDialog& dialog) {
        // Each choice shows its shape as the LED draws it: a point inside the figure is painted, one
        // outside is left clear, so no two pictures can be swapped or blank.
        struct ShapeCase {
            int id;
            const char* name;
            QPoint inside, outside;
        };
        // The points are pixel positions in the 20 x 20 icon. For "Triangle up", (10, 15) lies in
        // the broad lower part and (3, 3) in the empty corner above the slope.
        const ShapeCase shapes[] = {
            {1135, "Circle", {10, 10}, {3, 3}},        {1137, "Rectangle", {3, 3}, {0, 0}},
            {1139, "Triangle up", {10, 15}, {3, 3}},   {1141, "Triangle down", {10, 4}, {3, 16}},
            {1143, "Triangle left", {15, 10}, {3, 3}}, {1151, "Triangle right", {4, 10}, {16, 3}},
            {1590, "Arrow up", {10, 15}, {3, 15}},     {1591, "Arrow down", {10, 5}, {3, 5}},
        };
        for (const ShapeCase& shape : shapes) {
            SCOPED_TRACE(shape.name);
            auto* radio = ui::findControl<QRadioButton>(&dialog, shape.id);
            ASSERT_NE(radio, nullptr);
            // The picture replaces the label, so the shape's name is found in the tooltip alone.
            EXPECT_TRUE(radio->text().isEmpty());
            EXPECT_EQ(radio->toolTip(), shape.name);
            const QImage picture = radio->icon().pixmap(20, 20).toImage();
            ASSERT_EQ(picture.size(), QSize(20, 20));
            // Alpha tells painted from clear whatever the shape's colour is; the bound of 200
            // leaves room for smoothing.
            EXPECT_GT(qAlpha(picture.pixel(shape.inside)), 200);
            EXPECT_EQ(qAlpha(picture.pixel(shape.outside)), 0);
        }
        ui::findControl<QRadioButton>(&dialog, 1590)->setChecked(true);
    });
    led->configure();
    // "Arrow up" is the seventh choice, counted from 0 as 6. It is stored although the
    // configuration dialog was rejected: the shape dialog's own OK is enough.
    EXPECT_EQ(led->model().shape, 6u);

    auto* log = dynamic_cast<IPLog*>(drop(8, {0, 100}));
    ASSERT_NE(log, nullptr);
    responder.answerDialog(QDialog::Accepted, [](QDialog& dialog) {
        ui::findControl<QPlainTextEdit>(&dialog, 1119)
            ->setPlainText("; limits\n100-150: High RPM\n12: Motor activated");
    });
    log->configureExtra();
    // The comment line gives no entry, and the dialog's OK has already rebuilt the table from the
    // text.
    ASSERT_EQ(log->model().messages.size(), 2u);
    EXPECT_EQ(log->model().messages[0].high, 150u);

    auto* plot = dynamic_cast<IPPlot*>(drop(9, {100, 100}));
    // A sample count of 0 raises a message and leaves the dialog open, so the same handler can
    // correct it to 10 and press OK again.
    responder.answerDialog([](QDialog& dialog) {
        ui::findControl<QLineEdit>(&dialog, 1112)->setText("0");
        ui::findControl<QPushButton>(&dialog, 1)->click();
        ui::findControl<QLineEdit>(&dialog, 1112)->setText("10");
        ui::findControl<QComboBox>(&dialog, 1116)->setCurrentText("Bars");
        ui::findControl<QPushButton>(&dialog, 1)->click();
    });
    expectMessage();
    plot->configureExtra();
    EXPECT_EQ(plot->model().sampleCount, 10);
    // "Bars" is stored as style 2.
    EXPECT_EQ(plot->model().graphStyle, 2);
}

TEST_F(PanelView, LogWindowShowsItsLinesInRunState) {
    auto* log = dynamic_cast<IPLog*>(drop(8, {0, 0}));
    log->model().valueExpr = "rpm";
    log->model().definitions = "100-150: High RPM";
    // Definitions assigned directly to the field take effect once the table is rebuilt; the dialog
    // would have done both.
    log->model().buildLogTable();
    // In the design state the text window stays hidden, and it appears when the panel runs.
    EXPECT_FALSE(log->logEdit()->isVisible());
    chain.answer("NYXEL rpm", 1, "120");
    view->onCommand(IPPanelView::cmdRun);
    view->onCommand(IPPanelView::cmdUpdate);
    EXPECT_TRUE(log->logEdit()->isVisible());
    // The line begins with the time of day, so the test compares its end.
    EXPECT_TRUE(log->logEdit()->toPlainText().endsWith("\t120 (High RPM)"))
        << log->logEdit()->toPlainText().toStdString();
}

TEST_F(PanelView, PanelConfigurationListsActiveTargetsAndChecksThePeriod) {
    ui::Responder& responder = ui::Responder::instance();
    responder.answerDialog([](QDialog& dialog) {
        auto* targets = ui::findControl<QComboBox>(&dialog, 1051);
        // The list offers active targets, and the fixture has activated exactly one.
        ASSERT_EQ(targets->count(), 1);
        targets->setCurrentIndex(0);
        ui::findControl<QRadioButton>(&dialog, 1053)->setChecked(true);
        // 499 is one below the lowest period allowed. The refusal keeps the dialog open, so the
        // second OK can store 1000.
        ui::findControl<QLineEdit>(&dialog, 1125)->setText("499");
        ui::findControl<QPushButton>(&dialog, 1)->click();
        ui::findControl<QLineEdit>(&dialog, 1125)->setText("1000");
        ui::findControl<QCheckBox>(&dialog, 1499)->setChecked(true);
        ui::findControl<QPushButton>(&dialog, 1)->click();
    });
    // One box is expected, for the refused 499; the corrected period passes silently.
    expectMessage();
    view->onCommand(IPPanelView::cmdConfigure);
    EXPECT_EQ(messages, std::vector<std::string>{
                            "Nyxel panel configuration: Please enter an integer between 500 and 600000."});
    const IPPanelSettings& settings = model().settings;
    EXPECT_EQ(settings.targetName, "T1");
    // Choosing the radio button 1053 is what stores update mode 1.
    EXPECT_EQ(settings.updateMode, 1);
    EXPECT_EQ(settings.updatePeriod, 1000u);
    EXPECT_TRUE(settings.goAfterUpdate);
}

TEST_F(PanelView, ContextMenuOffersTestConfigurationAndTheLogAndPlotKinds) {
    // The menu is built but not shown, so its actions can be read and triggered without a popup
    // loop; the caller owns it.
    std::unique_ptr<QMenu> menu(view->contextMenuAt({60, 70}));
    QAction* log = nullptr;
    QStringList texts;
    for (QAction* action : menu->actions()) {
        texts << action->text();
        // The action is found by its command number and not by its text; index 8 is the same kind
        // number that drop() takes for a log.
        if (action->data().toInt() == IPPanelView::kindButtons[8])
            log = action;
    }
    for (const char* wanted : {"Test", "Panel configuration...", "Log", "Plot", "Grid"})
        EXPECT_TRUE(texts.contains(wanted)) << wanted;
    ASSERT_NE(log, nullptr);
    log->trigger();
    ASSERT_EQ(model().controls.size(), 1u);
    EXPECT_NE(dynamic_cast<IPLog*>(view->windowOf(model().controls[0].get())), nullptr);
    // The control lands where the menu was opened. 60 is no multiple of 16, so the grid does not
    // move a new control.
    EXPECT_EQ(model().controls[0]->rect.left, 60);
}

TEST_F(PanelView, CutKeepsTheControlWhenTheClipboardFails) {
    IPControl* led = drop(2, {0, 0});
    // Cut acts on the selected control, and a click in the design state selects it.
    click(led, {3, 3});
    ASSERT_TRUE(led->model().selected);
    RefusingClipboard board;
    // The board is a local object, so the previous clipboard has to be put back before the test
    // ends.
    ui::Clipboard* previous = ui::setClipboard(&board);
    board.opens = false;
    expectMessage();
    view->onCommand(IPPanelView::cmdCut);
    EXPECT_EQ(model().controls.size(), 1u);
    // Now opening works and storing fails. In both cases the control must stay, or a failed cut
    // would lose it.
    board.opens = true;
    board.takes = false;
    expectMessage();
    view->onCommand(IPPanelView::cmdCut);
    EXPECT_EQ(model().controls.size(), 1u);
    EXPECT_EQ(messages, (std::vector<std::string>{"Copy: Cannot open the Clipboard",
                                                  "Copy: Unable to set Clipboard data"}));

    board.takes = true;
    // The expected bytes are made before the cut, since the control no longer exists afterwards.
    const std::vector<std::uint8_t> expected = model().copyControl(*model().controls[0]);
    view->onCommand(IPPanelView::cmdCut);
    ui::setClipboard(previous);
    EXPECT_TRUE(model().controls.empty());
    // The window has to go along with the model's control.
    EXPECT_TRUE(view->controlWindows().empty());
    EXPECT_EQ(board.data, expected);
    EXPECT_EQ(QString::fromStdString(board.format), IPPanelView::toolFormat());
    EXPECT_EQ((std::vector<std::uint8_t>(board.data.begin(), board.data.begin() + 4)),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 1, 0}));
}

TEST_F(PanelView, PaletteBarActsOnThePanelAndDragsItsKinds) {
    QMainWindow frame;
    auto* bar = new QToolBar("Nyxel", &frame);
    // Nothing hands the bar to the panel made below, so the name has to be set before that.
    bar->setObjectName("151");
    frame.addToolBar(bar);
    bar->hide();
    frame.show();
    IPPanelView panel(std::make_unique<IPPanelDoc>(PanelSize{32, 32}));
    // Making the panel has shown the hidden bar again, and the palette below is already bound to
    // that panel.
    EXPECT_FALSE(bar->isHidden());
    IPToolBar& palette = IPToolBar::of(*bar);
    EXPECT_EQ(palette.panel(), &panel);
    ASSERT_NE(palette.action(32777), nullptr);
    EXPECT_EQ(palette.action(32777)->toolTip(), "Run");
    EXPECT_TRUE(palette.action(32795)->isChecked());
    // Triggering the action must reach the bound panel's model, here from a spacing of 16 to 1,
    // and the check mark must follow it.
    palette.action(32795)->trigger();
    EXPECT_EQ(panel.document().model().settings.gridCx, 1);
    EXPECT_FALSE(palette.action(32795)->isChecked());
    EXPECT_FALSE(palette.action(32780)->isEnabled()); // Stop, in design state
}

TEST_F(PanelView, PanelFileKeepsSettingsControlsAndTheBackgroundPath) {
    TempFolder folder;
    const std::string path = (folder.path() / "front.pnl").string();
    drop(6, {16, 16})->model().valueExpr = "stopAfter";
    drop(5, {64, 16})->model().valueExpr = "GO";
    model().settings.updateMode = 1;
    // No such bitmap exists: the path must survive saving and opening, while no background gets
    // loaded.
    model().settings.backgroundBitmapPath = "missing.bmp";
    std::string error;
    ASSERT_TRUE(view->document().save(path, error)) << error;
    // A successful save clears the mark for unsaved changes that the drops had set.
    EXPECT_FALSE(model().modified);

    auto document = std::make_unique<IPPanelDoc>(PanelSize{32, 32});
    ASSERT_TRUE(document->open(path, error)) << error;
    IPPanelView reopened(std::move(document));
    const auto windows = reopened.controlWindows();
    // The windows come back in the order of the drops, so index 0 is the LCD and index 1 the
    // button.
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_NE(dynamic_cast<IPLcd*>(windows[0]), nullptr);
    EXPECT_EQ(windows[0]->geometry().topLeft(), QPoint(16, 16));
    EXPECT_EQ(windows[1]->model().valueExpr, "GO");
    EXPECT_EQ(reopened.document().model().settings.updateMode, 1);
    EXPECT_EQ(reopened.document().model().settings.backgroundBitmapPath, "missing.bmp");
    EXPECT_FALSE(reopened.document().background().has_value());

    // The temporary stream closes at the end of this statement, so the extra byte is in the file
    // before it is opened again.
    std::ofstream(path, std::ios::binary | std::ios::app) << 'x';
    IPPanelDoc damaged(PanelSize{32, 32});
    // One byte after the end of the panel's data is enough for open() to refuse the file, and the
    // error names it.
    EXPECT_FALSE(damaged.open(path, error));
    EXPECT_NE(error.find("front.pnl"), std::string::npos);
}

QColor pixel(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

TEST_F(PanelView, DrawingShowsTheControlsOnTheBackgroundColour) {
    IPControl* led = drop(2, {16, 16});
    // The caption is removed so that its text cannot cover the pixel probed in the LED's middle.
    led->model().caption.clear();
    led->model().captionPos = IPControlModel::None;
    const QImage image = view->grab().toImage();
    EXPECT_EQ(pixel(image, 5, 5), QColor(255, 255, 128));
    // The LED starts at 16 and is 32 wide, so 16 + 16 is its centre; the first probe at (5, 5)
    // lies on the bare panel.
    EXPECT_EQ(pixel(image, 16 + 16, 16 + 16), QColor(255, 0, 0));
    led->model().value = 0;
    led->update();
    // With value 0 the LED is drawn in its inactive colour, the dark red.
    EXPECT_EQ(pixel(view->grab().toImage(), 32, 32), QColor(127, 0, 0));
}

TEST_F(PanelView, BackgroundBitmapStretchesOverThePanel) {
    TempFolder folder;
    // Four differently coloured pixels show up a picture that is mirrored or upside down, which is
    // easy to get wrong as BMP files usually store their rows from the bottom up.
    QImage picture(2, 2, QImage::Format_RGB32);
    picture.setPixelColor(0, 0, Qt::red);
    picture.setPixelColor(1, 0, Qt::green);
    picture.setPixelColor(0, 1, Qt::blue);
    picture.setPixelColor(1, 1, Qt::white);
    const QString path = QString::fromStdString((folder.path() / "back.bmp").string());
    ASSERT_TRUE(picture.save(path, "BMP"));
    ASSERT_TRUE(view->document().loadBackground(path.toStdString()));
    model().settings.useBitmap = true;
    model().settings.scaleBitmap = true;
    // At 200 x 160 each picture pixel covers 100 x 80, so the four probes lie well inside their
    // quarters, away from borders where scaling may blend colours.
    view->resize(200, 160);
    view->onCommand(IPPanelView::cmdTest); // no corner mark outside the design state
    const QImage image = view->grab().toImage();
    EXPECT_EQ(pixel(image, 40, 30), QColor(Qt::red));
    EXPECT_EQ(pixel(image, 160, 30), QColor(Qt::green));
    EXPECT_EQ(pixel(image, 40, 130), QColor(Qt::blue));
    EXPECT_EQ(pixel(image, 160, 130), QColor(Qt::white));
}

TEST_F(PanelView, BackgroundColourAndBitmapAreChosenInTheirDialogs) {
    TempFolder folder;
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    const QString path = QString::fromStdString((folder.path() / "back.bmp").string());
    ASSERT_TRUE(picture.save(path, "BMP"));
    ui::Responder& responder = ui::Responder::instance();
    responder.answerDialog(QDialog::Accepted, [](QDialog& dialog) {
        // The cast relies on the command opening Qt's own colour dialog; the next handler does the
        // same with the file dialog.
        static_cast<QColorDialog&>(dialog).setCurrentColor(QColor(10, 20, 30));
    });
    view->onCommand(IPPanelView::cmdBackgroundColor);
    EXPECT_EQ(model().settings.backgroundColor, panelRgb(10, 20, 30));
    responder.answerDialog(QDialog::Accepted,
                           [&](QDialog& dialog) { static_cast<QFileDialog&>(dialog).selectFile(path); });
    view->onCommand(IPPanelView::cmdSelectBitmap);
    EXPECT_EQ(model().settings.backgroundBitmapPath, path.toStdString());
    // Choosing a file also switches the bitmap on; the test never sets that flag itself.
    EXPECT_TRUE(model().settings.useBitmap);
    ASSERT_TRUE(view->document().background().has_value());
    EXPECT_EQ(view->document().background()->width, 3);
    // The picture now covers the chosen colour, even next to the corner.
    EXPECT_EQ(view->grab().toImage().pixelColor(1, 1), QColor(Qt::blue));
}

TEST_F(PanelView, BitmapsQtWritesAreReadWithTheirPixels) {
    TempFolder folder;
    // Rows in a BMP file are padded to multiples of four bytes. A width of 5 needs that padding,
    // for instance 5 bytes filled up to 8 with one byte per pixel, so a reader that ignores it
    // shifts the later rows.
    QImage colours(5, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            colours.setPixel(x, y, qRgb(x * 50, y * 100, 7));
    // The three formats make Qt write different pixel depths, two of them with a colour table.
    const std::vector<QImage> pictures = {colours, colours.convertToFormat(QImage::Format_Indexed8),
                                          colours.convertToFormat(QImage::Format_Mono)};
    for (const QImage& written : pictures) {
        const QString path = QString::fromStdString((folder.path() / "p.bmp").string());
        ASSERT_TRUE(written.save(path, "BMP"));
        // The expected pixels are read back from the file through Qt and not taken from the source
        // picture, because the conversion to two colours has already changed them.
        const QImage expected = QImage(path).convertToFormat(QImage::Format_RGB32);
        IPPanelDoc document(PanelSize{32, 32});
        ASSERT_TRUE(document.loadBackground(path.toStdString())) << written.format();
        const PanelBitmap& read = *document.background();
        ASSERT_EQ(read.width, 5);
        ASSERT_EQ(read.height, 3);
        // The pixels lie row by row from the top, so (x, y) is at y * 5 + x. QImage::pixel()
        // returns an alpha byte on top, which the mask removes before comparing.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(read.pixels[std::size_t(y * 5 + x)], expected.pixel(x, y) & 0xFFFFFFu)
                    << x << ',' << y;
    }
}

} // namespace
