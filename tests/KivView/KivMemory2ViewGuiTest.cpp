// The memory window under the offscreen platform: what it paints comes from the model, and keys,
// typing, the wheel, the scroll bar, the menus, the format dialog, drops, the refresh message and the
// clipboard reach the model as a user's would.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QWheelEvent>

#include "KivView/KivMemory2View.h"
#include "KivView/KivMemoryViewFmtDlg.h"
#include "MemoryRig.h"
#include "UserHotKeys.h"
#include "core/KivMessages.h"
#include "shell/KivGuiManager.h"
#include "shell/KivMemoryWindows.h"
#include "ui/Clipboard.h"
#include "ui/DialogControls.h"
#include "ui/RegisteredMessages.h"
#include "ui/Responder.h"
#include "ui/parts/KivEntryDlg.h"

namespace {

// Sends a real KivMemory2View keys, mouse and wheel events, commands, drops and messages, and
// checks the result in its model, in the rig's memory or in the painted image. The fixture
// connects the model to the rig's address universe and evaluator before the window is shown, and
// disconnects them before the view goes. Dialogs and message boxes are answered by handlers that a
// test leaves with ui::Responder before the action that opens them. W is the length of an address
// such as 0x00001000; a blank follows, so the first value starts at column W + 1.
constexpr int W = 10;

class KivMemory2ViewGuiTest : public ::testing::Test {
protected:
    // Messages are registered before the view is made, since a test later sends KivRefreshMsg by
    // its number. The model gets its universe, evaluator and address before show, so the first
    // screen already has something to read.
    void SetUp() override {
        registerKivMessages([](std::string_view name) { return unsigned(ui::registerMessage(name)); },
                            [](std::string_view name) { return ui::registerClipboardFormat(name).id; });
        view = std::make_unique<KivMemory2View>();
        KivMemoryModel& model = view->model();
        model.addrUnivGate.connect(&rig.universe);
        model.evalGate.connect(&rig.eval);
        // Address 0 is asked for, yet the first line shows 0x1000, where the rig's memory begins.
        model.setAddress({0, CPU_ADDR_LINEAR, CPU_SPACE_DATA});
        model.setTitle("T:Memory.1");
        // Written before the window is shown, so these four bytes count as the first contents read
        // and not as a change.
        rig.memory.poke(0x1000, {'A', 'B', 'C', 'D'});
        // Room for 60 characters and some pixels more, and eight lines high, which is the distance
        // PageDown is expected to move.
        view->resize(view->charWidth() * 60 + 40, view->lineHeight() * 8);
        view->show();
        QApplication::processEvents();
    }
    // The model lets go of the rig's universe and evaluator, then the view is destroyed, all while
    // the rig still exists.
    void TearDown() override {
        view->model().addrUnivGate.disconnect();
        view->model().evalGate.disconnect();
        view.reset();
    }
    KivMemoryModel& model() { return view->model(); }
    void key(int code, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
        QApplication::sendEvent(view.get(), &press);
    }
    // Characters travel as the event's text with key code 0, so the view has only the text to go
    // by.
    void type(const char* text) {
        for (const char* c = text; *c != 0; ++c)
            key(0, QString(QChar::fromLatin1(*c)));
    }
    // The event's own button is none for a move, while buttons tells what is held: the left button
    // during a drag, nothing on release.
    void mouse(QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), view->mapToGlobal(QPointF(at)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &event);
    }
    const std::string& line(std::size_t row) { return model().lines().at(row).text; }
    // One pixel right and down of the cell's corner, so the point lies inside the cell and not on
    // its border.
    QPoint cell(int column, int row) const {
        return {column * view->charWidth() + 1, row * view->lineHeight() + 1};
    }

    MemoryRig rig;
    std::unique_ptr<KivMemory2View> view;
};

TEST_F(KivMemory2ViewGuiTest, TheWindowShowsTheScreenAndItsPaintingUsesTheColours) {
    ASSERT_GE(model().lines().size(), 7u);
    // The address takes 10 characters and the four bytes with their leading blanks 12, together W
    // + 12.
    EXPECT_EQ(line(0).substr(0, W + 12), "0x00001000 41 42 43 44");
    EXPECT_EQ(line(0).substr(std::size_t(model().charColumn()), 4), "ABCD");
    const QImage image = view->grab().toImage();
    // The address is drawn in blue.
    bool blue = false;
    // Searches the ten address cells of the first line. Blue has to exceed red by more than 100,
    // so black, white and grey pixels do not count.
    for (int x = 0; x < view->charWidth() * W && !blue; ++x)
        for (int y = 0; y < view->lineHeight() && !blue; ++y)
            blue = image.pixelColor(x, y).blue() > image.pixelColor(x, y).red() + 100;
    EXPECT_TRUE(blue);
}

