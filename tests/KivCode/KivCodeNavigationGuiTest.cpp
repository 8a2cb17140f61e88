// Moving through the source window and taking text out of it under the offscreen platform: the code focus
// between two windows at addresses of the upper half of the space, the wheel, the selection copied through
// a clipboard that fails where the test says, and address texts dropped in.

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QWheelEvent>

#include "CodeListingRig.h"
#include "KivCode/KivBreakpoints.h"
#include "KivCode/KivCodeView.h"
#include "KivLo/KivGuiRequests.h"
#include "RecordingDrm.h"
#include "TempFolder.h"
#include "core/KivConfig.h"
#include "core/KivMessages.h"
#include "core/KivProcessGates.h"
#include "platform/Profile.h"
#include "ui/Clipboard.h"
#include "ui/RegisteredMessages.h"
#include "ui/Responder.h"

namespace {

// GUI request 16 as the GUI manager serves it: the address travels at full width, and every window of the
// pattern's target hears GuiFocus.
class FocusRequests : public KivGuiRequests {
public:
    FocusRequests() : KivGuiRequests("Nav.guiRequests") {}
    // Runs while the object is still a FocusRequests and its vectors still exist.
    ~FocusRequests() { shutdown(); }
    void refreshWindows(const std::string&, std::uint32_t) override {}
    void openNamed(const std::string&) override {}
    // Posts to every window in the list, the sender's own included, without looking at the
    // pattern, which is merely recorded. The messages wait in the queue until events are
    // processed. The address starts out unsigned, so widening it to a 64-bit intptr_t leaves
    // 0xFFFF0000 as it is instead of extending its sign.
    void sendGuiRequest16(const std::string& pattern, std::uint32_t value, std::uint32_t address) override {
        patterns.push_back(pattern);
        for (QWidget* window : windows)
            ui::postMessage(window, int(GuiFocus), value & 0xFFFF, static_cast<std::intptr_t>(address));
    }
    void sendGuiRequest18(const std::string&) override {}
    void postGuiRequest20(std::uint32_t) override {}
    // Stores the name and its arguments one after the other in a single list, so a window opened
    // with three arguments adds four entries.
    int openWindow(const std::string& name, const std::vector<std::string>& argv) override {
        opened.push_back(name);
        opened.insert(opened.end(), argv.begin(), argv.end());
        return 1;
    }
    // Not owned. The windows are locals of the test bodies, so no request may be sent once they
    // are destroyed.
    std::vector<QWidget*> windows;
    std::vector<std::string> opened;
    std::vector<std::string> patterns;
};

// A clipboard whose steps succeed or fail as the flags say. The text is recorded even when setText
// reports failure, and closes adds up over the whole test.
struct ScriptedClipboard : ui::Clipboard {
    bool open() override { return opens; }
    bool empty() override { return empties; }
    bool setText(const std::string& text) override {
        written = text;
        return sets;
    }
    void close() override { ++closes; }
    bool opens = true, empties = true, sets = true;
    std::string written;
    int closes = 0;
};

// Windows here have no target; open() connects the fixture's servers to them by hand. The views
// are locals of the tests and are destroyed before the fixture's servers.
class KivCodeNavigationGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Message and format ids are registered before the first window exists, as posting
        // GuiFocus needs its id.
        registerKivMessages([](std::string_view name) { return unsigned(ui::registerMessage(name)); },
                            [](std::string_view name) { return ui::registerClipboardFormat(name).id; });
        // Just these two blocks of 0x200 bytes are loaded, both with the top address bit set, so
        // that an address handled as a signed number would show up in the tests.
        for (std::uint32_t start : {0x80000000u, 0xFFFF0000u})
            memory.load(start, std::vector<std::uint8_t>(0x200, 0x11));
        eval.addrUniv().connect(&universe);
        kivGuiRequestsGate.connect(&requests);
    }
    // The gate is shared by the whole process while requests ends with this test, so it must be
    // disconnected before the next test connects its own.
    void TearDown() override { kivGuiRequestsGate.disconnect(); }

    std::unique_ptr<KivCodeView> open(const std::string& name, std::uint32_t at) {
        std::unique_ptr<KivCodeView> view(createCodeView(nullptr, name, {}));
        KivCodeViewModel& model = view->model();
        model.code.dataSrc.connect(&memory);
        model.code.asmServer.connect(&assembler);
        model.code.addrUniv.connect(&universe);
        model.addrUnivGate.connect(&universe);
        model.evalGate.connect(&eval);
        view->resize(view->charWidth() * 80, view->lineHeight() * 20);
        view->show();
        QApplication::processEvents();
        // The first paint settles the mode, so disassembly mode is set after it. The second paint
        // lays out the rows that cursorAddress() and cell() rely on.
        view->grab();
        model.cursor.setMode(KivCodeCursor::ModeDisassembly);
        model.showAddress(codeAt(at), 0);
        view->grab();
        requests.windows.push_back(view.get());
        return view;
    }
    static std::uint32_t cursorAddress(KivCodeView& view) {
        const KivCodeViewModel& model = view.model();
        // A cursorRow of -1 turns into a huge index, and at() then throws instead of reading
        // outside the rows.
        return model.rows.at(std::size_t(model.cursorRow)).linear;
    }
    // The centre of a text cell (column counted from the first text column).
    static QPoint cell(KivCodeView& view, int column, int row) {
        const KivCodeViewModel& model = view.model();
        // Half a cell is added in both directions, so rounding cannot move the point into a
        // neighbouring cell. With three prefix columns and cells of 8 by 16, column 4 of row 2
        // gives x = (3 + 4) * 8 + 4 = 60 and y = 2 * 16 + 8 = 40.
        return {(model.prefixColumns + column) * model.charWidth + model.charWidth / 2,
                row * model.lineHeight + model.lineHeight / 2};
    }
    static void mouse(KivCodeView& view, QEvent::Type type, QPoint at, Qt::MouseButton button) {
        QMouseEvent event(type, at, view.mapToGlobal(at), button,
                          button == Qt::NoButton ? Qt::NoButton : button, Qt::NoModifier);
        // Delivered synchronously: the view has handled the event when this returns, while the
        // focus messages it causes stay queued until settle().
        QApplication::sendEvent(&view, &event);
    }
    // Processing events delivers the posted focus messages. Painting comes second, so that the
    // rows read afterwards show where the windows went.
    static void settle(KivCodeView& first, KivCodeView& second) {
        QApplication::processEvents();
        first.grab();
        second.grab();
    }

    ImageDataSrc memory{"NavGui.memory"};
    TableAsm assembler{"NavGui.asm"};
    CpuAddressUniverse universe{"NavGui.universe"};
    KivEval eval{"NavGui.eval"};
    FocusRequests requests;
};

