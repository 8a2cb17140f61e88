// The source window's breakpoints and run control under the offscreen platform, over a program the
// cross compiler made: margin clicks with the mouse, the breakpoint commands of the context menu, the
// attribute dialog driven through its controls, double clicks that run to a row, a second window that
// repaints at its next tick, and the context menu's hot-key texts and editor command.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <filesystem>
#include <fstream>

#include "BreakpointFakes.h"
#include "CodeListingRig.h"
#include "KivCode/KivBrkAttrEdit.h"
#include "KivCode/KivCodeView.h"
#include "RecordingCodeDc.h"
#include "RecordingGuiRequests.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"
#include "ui/parts/HotKeyManager.h"

namespace {

// Also records the windows it is asked to open.
class OpeningGuiRequests : public RecordingGuiRequests {
public:
    // Joins the window name and its arguments with "|" into one string, so that a test can compare
    // a whole request at once: EDIT with the arguments a.c, 7 and 0 is kept as "EDIT|a.c|7|0".
    int openWindow(const std::string& name, const std::vector<std::string>& argv) override {
        opened.push_back(name);
        for (const std::string& argument : argv)
            opened.back() += "|" + argument;
        return 1;
    }
    std::vector<std::string> opened;
};

class KivCodeBreakpointsGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        eval.symServer().connect(&rig.symbols.server);
        eval.addrUniv().connect(&rig.universe);
        ui::Responder::instance().setStrict(true);
    }
    void TearDown() override {
        // Each answer queued for a dialog or message box must have been used by now; one left over
        // means that an expected box never opened. The responder is a single shared object, so it
        // is also cleared and taken out of strict mode for the tests that follow.
        EXPECT_EQ(ui::Responder::instance().pending(), 0u);
        ui::Responder::instance().clear();
        ui::Responder::instance().setStrict(false);
    }

    // Opens a window without a target and connects its gates by hand to the fixture's objects. The
    // window is 80 characters wide and 24 lines high, and shows the code from the function mix on.
    // Tests read the model's rows and lines straight after this call, so it ends with a paint at
    // the new address.
    std::unique_ptr<KivCodeView> open(const std::string& name) {
        std::unique_ptr<KivCodeView> view(createCodeView(nullptr, name, {}));
        KivCodeViewModel& model = view->model();
        model.code.symServer.connect(&rig.symbols.server);
        model.code.dataSrc.connect(&rig.memory);
        model.code.asmServer.connect(&rig.assembler);
        model.code.addrUniv.connect(&rig.universe);
        model.code.srcServer.connect(&rig.sources);
        model.addrUnivGate.connect(&rig.universe);
        model.evalGate.connect(&eval);
        model.drmGate.connect(&drm);
        model.cpuGate.connect(&cpu);
        model.stateGate.connect(&state);
        view->resize(view->charWidth() * 80, view->lineHeight() * 24);
        view->show();
        QApplication::processEvents();
        // grab() renders the widget at once, so the paint code has run before the address is set,
        // without waiting for the event loop.
        view->grab();
        model.showAddress(codeAt(rig.addressOf("mix")), 0);
        view->grab();
        return view;
    }
    static QPoint cell(KivCodeView& view, int row, int column) {
        return {column * view.charWidth() + view.charWidth() / 2,
                row * view.lineHeight() + view.lineHeight() / 2};
    }
    static void mouse(KivCodeView& view, QEvent::Type type, QPoint at, Qt::MouseButton button) {
        // Qt reports the buttons that are down after the event, so a release must carry none,
        // while a press or double click carries its own button.
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, at, view.mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    }
    static void click(KivCodeView& view, int row, int column, Qt::MouseButton button = Qt::LeftButton) {
        mouse(view, QEvent::MouseButtonPress, cell(view, row, column), button);
        mouse(view, QEvent::MouseButtonRelease, cell(view, row, column), button);
    }
    // Follows Qt's order for a double click: press, release, double-click event, release. The
    // second press arrives as the double-click event and not as another press, so the view has to
    // handle it separately.
    static void doubleClick(KivCodeView& view, int row, int column) {
        click(view, row, column);
        mouse(view, QEvent::MouseButtonDblClick, cell(view, row, column), Qt::LeftButton);
        mouse(view, QEvent::MouseButtonRelease, cell(view, row, column), Qt::LeftButton);
    }
    // The first row whose text without colour codes starts with the text.
    static int rowStarting(KivCodeViewModel& model, const std::string& text) {
        for (int row = 0; row < model.rowCount(); ++row)
            if (withoutColourCodes(model.lines[std::size_t(row)].text).starts_with(text))
                return row;
        return -1;
    }
    // Finds the source line of a for loop. Such a row has its line number right-aligned in the
    // first four columns and a colon in the fifth, as in "  12: for (", which tells it from
    // instruction rows. The length test keeps the two index accesses inside the text. Returns -1
    // when no row matches.
    static int sourceRow(KivCodeViewModel& model) {
        for (int row = 0; row < model.rowCount(); ++row) {
            const std::string text = withoutColourCodes(model.lines[std::size_t(row)].text);
            if (text.size() > 6 && text[4] == ':' && std::isdigit(static_cast<unsigned char>(text[3])) &&
                text.find("for (") != std::string::npos)
                return row;
        }
        return -1;
    }

    // Declared first and so destroyed last: the evaluator below is connected to the symbol server
    // and the address universe that the rig owns.
    CodeListingRig rig{"BrkGui.kivCode"};
    KivEval eval{"BrkGui.eval"};
    ScriptedDrm drm;
    RecordingCpu cpu;
    KivState state{"BrkGui.state"};
};

