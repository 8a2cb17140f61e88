// Before the fixture, whose message names include one spelled as the address universe's format type.
#include "KivView/KivSfr.h"

#include "ShellGuiFixture.h"

#include "KivTerm/KivTerm2View.h"
#include "KivTrace/coverage/KivCoverage.h"
#include "Nyxel/IPPanelView.h"
#include "TempFolder.h"
#include "shell/KivCallStackWindow.h"
#include "shell/KivCoverageWindow.h"
#include "shell/KivFormFrame.h"
#include "shell/KivMDIClient.h"
#include "shell/KivPanelWindows.h"
#include "shell/KivRegisterWindows.h"
#include "shell/KivSystemConfigWindow.h"
#include "shell/KivTextView.h"
#include "ui/DialogControls.h"
#include "ui/parts/KivListView.h"

#include "Regex.h"
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <fstream>
#include <iterator>

using KivGuiManagerTest = ShellGuiTest;

// Aliases are compared by pointer: a second name has to lead to the very same template, not to an
// equal copy. Names are found whatever their case.
TEST_F(KivGuiManagerTest, CatalogueHoldsEveryTemplateAndAlias) {
    for (const char* kind : {"SOURCE",
                             "CODESCOPE",
                             "DEBUG",
                             "LIST",
                             "LOAD",
                             "MAPPER",
                             "COVERAGE",
                             "MEMORY2",
                             "SFR",
                             "SETUP186",
                             "CEVUI",
                             "STATUS186",
                             "STATUSORVEMU",
                             "COMMAND",
                             "SERVER",
                             "SYMBOLS",
                             "ERROR",
                             "TEXTLIST",
                             "TRACE",
                             "WATCH",
                             "CALLSTACK",
                             "STACK",
                             "PERFORMANCEANALYSIS",
                             "RICH",
                             "EXTMDI",
                             "SYSOPTIONS",
                             "PANEL"})
        EXPECT_NE(manager->findTemplate(kind), nullptr) << kind;
    EXPECT_EQ(manager->findTemplate("gate"), manager->findTemplate("SERVER"));
    for (const char* alias : {"LOG", "SYSLOG", "GUISHELL", "TTY", "VIO"})
        EXPECT_EQ(manager->findTemplate(alias), manager->findTemplate("COMMAND")) << alias;
    EXPECT_EQ(manager->findTemplate("MEMORY"), manager->findTemplate("MEMORY2"));
    EXPECT_EQ(manager->findTemplate("REGISTERS"), manager->findTemplate("SFR"));
    EXPECT_EQ(manager->findTemplate("LOCALS"), manager->findTemplate("WATCH"));
    EXPECT_EQ(manager->findTemplate("STACK")->viewClass, "KivMemory2View");
    EXPECT_EQ(manager->findTemplate("CODESCOPE")->frameClass, KivFrameClass::FormFrameX);
    // STATUS and SETUP have no template because the target's family decides which form they mean,
    // as AFamilysOwnFormsOpenOnlyOnATargetOfThatFamily checks.
    for (const char* none : {"STATUS", "SETUP", "TESTTREE", "TREE"})
        EXPECT_EQ(manager->findTemplate(none), nullptr) << none;
    // The first loop names the 27 templates; the 11 are the further names. Adding a template or an
    // alias changes this sum.
    EXPECT_EQ(manager->templateNames().size(), 27u + 11u);
}