TEST_F(KivCodeNavigationGuiTest, TheCodeFocusCarriesUpperHalfAddressesAtFullWidth) {
    auto low = open("Nav:Source.1", 0x80000040);
    auto high = open("Nav:Source.2", 0xFFFF0040);
    // A press on a row of the first window shows its address in the second.
    const int row = 5;
    const std::uint32_t pressed = low->model().rows.at(row).linear;
    // The row has to lie in the first window's block; the second window starts in the other one
    // and so can get this address only through the message.
    ASSERT_EQ(pressed & 0xFFFF0000u, 0x80000000u);
    mouse(*low, QEvent::MouseButtonPress, cell(*low, 3, row), Qt::LeftButton);
    mouse(*low, QEvent::MouseButtonRelease, cell(*low, 3, row), Qt::NoButton);
    EXPECT_EQ(low->model().cursorRow, row);
    settle(*low, *high);
    // One press sends one request, addressed to the windows whose names share the part before the
    // colon.
    ASSERT_EQ(requests.patterns, std::vector<std::string>{"Nav:*"});
    EXPECT_EQ(cursorAddress(*high), pressed);
    // The window that sent it stays where it was pressed.
    EXPECT_EQ(low->model().cursorRow, row);
    // The sender receives its own message as well, so this also checks that the message does not
    // scroll it.
    EXPECT_EQ(cursorAddress(*low), pressed);

    // And back again from 0xFFFF0000.
    high->model().showAddress(codeAt(0xFFFF0000), 0);
    high->grab();
    const int first = high->model().cursorRow;
    ASSERT_EQ(cursorAddress(*high), 0xFFFF0000u);
    mouse(*high, QEvent::MouseButtonPress, cell(*high, 3, first), Qt::LeftButton);
    mouse(*high, QEvent::MouseButtonRelease, cell(*high, 3, first), Qt::NoButton);
    settle(*low, *high);
    // The lowest address of the upper block arrives unchanged in a window that stood in the lower
    // one.
    EXPECT_EQ(cursorAddress(*low), 0xFFFF0000u);
    low->model().code.target.disconnect();
}