TEST_F(KivCodeBreakpointsGuiTest, AMarginClickNextToASourceLineSetsTheBreakpointOnTheInstructionBelow) {
    auto view = open("Gui:Source.2");
    KivCodeViewModel& model = view->model();
    const int source = sourceRow(model);
    ASSERT_GE(source, 0);
    // The row whose instruction a click on the given row acts on; from a row without an address it
    // lies further down.
    const int shown = view->breakpoints().addressRow(source + 1);
    ASSERT_GT(shown, source);
    const std::uint32_t linear = model.rows[std::size_t(shown)].linear;
    // The instruction's last row carries the marker.
    int last = shown;
    // One instruction can take several rows with the same address. The flag is tested as well, so
    // that a row without an address of its own is not taken for part of the instruction.
    while (last + 1 < model.rowCount() && model.rows[std::size_t(last + 1)].linear == linear &&
           (model.rows[std::size_t(last + 1)].flags & CodeViewRow::HasAddress) != 0)
        ++last;

    // A press in the text area and a release in the margin set nothing; a margin click does.
    mouse(*view, QEvent::MouseButtonPress, cell(*view, source + 1, 20), Qt::LeftButton);
    mouse(*view, QEvent::MouseButtonRelease, cell(*view, source + 1, 0), Qt::LeftButton);
    EXPECT_EQ(drm.breaks.count(), 0u);
    click(*view, source + 1, 0);
    EXPECT_EQ(drm.breaks.find(linear), 0x01u);
    // Paints into a recorder instead of the screen. The circle's top divided by the line height
    // gives its row, as the integer division drops the offset inside the row.
    RecordingCodeDc dc;
    model.paint(dc, 800);
    const auto circles = dc.of(RecordingCodeDc::Op::Ellipse);
    ASSERT_EQ(circles.size(), 1u);
    EXPECT_EQ(circles[0].rect.top / model.lineHeight, last);

    // A double click in the margin is one click: the breakpoint goes and stays gone.
    doubleClick(*view, source + 1, 1);
    EXPECT_EQ(drm.breaks.count(), 0u);
    EXPECT_TRUE(cpu.runs.empty());

    // Below the last instruction of the listing a click does nothing.
    model.rows[std::size_t(model.rowCount() - 1)] = CodeViewRow{};
    const std::size_t calls = drm.calls.size();
    click(*view, model.rowCount() - 1, 0);
    EXPECT_EQ(drm.calls.size(), calls);
}