TEST_F(KivGuiManagerTest, KindsOpenTheirViewsOrAPlaceholder) {
    // Each row gives the name asked for, the title it leads to and the class of the view. The
    // title shows whether a kind is numbered: T1:command becomes T1:command.1 and list becomes
    // List.1, while T1:vio and DEBUG stay without a number.
    const struct {
        const char* name;
        const char* title;
        const char* viewType;
    } cases[] = {
        {"TEXTLIST", "Textlist.1", "KivTextListView"},
        {"list", "List.1", "QWidget"},
        {"DEBUG", "Debug", "QWidget"},
        {"T1:symbols", "T1:symbols", "KivSymbolBrowser"},
        {"T1:load", "T1:load", "KivLoadView"},
        {"T1:memory2186.1", "T1:memory2186.1", "KivPlaceholderView"},
        {"T1:command", "T1:command.1", "KivTerm2View"},
        {"T1:vio", "T1:vio", "KivTerm2View"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(manager->openNamed(c.name), 1) << c.name;
        QMdiSubWindow* opened = window(c.title);
        ASSERT_NE(opened, nullptr) << c.name;
        // inherits sees only classes that carry Qt's meta object; for the others the name from
        // typeid is searched, which may be decorated by the compiler but contains the class name.
        // For the QWidget rows the test is met by any widget.
        EXPECT_TRUE(opened->widget()->inherits(c.viewType) ||
                    std::string(typeid(*opened->widget()).name()).find(c.viewType) != std::string::npos)
            << c.name;
    }
    // The list under a menu of its own, whose commands are the list's.
    const auto* list = window("List.1")->widget()->findChild<KivListView*>();
    ASSERT_NE(list, nullptr);
    const auto* bar = window("List.1")->widget()->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->actions().size(), 1);
    EXPECT_EQ(bar->actions()[0]->menu()->actions().size(), 3);
    // A command window reads and writes its terminal through streams, with a shell of its own.
    for (const char* server : {"T1:command.1.out", "T1:command.1.in", "T1:command.1.command", "T1:vio.in"})
        EXPECT_NE(KivGateManager::instance()->findServer(server), nullptr) << server;
    // A kind of nothing creates nothing and answers as any opening; a window command asks beforehand.
    const auto before = frame->getMDIClient()->subWindowList().size();
    EXPECT_EQ(manager->openNamed("NOSUCHKIND"), 1);
    EXPECT_EQ(manager->openNamed("T1:nosuchkind.1"), 1);
    EXPECT_EQ(frame->getMDIClient()->subWindowList().size(), before);
    for (const char* none : {"NOSUCHKIND", "T1:nosuchkind.1", "STATUS", "T9:STATUS"})
        EXPECT_FALSE(manager->hasWindowKind(none)) << none;
    // The templates and their aliases, the kinds that are work of their own and those a target's family
    // resolves.
    for (const char* kind : {"SOURCE", "T1:memory.3", "Syslog", "EDIT", "TOOLS186", "T1:STATUS", "T1:setup"})
        EXPECT_TRUE(manager->hasWindowKind(kind)) << kind;
}