TEST_F(KivCodeNavigationGuiTest, TheWheelMovesWholeLines) {
    auto view = open("Nav:Source.1", 0x80000040);
    const std::uint32_t top = view->model().rows[0].linear;
    const QPoint at = cell(*view, 2, 2);
    // Turns of different sizes, all downwards, as a negative vertical angle scrolls towards the
    // end. 120 units are one notch of an ordinary wheel, so -40 is a fraction of one. The view is
    // painted after each turn.
    for (const int delta : {-120, -40, -240}) {
        QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.get(), &wheel);
        view->grab();
    }
    // The assembler table has no entries here and makes instructions of two bytes, so the three
    // turns together move the top by four lines, 8 bytes.
    EXPECT_EQ(view->model().rows[0].linear, top + 2 * 4);
}

TEST_F(KivCodeNavigationGuiTest, TheSelectionIsCopiedAndClipboardFailuresAreReported) {
    auto view = open("Nav:Source.1", 0x80000040);
    ScriptedClipboard board;
    // Replaces the clipboard of the whole process. The previous one is put back at the end,
    // because board is a local of this test.
    ui::Clipboard* previous = ui::setClipboard(&board);
    const std::string& line = view->model().lines.at(2).text;
    mouse(*view, QEvent::MouseButtonPress, cell(*view, 0, 2), Qt::LeftButton);
    mouse(*view, QEvent::MouseMove, cell(*view, 4, 3), Qt::LeftButton);
    mouse(*view, QEvent::MouseButtonRelease, cell(*view, 4, 3), Qt::NoButton);
    EXPECT_TRUE(view->execute(KivCodeViewInput::cmdCopy));
    // The drag runs from column 0 of row 2 to column 4 of row 3. That takes all of the first line,
    // a line break and columns 0 to 3 of the second; the column where the drag ends is not
    // included.
    EXPECT_EQ(board.written, line + "\n" + view->model().lines.at(3).text.substr(0, 4));
    EXPECT_EQ(board.closes, 1);
    // Ctrl+C is the main window's: a key of the window's own as well would make both ambiguous.
    EXPECT_TRUE(view->action(KivCodeViewInput::cmdCopy)->shortcut().isEmpty());

    struct Step {
        bool opens, empties, sets;
        const char* message;
    };
    // Each step lets one clipboard call fail and the calls before it succeed, so the message tells
    // which call was refused.
    for (const Step& step :
         {Step{false, true, true, cannotOpenClipboard}, Step{true, false, true, cannotEmptyClipboard},
          Step{true, true, false, cannotSetClipboard}}) {
        board.opens = step.opens;
        board.empties = step.empties;
        board.sets = step.sets;
        const std::string expected = step.message;
        // The answer is set up before the command, which asks it while it runs. The command counts
        // as executed even though copying failed.
        ui::Responder::instance().answerMessage([expected](const platform::MessageRequest& box) {
            EXPECT_EQ(box.text, expected);
            return int(platform::AnswerOk);
        });
        EXPECT_TRUE(view->execute(KivCodeViewInput::cmdCopy));
    }
    // Closed again after every opening, the failed emptying included.
    EXPECT_EQ(board.closes, 3);
    ui::setClipboard(previous);
}