TEST_F(KivCodeBreakpointsGuiTest, GoToCursorOnALabelAndDoubleClicksRunToTheInstruction) {
    auto view = open("Gui:Source.2");
    KivCodeViewModel& model = view->model();
    const int label = rowStarting(model, "mix:");
    ASSERT_GE(label, 0);
    // The label's row stands for the address of mix, so the run stops at the first instruction of
    // the function.
    model.cursorRow = label;
    ASSERT_TRUE(view->execute(KivCodeView::cmdGoToCursor));
    EXPECT_EQ(drm.firstGoTill(), rig.addressOf("mix"));
    EXPECT_EQ(drm.calls.back(), (ScriptedDrm::Call{1, 0, 0, 0, 0}));
    EXPECT_EQ(cpu.runs, std::vector<std::uint32_t>{KivLoCpu::GO_TILL_BREAKPOINT});

    const int below = view->breakpoints().addressRow(label + 3);
    // Column 12 is in the text area; the margin tests click in columns 0 and 1.
    doubleClick(*view, label + 3, 12);
    EXPECT_EQ(drm.firstGoTill(), model.rows[std::size_t(below)].linear);
    EXPECT_EQ(cpu.runs.size(), 2u);
    // The command switches the option off, so the double click after it must leave the number of
    // runs at 2.
    view->execute(KivCodeView::cmdDClickGoTill);
    EXPECT_FALSE(model.dClickGoTill);
    doubleClick(*view, label + 3, 12);
    EXPECT_EQ(cpu.runs.size(), 2u);

    // While the CPU runs the run commands are disabled.
    cpu.setRunning(true);
    // Asking for the context menu brings the enabled states of its actions up to date, so it is
    // called after each change of the CPU's state and before the actions are read.
    view->contextMenu();
    EXPECT_FALSE(view->action(KivCodeView::cmdGoToCursor)->isEnabled());
    EXPECT_FALSE(view->action(KivCodeView::cmdSetPcAtCursor)->isEnabled());
    EXPECT_FALSE(view->action(KivCodeView::cmdViewAtPc)->isEnabled());
    // The command itself refuses as well, so a caller that does not go through the menu cannot
    // start a run either.
    EXPECT_FALSE(view->execute(KivCodeView::cmdGoToCursor));
    cpu.setRunning(false);
    view->contextMenu();
    EXPECT_TRUE(view->action(KivCodeView::cmdSetPcAtCursor)->isEnabled());
    // Set again because the double clicks in between went to another row.
    model.cursorRow = label;
    view->execute(KivCodeView::cmdSetPcAtCursor);
    EXPECT_EQ(cpu.pc.value, rig.addressOf("mix"));
}