// A family's status and setup forms show only a target of that family: another family's is unavailable,
// refused with the family it is for, and opens nothing; the status and setup kinds resolve to the
// target's own.
TEST_F(KivGuiManagerTest, AFamilysOwnFormsOpenOnlyOnATargetOfThatFamily) {
    // Another target, of a different family than T1, so that each form can be asked of a target
    // that has it and of one that has not.
    KivShellTarget wex = target("W1", 0xFFFF);
    wex.family = "WEX186";
    targets->list.push_back(wex);
    // Case and an instance number make no difference to the answer: T1:setup186.2 is refused just
    // as T1:STATUS186 is.
    const struct {
        const char* name;
        int available;
    } cases[] = {
        {"T1:STATUSORVEMU", 1}, {"T1:CEVUI.1", 1},  {"T1:STATUS186", 0},    {"T1:setup186.2", 0},
        {"W1:STATUS186", 1},    {"W1:SETUP186", 1}, {"W1:STATUSORVEMU", 0}, {"W1:CEVUI", 0},
        {"T1:STATUS", 1},       {"W1:status", 1},   {"W1:SETUP", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(manager->isWindowAvailable(c.name), c.available) << c.name;
    EXPECT_EQ(
        manager->windowRefusal("W1:STATUSORVEMU"),
        "Cannot open window W1:STATUSORVEMU: the window is for OrvEmu targets and W1 is of family WEX186");
    const auto before = frame->getMDIClient()->subWindowList().size();
    // A refusal gives 0, unlike an unknown kind, which gives 1. As 0 is also the answer when an
    // open window comes forward, the windows are counted too.
    EXPECT_EQ(manager->openNamed("T1:STATUS186"), 0);
    EXPECT_EQ(manager->openNamed("W1:STATUSORVEMU"), 0);
    EXPECT_EQ(frame->getMDIClient()->subWindowList().size(), before);
    EXPECT_EQ(manager->openNamed("T1:STATUSORVEMU"), 1);
    // The title takes the kind in lower case and the first instance number, though the request had
    // neither.
    EXPECT_NE(window("T1:statusorvemu.1"), nullptr);
}

// The 80186 tool bars are the main frame's own: opening the kind shows them, hidden or not, and adds no
// bar, however often it is asked.
TEST_F(KivGuiManagerTest, TheEightyOneEightySixToolsShowTheMainFramesBars) {
    // Only the frame's own children count here; a tool bar inside some window below it would
    // otherwise change the number.
    const auto bars = [&] { return frame->findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly); };
    const qsizetype before = bars().size();
    for (const char* id : {"146", "147", "186", "290"}) {
        auto* bar = frame->findChild<QToolBar*>(id, Qt::FindDirectChildrenOnly);
        ASSERT_NE(bar, nullptr) << id;
        bar->hide();
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(manager->openNamed("TOOLS186"), 1);
    EXPECT_EQ(bars().size(), before);
    for (const char* id : {"146", "147", "186", "290"}) {
        auto* bar = frame->findChild<QToolBar*>(id, Qt::FindDirectChildrenOnly);
        // isHidden tells of the bar's own state, so the check does not depend on the frame being
        // on screen, as isVisible would.
        EXPECT_FALSE(bar->isHidden()) << id;
        EXPECT_FALSE(bar->actions().isEmpty()) << id;
    }
}

// The second system configuration kind shows the sheet as a dialog of its own, beside the windows
// rather than among them, and without holding the user to it.
TEST_F(KivGuiManagerTest, TheSecondSystemConfigurationKindShowsTheSheetModeless) {
    const auto sheets = [] { return shownDialogs("System Configuration"); };
    registerSystemConfigWindow(*manager);
    const auto windowsBefore = frame->getMDIClient()->subWindowList().size();
    EXPECT_EQ(manager->openNamed("SYSOPTIONS2"), 1);
    const std::vector<QDialog*> shown = sheets();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(shown[0]->isModal());
    auto* pages = shown[0]->findChild<QTabWidget*>();
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->count(), 1);
    EXPECT_EQ(frame->getMDIClient()->subWindowList().size(), windowsBefore);
    shown[0]->close();
    // A deferred delete waits for the event loop, so it is carried out here by hand; otherwise the
    // closed sheet could still exist when the sheets are looked for again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheets().empty());
}

TEST_F(KivGuiManagerTest, PanelKindOpensAPanelFileAndShowsThePalette) {
    registerPanelWindows(*manager);
    EXPECT_EQ(manager->findTemplate("PANEL")->resourceId, 260);
    PanelFile file;
    auto lcd = IPControlModel::fromPaletteKind(6, {8, 8});
    lcd->valueExpr = "stopAfter";
    lcd->rect = {16, 16, 80, 48};
    file.controls.push_back(std::move(lcd));
    const std::vector<std::uint8_t> bytes = writePanelFile(file);
    const std::string path = dir.file("front.pnl");
    // The stream is a temporary that closes at the end of this statement, so the whole file is
    // written out before the window reads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    QWidget* palette = frame->findChild<QToolBar*>("151");
    ASSERT_NE(palette, nullptr);
    EXPECT_TRUE(palette->isHidden());

    EXPECT_EQ(manager->openNamed("PANEL", {path}), 1);
    QMdiSubWindow* opened = window("Panel.1");
    ASSERT_NE(opened, nullptr);
    auto* panel = dynamic_cast<IPPanelView*>(opened->widget());
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->document().model().controls.size(), 1u);
    EXPECT_EQ(panel->document().model().controls[0]->valueExpr, "stopAfter");
    EXPECT_EQ(panel->controlWindows().size(), 1u);
    EXPECT_FALSE(palette->isHidden());
    EXPECT_GT(palette->actions().size(), 10);
}

// openNamed gives 1 here when it makes a window and 0 when it only brings one forward, so the
// results tell the two cases apart while the titles show which window is meant.
TEST_F(KivGuiManagerTest, InstancesFollowTheActiveWindow) {
    EXPECT_EQ(manager->openNamed("T1:source"), 1);
    EXPECT_EQ(titles(), std::vector<std::string>{"T1:source.1"});
    // Made active by hand because the choice depends on it: with an instance active, asking for
    // the kind again means one more.
    frame->getMDIClient()->setActiveSubWindow(window("T1:source.1"));
    EXPECT_EQ(manager->openNamed("T1:source"), 1); // the first is active: a second instance
    EXPECT_NE(window("T1:source.2"), nullptr);
    manager->openNamed("Syslog");
    frame->getMDIClient()->setActiveSubWindow(window("Syslog"));
    EXPECT_EQ(manager->openNamed("T1:source"), 0); // another window is active: the first comes forward
    EXPECT_EQ(frame->activeFrame(), window("T1:source.1"));
    EXPECT_EQ(titles().size(), 3u);

    // The title spells the target as T1 although the request said t1.
    EXPECT_EQ(manager->openNamed("t1:memory", {"-new"}), 1);
    EXPECT_NE(window("T1:memory.2"), nullptr); // "-new" starts at the second instance
}