TEST_F(KivCodeNavigationGuiTest, ADroppedAddressIsShownAndOtherTextReported) {
    auto source = open("Nav:Source.1", 0x80000040);
    auto target = open("Nav:Source.2", 0xFFFF0040);
    // A word selected with a double click in one window and dropped on the other.
    source->model().dClickGoTill = false;
    // The address occupies columns 2 to 11, so the double click on column 4 falls inside it and
    // selects the word without the blanks or the label.
    source->model().lines.at(1).text = "  0xFFFF0100 label";
    mouse(*source, QEvent::MouseButtonDblClick, cell(*source, 4, 1), Qt::LeftButton);
    ASSERT_TRUE(source->input().selection().hasSelection());
    EXPECT_STREQ(source->input().selection().getTextPtr(), "0xFFFF0100");

    QMimeData data;
    data.setText(QString::fromLatin1(source->input().selection().getTextPtr()));
    const QPoint at = cell(*target, 2, 2);
    // The enter event goes first, as in a real drag, where Qt offers the drop to a widget that
    // accepted the drag. The events refer to data without owning it, so it must outlive them.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target.get(), &dropped);
    EXPECT_TRUE(dropped.isAccepted());
    target->grab();
    EXPECT_EQ(cursorAddress(*target), 0xFFFF0100u);

    data.setText(QStringLiteral("no_such_label"));
    ui::Responder::instance().answerMessage([](const platform::MessageRequest& box) {
        EXPECT_EQ(box.caption, "Unknown address!");
        // The reason stands in the text too, whole, as the caption is cut to the box's width.
        EXPECT_EQ(box.text, "Unknown address!\nno_such_label");
        return int(platform::AnswerOk);
    });
    QDragEnterEvent again(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target.get(), &again);
    QDropEvent refused(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target.get(), &refused);
    // A text that cannot be resolved leaves the window at the address of the earlier drop.
    EXPECT_EQ(cursorAddress(*target), 0xFFFF0100u);
}