TEST_F(KivCodeBreakpointsGuiTest, EditBreakpointActsOnTheRowEachWayAndTheDialogWorksThroughItsControls) {
    auto view = open("Gui:Source.2");
    KivCodeViewModel& model = view->model();
    // Allows more than the capability of 1, with which Edit Breakpoint is disabled for want of a
    // type to choose.
    drm.capability = 0x0F;
    std::vector<int> rows;
    // Collects the first rows of three different instructions. A row with the same address as the
    // last one collected is skipped, since it would edit the same breakpoint and the test could
    // not tell the two rows apart.
    for (int row = 0; row < model.rowCount() && rows.size() < 3; ++row)
        if ((model.rows[std::size_t(row)].flags & CodeViewRow::HasAddress) != 0 &&
            (rows.empty() ||
             model.rows[std::size_t(row)].linear != model.rows[std::size_t(rows.back())].linear))
            rows.push_back(row);
    ASSERT_EQ(rows.size(), 3u);
    for (int row : rows)
        drm.breaks.set(model.rows[std::size_t(row)].linear, 0x05, nullptr);
    std::vector<std::uint32_t> edited;
    // Queues one answer: the next dialog has its address noted and is then cancelled. It has to be
    // called before the action that opens the dialog, once for each dialog expected.
    const auto cancelOn = [&] {
        ui::Responder::instance().answerDialog(QDialog::Rejected, [&](QDialog& dialog) {
            edited.push_back(static_cast<KivBrkAttrEdit&>(dialog).model().address);
        });
    };
    // Never right-clicked in the text area: the cursor row.
    model.cursorRow = rows[0];
    cancelOn();
    view->execute(KivCodeView::cmdEditBreakpoint);
    // A right click in the margin: that row, and no menu.
    cancelOn();
    click(*view, rows[1], 0, Qt::RightButton);
    // Sending a right-button press does not produce a context menu event by itself, so the test
    // sends one. Returns whether the menu came up, and hides it again so that the next call starts
    // from a closed menu.
    const auto menuEvent = [&](int row, int column) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, cell(*view, row, column),
                                view->mapToGlobal(cell(*view, row, column)));
        QApplication::sendEvent(view.get(), &event);
        const bool shown = view->contextMenu().isVisible();
        view->contextMenu().hide();
        return shown;
    };
    EXPECT_FALSE(menuEvent(rows[1], 0));
    // The context menu after a right click in the text area: the right-clicked row, also later.
    click(*view, rows[2], 20, Qt::RightButton);
    EXPECT_TRUE(menuEvent(rows[2], 20));
    // Twice, to show that the right-clicked row is not used up by the first command.
    for (int i = 0; i < 2; ++i) {
        cancelOn();
        view->execute(KivCodeView::cmdEditBreakpoint);
    }
    EXPECT_EQ(edited, (std::vector<std::uint32_t>{
                          model.rows[std::size_t(rows[0])].linear, model.rows[std::size_t(rows[1])].linear,
                          model.rows[std::size_t(rows[2])].linear, model.rows[std::size_t(rows[2])].linear}));

    // Through the controls: "Execute monitor" enables the priority, a wrong priority is refused and the
    // dialog stays, the service change is confirmed, and the other software breakpoints follow.
    ui::Responder::instance().answerDialog([](QDialog& dialog) {
        auto* priority = ui::findControl<QLineEdit>(&dialog, KivBrkAttrEdit::idPriority);
        EXPECT_TRUE(ui::findControl<QAbstractButton>(&dialog, KivBrkAttrEdit::idSoftware)->isChecked());
        EXPECT_TRUE(ui::findControl<QAbstractButton>(&dialog, KivBrkAttrEdit::idHaltCpu)->isChecked());
        EXPECT_FALSE(priority->isEnabled());
        ui::findControl<QAbstractButton>(&dialog, KivBrkAttrEdit::idExecuteMonitor)->click();
        EXPECT_TRUE(priority->isEnabled());
        priority->setText("300");
        // Queued before accept(), because the message box opens and is answered inside that call.
        // 300 is above the limit of 255, so accept() returns with the dialog still open and its
        // result still 0.
        ui::Responder::instance().answerMessage([](const platform::MessageRequest& box) {
            EXPECT_EQ(box.text, "Please enter an integer between 1 and 255.");
            return int(platform::AnswerOk);
        });
        dialog.accept();
        EXPECT_EQ(dialog.result(), 0) << "the dialog stays open";
        priority->setText("9");
        // The second accept() passes the priority check and then asks about the service type. Only
        // the yes given here lets the dialog close as accepted.
        ui::Responder::instance().answerMessage([](const platform::MessageRequest& box) {
            EXPECT_EQ(box.caption, "Global breakpoint service type change");
            EXPECT_EQ(box.text,
                      "This change in service type will affect all breakpoints.\nDo you want to continue?");
            EXPECT_EQ(box.icon, platform::MessageIcon::Question);
            return int(platform::AnswerYes);
        });
        dialog.accept();
        EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    });
    model.cursorRow = rows[0];
    // Taken before the edit: windows learn of a change by comparing ages, so the edit has to move
    // this one on.
    const std::uint32_t before = state.getAge(KivState::SETUP_STATE);
    view->execute(KivCodeView::cmdEditBreakpoint);
    // The 9 at the low end is the priority typed into the dialog.
    EXPECT_EQ(drm.word, 0x40000009u);
    // The dialog was opened for the first row only, yet all three breakpoints go from 0x05 to
    // 0x07, because the service type is common to them.
    for (int row : rows)
        EXPECT_EQ(drm.breaks.find(model.rows[std::size_t(row)].linear), 0x07u) << row;
    EXPECT_GT(state.getAge(KivState::SETUP_STATE), before);
}