TEST_F(KivGuiManagerTest, KindsNeedingATargetUseTheCurrentOne) {
    EXPECT_EQ(manager->openNamed("source"), 0); // no current target
    // The register window by its template's name needs a target as by its own: none is there, and the
    // refusal says so rather than opening a window of no target.
    EXPECT_EQ(manager->openNamed("SFR"), 0);
    EXPECT_EQ(manager->windowRefusal("SFR"), "No targets are active");
    EXPECT_TRUE(titles().empty());
    // Makes T1 the current target; from here on a name without a target prefix is taken as T1's.
    frame->rebuildTargetList("T1");
    EXPECT_EQ(frame->getCurrentTarget(), "T1");
    EXPECT_EQ(manager->openNamed("source"), 1);
    EXPECT_EQ(manager->openNamed("source", {"-new"}), 0); // always T1:source.1, brought forward
    EXPECT_EQ(titles(), std::vector<std::string>{"T1:source.1"});

    // LOCALS is not numbered, so asking again, in capitals, finds the one window and the number of
    // titles stays at two.
    EXPECT_EQ(manager->openNamed("T1:locals"), 1);
    EXPECT_NE(window("T1:locals"), nullptr);
    EXPECT_EQ(manager->openNamed("T1:LOCALS"), 0);
    EXPECT_EQ(titles().size(), 2u);
    EXPECT_EQ(manager->openNamed("SFR"), 1);
    EXPECT_NE(window("T1:sfr.1"), nullptr) << ::testing::PrintToString(titles());
}

// Availability looks at what the target can do, not at whether the kind exists: a name such as
// "anything", with no target in it, is available. hasWindowKind is the question for the kind.
TEST_F(KivGuiManagerTest, CapabilitiesDecideAvailability) {
    EXPECT_EQ(manager->isWindowAvailable("T2:trace"), 0);
    EXPECT_EQ(manager->openNamed("T2:trace"), 0);
    EXPECT_EQ(manager->isWindowAvailable("T1:trace"), 1);
    EXPECT_EQ(manager->isWindowAvailable("T2:status"), 1);
    EXPECT_EQ(manager->isWindowAvailable("anything"), 1);
    // The targets are read when the question is asked, so changing the list is enough and nothing
    // has to be rebuilt.
    targets->list[1].hasExternalTrace = true;
    EXPECT_EQ(manager->isWindowAvailable("T2:trace"), 1);
}

TEST_F(KivGuiManagerTest, ErrorWindowIsNotBroughtForward) {
    manager->openNamed("T1:error");
    manager->openNamed("Syslog");
    // Minimized and with another window active, so that bringing it forward would show in both
    // checks below. Other kinds do come forward on a second request, as
    // InstancesFollowTheActiveWindow shows for source.
    window("T1:error")->showMinimized();
    frame->getMDIClient()->setActiveSubWindow(window("Syslog"));
    EXPECT_EQ(manager->openNamed("T1:error"), 0);
    EXPECT_TRUE(window("T1:error")->isMinimized());
    EXPECT_EQ(frame->activeFrame(), window("Syslog"));
}

TEST_F(KivGuiManagerTest, SyslogTakesItsDefaultLayoutAndShowsTheSystemLog) {
    manager->openNamed("SYSLOG");
    QMdiSubWindow* syslog = window("Syslog");
    ASSERT_NE(syslog, nullptr);
    const QSize client = frame->getMDIClient()->viewport()->size();
    // The shares are whole percentages of the client area, rounded down: a client of 1010 by 703
    // gives 333 by 140 at the top left.
    EXPECT_EQ(syslog->geometry(), QRect(0, 0, 33 * client.width() / 100, 20 * client.height() / 100));
    auto* view = dynamic_cast<KivTextView*>(syslog->widget());
    ASSERT_NE(view, nullptr);
    kivApp().sysLog->write("first line");
    EXPECT_TRUE(waitFor([&] { return view->text().find("first line") != std::string::npos; }));
    // The window shows text, not the codes a terminal would draw: the status poll's underlined failure
    // reads as its words, also when its sequence reaches the window in two pieces.
    kivApp().sysLog->write("T1: \x1b[4mCPU status FAILED\x1b[24m");
    // The flush sends the opening of the sequence on its own, so the view has to remember it until
    // the next piece brings 7m.
    view->stream() << "\x1b[" << std::flush;
    view->stream() << "7mpieces\x1b[27m\n" << std::flush;
    EXPECT_TRUE(waitFor([&] { return view->text().find("pieces") != std::string::npos; })) << view->text();
    // The line break comes from the log, as the text written had none.
    EXPECT_NE(view->text().find("T1: CPU status FAILED\n"), std::string::npos) << view->text();
    EXPECT_NE(view->text().find("\npieces\n"), std::string::npos) << view->text();
    EXPECT_EQ(view->text().find('\x1b'), std::string::npos) << view->text();

    manager->openNamed("T1:status");
    QMdiSubWindow* status = window("T1:status");
    ASSERT_NE(status, nullptr);
    // QRect::right() is the last column inside the window, so adding 1 gives the first column past
    // it. With a client 1000 wide that is 999: the window stops one column short of the edge.
    EXPECT_EQ(status->geometry().right() + 1, client.width() - 1); // "rt"
    EXPECT_EQ(status->geometry().top(), 0);
}