TEST_F(KivMemory2ViewGuiTest, KeysTypeAndMoveTheCaret) {
    view->setFocus();
    // The click lands on the first digit of the byte at 0x1000, which the two typed digits then
    // replace.
    mouse(QEvent::MouseButtonPress, cell(W + 1, 0), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, cell(W + 1, 0), Qt::NoButton);
    EXPECT_EQ(model().caretColumn(), W + 1);
    type("9F");
    key(Qt::Key_Return);
    EXPECT_EQ(rig.memory.bytes[0x1000], 0x9F);
    key(Qt::Key_Down);
    EXPECT_EQ(model().caretRow(), 1);
    key(Qt::Key_End);
    // End puts the caret behind the last character, so its column equals the line's length.
    EXPECT_EQ(model().caretColumn(), int(line(1).size()));
    key(Qt::Key_PageDown);
    EXPECT_EQ(model().topAddr(), 0x1000u + 8 * model().unitsPerLine());
}

TEST_F(KivMemory2ViewGuiTest, TheWheelAndTheScrollBarScroll) {
    const std::uint32_t step = model().unitsPerLine();
    // A delta of -120 is one wheel notch towards the user and moves the screen one line on.
    QWheelEvent down(QPointF(10, 10), view->mapToGlobal(QPointF(10, 10)), {}, {0, -120}, Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &down);
    EXPECT_EQ(model().topAddr(), 0x1000u + step);
    auto* bar = view->findChild<QScrollBar*>();
    ASSERT_NE(bar, nullptr);
    // The bar counts lines, not addresses: one line down is 1.
    EXPECT_EQ(bar->value(), 1);
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(model().topAddr(), 0x1000u);
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(bar->value(), int(model().scrollPosition()));
    // How many bytes fit in a line decides the last top address, so the check only asks for one
    // near the memory's end at 0x2000.
    EXPECT_GT(model().topAddr(), 0x1F00u);
}

TEST_F(KivMemory2ViewGuiTest, TheMenuListsTheSpacesWhenThereAreTwo) {
    // A second space beside the rig's data space is what brings the "Show ... memory" entries into
    // the menu.
    FixtureMemory code("T.code", 1, 0, 0xFF);
    CpuAddressSpace space("T.univ.code", "Code");
    space.setIndex(CPU_SPACE_CODE);
    space.dataSrc().connect(&code);
    rig.universe.addSpace(&space);
    KivMemory2View other;
    other.model().addrUnivGate.connect(&rig.universe);
    other.model().setAddress({0, CPU_ADDR_LINEAR, CPU_SPACE_DATA});
    other.resize(400, 200);
    other.show();
    QStringList texts;
    // Separators have no command, so only the texts of real entries are gathered for the
    // comparison.
    for (QAction* action : other.contextMenu().actions())
        if (!action->isSeparator())
            texts << action->text();
    EXPECT_EQ(texts, (QStringList{"&View at address...", "&Format ...", "&ToolTip format", "&Re-read",
                                  "Follow data focus", "Font...", "Show Code memory", "Show Data memory",
                                  "Keep memory space"}));
    // cmdAppended is the first of the ids given to the entries for spaces; here it stands for
    // "Show Code memory", so the model changes to that space.
    EXPECT_TRUE(other.execute(KivMemory2View::cmdAppended));
    EXPECT_EQ(other.model().spaceName(), "Code");
    other.model().addrUnivGate.disconnect();
    space.dataSrc().disconnect();
}

TEST_F(KivMemory2ViewGuiTest, TheContextMenuShowsTheUsersHotKeys) {
    EXPECT_EQ(UserHotKeys::itemText(view->contextMenu(), KivMemory2View::cmdFormat), "&Format ...");
    {
        // The key lasts as long as this object: after the closing brace the menu shows the plain
        // text again. Qt takes what follows the tab in an entry as its shortcut text.
        UserHotKeys keys("Memory", "&Format ...", KivMemory2View::cmdFormat, "Ctrl+F");
        ASSERT_EQ(keys.loaded, 1) << keys.report.str();
        EXPECT_EQ(UserHotKeys::itemText(view->contextMenu(), KivMemory2View::cmdFormat),
                  "&Format ...\tCtrl+F");
    }
    EXPECT_EQ(UserHotKeys::itemText(view->contextMenu(), KivMemory2View::cmdFormat), "&Format ...");
}

