// The form of the bus events view on the window fixture: clearing after a question, loading and saving
// .evt files through the file dialogs, the description and name fields, the listing, and the buttons
// following the CPU's run state.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "EventsFixture.h"
#include "HotKeyProbe.h"
#include "KivLo/KivLoCpu.h"
#include "KivLo/KivState.h"
#include "KivView/events/CevUI.h"
#include "ViewMouse.h"
#include "VioEmu/VioEmuModule.h"
#include "VioEmu/VioEmuScript.h"
#include "ui/Responder.h"

namespace {

namespace fs = std::filesystem;

// A CPU layer whose run state the test sets, marking the target's state as the status thread does.
class SteppedCpu final : public KivLoCpu {
public:
    // Only a reference to the state is kept, so the KivState has to outlive this object; the tests
    // declare it before the CPU for that reason.
    explicit SteppedCpu(KivState& state) : KivLoCpu("CevForm.cpu"), state_(state) {}
    // Called here rather than left to the base, because once the base destructor runs, virtual
    // calls no longer reach the overrides of this class.
    ~SteppedCpu() override { shutdown(); }
    std::int32_t control(std::int32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override {
        return 0;
    }
    std::int32_t reset() override { return 1; }
    std::int32_t go(std::uint32_t) override { return 1; }
    std::int32_t stop() override { return 1; }
    std::int32_t step() override { return 1; }
    std::int32_t emulatorStep() override { return 1; }
    std::int32_t lineStep() override { return 1; }
    // Registers, PC and SP answer false and leave their output arguments untouched, so nothing in
    // these tests can depend on a register value.
    bool getRegister(std::uint32_t, std::uint32_t&) override { return false; }
    bool setRegister(std::uint32_t, std::uint32_t) override { return false; }
    bool getPc(CpuAddress&) override { return false; }
    bool getPcLinear(std::uint32_t&) override { return false; }
    bool setPc(const CpuAddress&) override { return false; }
    bool getSp(std::uint32_t&) override { return false; }
    bool setSp(std::uint32_t) override { return false; }
    std::uint32_t getStateAge() override { return state_.getAge(KivState::CPU_STATE); }
    // The status is set before the state is marked as changed, so whoever notices the new age
    // already reads the new status. Power stays on in both cases; only the running bit comes and
    // goes.
    void setRunning(bool on) {
        setStatus(on ? STATUS_POWER | STATUS_RUNNING : STATUS_POWER);
        state_.change(KivState::CPU_STATE);
    }

private:
    KivState& state_;
};

// Each test gets its own engine, emulator and shown view over the window.def description, joined
// in SetUp. Dialogs and message boxes are answered by the Responder, whose answers must be queued
// before the call that opens the box, because that call returns only after the box is answered.
class CevUIFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side apart. Tests within one process
        // share the path, which is why TearDown removes the folder.
        folder = fs::temp_directory_path() / ("cevform-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        std::string error;
        ASSERT_TRUE(engine.loadDefinition(compileFixture("window.def"), nullptr, error)) << error;
        // The engine is given a pointer to the fixture's evaluator, so the evaluator has to stay
        // alive while the engine may evaluate numbers.
        engine.setEvaluator(&numbers);
        ASSERT_NE(emu.emu, nullptr);
        // An emulator that can disconnect: single changes go to the hardware at once.
        emu.script->ImplementEventsDisconnect(true);
        engine.connect(emu.emu);
        ASSERT_TRUE(engine.isHardwareReady());
        view.setEngine(&engine);
        view.resize(600, 500);
        view.show();
        ui::Responder::instance().setStrict(true);
    }
    void TearDown() override {
        // An answer still waiting means that an expected box never opened, which fails the test.
        // The Responder is one instance for the whole process, so leftovers and strict mode are
        // cleared before the next test.
        EXPECT_EQ(ui::Responder::instance().pending(), 0u);
        ui::Responder::instance().clear();
        ui::Responder::instance().setStrict(false);
        fs::remove_all(folder);
    }
    // Gives nullptr when the id belongs to no line edit, so tests check the result once before
    // relying on it.
    QLineEdit* field(int id) { return qobject_cast<QLineEdit*>(view.control(id)); }
    // The state of the link from one object to another; -1 when there is none.
    int linkState(const char* from, const char* to) {
        // The direction counts: setLink("Trig", "Ev") names the input first, while the resulting
        // link is found as linkState("Ev", "Trig"). The tests read 1 as linked and 0 as a possible
        // link that is not set.
        for (std::int32_t i = 0; i < engine.linkCount(); ++i) {
            const CevLink& link = *engine.getLink(i);
            if (link.from == engine.findObject(from, -1) && link.to == engine.findObject(to, -1))
                return static_cast<int>(link.state);
        }
        return -1;
    }
    // The Info object, which shows the emulator's text in a box.
    std::int32_t info() const {
        // The search starts at 1, so object 0 is never returned; with several Info objects the
        // first one wins.
        for (std::int32_t i = 1; i < engine.objectCount(); ++i)
            if (engine.getObject(i)->kind == CevInfo)
                return i;
        return -1;
    }
    QWidget* controlOf(const char* name) {
        // The controls of objects are numbered from FirstControlId in the order of the engine's
        // objects, so object 3 has the id FirstControlId + 3.
        return view.control(CevUI::FirstControlId + engine.findObject(name, -1));
    }
    // The next message box: its caption and text are kept, the answer given.
    void expectMessage(std::string& shown, int answer = platform::AnswerOk) {
        // The string is captured by reference and must live until the box has been answered; the
        // answer is copied. Each box overwrites the string, for example with "Krestovan|Events
        // hardware busy".
        ui::Responder::instance().answerMessage([&shown, answer](const platform::MessageRequest& request) {
            shown = request.caption + "|" + request.text;
            return answer;
        });
    }
    // The next file dialog: the file chosen; what the dialog asks for (default suffix, filters, mode)
    // and the file it proposes kept.
    void chooseFile(const fs::path& file, std::string* asked = nullptr, std::string* proposed = nullptr) {
        // The path and the two pointers are copied into the answer, but the strings pointed to
        // must still exist when the dialog opens. The cast is unchecked, so this may only be
        // queued for a call that opens a QFileDialog.
        ui::Responder::instance().answerDialog(QDialog::Accepted, [file, asked, proposed](QDialog& dialog) {
            auto& files = static_cast<QFileDialog&>(dialog);
            if (asked != nullptr)
                *asked = files.defaultSuffix().toStdString() + "|" +
                         files.nameFilters().join(";").toStdString() + "|" +
                         (files.acceptMode() == QFileDialog::AcceptSave ? "save" : "open");
            // The proposal has to be read before selectFile below replaces it. value(0) yields an
            // empty string when nothing is proposed, and section keeps what follows the last
            // slash.
            if (proposed != nullptr)
                *proposed = files.selectedFiles().value(0).section('/', -1).toStdString();
            files.selectFile(QString::fromStdString(file.string()));
        });
    }