// A panel at the left edge narrows the window area: the windows that still stand where their kind's
// default layout put them take their shares of the narrower area, and of the whole one when the panel
// goes; a window the user moved keeps its place on the screen as far as the panel leaves it room, and
// comes back to where the user put it when the panel goes.
TEST_F(KivGuiManagerTest, LaidOutWindowsFollowTheWindowAreaUntilTheUserMovesThem) {
    KivMDIClient* client = frame->getMDIClient();
    manager->openNamed("SYSLOG");
    manager->openNamed("T1:memory.1");
    QMdiSubWindow* syslog = window("Syslog");
    QMdiSubWindow* memory = window("T1:memory.1");
    ASSERT_TRUE(syslog != nullptr && memory != nullptr);
    // Worked out anew at each call from the area as it is at that moment, so the same expression
    // serves before, during and after the panel.
    const auto shares = [&] {
        const QSize area = client->viewport()->size();
        return QRect(0, 0, 33 * area.width() / 100, 20 * area.height() / 100);
    };
    const QRect whole = shares();
    EXPECT_EQ(syslog->geometry(), whole);
    // This puts the window off its default place, as a user's move would, so from now on it is not
    // laid out by shares.
    memory->setGeometry(50, 60, 300, 200);

    QMdiSubWindow* source = frame->getMDIClient()->addSubWindow(new QWidget);
    source->setGeometry(500, 60, 300, 200);
    source->show();

    QWidget panel(client);
    client->setLeftPanel(&panel, 200);
    settle();
    EXPECT_EQ(syslog->geometry(), shares());
    EXPECT_LT(syslog->geometry().width(), whole.width());
    // The panel moves the area's left edge 200 to the right, so the window at 50 would stand at 50
    // - 200 = -150 and is held at 0; the source window goes from 500 to 300 and so keeps its place
    // on the screen.
    EXPECT_EQ(memory->geometry(), QRect(0, 60, 300, 200)) << "just right of the panel";
    EXPECT_EQ(source->geometry(), QRect(300, 60, 300, 200)) << "where it stood on the screen";

    // The panel is a local widget, so it is taken out of the client before it is destroyed. The
    // memory window returns to 50, the place the user gave it, and not to 0 plus the panel's 200.
    client->setLeftPanel(nullptr, 0);
    settle();
    EXPECT_EQ(syslog->geometry(), shares());
    EXPECT_EQ(syslog->geometry().width(), whole.width());
    EXPECT_EQ(memory->geometry(), QRect(50, 60, 300, 200));
    EXPECT_EQ(source->geometry(), QRect(500, 60, 300, 200));
}

TEST_F(KivGuiManagerTest, WindowsWithoutADefaultPlaceCascadeWholeRightOfTheCommandColumn) {
    const QSize client = frame->getMDIClient()->viewport()->size();
    manager->openNamed("T1:command.1");
    QMdiSubWindow* command = window("T1:command.1");
    ASSERT_NE(command, nullptr);
    std::vector<QPoint> corners;
    for (const char* title : {"Gate", "Server", "T1:symbols"}) {
        const qsizetype before = frame->getMDIClient()->subWindowList().size();
        manager->openNamed(title);
        // The list is in order of creation, so its last entry is the window just opened; the title
        // it got need not be known.
        const QList<QMdiSubWindow*> now = frame->getMDIClient()->subWindowList();
        ASSERT_EQ(now.size(), before + 1) << title;
        QMdiSubWindow* opened = now.last();
        const QRect rect = opened->geometry();
        SCOPED_TRACE(title);
        EXPECT_GE(rect.left(), 33 * client.width() / 100);
        // right() and bottom() are the last column and row inside the window, so the limits are
        // the client's size less 1.
        EXPECT_LE(rect.right(), client.width() - 1);
        EXPECT_LE(rect.bottom(), client.height() - 1);
        EXPECT_GE(rect.width(), opened->minimumSizeHint().width());
        EXPECT_GE(rect.height(), client.height() / 2);
        EXPECT_FALSE(rect.intersects(command->geometry()));
        // Each corner may be used once: a window exactly on top of another would hide it.
        EXPECT_EQ(std::count(corners.begin(), corners.end(), rect.topLeft()), 0);
        corners.push_back(rect.topLeft());
    }
}

