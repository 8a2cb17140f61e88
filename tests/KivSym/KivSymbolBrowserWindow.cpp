// The symbol browser opened through the GUI manager on the offscreen platform and used as a user would:
// timer ticks, typing, clicks on rows and column headers, a double click and a drag.

#include <QAction>
#include <QClipboard>
#include <QDrag>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>

#include "KivManager/KivTarget.h"
#include "KivSym/KivSymbolBrowser.h"

#include "../shell/ShellGuiFixture.h"
#include "FakeSymbolAccessor.h"

namespace {

// A window of the same target that records the show requests it receives.
class FocusRecorder : public QLabel {
public:
    // GuiFocus is compared with 0 first because 0 is also the value of QEvent::None. Returning
    // true marks the request as handled; other events take the label's normal way.
    bool event(QEvent* event) override {
        if (GuiFocus != 0 && event->type() == static_cast<QEvent::Type>(GuiFocus)) {
            auto* message = static_cast<ui::MessageEvent*>(event);
            received.emplace_back(message->wParam(), message->lParam());
            return true;
        }
        return QLabel::event(event);
    }
    // One pair for each request in order of arrival: the value that depends on the symbol's kind,
    // then the linear address.
    std::vector<std::pair<std::uintptr_t, std::intptr_t>> received;
};

struct CpuAddress linear(std::uint32_t value) {
    return {value, CPU_ADDR_LINEAR, CPU_SPACE_DATA};
}

class KivSymbolBrowserWindow : public ShellGuiTest {
protected:
    // Opens the window by name as the program does, then looks through the MDI children for it. It
    // gives null when no such window appeared. The list is still to be filled, so the tests call
    // tick() themselves.
    KivSymbolBrowser* open() {
        manager->openNamed("T1:SYMBOLS");
        settle();
        for (QMdiSubWindow* child : frame->getMDIClient()->subWindowList())
            if (auto* view = dynamic_cast<KivSymbolBrowser*>(child->widget()))
                return view;
        return nullptr;
    }
    // Reads the texts through the list's own item model, so they come in the order the user sees
    // after sorting.
    static QStringList column(KivSymbolBrowser* view, int c) {
        QStringList texts;
        QAbstractItemModel* rows = view->list()->model();
        for (int r = 0; r < rows->rowCount(); ++r)
            texts << rows->index(r, c).data().toString();
        return texts;
    }
    // The point is in viewport coordinates, so mouse events for it must go to the list's viewport
    // and not to the list itself.
    static QPoint rowCentre(KivSymbolBrowser* view, int row) {
        return view->list()->visualRect(view->list()->model()->index(row, 0)).center();
    }
    // buttons is the state after the event, as Qt defines it. A release therefore has to pass
    // Qt::NoButton, while a press or a move keeps the left button down.
    static void mouse(QWidget* target, QEvent::Type type, QPoint at,
                      Qt::MouseButtons buttons = Qt::LeftButton) {
        QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    // Press, release, the second press that makes the double click, release: as the mouse sends them.
    static void doubleClick(KivSymbolBrowser* view, int row) {
        QWidget* viewport = view->list()->viewport();
        const QPoint at = rowCentre(view, row);
        mouse(viewport, QEvent::MouseButtonPress, at);
        mouse(viewport, QEvent::MouseButtonRelease, at, Qt::NoButton);
        mouse(viewport, QEvent::MouseButtonDblClick, at);
        mouse(viewport, QEvent::MouseButtonRelease, at, Qt::NoButton);
    }
    // Asks for the item just inside the upper left corner, which tells how far the list is
    // scrolled.
    static int topRow(KivSymbolBrowser* view) { return view->list()->indexAt(QPoint(5, 2)).row(); }

    // The base fixture goes first because the target is set up within its environment. The fakes
    // must be in the target's parts before a test opens the browser, which connects to them there.
    void SetUp() override {
        ShellGuiTest::SetUp();
        target = std::make_unique<KivTarget>(
            "T1", KivTargetKind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0});
        target->parts().symAccGlobals = &accessor;
        target->parts().addressUniverse = &universe;
    }
    // The target goes before the GUI is taken down and while the accessor and universe it points
    // to still exist.
    void TearDown() override {
        target.reset();
        ShellGuiTest::TearDown();
    }

