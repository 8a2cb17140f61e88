/*
 * Drives the performance window through its buttons, commands, messages and close events, and
 * checks the status texts, painted pixels, enabled states and message boxes that follow. The
 * fixture hooks file choice and address display on the frame class, gives an engine two ranges and
 * opens a frame over it. Tests queue file names and box answers before the action that uses them,
 * and move a measurement on by hand, one tick per step, instead of waiting for the timer. The last
 * test makes its own engine and window, so that the engine can go first.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QImage>
#include <QKeyEvent>
#include <QTreeWidget>

#include <string>
#include <utility>
#include <vector>

#include "KivTrace/perf/KivPerfAnlDlg.h"
#include "KivTrace/perf/KivPerfAnlDlgModel.h"
#include "KivTrace/perf/KivPerfAnlView.h"
#include "PrfAnlWorld.h"
#include "TempFolder.h"
#include "core/KivMessages.h"
#include "ui/Colour.h"
#include "ui/RegisteredMessages.h"

namespace {

// The window over an engine with two ranges measured once, its file dialogs and "View at" scripted.
struct PerfWindowFixture : ::testing::Test, PrfAnlWorld {
    std::vector<std::string> files;
    std::vector<std::pair<std::string, std::uint32_t>> shown;
    std::unique_ptr<KivPerfAnlFrame> frame;

    PerfWindowFixture() {
        // Takes the next queued path for each request. With the queue empty it returns false and
        // leaves path alone, so a test has to queue one path for every open or save it expects to
        // succeed.
        KivPerfAnlFrame::setFileChooser([this](QWidget*, bool, std::string& path) {
            if (files.empty())
                return false;
            path = files.front();
            files.erase(files.begin());
            return true;
        });
        KivPerfAnlFrame::setAddressSink([this](const std::string& pattern, std::uint32_t address) {
            shown.emplace_back(pattern, address);
        });
        // The symbols have to be in the table before the ranges are added, because the range
        // expressions are these names: main gives 0x100 and main_end 0x1FF, which the settings
        // list shows as 0100 - 01FF.
        eval.symbols = {{"main", 0x100}, {"main_end", 0x1FF}, {"isr", 0x300}, {"isr_end", 0x3FF}};
        std::string error;
        EXPECT_TRUE(engine.addRange("main", "main", "main_end", true, error));
        EXPECT_TRUE(engine.addRange("isr", "isr", "isr_end", true, error));
        // The part of the title before the colon turns up again elsewhere: "View at" reports the
        // pattern Demo:*, and the settings dialog extends the whole title to
        // Demo:PerformanceAnalysisSettings.
        frame = std::make_unique<KivPerfAnlFrame>(&engine, &target, "Demo:PerformanceAnalysis");
        frame->resize(900, 300);
        frame->show();
    }
    ~PerfWindowFixture() override {
        // The hooks are static and capture this fixture, so they are emptied before it goes; a
        // frame made by a later test would otherwise call into a destroyed object. The frame is
        // destroyed ahead of them, while its engine and target still exist.
        frame.reset();
        KivPerfAnlFrame::setFileChooser({});
        KivPerfAnlFrame::setAddressSink({});
    }
    // Goes straight to the engine, past the window's own states, which is why the frame must be
    // told to redraw and its status stays at "Analysis disabled". Of the six ticks three fall in
    // main and one in isr; the two at 0x500 are in no range and count towards the total time
    // alone.
    void measure() {
        std::string error;
        ASSERT_TRUE(engine.activate(error)) << error;
        emu.trace = {0x100, 0x100, 0x100, 0x300, 0x500, 0x500};
        ASSERT_TRUE(engine.readResults());
        frame->redraw();
    }
    // Sets what the next tick will find and then makes that tick: running is the processor state
    // the target reports, status the emulator's answer about the pass, 0 while it goes on and 1
    // once it is complete.
    void step(bool running, std::uint8_t status = 0) {
        target.running = running;
        emu.passStatus = status;
        frame->model().timerStep();
    }
};

TEST_F(PerfWindowFixture, PaintsTheBarsAndTheTotalTime) {
    measure();
    EXPECT_EQ(frame->statusText(0).toStdString(), "Total analysis time:   6.0 us  (method: real-time)");
    EXPECT_EQ(frame->statusText(1).toStdString(), "Analysis disabled");
    const KivPerfAnlPicture& picture = frame->view().picture();
    std::vector<KivPerfAnlShape> bars;
    for (const KivPerfAnlShape& s : picture.shapes)
        if (s.kind == KivPerfAnlShape::Bar)
            bars.push_back(s);
    // The widths fit a full scale of 150 pixels. Three ticks of six are 50 %, giving 75; one of
    // six is 16.67 %, cut to a whole 16 before scaling, giving 24 and not 25.
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0].width, 75); // 50 %
    EXPECT_EQ(bars[1].width, 24); // 16 %
    // What the view painted: the bar colour inside the first bar, the box colour right of it.
    QApplication::processEvents();
    const QImage image = frame->view().viewport()->grab().toImage();
    const int y = bars[0].y + bars[0].height / 2;
    // The offsets follow from the widths: 10 is well inside the 75 pixel bar, 100 is past its end
    // but still within the 150 pixel box, and the lower left corner lies outside both.
    EXPECT_EQ(ui::fromQColor(image.pixelColor(bars[0].x + 10, y)), KivPerfAnlView::barColour);
    EXPECT_EQ(ui::fromQColor(image.pixelColor(bars[0].x + 100, y)), KivPerfAnlView::boxColour);
    EXPECT_EQ(ui::fromQColor(image.pixelColor(2, image.height() - 2)), KivPerfAnlView::backColour);
}

TEST_F(PerfWindowFixture, TheRefreshMessageIsOneMoreTickOfTheMeasurement) {
    // KivRefreshMsg gets its number at run time through these callbacks, so registration has to
    // come before the message is first sent.
    registerKivMessages([](std::string_view name) { return unsigned(ui::registerMessage(name)); },
                        [](std::string_view name) { return ui::registerClipboardFormat(name).id; });
    ASSERT_NE(KivRefreshMsg, 0u);
    frame->button(KivPerfAnlModel::Activate)->click();
    ASSERT_EQ(frame->statusText(1).toStdString(), "Analysis enabled");
    // Armed; the processor starts: the message does what the next tick of the timer would.
    target.running = true;
    EXPECT_EQ(ui::sendMessage(frame.get(), static_cast<int>(KivRefreshMsg)), 0);
    EXPECT_EQ(frame->statusText(1).toStdString(), "Capturing data");
    // The pass completes: its results are read and the analysis finishes.
    emu.passStatus = 1;
    ui::sendMessage(frame.get(), static_cast<int>(KivRefreshMsg));
    EXPECT_EQ(frame->statusText(1).toStdString(), "Finished");
    // Finished is a state of its own, not yet the return to disabled: Stop can still be pressed.
    EXPECT_TRUE(frame->button(KivPerfAnlModel::Stop)->isEnabled());
}

// Follows one window through its states in order: activation refused while the processor runs, a
// question while the settings dialog is open, then enabled, capturing, aborting and disabled
// again. Each part relies on the state the one before it left.
TEST_F(PerfWindowFixture, ActivationFromTheBar) {
    target.running = true;
    frame->button(1528)->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "Cannot activate analysis when processor is running.\nStop processor and try once again");
    EXPECT_FALSE(frame->isTimerRunning());
    target.running = false;

    frame->button(1530)->click();
    KivPerfAnlDlg* dialog = frame->settingsDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(KivPerfAnlDlgModel::isOpen());
    // A second Settings command keeps the dialog that is already open instead of making another,
    // hence the same pointer.
    frame->onCommand(1530);
    EXPECT_EQ(frame->settingsDialog(), dialog);

    // The question is answered in the affirmative here, so this one click both closes the dialog
    // and goes on to arm the measurement and start the timer.
    frame->button(1528)->click();
    EXPECT_EQ(boxes.back().text,
              "SETTINGS dialog box should be closed before analysis is activated.\nDo you want "
              "to close the dialog box now ?");
    EXPECT_EQ(frame->settingsDialog(), nullptr);
    EXPECT_FALSE(KivPerfAnlDlgModel::isOpen());
    EXPECT_TRUE(frame->isTimerRunning());
    EXPECT_EQ(frame->statusText(1).toStdString(), "Analysis enabled");
    EXPECT_FALSE(frame->button(1528)->isEnabled());
    EXPECT_FALSE(frame->button(1530)->isEnabled());
    EXPECT_TRUE(frame->button(1529)->isEnabled());

    step(true);
    EXPECT_EQ(frame->statusText(1).toStdString(), "Capturing data");
    // Stop during a capture does not end it at once. The window stays in "Aborting ..." until a
    // tick finds the pass complete, status 1, and that tick returns it to disabled and stops the
    // timer.
    frame->button(1529)->click();
    EXPECT_EQ(frame->statusText(1).toStdString(), "Aborting ...");
    step(true, 1);
    EXPECT_EQ(frame->statusText(1).toStdString(), "Analysis disabled");
    EXPECT_FALSE(frame->isTimerRunning());
}

TEST_F(PerfWindowFixture, SettingsDialogEditsTheRanges) {
    frame->onCommand(1530);
    KivPerfAnlDlg* dialog = frame->settingsDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Demo:PerformanceAnalysisSettings");
    QTreeWidget* list = dialog->list();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(1).toStdString(), "0100 - 01FF");
    EXPECT_EQ(list->topLevelItem(1)->text(2).toStdString(), "[\"isr\" - \"isr_end\"]");
    EXPECT_TRUE(dialog->realTime()->isChecked());
    // The number of passes belongs to the statistical method, so it is off while real-time is
    // chosen; the add button is off too before a new range has been typed.
    EXPECT_FALSE(dialog->passes()->isEnabled());
    EXPECT_FALSE(dialog->button(1539)->isEnabled());

    // A duplicate name is refused and the list stays.
    dialog->field(1536)->setText("MAIN");
    dialog->field(1537)->setText("0x500");
    dialog->field(1538)->setText("0x5FF");
    ASSERT_TRUE(dialog->button(1539)->isEnabled());
    dialog->button(1539)->click();
    EXPECT_EQ(boxes.back().text, "Range with name \"MAIN\" is already defined");
    EXPECT_EQ(list->topLevelItemCount(), 2);
    // Names are compared without regard to case, so MAIN clashed with main although its addresses
    // were free. The refusal left the other fields filled in, and a new name is enough for the
    // second click.
    dialog->field(1536)->setText("uart");
    dialog->button(1539)->click();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    // The view has followed the dialog. Its height is three text lines plus, for each range, a row
    // 6 higher than the text: with a text height of 16 that is 48 + 3 * 22 = 114.
    EXPECT_EQ(frame->view().picture().contentHeight,
              frame->view().metrics().charHeight * 3 + 3 * (frame->view().metrics().charHeight + 6));

    // Space on a disabled row enables it again.
    engine.disableRange("uart");
    // The range was disabled in the engine, not through the dialog, so this call and a turn of the
    // event loop are needed to bring the change to the list.
    engine.updateRanges();
    QApplication::processEvents();
    // The first column's user role holds the row's enabled flag, which makes the state testable
    // without looking at how the row is drawn.
    EXPECT_FALSE(list->topLevelItem(2)->data(0, Qt::UserRole).toBool());
    list->setCurrentItem(list->topLevelItem(2));
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(list, &space);
    EXPECT_TRUE(list->topLevelItem(2)->data(0, Qt::UserRole).toBool());
    EXPECT_EQ(engine.enabledCount(), 3u);
    // The list's actions are found by object name, which is the command number as text. On the
    // current row 1553 disables the range and 1552 enables it.
    list->findChild<QAction*>(QStringLiteral("1553"))->trigger();
    EXPECT_FALSE(list->topLevelItem(2)->data(0, Qt::UserRole).toBool());
    list->findChild<QAction*>(QStringLiteral("1552"))->trigger();
    EXPECT_EQ(engine.enabledCount(), 3u);

    // View at: start, end, start.
    list->setCurrentItem(list->topLevelItem(1));
    for (int i = 0; i < 3; ++i)
        dialog->button(1545)->click();
    using Shown = std::vector<std::pair<std::string, std::uint32_t>>;
    EXPECT_EQ(shown, (Shown{{"Demo:*", 0x300}, {"Demo:*", 0x3FF}, {"Demo:*", 0x300}}));

    dialog->statistical()->setChecked(true);
    EXPECT_TRUE(dialog->passes()->isEnabled());
    // The value reaches the engine as soon as it is set; no button has to confirm it.
    dialog->passes()->setValue(3);
    EXPECT_EQ(engine.passes(), 3u);

    dialog->button(1550)->click();
    QApplication::processEvents();
    EXPECT_EQ(frame->settingsDialog(), nullptr);
    EXPECT_FALSE(KivPerfAnlDlgModel::isOpen());
}

TEST_F(PerfWindowFixture, OpenSaveAndClose) {
    TempFolder folder;
    measure();
    files = {folder.file("one.prf")};
    frame->onCommand(1535);
    EXPECT_EQ(frame->windowTitle().toStdString(),
              "Demo:PerformanceAnalysis - {" + folder.file("one.prf") + "}");
    // Empties the engine so that the two ranges counted below can have come from the file alone.
    // The single queued path is for the open command itself.
    engine.clearAll();
    files = {folder.file("one.prf")};
    answers = {platform::AnswerNo};
    frame->onCommand(1534);
    EXPECT_EQ(engine.rangeCount(), 2u);
    EXPECT_EQ(frame->view().picture().totalTimeStatus, frame->statusText(0).toStdString());

    // Closing asks its question only about a session under way, so the measurement is armed and a
    // tick with the processor running takes it to capturing.
    frame->onCommand(1528);
    step(true);
    answers = {platform::AnswerNo};
    QCloseEvent refused;
    // The event is sent directly so that its accepted flag can be read afterwards. No leaves it
    // refused and uses up the queued answer; the second event is accepted.
    QApplication::sendEvent(frame.get(), &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_EQ(boxes.back().text,
              "Performance Analysis is in progress.\nDo you really want to close the window and "
              "abort analysis session ?");
    QCloseEvent accepted;
    QApplication::sendEvent(frame.get(), &accepted);
    EXPECT_TRUE(accepted.isAccepted());
    EXPECT_FALSE(frame->isTimerRunning());
    // The last call the emulator saw switches measuring off, so closing the window does not leave
    // the hardware armed.
    EXPECT_EQ(emu.calls.back(), "PerfDisable");
}

} // namespace

namespace {

// The target, and its engine with it, goes while its window stays open: one while measuring, one with
// its settings dialog open. What is left must never reach the engine again.
TEST_F(PerfWindowFixture, AWindowOutlivesItsTargetsEngine) {
    for (const bool measuring : {true, false}) {
        // An engine of the test's own, which can be destroyed while the window stays. It borrows
        // the fixture's evaluator, target and emulator, and these outlive it.
        auto gone = std::make_unique<PrfAnl>();
        gone->setEvaluator(&eval);
        gone->setTarget(&target);
        ASSERT_TRUE(gone->connect(&emu));
        std::string error;
        ASSERT_TRUE(gone->addRange("main", "main", "main_end", true, error)) << error;
        KivPerfAnlFrame window(gone.get(), &target, "Gone:PerformanceAnalysis");
        window.show();
        if (measuring) {
            window.button(KivPerfAnlModel::Activate)->click();
            ASSERT_TRUE(window.isTimerRunning());
        } else {
            window.onCommand(KivPerfAnlModel::Settings);
            ASSERT_NE(window.settingsDialog(), nullptr);
        }
        // Called right before the engine goes, so that a notice of the change may still be waiting
        // for the window; the event loop then delivers it when there is no engine left to ask.
        gone->updateRanges();
        gone.reset();
        QApplication::processEvents();
        EXPECT_EQ(window.settingsDialog(), nullptr);
        EXPECT_FALSE(KivPerfAnlDlgModel::isOpen());
        EXPECT_FALSE(window.isTimerRunning());
        EXPECT_EQ(window.statusText(1).toStdString(), "Target does not support Performance Analysis");
        for (int id : {KivPerfAnlModel::Activate, KivPerfAnlModel::Stop, KivPerfAnlModel::Settings,
                       KivPerfAnlModel::Clear})
            EXPECT_FALSE(window.button(id)->isEnabled()) << id;
        // The context menu offers none of them either, Open and Save As included.
        Q_EMIT window.view().contextMenu().aboutToShow();
        // Emitting aboutToShow by hand brings the actions up to date as opening the menu would,
        // without a popup on the screen.
        for (QAction* action : window.view().contextMenu().actions())
            EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
        // As in the window of a target without the hardware, the commands are off and do nothing.
        const std::size_t asked = boxes.size();
        // A late tick and the commands are tried directly, past the disabled buttons. The
        // unchanged box count shows that they do not even put up a message.
        window.model().timerStep();
        for (int id : {KivPerfAnlModel::Activate, KivPerfAnlModel::Settings, KivPerfAnlModel::Clear,
                       KivPerfAnlModel::OpenFile, KivPerfAnlModel::SaveAs})
            window.onCommand(id);
        EXPECT_EQ(window.settingsDialog(), nullptr);
        EXPECT_FALSE(window.isTimerRunning());
        EXPECT_EQ(boxes.size(), asked);
        EXPECT_TRUE(window.close());
    }
}

} // namespace