TEST_F(KivGuiManagerTest, ANewRegisterWindowIsFortyEightDigitsWide) {
    registerRegisterWindows(*manager);
    const QSize client = frame->getMDIClient()->viewport()->size();
    // The first register window takes its share of the default layout; the others have no default place,
    // by either name of the kind.
    for (const char* title : {"T1:registers.2", "T1:sfr.2"}) {
        SCOPED_TRACE(title);
        ASSERT_EQ(manager->openNamed(title), 1);
        settle();
        QMdiSubWindow* opened = frame->getMDIClient()->subWindowList().last();
        auto* registers = dynamic_cast<KivSfr*>(opened->widget());
        ASSERT_NE(registers, nullptr);
        // The digit is measured in the view's own font, so the expected widths hold for whatever
        // font the view takes.
        const int digit = QFontMetrics(registers->font()).horizontalAdvance(QLatin1Char('8'));
        EXPECT_EQ(registers->width(), 48 * digit);
        // The four columns (10, 14, 14 and 8 digits) show whole beside the margin.
        int columns = 0;
        for (int c = 0; c < 4; ++c)
            columns += registers->columnWidth(c);
        // 10 + 14 + 14 + 8 = 46 digits of the 48, which leaves 2 for the margin.
        EXPECT_EQ(columns, 46 * digit);
        EXPECT_LE(opened->geometry().right(), client.width() - 1);
    }
}

TEST_F(KivGuiManagerTest, AWindowThatWouldFitItsFormToNothingStillShowsLinesOfText) {
    // The status window's layout keeps the size its form asks for, at the client's right edge.
    manager->openNamed("T1:status");
    QMdiSubWindow* status = window("T1:status");
    ASSERT_NE(status, nullptr);
    const QSize client = frame->getMDIClient()->viewport()->size();
    // The least size is reckoned in the form's own font, four lines and 24 average characters, so
    // it grows with the font instead of being a fixed number of pixels.
    const QFontMetrics metrics(status->widget()->font());
    EXPECT_GE(status->widget()->height(), 4 * metrics.lineSpacing());
    EXPECT_GE(status->widget()->width(), 24 * metrics.averageCharWidth());
    EXPECT_LE(status->geometry().right(), client.width() - 1);
    EXPECT_EQ(status->geometry().top(), 0);
}

TEST_F(KivGuiManagerTest, TheSystemLogReachesAFileThroughItsWindowsCapture) {
    manager->openNamed("SYSLOG");
    auto* view = dynamic_cast<KivTextView*>(window("Syslog")->widget());
    ASSERT_NE(view, nullptr);
    // What the window was handed before the capture began is on screen, not in the file.
    kivApp().sysLog->write("before the capture");
    // Waits until the line has arrived; if the capture began sooner, the line could still come in
    // late and end up in the file.
    ASSERT_TRUE(waitFor([&] { return view->text().find("before the capture") != std::string::npos; }));
    TempFolder folder;
    const std::string file = folder.file("sys.log");
    ASSERT_EQ(view->selectCaptureFile(file), "");
    kivApp().sysLog->write("captured line");
    // The same care as above: pausing before the line arrives would keep it out of the file.
    ASSERT_TRUE(waitFor([&] { return view->text().find("captured line") != std::string::npos; }));
    // Off only pauses: the file stays open and gets a record of the pause, and Close writes the
    // last record.
    view->onCommand(KivTerm2View::cmdCaptureOff);
    kivApp().sysLog->write("while paused");
    ASSERT_TRUE(waitFor([&] { return view->text().find("while paused") != std::string::npos; }));
    view->onCommand(KivTerm2View::cmdCaptureClose);
    EXPECT_FALSE(view->captureLog().isOpen());
    // Binary mode keeps a carriage return with line feed apart from a line feed alone, and the
    // pattern below relies on that: the records end in the first, the captured line in the second.
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses keep this from being read as the declaration of a function.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The stamped line between the start and pause records; nothing of the paused time.
    const Regex shape("\\*\\*\\* Log started at [^\\r]*\\r\\n\\d\\d:\\d\\d:\\d\\d captured line\\n"
                      "\\*\\*\\* Log paused at [^\\r]*\\r\\n\\*\\*\\* Log closed at [^\\r]*\\r\\n");
    EXPECT_TRUE(regexMatch(text, shape)) << text;
}