// The breakpoints dialog over a layer that records: the list, an entry typed into the add row, Apply,
// "&View at" and the placement kept only after an OK.
TEST_F(KivCodeNavigationGuiTest, TheBreakpointsDialogAppliesItsListAndKeepsItsPlacementAfterOk) {
    TempFolder folder;
    platform::Profile profile(folder.file("kiv.ini"));
    KivConfig config("NavGui.config", "GLOBAL", profile);
    kivConfigGate.connect(&config);
    RecordingDrm drm;
    drm.breaks.set(0x80000010, 1, nullptr);
    // The gates are connected before prepare(), as the list and the entry are filled from the
    // breakpoint layer behind them.
    const auto connect = [&](KivBreakpoints& dialog) {
        dialog.model().drm.connect(&drm);
        dialog.model().addrUniv.connect(&universe);
        dialog.model().eval.connect(&eval);
        dialog.prepare();
    };
    {
        KivBreakpoints dialog;
        connect(dialog);
        // The breakpoint that was already set and the row for adding another.
        ASSERT_EQ(dialog.list().count(), 2);
        EXPECT_EQ(dialog.list().item(0)->text(), "0x80000010");
        EXPECT_EQ(dialog.list().item(1)->text(), KivBreakpointsModel::addRow);
        EXPECT_EQ(dialog.entry().currentText(), "0x80000010");
        EXPECT_FALSE(dialog.button(1571)->isEnabled());
        // "&View at" sends the entry's address to every code window.
        requests.patterns.clear();
        dialog.button(1584)->click();
        EXPECT_EQ(requests.patterns, std::vector<std::string>{"*"});
        // Typed into the add row, the text becomes an entry; Apply sets it.
        dialog.list().setCurrentRow(1);
        // Editing the add row turns it into an entry and puts a new add row below it, so the list
        // grows from two rows to three.
        dialog.entry().setEditText(QStringLiteral("0xFFFF0020"));
        ASSERT_EQ(dialog.list().count(), 3);
        EXPECT_EQ(dialog.list().item(1)->text(), "0xFFFF0020");
        EXPECT_TRUE(dialog.button(1571)->isEnabled());
        dialog.button(1571)->click();
        // Apply passes on the new entry alone; the breakpoint at 0x80000010, which was there
        // before, is not set again.
        EXPECT_EQ(drm.calls, (std::vector<RecordingDrm::Call>{{1, 0xFFFF0020, 0x0D, 0}}));
        EXPECT_FALSE(dialog.button(1571)->isEnabled());
        // Cancel stores no placement.
        dialog.reject();
    }
    std::uint8_t stored[44] = {};
    // Apply was used in this dialog but OK was not, so nothing may be stored yet.
    EXPECT_FALSE(config.readBytes(1, "Breakpoints", "Placement", stored, 44));
    const QRect placed(40, 50, 300, 260);
    {
        KivBreakpoints dialog;
        connect(dialog);
        dialog.setGeometry(placed);
        // An entry that does not evaluate keeps the dialog open.
        dialog.list().setCurrentRow(0);
        dialog.entry().setEditText(QStringLiteral("nowhere"));
        ui::Responder::instance().answerMessage([](const platform::MessageRequest& box) {
            EXPECT_EQ(box.caption, "Cannot calculate address");
            EXPECT_EQ(box.text, "nowhere");
            EXPECT_EQ(box.icon, platform::MessageIcon::Error);
            return int(platform::AnswerOk);
        });
        // The entry cannot be evaluated: accept() reports it and returns without closing. The same
        // dialog then accepts the corrected text.
        dialog.accept();
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        dialog.entry().setEditText(QStringLiteral("0x80000010"));
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    ASSERT_TRUE(config.readBytes(1, "Breakpoints", "Placement", stored, 44));
    KivBreakpoints again;
    connect(again);
    // A new dialog takes its place from the configuration, as the one that was moved is gone by
    // now.
    EXPECT_EQ(again.geometry(), placed);
    // The gate belongs to the process and config to this test, so it is disconnected before config
    // is destroyed.
    kivConfigGate.disconnect();
}

// "&Edit Current File" opens the editor on the file and the line of the row the menu was opened on.
TEST_F(KivCodeNavigationGuiTest, EditCurrentFileOpensTheEditorAtTheMenusRow) {
    // Declared before the view and so destroyed after it; the view's gates are connected to this
    // rig's servers until then.
    CodeListingRig rig{"Edit.kivCode"};
    ASSERT_EQ(rig.symbols.opened, 0);
    auto view = open("Nav:Source.1", 0x80000040);
    view->contextMenu();
    // Without symbols the row belongs to no source file, and there is nothing to edit.
    EXPECT_FALSE(view->action(KivCodeView::cmdEditCurrentFile)->isEnabled());
    KivCodeViewModel& model = view->model();
    model.code.symServer.connect(&rig.symbols.server);
    model.code.dataSrc.disconnect();
    model.code.dataSrc.connect(&rig.memory);
    model.code.asmServer.disconnect();
    model.code.asmServer.connect(&rig.assembler);
    model.code.srcServer.connect(&rig.sources);
    // The address is shown first, so that source mode has a place in the program whose file it can
    // open.
    model.showAddress(codeAt(rig.addressOf("mix")), 0);
    view->execute(KivCodeView::cmdSource);
    view->grab();
    ASSERT_EQ(model.cursor.getMode(), KivCodeCursor::ModeSource);
    const QPoint at = cell(*view, 2, 4);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, view->mapToGlobal(at));
    // The menu event carries the position that chooses row 4; the command run afterwards uses that
    // row.
    QApplication::sendEvent(view.get(), &menu);
    view->contextMenu().hide();
    EXPECT_TRUE(view->execute(KivCodeView::cmdEditCurrentFile));
    // The window's name and three arguments. The row's position is passed on as the model stores
    // it, counted from 0.
    ASSERT_EQ(requests.opened.size(), 4u);
    EXPECT_EQ(requests.opened[0], "EDIT");
    EXPECT_NE(requests.opened[1].find("listing.c"), std::string::npos) << requests.opened[1];
    EXPECT_EQ(requests.opened[2], std::to_string(model.rows[4].position));
    EXPECT_EQ(requests.opened[3], "0");
}

} // namespace
