// The hardware-event setup form and the match dialog under the offscreen platform: mouse presses, moves
// and releases, buttons and dialogs as a user drives them, checked against the setup document and the
// simulated emulator rather than pixels.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "HotKeyProbe.h"
#include "KivSetup/KivMatchDialog.h"
#include "KivSetup/KivSetup1.h"
#include "SetupDocRig.h"
#include "TempFolder.h"
#include "ui/Commands.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

namespace {

using Names = std::vector<KivSetupConnection>;

// Shows a real form over a document with no connections and a cleared modified flag, so that what
// a test finds later comes from its own steps. Mouse input goes in as events sent straight to the
// form.
class KivSetup1GuiTest : public ::testing::Test {
protected:
    KivSetup1GuiTest() {
        rig.document.change([](KivSetupContent& c) { c.connections.clear(); });
        rig.document.setModifiedFlag(false);
        view = std::make_unique<KivSetup1>(rig.document);
        // The form reaches the emulator layer and the evaluator through its gates, so both are
        // connected before it is shown and used.
        view->drmGate().connect(&rig.drm);
        view->evalGate().connect(&rig.eval);
        view->show();
        QApplication::processEvents();
    }
    // Drops answers a failed test may have left, which would otherwise be given to a dialog of the
    // next test.
    ~KivSetup1GuiTest() override { ui::Responder::instance().clear(); }