TEST_F(KivCodeBreakpointsGuiTest, ABreakpointChangeRepaintsASecondWindowAtItsNextTick) {
    auto first = open("Gui:Source.2");
    auto second = open("Gui:Source.3");
    // Runs one timer step of the second window and returns how often it painted. The step may only
    // request a repaint, which Qt delivers later, so the events are processed before the count is
    // read.
    const auto tick = [&] {
        const std::uint32_t paints = second->model().paintCount();
        second->timerStep();
        QApplication::processEvents();
        return second->model().paintCount() - paints;
    };
    // Takes up whatever is still outstanding from opening the windows, so that the next tick can
    // be expected to paint nothing.
    tick();
    EXPECT_EQ(tick(), 0u) << "nothing changed, nothing painted";
    // The windows compare the run state's ages with the symbols' and memory's; in a running program the
    // run state's are far ahead, in a test process of its own both start at 1.
    while (state.change(0) <= second->model().lastAge) {
    }
    first->model().cursorRow = 2;
    first->execute(KivCodeView::cmdToggleBreakpoint);
    ASSERT_EQ(drm.breaks.count(), 1u);
    EXPECT_GT(tick(), 0u);

    // Clearing all is offered only while there is a breakpoint.
    first->contextMenu();
    EXPECT_TRUE(first->action(KivCodeView::cmdClearAllBreakpoints)->isEnabled());
    first->execute(KivCodeView::cmdClearAllBreakpoints);
    first->contextMenu();
    EXPECT_FALSE(first->action(KivCodeView::cmdClearAllBreakpoints)->isEnabled());
    EXPECT_FALSE(first->action(KivCodeView::cmdEditBreakpoint)->isEnabled()) << "capability 1 has no type";
}

TEST_F(KivCodeBreakpointsGuiTest, TheMenuShowsTheHotKeysAndEditCurrentFileOpensTheEditor) {
    auto view = open("Gui:Source.2");
    KivCodeViewModel& model = view->model();
    TempFolder keys;
    const std::filesystem::path previous = std::filesystem::current_path();
    // The key file is looked up by its bare name, so the current folder is moved to the temporary
    // one while it loads. The current folder belongs to the whole process and is put back right
    // after loading.
    std::filesystem::current_path(keys.path());
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before it is loaded.
    std::ofstream(keys.file("code.key")) << "Source.ToggleBreakpoint Ctrl+F9\nSource.GotoCursor Ctrl+F7\n";
    // The hot-key manager reaches the window's actions through the menus it is given, so the
    // context menu is hung into one that the test can hand over.
    QMenu holder;
    holder.addMenu(&view->contextMenu());
    HotKeyManager& manager = HotKeyManager::instance();
    manager.setMenus([&] { return std::vector<QWidget*>{&holder}; });
    std::string error;
    EXPECT_EQ(manager.loadDefinitions("code", nullptr, &error), 1) << error;
    std::filesystem::current_path(previous);
    view->contextMenu();
    EXPECT_EQ(view->action(KivCodeView::cmdToggleBreakpoint)->text(), "&Toggle Breakpoint\tCtrl+F9");
    EXPECT_EQ(view->action(KivCodeView::cmdGoToCursor)->text(), "Go to &Cursor\tCtrl+F7");
    // The key file has no entry for this command, so its text stays without a tab and key name.
    EXPECT_EQ(view->action(KivCodeView::cmdClearAllBreakpoints)->text(), "Clear &All Breakpoints");
    // The manager outlives this test and its callback refers to the local menu, so the callback is
    // removed before that menu is destroyed.
    manager.setMenus({});

    // In source mode the file is the cursor's, the line the right-clicked row's position.
    OpeningGuiRequests gui;
    view->execute(KivCodeView::cmdSource);
    view->grab();
    view->contextMenu();
    ASSERT_TRUE(view->action(KivCodeView::cmdEditCurrentFile)->isEnabled());
    // Moves the right-clicked row to 4, whose position the editor command must pass on.
    click(*view, 4, 20, Qt::RightButton);
    view->execute(KivCodeView::cmdEditCurrentFile);
    ASSERT_EQ(gui.opened.size(), 1u);
    const std::string file = model.cursor.getFileName();
    EXPECT_NE(file.find("listing.c"), std::string::npos) << file;
    // The position is passed on as the row holds it, counted from 0, so the tenth line of the file
    // is sent as 9.
    EXPECT_EQ(gui.opened[0], "EDIT|" + file + "|" + std::to_string(model.rows[4].position) + "|0");
}

} // namespace