TEST_F(KivGuiManagerTest, StoredPlacementWinsOverTheLayout) {
    manager->openNamed("T1:memory.1");
    window("T1:memory.1")->setGeometry(50, 60, 300, 200);
    // The close is only posted, so the window goes when the pending events have run.
    manager->closeWindows("T1:memory.1");
    settle();
    EXPECT_EQ(window("T1:memory.1"), nullptr);
    manager->openNamed("T1:memory.1");
    EXPECT_EQ(window("T1:memory.1")->geometry(), QRect(50, 60, 300, 200));
    // The placement is kept in the section named after the target, with the rest of the title in
    // the key.
    EXPECT_NE(profile->getString("T1", "memory.1.Placement", "").size(), 0u);
}

TEST_F(KivGuiManagerTest, CloseWindowsByPattern) {
    manager->openNamed("T1:source.1");
    manager->openNamed("T1:memory.2");
    manager->openNamed("T2:status");
    // Tool bars are matched by their window title, so the position in the list is checked against
    // the title first.
    QToolBar* bar = frame->toolBars()[4];
    ASSERT_EQ(bar->windowTitle(), "Cpu");
    manager->closeWindows("T1:*");
    EXPECT_EQ(titles().size(), 3u); // closing is posted
    settle();
    EXPECT_EQ(titles(), std::vector<std::string>{"T2:status"});
    // The pattern reaches tool bars too, and this one is hidden rather than destroyed.
    manager->closeWindows("Cpu");
    EXPECT_TRUE(bar->isHidden());
    manager->closeWindows("*", true);
    EXPECT_TRUE(titles().empty()); // destroyed at once
}

TEST_F(KivGuiManagerTest, SystemWindowsCannotBeClosed) {
    manager->openNamed("SYSLOG");
    manager->openNamed("T1:command.1");
    for (const char* title : {"Syslog", "T1:command.1"}) {
        ui::Responder::instance().answerMessage([](const platform::MessageRequest& box) {
            EXPECT_EQ(box.caption, KivFormFrame::cannotCloseCaption);
            EXPECT_EQ(box.text, KivFormFrame::cannotCloseText);
            EXPECT_EQ(box.buttons, platform::MessageButtons::YesNo);
            return static_cast<int>(platform::AnswerNo);
        });
        window(title)->close();
        settle();
        ASSERT_NE(window(title), nullptr);
        EXPECT_FALSE(window(title)->isMinimized());
        ui::Responder::instance().answerMessage(platform::AnswerYes);
        window(title)->close();
        // Yes minimizes the window within close itself, so no settling is needed.
        EXPECT_TRUE(window(title)->isMinimized());
    }
    EXPECT_FALSE(KivFormFrame::isSystemWindow("T1:command.2"));
    EXPECT_FALSE(KivFormFrame::isSystemWindow("T1:COMMAND.1")); // the name's own case only
    EXPECT_TRUE(KivFormFrame::isSystemWindow("T1:command.1"));
    EXPECT_FALSE(KivFormFrame::isSystemWindow("syslog"));

    manager->openNamed("T1:vio");
    auto* vio = dynamic_cast<KivFormFrame*>(window("T1:vio"));
    ASSERT_NE(vio, nullptr);
    // Closing hides this window instead of destroying it, so the pointer taken above stays good
    // and the same frame can come back.
    vio->close();
    settle();
    EXPECT_TRUE(vio->isHidden());
    EXPECT_TRUE(vio->isHiddenFrame());
    EXPECT_TRUE(vio->postFrameMessage()); // the terminal has output: the window comes back
    settle();
    EXPECT_TRUE(vio->isVisible());
    // False now, since the window is already showing and there is nothing to bring back.
    EXPECT_FALSE(vio->postFrameMessage());
}

TEST_F(KivGuiManagerTest, FramesMarkTheirTargetWhenSeveralAreActive) {
    manager->openNamed("T1:source.1");
    manager->openNamed("T2:status");
    manager->openNamed("Syslog");
    // Resets the border before updating it, so that each call works from the targets as they are
    // now and not from an earlier result.
    auto border = [&](const char* title) {
        auto* form = dynamic_cast<KivFormFrame*>(window(title));
        form->resetTargetBorder();
        form->updateTargetBorder();
        return std::make_pair(form->borderWidth(), form->borderColor());
    };
    EXPECT_EQ(border("T1:source.1"), std::make_pair(4, std::uint32_t{0x00FF00}));
    EXPECT_EQ(border("T2:status"), std::make_pair(4, std::uint32_t{0x0000FF}));
    // Syslog belongs to no target, so it has no border even with two active.
    EXPECT_EQ(border("Syslog").first, 0);
    EXPECT_EQ(targets->list[0].colorName, "MultiTarget/Target1");
    targets->list[1].active = false;
    EXPECT_EQ(border("T1:source.1").first, 0); // one active target: no border

    auto* form = dynamic_cast<KivFormFrame*>(window("T1:source.1"));
    form->resize(300, 200);
    // A width of 0 leaves minWidth at -1, while -1 for both gives limits above the size just set,
    // 300 by 200.
    form->setSizeHint(0, 100);
    EXPECT_EQ(form->minWidth(), -1);
    form->setSizeHint(-1, -1);
    EXPECT_GT(form->minWidth(), 300);
    EXPECT_GT(form->minHeight(), 200);
}