    // Fills the event as Qt does for the left button: a move names no button but reports the left
    // one held, a release names the left button and reports none held. The form may look at
    // either, so both must fit.
    void mouse(QEvent::Type type, QPoint at) {
        QMouseEvent event(type, QPointF(at), view->mapToGlobal(QPointF(at)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &event);
    }
    // Passes through the midpoint before the end, so the form sees movement between press and
    // release and not just a jump.
    void drag(QPoint from, QPoint to) {
        mouse(QEvent::MouseButtonPress, from);
        mouse(QEvent::MouseMove, (from + to) / 2);
        mouse(QEvent::MouseMove, to);
        mouse(QEvent::MouseButtonRelease, to);
    }
    void drag(const char* from, const char* to) {
        drag(view->connectorCentre(from), view->connectorCentre(to));
    }
    void click(QPoint at) {
        mouse(QEvent::MouseButtonPress, at);
        mouse(QEvent::MouseButtonRelease, at);
    }
    template <class T> T* control(int id) { return ui::findControl<T>(view.get(), id); }
    QString activateText() { return control<QPushButton>(KivSetup1::idActivate)->text(); }
    Names names() { return rig.document.content().connections; }

    // Declared before the view, so the view is destroyed first, while the document and the objects
    // behind its gates still exist.
    SetupDocRig rig;
    std::unique_ptr<KivSetup1> view;
};

TEST_F(KivSetup1GuiTest, DragsMakeAndRemoveConnectionsAndAClickSelectsALine) {
    drag("Go1", "TraceOn");
    EXPECT_EQ(names(), (Names{{"imm", "tron"}}));
    // A drag between two connectors toggles: it adds the connection if missing and removes it if
    // there.
    drag("Go1", "TraceOn");
    EXPECT_TRUE(names().empty()) << "the same drag again removes it";
    drag("TraceOn", "Go1");
    // The source name comes first in the stored pair whichever end the drag began at.
    EXPECT_EQ(names(), (Names{{"imm", "tron"}})) << "dragged from the sink, the same connection";
    drag("CycleCycle", "Cntr1Clk");
    // This sink takes one source: fetch replaces the cycle connection made just before, so two
    // connections remain and not three.
    drag("CycleFetch", "Cntr1Clk");
    EXPECT_EQ(names(), (Names{{"imm", "tron"}, {"fet", "c1clk"}}));

    const QPoint go = view->connectorCentre("Go1");
    const QPoint on = view->connectorCentre("TraceOn");
    // The line is level when both ends have the same height, so the distance from a click to it is
    // simply the vertical offset. The limits tested below depend on that.
    ASSERT_EQ(go.y(), on.y());
    const QPoint middle((go.x() + on.x()) / 2, go.y());
    click(middle + QPoint(0, 20));
    EXPECT_EQ(view->connections().selected(), -1) << "20 pixels away";
    // The reach ends between 19 and 20 pixels: 19 selects the line at index 0, 20 selects nothing.
    click(middle + QPoint(0, 19));
    EXPECT_EQ(view->connections().selected(), 0);
    view->onCommand(KivSetup1::idCut);
    EXPECT_EQ(names(), (Names{{"fet", "c1clk"}}));

    // A drop on empty space connects nothing.
    drag(view->connectorCentre("Event1And"), QPoint(2, 2));
    EXPECT_EQ(names(), (Names{{"fet", "c1clk"}}));
    EXPECT_FALSE(view->connections().dragging());
}

TEST_F(KivSetup1GuiTest, HotKeysReachTheMainWindowAndItsCutKeyCutsTheSelectedLine) {
    drag("Go1", "TraceOn");
    const QPoint go = view->connectorCentre("Go1");
    // Clicks the middle of the line just drawn, because Cut needs a selected line to act on.
    click(QPoint((go.x() + view->connectorCentre("TraceOn").x()) / 2, go.y()));
    ASSERT_EQ(view->connections().selected(), 0);

    // Accepts and records whatever command reaches the main window, so an empty record proves that
    // the form handled the key first.
    struct Recorder : ui::CommandHandler {
        bool onCommand(int id) override {
            ran.push_back(id);
            return true;
        }
        std::vector<int> ran;
    } mainCommands;
    QMainWindow main;
    ui::Commands commands(&main, mainCommands);
    commands.add(KivSetup1::idCut, QStringLiteral("Cu&t"), QKeySequence(Qt::CTRL | Qt::Key_X));
    // Puts the form below the main window, so that a key in its edit field can pass from the form
    // up to the window's commands.
    view->setParent(&main);
    auto* description = control<QLineEdit>(KivSetup1::idDescription);
    expectHotKeyRunsTheMainWindowsCommand(main, *description);

    // Sends the two events Qt sends for a key press, the shortcut override and then the press. The
    // override is set to ignored first, as on a real key, so that it counts as accepted just when
    // a receiver takes it.
    const auto key = [&](int code, Qt::KeyboardModifiers modifiers, const QString& text) {
        QKeyEvent override(QEvent::ShortcutOverride, code, modifiers, text);
        override.ignore();
        QApplication::sendEvent(description, &override);
        QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
        QApplication::sendEvent(description, &press);
    };
    key(Qt::Key_X, Qt::ControlModifier, QString());
    EXPECT_TRUE(names().empty()) << "the form's own Cut removed the selected line";
    EXPECT_TRUE(mainCommands.ran.empty()) << "the view comes before the main window";

    // A key that no command takes goes to the control.
    description->clear();
    key(Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    EXPECT_EQ(description->text(), "a");
    // Must come before the test ends: the main window deletes its children, and the form also
    // belongs to the fixture's unique_ptr, so it would be deleted twice.
    view->setParent(nullptr);
}

TEST_F(KivSetup1GuiTest, ActivateBlinksAfterChangesAndReadsReloadOnceApplied) {
    // Without changes a blink leaves the text at Reload.
    view->blink();
    EXPECT_EQ(activateText(), "Reload");
    drag("Go1", "TraceOn");
    view->blink();
    const QString first = activateText();
    view->blink();
    EXPECT_NE(activateText(), first);
    // The check does not depend on which phase the blinking starts in: two blinks in a row must
    // differ, and one of them must read Activate.
    EXPECT_TRUE(first == "Activate" || activateText() == "Activate");

    control<QPushButton>(KivSetup1::idActivate)->click();
    // Activation is what clears the modified flag, and with it the blinking.
    EXPECT_FALSE(rig.document.isModified());
    EXPECT_EQ(activateText(), "Reload");
    EXPECT_GT(rig.drm.getSignalBit("imm", "tron"), 0) << "applied to the layer";

    // The external-signal boxes alone do not mark the setup; the next activation takes them.
    control<QCheckBox>(KivSetup1::idHiActive)->click();
    control<QCheckBox>(KivSetup1::idRisingEdge)->click();
    EXPECT_FALSE(rig.document.isModified());
    control<QPushButton>(KivSetup1::idActivate)->click();
    // Both boxes were clicked once, and together they give 4 + 1 = 5 in the layer.
    EXPECT_EQ(rig.drm.getSignal("ext"), 4u | 1u);
}

TEST_F(KivSetup1GuiTest, SavingDoesNotStopTheBlinkingAndLoadingShowsTheFile) {
    const TempFolder folder;
    const std::filesystem::path file = folder.path() / "KivSetup1GuiTest.stp";
    drag("Event1And", "Break1");
    ASSERT_TRUE(rig.document.isModified());
    // The answer is queued before the click because the file dialog runs inside it. The chosen
    // path does not exist yet.
    ui::Responder::instance().answerDialog(QDialog::Accepted, [&](QDialog& dialog) {
        static_cast<QFileDialog&>(dialog).selectFile(QString::fromStdString(file.string()));
    });
    control<QPushButton>(KivSetup1::idSave)->click();
    ASSERT_TRUE(std::filesystem::exists(file)) << "a new name is taken for saving";
    // The flag stands for changes not yet applied, so writing the file leaves it set.
    EXPECT_TRUE(rig.document.isModified());
    EXPECT_EQ(control<QLineEdit>(KivSetup1::idName)->text(), "KivSetup1GuiTest.stp");

    // Clear asks before it throws the setup away; this OK is its answer.
    ui::Responder::instance().answerMessage(platform::AnswerOk);
    control<QPushButton>(KivSetup1::idClear)->click();
    // Clearing goes back to the default setup and drops the file name, so the load that follows
    // has something to change.
    EXPECT_EQ(rig.document.content(), KivSetupContent::defaultSetup());
    EXPECT_TRUE(control<QLineEdit>(KivSetup1::idName)->text().isEmpty());

    ui::Responder::instance().answerDialog(QDialog::Accepted, [&](QDialog& dialog) {
        static_cast<QFileDialog&>(dialog).selectFile(QString::fromStdString(file.string()));
    });
    control<QPushButton>(KivSetup1::idLoad)->click();
    EXPECT_EQ(names(), (Names{{"e1", "break"}}));
    EXPECT_EQ(control<QLineEdit>(KivSetup1::idName)->text(), "KivSetup1GuiTest.stp");
    // The drawn connections are brought up to date through the event queue, so events are handled
    // before they are counted.
    QApplication::processEvents();
    EXPECT_EQ(view->connections().connections().size(), 1u) << "the loaded connection drawn";
}

TEST_F(KivSetup1GuiTest, OutOfRangeCountersAreRefusedAndTheLastValuesApplied) {
    // Gives the document a known valid value, 12, to fall back on; the rebuild then brings it into
    // the field.
    rig.document.change([](KivSetupContent& c) { c.counter1 = 12; }, false);
    view->rebuild();
    auto* counter = control<QLineEdit>(KivSetup1::idCounter1);
    counter->setText("70000");
    // Qt sends textEdited for a user's typing but not for setText, so the signal is raised by
    // hand.
    Q_EMIT counter->textEdited(counter->text());
    EXPECT_TRUE(rig.document.isModified());
    std::string shown;
    ui::Responder::instance().answerMessage([&](const platform::MessageRequest& request) {
        shown = request.text;
        return platform::AnswerOk;
    });
    control<QPushButton>(KivSetup1::idActivate)->click();
    EXPECT_EQ(shown, "Please enter an integer between 0 and 65535.");
    // 70000 is above 65535, so it does not get into the document. The activation still goes on
    // with 12 and clears the flag.
    EXPECT_EQ(rig.document.content().counter1, 12u);
    EXPECT_EQ(rig.drm.getSignal("c1"), 12u) << "the previous value applied";
    EXPECT_FALSE(rig.document.isModified());
}

TEST_F(KivSetup1GuiTest, AnApplyThatStopsAtARangeSaysSoAndKeepsBlinking) {
    // Puts a reversed range, 256 to 255, straight into the document, because the match dialog
    // refuses such a pair on Add.
    rig.document.change([](KivSetupContent& c) {
        c.ranges[KivSetupContent::DataMatch1] = {{"0x100", "0xFF"}};
    });
    std::string shown;
    ui::Responder::instance().answerMessage([&](const platform::MessageRequest& request) {
        shown = request.text;
        return platform::AnswerOk;
    });
    control<QPushButton>(KivSetup1::idActivate)->click();
    // The message must name both the list and the value, so that a user can find the range that
    // stopped the apply.
    EXPECT_NE(shown.find("Data Match 1"), std::string::npos) << shown;
    EXPECT_NE(shown.find("0x100"), std::string::npos);
    // The flag stays set when the apply fails, so the button goes on asking for an activation.
    EXPECT_TRUE(rig.document.isModified());
    view->blink();
    EXPECT_NE(activateText(), "Reload");
}

TEST_F(KivSetup1GuiTest, TheMatchButtonsEditTheirListsInTheMatchDialog) {
    // Starts as true, so the test fails if the dialog does not open and the answer below does not
    // run.
    bool patternShown = true;
    // Runs while the dialog is open. Visibility has to be read in here, since a closed dialog
    // shows no controls; the last click, on OK, ends it.
    ui::Responder::instance().answerDialog([&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Address Match 2");
        patternShown = ui::findControl<QWidget>(&dialog, KivMatchDialog::idPattern)->isVisible() ||
                       ui::findControl<QWidget>(&dialog, KivMatchDialog::idType)->isVisible() ||
                       ui::findControl<QWidget>(&dialog, KivMatchDialog::idReplace)->isVisible();
        ui::findControl<QLineEdit>(&dialog, KivMatchDialog::idFrom)->setText("0x10");
        ui::findControl<QLineEdit>(&dialog, KivMatchDialog::idTo)->setText("0x1F");
        ui::findControl<QPushButton>(&dialog, KivMatchDialog::idAdd)->click();
        ui::findControl<QPushButton>(&dialog, KivMatchDialog::idOk)->click();
    });
    control<QPushButton>(KivSetup1::idMatch[KivSetupContent::AddressMatch2])->click();
    EXPECT_FALSE(patternShown);
    EXPECT_EQ(rig.document.content().ranges[KivSetupContent::AddressMatch2],
              (std::vector<KivSetupRange>{{"0x10", "0x1F"}}));
    EXPECT_TRUE(rig.document.isModified());

    // Cancel changes nothing.
    rig.document.setModifiedFlag(false);
    // Empties the list in the dialog and then rejects it. The one range must survive, so the
    // dialog has to edit a copy.
    ui::Responder::instance().answerDialog(QDialog::Rejected, [](QDialog& dialog) {
        ui::findControl<QPushButton>(&dialog, KivMatchDialog::idClearAll)->click();
    });
    control<QPushButton>(KivSetup1::idMatch[KivSetupContent::AddressMatch2])->click();
    EXPECT_EQ(rig.document.content().ranges[KivSetupContent::AddressMatch2].size(), 1u);
    EXPECT_FALSE(rig.document.isModified());
}

// Runs the deletion twice, from the form's own thread and from another one. In both cases the form
// has to drop its document, ignore further input and then close.
TEST(KivSetup1DocumentGuiTest, AFormLetsGoOfTheDocumentWhenItsTargetDeletesIt) {
    for (const bool otherThread : {false, true}) {
        auto document = std::make_unique<KivSetupDoc>("T2");
        QMdiArea area;
        // The sub-window takes ownership. The QPointer turns null when the form is deleted, which
        // the checks below use to tell whether it is still there.
        QPointer<KivSetup1> form = new KivSetup1(*document);
        area.addSubWindow(form);
        area.show();
        QApplication::processEvents();

        if (otherThread) {
            // The target may be deleted on a thread of its own while the form's thread handles events.
            std::atomic<bool> done = false;
            std::thread deleting([&] {
                document.reset();
                done = true;
            });
            // Keeps handling events, at most 10 ms at a time, until the other thread is done. A
            // bare join here would stop the form's thread from handling events while the deletion
            // may be waiting for it.
            while (!done)
                QApplication::processEvents(QEventLoop::AllEvents, 10);
            deleting.join();
        } else {
            document.reset();
        }
        // While its thread waited the form may have closed already; until it does, what it receives does
        // not reach the deleted document.
        if (!form.isNull()) {
            // From here on the form must work without a document: each call and the mouse press
            // below would otherwise reach freed memory.
            EXPECT_EQ(form->document(), nullptr);
            EXPECT_FALSE(form->isEnabled());
            form->blink();
            form->rebuild();
            form->onCommand(KivSetup1::idCut);
            form->onCommand(KivSetup1::idActivate);
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(form.data(), &press);
        } else {
            // When the document is deleted on this thread no events run in between, so the form
            // cannot be gone yet; just the other case may get here.
            EXPECT_TRUE(otherThread);
        }
        QApplication::processEvents();
        // Outside a running event loop, processEvents may leave deferred deletions waiting, so
        // they are delivered explicitly before the form is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(form.isNull()) << "its window closed" << (otherThread ? " (other thread)" : "");
    }
}

TEST(KivMatchDialogGuiTest, APatternIsTypedOverInTheDataDialog) {
    SetupDocRig rig;
    KivMatchDialog dialog;
    dialog.list().title = "Data Match 1";
    dialog.list().evalGate.connect(&rig.eval);
    dialog.show();
    auto* pattern = ui::findControl<ui::CToggleLine>(&dialog, KivMatchDialog::idPattern);
    ASSERT_TRUE(pattern->isVisible());
    auto* type = ui::findControl<QComboBox>(&dialog, KivMatchDialog::idType);
    type->setCurrentIndex(KivMatchList::PatternType);
    // Changing the index from code does not raise activated, which Qt keeps for a user's choice,
    // so it is raised by hand to switch the dialog to pattern entry.
    Q_EMIT type->activated(KivMatchList::PatternType);
    pattern->setFocus();
    pattern->setCursorPosition(0);
    for (char c : std::string("10x")) {
        // The key code is 0 and just the text carries the character, so the field has to go by the
        // text.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(c)));
        QApplication::sendEvent(pattern, &press);
    }
    EXPECT_EQ(pattern->text().toStdString(), "10x" + std::string(13, 'x'));
    // Three characters typed from position 0 leave the cursor at 3, on the next place to be typed
    // over.
    EXPECT_EQ(pattern->cursorPosition(), 3);
    ui::findControl<QPushButton>(&dialog, KivMatchDialog::idAdd)->click();
    ui::findControl<QPushButton>(&dialog, KivMatchDialog::idOk)->click();
    // After OK the list holds the pattern as an item pair, the characters in From and the word
    // "pattern" in To, as the list does without a dialog.
    EXPECT_EQ(dialog.list().fromTexts, (std::vector<std::string>{"10x" + std::string(13, 'x')}));
    EXPECT_EQ(dialog.list().toTexts, (std::vector<std::string>{"pattern"}));
}

} // namespace