TEST_F(KivMemory2ViewGuiTest, TheFormatDialogSetsTheFormat) {
    // The handler has to be set before the command runs, because execute does not return until the
    // dialog is closed.
    ui::Responder::instance().answerDialog([](QDialog& dialog) {
        ui::findControl<QRadioButton>(&dialog, 1011)->click(); // Decimal
        ui::findControl<QCheckBox>(&dialog, 1015)->setChecked(true);
        EXPECT_FALSE(ui::findControl<QRadioButton>(&dialog, 1074)->isEnabled());
        ui::findControl<QPushButton>(&dialog, KivMemoryViewFmtDlg::idOk)->click();
    });
    EXPECT_TRUE(view->execute(KivMemory2View::cmdFormat));
    EXPECT_EQ(model().dataFormat().kind, KivFormat::Decimal);
    // The byte 0x41 is 65 in decimal; with box 1015 checked it is shown with a sign and three
    // digits.
    EXPECT_EQ(line(0).substr(W + 1, 4), "+065");

    // ASCII switches the character part off even when its box was checked.
    ui::Responder::instance().answerDialog([](QDialog& dialog) {
        ui::findControl<QRadioButton>(&dialog, 1021)->click();
        EXPECT_FALSE(ui::findControl<QCheckBox>(&dialog, 1026)->isEnabled());
        ui::findControl<QPushButton>(&dialog, KivMemoryViewFmtDlg::idOk)->click();
    });
    view->execute(KivMemory2View::cmdFormat);
    EXPECT_EQ(model().dataFormat().kind, KivFormat::Character);
    EXPECT_FALSE(model().splitView());
    // Characters stand side by side without blanks, so four bytes take four columns.
    EXPECT_EQ(line(0).substr(W + 1, 4), "ABCD");
}

TEST_F(KivMemory2ViewGuiTest, TheAddressEntryShowsTheAddressOrSaysWhyNot) {
    // With a result given, the handler only fills in the text and the dialog counts as accepted
    // without a click on its button.
    ui::Responder::instance().answerDialog(QDialog::Accepted, [](QDialog& dialog) {
        static_cast<KivEntryDlg&>(dialog).text = "0x1400";
        if (auto* box = dialog.findChild<QComboBox*>())
            box->setEditText("0x1400");
    });
    view->execute(KivMemory2View::cmdViewAtAddress);
    EXPECT_EQ(model().topAddr(), 0x1400u);
    ui::Responder::instance().answerDialog(QDialog::Accepted, [](QDialog& dialog) {
        if (auto* box = dialog.findChild<QComboBox*>())
            box->setEditText("no such");
    });
    // Evaluation fails after the dialog has closed, so one command needs both answers ready: this
    // one for the message and the one above for the dialog.
    ui::Responder::instance().answerMessage([](const platform::MessageRequest& box) {
        EXPECT_EQ(box.text, "Could not evaluate expression!");
        EXPECT_EQ(box.caption, "Error!");
        return int(platform::AnswerOk);
    });
    view->execute(KivMemory2View::cmdViewAtAddress);
    EXPECT_EQ(model().topAddr(), 0x1400u);
}