    FakeSymbolAccessor accessor{"T1.KivSymAccGlobals"};
    SegmentedUniverse universe{"T1.addrUniv"};
    std::unique_ptr<KivTarget> target;
};

TEST_F(KivSymbolBrowserWindow, FillsOnTheFirstTickEvenAtAgeZeroAndAgainWhenTheAgeGrows) {
    accessor.symbols = {{"main", KEY_FUNCTION, {0x1000u << 16 | 0x10, CPU_ADDR_SEGMENTED, CPU_SPACE_CODE}},
                        {"?skip", KEY_VARIABLE, linear(4)},
                        {"uint", KEY_TYPEDEF, linear(0)}};
    KivSymbolBrowser* view = open();
    ASSERT_NE(view, nullptr);
    // Both connections must lead to this target's own fakes already when the window opens, before
    // any tick.
    EXPECT_EQ(view->symAcc.connectedServer(), &accessor);
    EXPECT_EQ(view->addrUniv.connectedServer(), &universe);
    QHeaderView* header = view->list()->header();
    EXPECT_EQ(view->list()->model()->headerData(0, Qt::Horizontal).toString(), "Symbol");
    EXPECT_EQ(view->list()->model()->headerData(1, Qt::Horizontal).toString(), "Attributes");
    EXPECT_EQ(view->list()->model()->headerData(2, Qt::Horizontal).toString(), "Addr/Value");
    EXPECT_GT(header->sectionSize(0), header->sectionSize(1));

    // The accessor's age has not been raised yet, so this fill comes from the new connection
    // alone.
    view->tick();
    EXPECT_EQ(column(view, 0), (QStringList{"main", "uint"}));
    EXPECT_EQ(column(view, 1), (QStringList{"Function", "Typedef"}));
    EXPECT_EQ(column(view, 2), (QStringList{"0x1000:0x0010", ""}));

    accessor.symbols.push_back({"later", KEY_LABEL, linear(0x40)});
    // Sends the refresh message directly, so the test does not have to wait for a timer.
    ui::sendMessage(view, static_cast<int>(KivRefreshMsg));
    EXPECT_EQ(view->list()->model()->rowCount(), 2); // the age has not moved
    // Only the age changes between the two refreshes, so the third row must be due to it.
    accessor.age = 4;
    ui::sendMessage(view, static_cast<int>(KivRefreshMsg));
    EXPECT_EQ(view->list()->model()->rowCount(), 3);
    view->resize(420, 300);
    // Leaves a picture of the window for viewing; whether it was saved is not checked.
    view->grab().save(QString(KIV_GRAB_DIR) + "/KivSymbolBrowser.png");
}

TEST_F(KivSymbolBrowserWindow, HeaderClicksSortTheColumns) {
    accessor.symbols = {{"zeta", KEY_VARIABLE, linear(0x30)},
                        {"count", KEY_CONST, linear(0x10)},
                        {"msg", KEY_STRING, linear(0x50)},
                        {"Alpha", KEY_VARIABLE, linear(0x20)}};
    KivSymbolBrowser* view = open();
    view->tick();
    QHeaderView* header = view->list()->header();
    // Aims at the middle of a section, since a press near its edge would start resizing the column
    // instead of sorting.
    auto clickSection = [&](int section) {
        const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
        mouse(header->viewport(), QEvent::MouseButtonPress, at);
        mouse(header->viewport(), QEvent::MouseButtonRelease, at, Qt::NoButton);
    };
    // Ascending by address: 0x10, 0x20, 0x30. msg comes last because a string shows no address,
    // although its symbol holds 0x50.
    clickSection(2);
    EXPECT_EQ(column(view, 0), (QStringList{"count", "Alpha", "zeta", "msg"}));
    // The labels sort as Const, String, Variable, Variable. The two variables tie, and their names
    // put Alpha before zeta.
    clickSection(1);
    EXPECT_EQ(column(view, 0), (QStringList{"count", "msg", "Alpha", "zeta"}));
    clickSection(0);
    EXPECT_EQ(column(view, 0), (QStringList{"Alpha", "count", "msg", "zeta"}));
}

TEST_F(KivSymbolBrowserWindow, TypingScrollsTheFirstMatchingNameToTheTopWithoutSelectingIt) {
    // The names run from sym1000 to sym1299, all of the same length, so name order equals the
    // order of filling and sym1250 is row 250. The 49 rows after it leave the list room to scroll
    // that row to the top.
    for (int i = 0; i < 300; ++i)
        accessor.symbols.push_back({"sym" + std::to_string(1000 + i), KEY_VARIABLE, linear(0x100 + i)});
    KivSymbolBrowser* view = open();
    view->tick();
    ASSERT_EQ(topRow(view), 0);
    view->search()->setFocus();
    // The keys arrive one at a time in capitals, so each one searches again with a longer prefix.
    // SYM125 fits sym1250 to sym1259, and the first of them must be on top.
    for (const char* key : {"S", "Y", "M", "1", "2", "5"}) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(key));
        QApplication::sendEvent(view->search(), &press);
    }
    EXPECT_EQ(topRow(view), 250);
    EXPECT_TRUE(view->list()->selectionModel()->selectedRows().isEmpty());
    // A text without a match leaves the list where it was instead of jumping back to the start.
    view->search()->setText("nothing");
    EXPECT_EQ(topRow(view), 250);
}

