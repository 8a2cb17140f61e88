/*
 * Checks the command layer against a small window that both owns the commands and handles them. A
 * command passes two stations: onUpdateCommand decides whether it is allowed and checked, and
 * onCommand carries it out. The window keeps a record of each station, so a test can tell a
 * command that was refused from one that was handed over and not handled. The running flag ties
 * Run and Stop together: one is enabled exactly when the other is not.
 */
#include "ui/Commands.h"

#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QWidget>
#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

enum : int { IdRun = 32771, IdStop = 32772, IdShowTrace = 32773, IdFromScript = 32800 };

// A window that can run while stopped, stop while running, and shows its trace pane as a check mark.
class TargetWindow : public QWidget, public ui::CommandHandler {
public:
    // The window passes itself twice, as the widget that gets the actions and as the handler. The
    // commands are added in the body, when the flags the handlers read already have their initial
    // values.
    TargetWindow() : commands(this, *this) {
        commands.add(IdRun, QStringLiteral("Run"), QKeySequence(Qt::Key_F5));
        commands.add(IdStop, QStringLiteral("Stop"));
        commands.add(IdShowTrace, QStringLiteral("Trace"));
    }

    // Records the identifier before looking at it, so an unhandled command is still in the record.
    // False means that the window does not handle the command.
    bool onCommand(int id) override {
        handled.push_back(id);
        switch (id) {
        case IdRun:
            running = true;
            return true;
        case IdStop:
            running = false;
            return true;
        case IdShowTrace:
            traceShown = !traceShown;
            return true;
        default:
            return false;
        }
    }

    // Reads the flags afresh on each call and changes none of them, so it may be asked at any
    // time. The set drops repeats: it tells which commands were asked about, not how often.
    void onUpdateCommand(ui::CommandUi& command) override {
        updated.insert(command.id());
        switch (command.id()) {
        case IdRun:
            command.enable(!running);
            break;
        case IdStop:
            command.enable(running);
            break;
        case IdShowTrace:
            command.setCheck(traceShown);
            break;
        case IdFromScript:
            command.enable(scriptAllowed);
            break;
        }
    }

    ui::Commands commands;
    std::vector<int> handled;
    std::set<int> updated;
    bool running = false;
    bool traceShown = false;
    bool scriptAllowed = false;
};

} // namespace

TEST(CommandsTest, ActionsCarryTheirIdentifierAndDispatchToTheWindow) {
    TargetWindow window;
    QAction* run = window.commands.action(IdRun);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(ui::commandId(run), IdRun);
    // A known identifier gives back the action it already has, so a command has one action,
    // whatever text comes with the second call.
    EXPECT_EQ(window.commands.add(IdRun, QStringLiteral("Again")), run);
    EXPECT_TRUE(window.actions().contains(run));
    EXPECT_EQ(run->shortcut(), QKeySequence(Qt::Key_F5));

    // Stop is allowed only because Run was handled first and set running; the other way round,
    // Stop would be refused.
    run->trigger();
    window.commands.action(IdStop)->trigger();
    EXPECT_EQ(window.handled, (std::vector<int>{IdRun, IdStop}));
}

TEST(CommandsTest, UpdateHandlerEnablesAndChecks) {
    TargetWindow window;
    window.commands.updateAll();
    EXPECT_TRUE(window.commands.action(IdRun)->isEnabled());
    EXPECT_FALSE(window.commands.action(IdStop)->isEnabled());
    EXPECT_FALSE(window.commands.action(IdShowTrace)->isChecked());

    // The result tells whether the command was carried out. The second Run is refused by the
    // update handler and never reaches onCommand, which is why handled holds Run only once at the
    // end.
    EXPECT_TRUE(window.commands.execute(IdRun));
    EXPECT_FALSE(window.commands.execute(IdRun)); // disabled now that the target runs
    EXPECT_TRUE(window.commands.execute(IdShowTrace));
    window.commands.updateAll();
    EXPECT_FALSE(window.commands.action(IdRun)->isEnabled());
    EXPECT_TRUE(window.commands.action(IdStop)->isEnabled());
    EXPECT_TRUE(window.commands.action(IdShowTrace)->isChecked());
    EXPECT_EQ(window.handled, (std::vector<int>{IdRun, IdShowTrace}));
}

TEST(CommandsTest, AStaleActionIsCheckedAgainBeforeItRuns) {
    TargetWindow window;
    window.commands.updateAll();
    QAction* run = window.commands.action(IdRun);
    // A disabled QAction ignores trigger(), so without this check the test would pass even if
    // nothing were asked again.
    ASSERT_TRUE(run->isEnabled());
    window.running = true; // the state changed since the last update
    run->trigger();
    EXPECT_TRUE(window.handled.empty());
    EXPECT_FALSE(run->isEnabled());
}

TEST(CommandsTest, MenusAreUpdatedBeforeTheyShow) {
    TargetWindow window;
    QMenu menu;
    menu.addAction(window.commands.action(IdRun));
    menu.addAction(window.commands.action(IdStop));
    window.commands.watchMenu(&menu);
    window.running = true;
    // Sends the signal Qt emits before a menu opens, without opening one. Only the two commands in
    // this menu are asked about; the trace command is not in it and stays out of the set.
    Q_EMIT menu.aboutToShow();
    EXPECT_EQ(window.updated, (std::set<int>{IdRun, IdStop}));
    EXPECT_FALSE(window.commands.action(IdRun)->isEnabled());
    EXPECT_TRUE(window.commands.action(IdStop)->isEnabled());
}

TEST(CommandsTest, CommandsWithoutAnActionAreAskedAboutToo) {
    TargetWindow window;
    // No action was added for this identifier, so the update handler alone decides. It refuses
    // while scriptAllowed is false, before onCommand is reached.
    EXPECT_FALSE(window.commands.execute(IdFromScript));
    EXPECT_TRUE(window.handled.empty());
    window.scriptAllowed = true;
    EXPECT_FALSE(window.commands.execute(IdFromScript)); // allowed, but the window does not handle it
    EXPECT_EQ(window.handled, (std::vector<int>{IdFromScript}));
}

// A window's own context menu, popped up on its own, shows its hovered item's prompt in the main window's
// status bar as the main menu does; an item without a prompt clears it.
TEST(CommandsTest, AContextMenuItemsPromptReachesTheMainWindowsStatusBar) {
    QMainWindow main;
    // The first call creates the status bar, so there is one for the prompt to appear in.
    main.statusBar();
    auto* window = new TargetWindow;
    // The main window takes ownership, so the window is not deleted here.
    main.setCentralWidget(window);
    main.show();
    // Only the part before the line break is expected in the status bar.
    ui::setCommandPrompt(*window->commands.action(IdRun), QStringLiteral("Runs the CPU\nRun"));
    QMenu menu;
    menu.addAction(window->commands.action(IdRun));
    menu.addAction(window->commands.action(IdShowTrace));
    menu.popup(main.mapToGlobal(QPoint(10, 10)));
    // Making an item active counts as hovering over it, so no mouse is needed.
    menu.setActiveAction(window->commands.action(IdRun));
    EXPECT_EQ(main.statusBar()->currentMessage().toStdString(), "Runs the CPU");
    menu.setActiveAction(window->commands.action(IdShowTrace));
    EXPECT_EQ(main.statusBar()->currentMessage().toStdString(), "");
    menu.hide();
}