TEST_F(KivMemory2ViewGuiTest, DroppedTextShowsItsAddress) {
    // The window asks for the address of the dropped text, so the evaluator is given "&(table)"
    // and not "table".
    rig.eval.addresses["&(table)"] = {0x1200, CPU_ADDR_LINEAR, CPU_SPACE_DEFAULT};
    QMimeData data;
    data.setText("table");
    // A drop is preceded by a drag enter, as in a real drag; the window must accept that first.
    QDragEnterEvent enter(QPoint(50, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(50, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(model().topAddr(), 0x1200u);

    data.setText("nowhere");
    ui::Responder::instance().answerMessage([](const platform::MessageRequest& box) {
        EXPECT_EQ(box.text, "Cannot jump to address nowhere");
        EXPECT_EQ(box.caption, "Address drop error");
        return int(platform::AnswerOk);
    });
    QDragEnterEvent again(QPoint(50, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &again);
    QDropEvent refused(QPointF(50, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &refused);
    // The evaluator has no entry for the name, so the window reports it and stays where the first
    // drop took it.
    EXPECT_EQ(model().topAddr(), 0x1200u);
}

TEST_F(KivMemory2ViewGuiTest, TheRefreshMessageShowsAChangedValueInRed) {
    rig.memory.poke(0x1002, {0x77});
    // The message is handled before sendMessage returns, so the lines can be checked at once.
    ui::sendMessage(view.get(), int(KivRefreshMsg));
    EXPECT_EQ(line(0).substr(W + 1, 8), "41 42 77");
    // Codes run parallel to the characters of a line. The third byte starts at W + 1 + 2 * 3 = W +
    // 7.
    EXPECT_EQ(model().lines()[0].codes[W + 7], KivMemoryModel::CodeChanged);
}

// A clipboard whose steps fail as the test says.
struct FailingClipboard : ui::Clipboard {
    bool open() override { return opens; }
    bool empty() override { return empties; }
    bool setText(const std::string& text) override {
        written = text;
        return sets;
    }
    std::optional<std::string> text() override { return pasted; }
    // Counted so that the test can tell whether a failed step still closed the clipboard.
    void close() override { ++closes; }
    bool opens = true, empties = true, sets = true;
    std::optional<std::string> pasted;
    std::string written;
    int closes = 0;
};

TEST_F(KivMemory2ViewGuiTest, CopyAndPasteGoThroughTheClipboardAndReportItsFailures) {
    FailingClipboard board;
    // The board lives on the stack, so the previous clipboard is kept and put back at the end of
    // the test.
    ui::Clipboard* previous = ui::setClipboard(&board);
    // A selection in the character part: "BC".
    const int chars = model().charColumn();
    // Dragging from the second character to the fourth selects "BC"; the cell where the drag ends
    // is not included.
    mouse(QEvent::MouseButtonPress, cell(chars + 1, 0), Qt::LeftButton);
    mouse(QEvent::MouseMove, cell(chars + 3, 0), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, cell(chars + 3, 0), Qt::NoButton);
    EXPECT_TRUE(view->execute(KivMemory2View::cmdCopy));
    EXPECT_EQ(board.written, "BC");
    EXPECT_EQ(board.closes, 1);

    struct Step {
        bool opens, empties, sets;
        const char* message;
    };
    // A single step fails in each round, so the message names exactly the step that stopped the
    // copy.
    for (const Step& step : {Step{false, true, true, "Cannot open the Clipboard"},
                             Step{true, false, true, "Cannot empty the Clipboard"},
                             Step{true, true, false, "Unable to set Clipboard data"}}) {
        board.opens = step.opens;
        board.empties = step.empties;
        board.sets = step.sets;
        const std::string expected = step.message;
        ui::Responder::instance().answerMessage([expected](const platform::MessageRequest& box) {
            EXPECT_EQ(box.text, expected);
            return int(platform::AnswerOk);
        });
        view->onCommand(KivMemory2View::cmdCopy);
    }
    // One close comes from the successful copy and one each from the failures to empty and to set.
    // A clipboard that could not be opened is not closed, so the count is 3 and not 4.
    EXPECT_EQ(board.closes, 3);

    board.opens = true;
    board.pasted = "5A";
    // The caret is put on the first value of the second line, because a paste types its text from
    // the caret on.
    model().setCaret(W + 1, 1);
    view->execute(KivMemory2View::cmdPaste);
    EXPECT_EQ(line(1).substr(W + 1, 2), "5A");
    board.opens = false;
    ui::Responder::instance().answerMessage([](const platform::MessageRequest& box) {
        EXPECT_EQ(box.text, "Cannot open the Clipboard");
        return int(platform::AnswerOk);
    });
    view->execute(KivMemory2View::cmdPaste);
    ui::setClipboard(previous);
}

} // namespace

namespace {

TEST(KivMemoryWindowsTest, TheGuiManagerMakesMemoryAndStackWindowsOfItsKinds) {
    KivGuiManager manager("KivMemoryWindowsTest.manager");
    registerMemoryWindows(manager);
    for (const std::string kind : {"MEMORY2", "MEMORY", "MEMORY2186", "STACK"}) {
        const std::shared_ptr<KivDocTemplate> kindTemplate = manager.findTemplate(kind);
        // Both the template and its createView are checked first, since the call below goes
        // through them.
        ASSERT_TRUE(kindTemplate && kindTemplate->createView) << kind;
        KivViewContext context;
        context.kind = kind;
        context.title = "T:Memory.1";
        // createView hands over a plain pointer; the unique_ptr deletes the window at the end of
        // each round.
        std::unique_ptr<QWidget> view(kindTemplate->createView(context));
        auto* memory = dynamic_cast<KivMemory2View*>(view.get());
        ASSERT_NE(memory, nullptr) << kind;
        // Without a target: the data space, and a stack window without a stack description.
        EXPECT_EQ(memory->model().address().space, CPU_SPACE_DATA);
        // The four kinds share one view class, and only STACK turns its stack mode on.
        EXPECT_EQ(memory->model().stackMode(), kind == "STACK") << kind;
    }
}

} // namespace