TEST_F(KivGuiManagerTest, PositionRequestsLockTheSizeOfFixedFrames) {
    manager->openNamed("T1:codescope");
    auto* fixed = dynamic_cast<KivFormFrameX*>(window("T1:codescope"));
    ASSERT_NE(fixed, nullptr);
    const QSize size = fixed->size();
    // The move also sets the lowest bit of the flags, and from then on the frame refuses a new
    // size: asked for 50 more each way, it stays as it was.
    EXPECT_EQ(manager->setWindowPos("T1:codescope", 30, 40, 0, 0, 0), 1);
    EXPECT_EQ(fixed->pos(), QPoint(30, 40));
    EXPECT_EQ(fixed->flags() & 1, 1u);
    fixed->resize(size.width() + 50, size.height() + 50);
    EXPECT_EQ(fixed->size(), size);
}

TEST_F(KivGuiManagerTest, HiddenWindowsComeBackAndCountAgain) {
    // With -hide the window is made but not shown: it exists under its title and still is no part
    // of the saved layout.
    manager->openNamed("T1:vio", {"-hide"});
    manager->openNamed("T1:source.1");
    QMdiSubWindow* vio = window("T1:vio");
    ASSERT_NE(vio, nullptr);
    EXPECT_TRUE(vio->isHidden());
    manager->saveLayout("*");
    EXPECT_EQ(profile->getString("GLOBAL", "Open.Window0", ""), "T1:source.1");
    EXPECT_NE(profile->getString("GLOBAL", "Open.Window1", ""), "T1:vio");
    manager->savePlacements("*");
    EXPECT_FALSE(profile->getString("T1", "vio.Placement", "").empty()); // placement still stored

    manager->showWindows("T1:vio", ShowRestore);
    EXPECT_TRUE(vio->isVisible());
    // The pattern narrows the list to this window, so the count is 1 although T1:source.1 is open
    // as well.
    manager->saveLayout("T1:vio");
    EXPECT_EQ(profile->getString("GLOBAL", "Open.Window0", ""), "T1:vio");
    EXPECT_EQ(profile->getString("GLOBAL", "Open.Count", ""), "1");
}

TEST_F(KivGuiManagerTest, CallStackKindOpensTheCallStackWindow) {
    registerCallStackWindow(*manager);
    EXPECT_EQ(manager->openNamed("T1:callstack"), 1);
    const std::vector<std::string> opened = titles();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].rfind("T1:callstack", 0), 0u) << opened[0];
    QWidget* widget = window(opened[0])->widget();
    EXPECT_NE(std::string(typeid(*widget).name()).find("KivCallStackView"), std::string::npos);
    auto* view = qobject_cast<QTreeWidget*>(widget);
    ASSERT_NE(view, nullptr);
    const QTreeWidgetItem* header = view->headerItem();
    EXPECT_EQ(header->text(0).toStdString() + "|" + header->text(1).toStdString() + "|" +
                  header->text(2).toStdString(),
              "Location|Source|Address");
    // A target without an unwinder shows an empty list.
    EXPECT_EQ(view->topLevelItemCount(), 0);
}

TEST_F(KivGuiManagerTest, TheViewMenusCodeCoverageOpensTheCoverageWindowOfATargetWithCoverage) {
    registerCoverageWindow(*manager);
    // The menu command names no target; the window it opens is the current target's, so T1 has to
    // be made current first.
    frame->rebuildTargetList("T1");
    EXPECT_TRUE(frame->commands().execute(32996));
    QMdiSubWindow* opened = window("T1:coverage");
    ASSERT_NE(opened, nullptr);
    auto* view = dynamic_cast<KivCoverage*>(opened->widget());
    ASSERT_NE(view, nullptr);
    // T1 is not a target of the program's target manager, so it has no coverage server to show.
    EXPECT_EQ(ui::findControl<QLineEdit>(view, KivCoverageModel::IDC_STATUS)->text(), "Disabled");
    EXPECT_FALSE(ui::findControl<QPushButton>(view, KivCoverageModel::IDC_ENABLE)->isEnabled());
    // A target without coverage has no such window.
    EXPECT_EQ(manager->openNamed("T2:coverage"), 0);
    EXPECT_EQ(window("T2:coverage"), nullptr);
}