TEST_F(KivSymbolBrowserWindow, ClicksCopyTheNameAndADoubleClickAsksTheTargetsWindowsToShowIt) {
    // Both window kinds are replaced by recorders. One is opened under T1 and one without a
    // target, so the test can tell who receives a request.
    manager->setViewFactory("WATCH", [](KivViewContext&) { return new FocusRecorder; });
    manager->setViewFactory("TEXTLIST", [](KivViewContext&) { return new FocusRecorder; });
    manager->openNamed("T1:WATCH");
    manager->openNamed("TEXTLIST"); // a window of no target
    settle();
    accessor.symbols = {{"main", KEY_FUNCTION, {0x1000u << 16 | 0x10, CPU_ADDR_SEGMENTED, CPU_SPACE_CODE}},
                        {"data", KEY_VARIABLE, linear(0x2000)},
                        {"reset", KEY_FUNCTION, linear(0)}};
    KivSymbolBrowser* view = open();
    view->tick();
    FocusRecorder* mine = nullptr;
    FocusRecorder* other = nullptr;
    // The title decides which recorder is which: the window that belongs to the target has a title
    // starting with "T1:".
    for (QMdiSubWindow* child : frame->getMDIClient()->subWindowList())
        if (auto* recorder = dynamic_cast<FocusRecorder*>(child->widget()))
            (child->windowTitle().startsWith("T1:") ? mine : other) = recorder;
    ASSERT_TRUE(mine && other) << ::testing::PrintToString(titles());
    QWidget* viewport = view->list()->viewport();

    // A single click copies the name. The first double click below must find the recorder's list
    // still empty, so this click may not send a request.
    mouse(viewport, QEvent::MouseButtonPress, rowCentre(view, 1));
    mouse(viewport, QEvent::MouseButtonRelease, rowCentre(view, 1), Qt::NoButton);
    EXPECT_EQ(QApplication::clipboard()->text(), "data");

    doubleClick(view, 0);
    // Lets pending events run, so that the request has reached the recorder before it is counted.
    settle();
    EXPECT_EQ(QApplication::clipboard()->text(), "main");
    ASSERT_EQ(mine->received.size(), 1u);
    // A function is sent with value 1, and its segmented address as linear: 0x1000 * 16 + 0x10 =
    // 0x10010.
    EXPECT_EQ(mine->received[0], (std::pair<std::uintptr_t, std::intptr_t>{1, 0x10010}));
    EXPECT_TRUE(other->received.empty());

    doubleClick(view, 1);
    settle();
    ASSERT_EQ(mine->received.size(), 2u);
    // A variable is sent with value 4. Its address is linear already and passes unchanged.
    EXPECT_EQ(mine->received[1], (std::pair<std::uintptr_t, std::intptr_t>{4, 0x2000}));

    // Address 0 only copies.
    doubleClick(view, 2);
    settle();
    // The name still reaches the clipboard, while the count of requests stays at 2.
    EXPECT_EQ(QApplication::clipboard()->text(), "reset");
    EXPECT_EQ(mine->received.size(), 2u);
}

TEST_F(KivSymbolBrowserWindow, DraggingARowCarriesItsNameAsText) {
    accessor.symbols = {{"first", KEY_VARIABLE, linear(4)}, {"second", KEY_LABEL, linear(8)}};
    KivSymbolBrowser* view = open();
    view->tick();
    QWidget* viewport = view->list()->viewport();
    const QPoint start = rowCentre(view, 1);
    mouse(viewport, QEvent::MouseButtonPress, start);
    // The first move makes the list ready to drag, the next one starts the drag.
    mouse(viewport, QEvent::MouseMove, start + QPoint(2, 0));
    // Five pixels beyond the platform's drag distance, so the move counts as a drag whatever that
    // distance is.
    mouse(viewport, QEvent::MouseMove, start + QPoint(QApplication::startDragDistance() + 5, 0));
    // The drag object is looked up among the list's children, so it must have the list as parent
    // and still exist after the mouse move returns.
    auto* drag = view->list()->findChild<QDrag*>();
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(drag->mimeData()->text(), "second");
    // Only copying is offered, so a drop target cannot ask for the row to be moved out of the
    // list.
    EXPECT_EQ(drag->supportedActions(), Qt::CopyAction);
    EXPECT_TRUE(drag->pixmap().isNull());
    mouse(viewport, QEvent::MouseButtonRelease, start, Qt::NoButton);
}

TEST_F(KivSymbolBrowserWindow, TheProgramsHotKeysWorkWhileTheBrowserHasTheFocus) {
    int triggered = 0;
    QAction* command = frame->addAction("probe");
    // Ctrl+A is chosen because a line edit normally takes it for "select all", so the edit and the
    // program compete for the same key.
    command->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    QObject::connect(command, &QAction::triggered, [&] { ++triggered; });
    KivSymbolBrowser* view = open();
    view->search()->setText("abc");
    view->search()->setFocus();
    // Qt sends this event first to ask whether the focused widget wants the key for itself.
    // Clearing the accepted flag makes sure that a claim could only come from the search field.
    // The real key press follows, in the order Qt uses.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_A, Qt::ControlModifier);
    override.ignore();
    QApplication::sendEvent(view->search(), &override);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    QApplication::sendEvent(view->search(), &press);
    // The command must run exactly once for the pair of events. The field holds "abc", so a
    // "select all" that still took place would show up as selected text.
    EXPECT_EQ(triggered, 1);
    EXPECT_FALSE(view->search()->hasSelectedText());
    // Takes the action and its shortcut off the frame again and ends the connection that refers to
    // the local counter.
    delete command;
}

} // namespace
