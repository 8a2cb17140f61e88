// The module browser panel in the main frame: the View command, the kind "MODULE", the MDI client's
// width, following the current target and the Escape key.

#include "HotKeyProbe.h"
#include "ShellGuiFixture.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>

#include "shell/KivModuleView.h"
#include "ui/DialogControls.h"

namespace {

// Runs the module browser inside a real main frame, mostly through command 33011, which opens the
// panel and closes it again. Opening and closing finish only when events have run, so a test
// executes the command, calls settle and then looks at the panel, at the left edge of the MDI
// windows and at the profile. Values the panel should start with have to be in the profile before
// the command runs.
class KivModuleViewTest : public ShellGuiTest {
protected:
    void SetUp() override {
        ShellGuiTest::SetUp();
        registerModuleBrowser(*manager);
        // Makes T1 the current target, which the panel takes over when it opens.
        frame->rebuildTargetList("T1");
    }
    void TearDown() override {
        // Several tests end with the panel open; it is deleted before the base fixture cleans up.
        // After a test that closed it the pointer is null and nothing happens.
        if (QWidget* panel = KivGuiManager::moduleBrowser())
            delete panel;
        ShellGuiTest::TearDown();
    }
    bool enabled() {
        // The action's state is only as fresh as the last update, so it is refreshed before it is
        // read.
        frame->commands().update(33011);
        return frame->commands().action(33011)->isEnabled();
    }
    bool checked() {
        frame->commands().update(33011);
        return frame->commands().action(33011)->isChecked();
    }
    KivModuleView* panel() { return dynamic_cast<KivModuleView*>(KivGuiManager::moduleBrowser()); }
    // 0 when the windows have the full width, otherwise the room kept free for the panel.
    int windowsLeft() { return frame->getMDIClient()->viewport()->geometry().left(); }
    void settle() {
        runEventsFor(20);
        // A plain processEvents call in Qt leaves DeferredDelete events waiting, so they are sent
        // here. Otherwise a closed panel could still be found among the frame's children.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(KivModuleViewTest, ViewCommandOpensThePanelBesideTheWindowsAndClosesIt) {
    EXPECT_TRUE(enabled());
    EXPECT_FALSE(checked());
    EXPECT_EQ(windowsLeft(), 0);
    ASSERT_TRUE(frame->commands().execute(33011));
    settle();
    KivModuleView* open = panel();
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(checked());
    EXPECT_TRUE(open->isVisible());
    EXPECT_EQ(open->target(), "T1");
    EXPECT_EQ(windowsLeft(), open->barWidth());
    // The panel is a child inside the frame, not a window of its own.
    EXPECT_FALSE(open->isWindow());
    EXPECT_EQ(open->geometry().left(), 0);
    EXPECT_EQ(open->height(), frame->getMDIClient()->height());
    // The target has no symbol server here.
    EXPECT_EQ(ui::findControl<QLineEdit>(open, KivModuleView::IDC_COUNT)->text(), "??");

    // "MODULE" again only gives the panel the focus.
    EXPECT_EQ(manager->openNamed("T1:module"), 1);
    // The same object is still there, and the frame has no second one.
    EXPECT_EQ(panel(), open);
    EXPECT_EQ(frame->findChildren<KivModuleView*>().size(), 1);

    // With the panel open, the same command closes it.
    ASSERT_TRUE(frame->commands().execute(33011));
    settle();
    EXPECT_EQ(panel(), nullptr);
    EXPECT_TRUE(frame->findChildren<KivModuleView*>().empty());
    EXPECT_FALSE(checked());
    EXPECT_EQ(windowsLeft(), 0);
    // Its width is kept for the next opening.
    EXPECT_FALSE(profile->getString("GLOBAL", "Mod.Placement.", "").empty());
}

TEST_F(KivModuleViewTest, CommandIsDisabledWithoutTarget) {
    targets->list.clear();
    frame->rebuildTargetList();
    EXPECT_FALSE(enabled());
}

TEST_F(KivModuleViewTest, PanelFollowsTheCurrentTargetAndClosesWithTheLastOne) {
    ASSERT_TRUE(frame->commands().execute(33011));
    settle();
    ASSERT_NE(panel(), nullptr);
    frame->setCurrentTarget("T2");
    // The open panel changes its target within the call, so no settle is needed before looking.
    EXPECT_EQ(panel()->target(), "T2");

    targets->list.clear();
    // With no target left the panel closes by itself, and settle lets its deletion finish.
    frame->rebuildTargetList();
    settle();
    EXPECT_EQ(panel(), nullptr);
    EXPECT_TRUE(frame->findChildren<KivModuleView*>().empty());
    EXPECT_EQ(windowsLeft(), 0);
}

TEST_F(KivModuleViewTest, EscapeDoesNotCloseThePanel) {
    ASSERT_TRUE(frame->commands().execute(33011));
    settle();
    ASSERT_NE(panel(), nullptr);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(panel(), &escape);
    // Had the key asked for a close, the pending deletion would be carried out here and panel()
    // would then be null.
    settle();
    ASSERT_NE(panel(), nullptr);
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_GT(windowsLeft(), 0);
}

// The main window's hot keys work while the filter has the focus.
TEST_F(KivModuleViewTest, TheProgramsHotKeysWorkWhileThePanelHasTheFocus) {
    ASSERT_TRUE(frame->commands().execute(33011));
    settle();
    ASSERT_NE(panel(), nullptr);
    // Typing a filter goes to the line edit inside the combo box, so that is the widget handed to
    // the probe.
    QLineEdit* edit = ui::findControl<QComboBox>(panel(), KivModuleView::IDC_FILTER)->lineEdit();
    ASSERT_NE(edit, nullptr);
    edit->setText("abc");
    expectHotKeyRunsTheMainWindowsCommand(*frame, *edit);
}

TEST_F(KivModuleViewTest, StoredWidthIsUsedWhenThePanelOpens) {
    profile->writeString("GLOBAL", "Mod.Placement.", "260");
    ASSERT_TRUE(frame->commands().execute(33011));
    settle();
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(panel()->width(), 260);
    // The windows start one pixel after the panel: a width of 260 puts them at 261.
    EXPECT_EQ(windowsLeft(), 261);
}

TEST_F(KivModuleViewTest, ShutDownKeepsThePanelInTheLayoutAndItsWidth) {
    ASSERT_TRUE(frame->commands().execute(33011));
    settle();
    ASSERT_NE(panel(), nullptr);
    frame->close();
    settle();
    EXPECT_EQ(panel(), nullptr);
    // The panel has gone with the frame, yet the layout still lists it as open, under its kind
    // alone without a target name.
    EXPECT_EQ(profile->getString("GLOBAL", "Open.Window0", ""), "Module");
    EXPECT_FALSE(profile->getString("GLOBAL", "Mod.Placement.", "").empty());
}

TEST_F(KivModuleViewTest, PopupMenuClearsFiltersRecentFilesOrBoth) {
    // Two recent files and one filter are stored first, because the panel reads them while
    // opening.
    profile->writeString("GLOBAL", "Mod.Recent.Count", "2");
    profile->writeString("GLOBAL", "Mod.Recent.Entry0", "/src/main.c");
    profile->writeString("GLOBAL", "Mod.Recent.Entry1", "/src/util.c");
    profile->writeString("GLOBAL", "Mod.Filter.Count", "1");
    profile->writeString("GLOBAL", "Mod.Filter.Entry0", "ma");
    ASSERT_TRUE(frame->commands().execute(33011));
    settle();
    KivModuleView* open = panel();
    ASSERT_NE(open, nullptr);
    auto* filter = ui::findControl<QComboBox>(open, KivModuleView::IDC_FILTER);
    EXPECT_NE(filter->findText("ma"), -1);

    // The caller owns the menu, hence the unique_ptr. An index of -1 stands for no item under the
    // pointer.
    std::unique_ptr<QMenu> menu(open->buildMenu(-1));
    std::vector<std::string> recent;
    for (QAction* action : menu->actions()) {
        if (action->text() == "Open") {
            EXPECT_EQ(action->data().toInt(), 0); // no item under the pointer: nothing to open
        }
        if (action->text() == "Open Recent") {
            EXPECT_TRUE(action->isEnabled());
            for (QAction* entry : action->menu()->actions())
                recent.push_back(entry->text().toStdString() + "=" + std::to_string(entry->data().toInt()));
        }
    }
    // The command numbers start at 2 and lie 100 apart: entry 0 gets 2 and entry 1 gets 102.
    EXPECT_EQ(recent, (std::vector<std::string>{"/src/main.c=2", "/src/util.c=102"}));

    open->runMenuCommand(KivModuleList::cmdClearFilters);
    EXPECT_EQ(filter->findText("ma"), -1);
    EXPECT_EQ(open->model().recentModules().size(), 2u);
    // Clearing the filters leaves the recent files alone, in the list and in the store.
    EXPECT_EQ(profile->getString("GLOBAL", "Mod.Recent.Count", ""), "2");
    open->runMenuCommand(KivModuleList::cmdClearBoth);
    EXPECT_TRUE(open->model().recentModules().empty());
    // The emptied list reaches the store at once, while the panel is still open.
    EXPECT_EQ(profile->getString("GLOBAL", "Mod.Recent.Count", ""), "0");
}

} // namespace