    // Members are destroyed in reverse order: the view goes first, then the emulator and the
    // evaluator, and the engine that was given pointers to them goes after those.
    fs::path folder;
    CevServEngine engine;
    NumberEval numbers;
    VioEmuModule emu;
    CevUI view;
};

TEST_F(CevUIFormTest, TheFormHasItsControlsBelowTheSchematic) {
    for (const auto& [id, caption] :
         std::initializer_list<std::pair<int, const char*>>{{CevUI::ActivateId, "Activate"},
                                                            {CevUI::ClearId, "Clear"},
                                                            {CevUI::SuspendId, "Suspend"},
                                                            {CevUI::ListId, "List ..."},
                                                            {CevUI::LoadId, "Load ..."},
                                                            {CevUI::SaveId, "Save ..."}}) {
        auto* button = qobject_cast<QPushButton*>(view.control(id));
        ASSERT_NE(button, nullptr) << id;
        EXPECT_EQ(button->text(), caption);
        EXPECT_GE(button->y(), 320) << "below the 320-pixel canvas";
    }
    ASSERT_NE(field(CevUI::NameId), nullptr);
    EXPECT_TRUE(field(CevUI::NameId)->isReadOnly());
    ASSERT_NE(field(CevUI::DescriptionId), nullptr);
    EXPECT_FALSE(field(CevUI::DescriptionId)->isReadOnly());
}

TEST_F(CevUIFormTest, AButtonObjectAnswersWithItsInformationBox) {
    auto* button = qobject_cast<QPushButton*>(controlOf("More"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "More");
    platform::MessageIcon icon = platform::MessageIcon::None;
    std::string shown;
    // Queued by hand instead of through expectMessage, because the icon is checked as well as the
    // text.
    ui::Responder::instance().answerMessage([&](const platform::MessageRequest& request) {
        shown = request.text;
        icon = request.icon;
        return int{platform::AnswerOk};
    });
    // click() runs the button's handler before it returns, so the text and the icon are already
    // filled in on the next line.
    button->click();
    EXPECT_EQ(shown, "Bus Events window will be here.");
    EXPECT_EQ(icon, platform::MessageIcon::Information);
}

TEST_F(CevUIFormTest, TheProgramsHotKeysWorkWhileAControlOfTheFormHasTheFocus) {
    // The fixture's view lends its engine to a view inside a main window.
    view.setEngine(nullptr);
    QMainWindow main;
    // Created without a parent; setCentralWidget hands it to the main window, which deletes it at
    // the end of the test while the fixture's engine still exists.
    auto* inMain = new CevUI;
    inMain->setEngine(&engine);
    main.setCentralWidget(inMain);
    main.show();
    QApplication::processEvents();
    // One field of the form itself and one edit box belonging to an object are tried, as both can
    // hold the focus.
    for (int id : {CevUI::DescriptionId, CevUI::FirstControlId + engine.findObject("Count", -1)}) {
        SCOPED_TRACE(id);
        auto* edit = qobject_cast<QLineEdit*>(inMain->control(id));
        ASSERT_NE(edit, nullptr);
        expectHotKeyRunsTheMainWindowsCommand(main, *edit);
    }
}

TEST_F(CevUIFormTest, ClearAsksFirstAndEmptiesTheFields) {
    std::string error;
    ASSERT_TRUE(engine.setLink("Trig", "Ev", error)) << error;
    engine.setDescription("first try");
    // grab() paints the view at once, without waiting for the event loop.
    view.grab();
    EXPECT_EQ(field(CevUI::DescriptionId)->text(), "first try") << "painting shows the engine's description";

    std::string shown;
    expectMessage(shown, platform::AnswerCancel);
    view.onClear();
    EXPECT_EQ(shown, "Warning!|You are about to erase this setup. Are you sure?");
    EXPECT_EQ(linkState("Ev", "Trig"), 1) << "Cancel keeps the setup";

    expectMessage(shown, platform::AnswerOk);
    view.onClear();
    EXPECT_EQ(linkState("Ev", "Trig"), 0);
    // There is no grab before these checks, so clearing itself has to empty the fields rather than
    // the next painting.
    EXPECT_EQ(field(CevUI::DescriptionId)->text(), "");
    EXPECT_EQ(field(CevUI::NameId)->text(), "");
    EXPECT_EQ(engine.getDescription(), "");
}

TEST_F(CevUIFormTest, SaveAndLoadGoThroughTheFileDialogs) {
    // The description typed into its field reaches the engine when the field is left.
    field(CevUI::DescriptionId)->setText("count to nine");
    // setText does not emit editingFinished, so the signal that leaving the field would send is
    // emitted by hand.
    Q_EMIT field(CevUI::DescriptionId)->editingFinished();
    EXPECT_EQ(engine.getDescription(), "count to nine");
    auto* count = qobject_cast<QLineEdit*>(controlOf("Count"));
    ASSERT_NE(count, nullptr);
    count->setText("9");
    Q_EMIT count->editingFinished();
    // One click flips the box to off, the state expected after loading. Clearing in between brings
    // the default back, so the later check shows that the file restored it.
    qobject_cast<QCheckBox*>(controlOf("Arm"))->click();
    std::string error;
    ASSERT_TRUE(engine.setLink("Cnt", "Ev", error)) << error;

    std::string asked;
    const fs::path file = folder / "nine.evt";
    chooseFile(file, &asked);
    view.onSave();
    EXPECT_EQ(asked, "evt|Event Files (*.evt)|save");
    EXPECT_EQ(field(CevUI::NameId)->text(), "nine");
    std::ifstream in(file);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "; Saved EVT - this can be used as Krestovan script");

    // Everything back to its defaults, then the file loaded again.
    std::string shown;
    expectMessage(shown);
    view.onClear();
    EXPECT_EQ(linkState("Ev", "Cnt"), 0);
    chooseFile(file, &asked);
    view.onLoad();
    EXPECT_EQ(asked, "evt|Event Files (*.evt)|open");
    EXPECT_EQ(field(CevUI::NameId)->text(), "nine");
    // This is the pointer taken before the clear and the load, so both must keep the existing
    // widget and only change its text. The next check makes sure that the engine holds the 9 too,
    // not just the box.
    EXPECT_EQ(count->text(), "9");
    EXPECT_EQ(engine.getObject(engine.findObject("Count", -1))->value, 9u);
    EXPECT_FALSE(qobject_cast<QCheckBox*>(controlOf("Arm"))->isChecked());
    EXPECT_EQ(linkState("Ev", "Cnt"), 1);
    view.grab();
    EXPECT_EQ(field(CevUI::DescriptionId)->text(), "count to nine");
    // The save dialog proposes the name of the file last loaded.
    const fs::path other = folder / "other.evt";
    std::string proposed;
    chooseFile(other, nullptr, &proposed);
    view.onSave();
    // rfind with position 0 is a test for a prefix, so "nine" and "nine.evt" both pass.
    EXPECT_EQ(proposed.rfind("nine", 0), 0u) << proposed;
}

TEST_F(CevUIFormTest, ALoadingErrorNamesTheLineAndLeavesTheSetup) {
    std::string error;
    ASSERT_TRUE(engine.setLink("Trig", "Ev", error)) << error;
    const fs::path file = folder / "broken.evt";
    std::ofstream(file) << "evt clear\nevt Cnt = Ev\n; three\n; four\n; five\n; six\nevt Nothing = 1\n";
    std::string shown;
    chooseFile(file);
    expectMessage(shown);
    view.onLoad();
    EXPECT_EQ(shown.rfind("Loading error|7: ", 0), 0u) << shown;
    EXPECT_EQ(linkState("Ev", "Trig"), 1) << "the setup as it was";
    EXPECT_EQ(linkState("Ev", "Cnt"), 0);
    // A failed load must not put "broken" into the name field.
    EXPECT_EQ(field(CevUI::NameId)->text(), "");
}

TEST_F(CevUIFormTest, AListingLongerThanTheBufferIsCut) {
    // The description alone exceeds the 10240 characters that are shown, whatever else the listing
    // holds.
    engine.setDescription(std::string(11000, 'd'));
    std::string shown;
    expectMessage(shown);
    view.onList();
    // The kept string is caption, bar and text: 17 characters for "Current settings|" plus 10240
    // of listing, 10257 in all.
    EXPECT_EQ(shown.size(), std::string("Current settings|").size() + 10240);
}

TEST_F(CevUIFormTest, WhileTheCpuRunsTheSetupStaysUnlessTheDescriptionAllowsChanges) {
    KivState state("CevForm-state");
    SteppedCpu cpu(state);
    view.setTarget(&cpu, &state);
    // One letter for each enabled button and a dash for a disabled one, so "A-C" would mean that
    // only Suspend is disabled.
    const auto enabled = [&] {
        return std::string(view.control(CevUI::ActivateId)->isEnabled() ? "A" : "-") +
               (view.control(CevUI::SuspendId)->isEnabled() ? "S" : "-") +
               (view.control(CevUI::ClearId)->isEnabled() ? "C" : "-");
    };
    // The fixture allows changes while running.
    cpu.setRunning(true);
    view.tick();
    EXPECT_EQ(enabled(), "ASC");

    std::string error;
    ASSERT_TRUE(engine.loadDefinition(compileText(R"(Ident = "DefEvt";
Layout { w = 100; h = 60; Layout { Object = O; x = 10; y = 10; w = 40; h = 20; } }
Out { Name = O; Index = 5; }
)"),
                                      nullptr, error))
        << error;
    // The engine now holds another description, so it is handed to the view again. This one does
    // not say that changes are allowed while the CPU runs.
    view.setEngine(&engine);
    // The CPU was already running; stopping and starting it gives the state a new age, which the
    // next tick needs to set the buttons again.
    cpu.setRunning(false);
    cpu.setRunning(true);
    view.tick();
    EXPECT_EQ(enabled(), "---");
    view.tick();
    EXPECT_EQ(enabled(), "---") << "no new age, nothing changes";
    cpu.setRunning(false);
    view.tick();
    EXPECT_EQ(enabled(), "ASC") << "stopped: changes are welcome again";
}

TEST_F(CevUIFormTest, AStopShowsTheEmulatorsTextsAnew) {
    KivState state("CevForm-state");
    SteppedCpu cpu(state);
    view.setTarget(&cpu, &state);
    // An active setup: the Activate button keeps its caption and repaints nothing of the view.
    std::string error;
    ASSERT_TRUE(engine.activate(error)) << error;
    // Two rounds of tick and event handling work off the repaints still due from showing and
    // activating, so that none of them can fetch the new text by chance later.
    for (int settle = 0; settle < 2; ++settle) {
        view.tick();
        QApplication::processEvents();
    }
    emu.script->SetEventText(7, "after the stop");
    view.tick();
    QApplication::processEvents();
    // Without this check the final one would prove little, since an ordinary tick might have
    // brought the text already.
    ASSERT_NE(engine.getControl(info())->text, "after the stop") << "nothing asked for a new picture yet";
    // No tick falls between start and stop, so the view never meets a running CPU. At the next
    // tick it finds the CPU stopped, and only the changed age tells that it ran.
    cpu.setRunning(true);
    cpu.setRunning(false);
    view.tick();
    QApplication::processEvents();
    ASSERT_NE(view.control(CevUI::FirstControlId + info()), nullptr);
    EXPECT_EQ(engine.getControl(info())->text, "after the stop");
}

// EVT lines change the setup under the open window: at the next tick its controls show the engine's
// values, a text the user is typing excepted.
TEST_F(CevUIFormTest, TheControlsShowWhatEvtLinesSet) {
    std::string error;
    for (const char* line : {"Count = 9", "Mode = count", "Arm = off"})
        ASSERT_EQ(engine.execute(line, error, 1), 1) << line << error;
    // The engine is refreshed first and the view ticks afterwards, so the tick has the new values
    // to show.
    engine.refresh();
    view.tick();
    EXPECT_EQ(qobject_cast<QLineEdit*>(controlOf("Count"))->text(), "9");
    EXPECT_EQ(qobject_cast<QComboBox*>(controlOf("Mode"))->currentText(), "count");
    EXPECT_FALSE(qobject_cast<QCheckBox*>(controlOf("Arm"))->isChecked());

    auto* count = qobject_cast<QLineEdit*>(controlOf("Count"));
    view.activateWindow();
    count->setFocus();
    // The window's activation and the focus arrive as events, so they are processed before the
    // focus is checked; without the focus the rest of the test would mean nothing.
    QApplication::processEvents();
    ASSERT_TRUE(count->hasFocus());
    count->setText("12");
    // setText resets the modified flag, so the flag has to be set after it for the text to count
    // as typed.
    count->setModified(true);
    ASSERT_EQ(engine.execute("Count = 10", error, 1), 1) << error;
    engine.refresh();
    view.tick();
    EXPECT_EQ(count->text(), "12") << "what the user types stays until the field is left";
}

// What the emulator refuses is said, and the Activate button does not claim what did not happen.
TEST_F(CevUIFormTest, RefusedActivationAndSuspensionAreSaid) {
    auto* activate = qobject_cast<QPushButton*>(view.control(CevUI::ActivateId));
    std::string shown;
    emu.script->FailEventsCall("EventsEnable", "Events hardware busy");
    expectMessage(shown);
    view.onActivate();
    EXPECT_EQ(shown, "Krestovan|Events hardware busy");
    EXPECT_NE(activate->text(), "Reload");
    // A null text lifts the failure again. No answer is queued for the next onActivate, because a
    // successful activation is expected to show no box.
    emu.script->FailEventsCall("EventsEnable", nullptr);
    view.onActivate();
    EXPECT_EQ(activate->text(), "Reload");

    emu.script->FailEventsCall("EventsDisable", "Events stay on");
    expectMessage(shown);
    view.onSuspend();
    EXPECT_EQ(shown, "Krestovan|Events stay on");
    // The tick sets the buttons from the engine's state again; after the refused suspension the
    // setup is still active, so Reload has to stay.
    view.tick();
    EXPECT_EQ(activate->text(), "Reload");
    EXPECT_TRUE(view.control(CevUI::SuspendId)->isEnabled());
    emu.script->FailEventsCall("EventsDisable", nullptr);
    view.onSuspend();
    // Checked without a tick in between, so onSuspend itself has to update the buttons.
    EXPECT_EQ(activate->text(), "Activate");
    EXPECT_FALSE(view.control(CevUI::SuspendId)->isEnabled());
}

TEST_F(CevUIFormTest, DraggedLinksReachTheEmulator) {
    std::string error;
    ASSERT_TRUE(engine.activate(error)) << error;
    // Whatever the activation logged is dropped, so it cannot satisfy the searches below.
    emu.script->ClearCallLog();
    // Reading the log also empties it, so each check sees only the calls made since the previous
    // one.
    const auto calls = [&] {
        char text[2048] = {};
        emu.script->CallLog(text, sizeof text);
        emu.script->ClearCallLog();
        return std::string(text);
    };
    const auto drag = [&](QPoint from, QPoint to) {
        mouse(view, QEvent::MouseButtonPress, from);
        mouse(view, QEvent::MouseMove, to);
        view.grab(); // paints the band while the drag is on
        mouse(view, QEvent::MouseButtonRelease, to);
    };
    // Points in the view's pixels: one on each of three objects and one on empty canvas, still
    // above the canvas's lower edge at 320.
    const QPoint ev(185, 30), trig(390, 30), ext(390, 110), nothing(460, 300);
    drag(ev, trig);
    EXPECT_EQ(linkState("Ev", "Trig"), 1);
    EXPECT_NE(calls().find("EventsConnect"), std::string::npos);
    // Dragging between two objects that are already linked removes the link, so the same gesture
    // sets and clears it.
    drag(trig, ev); // either way round
    EXPECT_EQ(linkState("Ev", "Trig"), 0);
    EXPECT_NE(calls().find("EventsDisconnect"), std::string::npos);

    // The same object, empty canvas and two objects without a link between them change nothing.
    drag(ev, ev + QPoint(-5, 0));
    drag(ev, nothing);
    drag(trig, QPoint(395, 70)); // two inputs
    // This is the result of the last drag only, whereas the log check after it covers all three,
    // as the log was last emptied before them.
    EXPECT_EQ(view.lastDropResult(), 0u);
    EXPECT_EQ(calls().find("Events"), std::string::npos) << "only texts read for painting";

    // An end the emulator does not offer is refused with its option bits, and said so.
    std::string shown;
    // Queued only now: the three drags before must not open a box, while the refused one has to.
    expectMessage(shown);
    drag(ev, ext);
    EXPECT_EQ(view.lastDropResult(), 0x01u);
    EXPECT_EQ(linkState("Ev", "Ext"), 0);
    EXPECT_EQ(shown.rfind("Functionality not supported|", 0), 0u) << shown;
    EXPECT_EQ(calls().find("Events"), std::string::npos) << "only texts read for painting";
}

} // namespace
