#include "ShellGuiFixture.h"

#include "core/OrvShMem.h"
#include "core/SystemMonitor.h"
#include "shell/KivMonitorHost.h"
#include "ui/Commands.h"

#include <atomic>
#include <thread>

#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <cstring>
#include <vector>

using CMainFrameTest = ShellGuiTest;

TEST_F(CMainFrameTest, MenusAndBarsAreBuilt) {
    QStringList menus;
    for (QAction* action : frame->menuBar()->actions())
        menus << action->text();
    EXPECT_EQ(menus,
              QStringList({"&File", "&Edit", "&View", "&Debug", "&MultiCPU", "&Tools", "&Window", "&Help"}));
    ASSERT_NE(frame->commands().action(32862), nullptr);
    EXPECT_EQ(frame->commands().action(32862)->text(), "S&ystem Log");
    EXPECT_NE(frame->findSubmenu("&Tools"), nullptr);
    EXPECT_EQ(frame->findSubmenu("Tools"), nullptr);

    ASSERT_EQ(frame->toolBars().size(), 5u);
    const char* titlesInOrder[] = {"Macros", "Multi", "View", "Step", "Cpu"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(frame->toolBars()[static_cast<std::size_t>(i)]->windowTitle(), titlesInOrder[i]);
    EXPECT_EQ(frame->toolBars()[4]->actions().size(), 7);
    EXPECT_EQ(frame->toolBars()[4]->actions()[2]->toolTip(), "Run CPU");
    EXPECT_NE(frame->findChild<QComboBox*>("1268"), nullptr);
}

// One table gives a command its prompt and its tool tip: hovering the button or the menu item shows the
// prompt in the status bar.
TEST_F(CMainFrameTest, HoveredCommandsShowTheirPromptsInTheStatusBar) {
    QAction* callstack = frame->commands().action(32923);
    ASSERT_NE(callstack, nullptr);
    EXPECT_EQ(callstack->statusTip(), "Open callstack window");
    EXPECT_EQ(callstack->toolTip(), "Callstack window");
    QToolBar* view = frame->toolBars()[2];
    QWidget* button = view->widgetForAction(callstack);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(callstack->showStatusText(button));
    EXPECT_EQ(frame->statusBar()->currentMessage(), "Open callstack window");
    EXPECT_EQ(frame->commands().action(32845)->statusTip(), "Open memory mapper window");
    EXPECT_EQ(frame->commands().action(32861)->toolTip(), "CodeScope window");
    EXPECT_EQ(frame->commands().action(33011)->statusTip(), "Show or hide Module window");
    // A button without a prompt of its own keeps its tool tip.
    EXPECT_EQ(frame->commands().action(32825)->toolTip(), "Run CPU");
}

// The tool bars are right before anyone opens a menu or clicks: at the first paint and once the
// event loop is idle after a change.
TEST_F(CMainFrameTest, ToolBarButtonsShowTheirStateWithoutAMenu) {
    QAction* go = frame->commands().action(32825);
    ASSERT_TRUE(frame->toolBars()[4]->actions().contains(go));
    EXPECT_FALSE(go->isEnabled()); // no target with a processor yet
    targets->runStates["T1"].hasCpu = true;
    frame->rebuildTargetList();
    QEventLoop idle;
    QTimer::singleShot(50, &idle, &QEventLoop::quit);
    idle.exec();
    EXPECT_TRUE(go->isEnabled());
}

TEST_F(CMainFrameTest, CommandsFollowTheCurrentTarget) {
    frame->commands().updateAll();
    EXPECT_FALSE(frame->commands().action(32825)->isEnabled()); // Go without a target
    EXPECT_FALSE(frame->commands().execute(32825));
    targets->runStates["T1"].hasCpu = true;
    frame->rebuildTargetList();
    EXPECT_EQ(frame->getCurrentTarget(), "T1");
    EXPECT_TRUE(frame->commands().execute(32825));
    ASSERT_EQ(targets->queued.size(), 1u);
    EXPECT_EQ(targets->queued[0], std::make_pair(std::string("T1"), std::string("GO")));
    frame->setCurrentTarget("T2");
    frame->commands().update(32855);
    EXPECT_FALSE(frame->commands().action(32855)->isEnabled()); // T2 has no trace
    EXPECT_TRUE(frame->commands().execute(32779));
    EXPECT_NE(window("T2:command.1"), nullptr);
    EXPECT_TRUE(frame->commands().execute(32862));
    EXPECT_NE(window("Syslog"), nullptr);
}

TEST_F(CMainFrameTest, TargetListHoldsTheSelectableTargets) {
    targets->list.push_back(target("T3", 0));
    targets->list.back().state = 4; // shutting down
    targets->list.push_back(target("T4", 0));
    targets->list.back().deactivationRequested = true;
    frame->rebuildTargetList("t2");
    QComboBox* list = frame->targetSelector();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->currentText(), "T2");
    EXPECT_EQ(frame->getCurrentTarget(), "T2");
    EXPECT_EQ(targets->current, "T2");
    targets->list.clear();
    frame->rebuildTargetList();
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(frame->getCurrentTarget(), "");
    EXPECT_EQ(frame->stateText()->text(), "");
}

// The target bar shows the current target's run state as its CPU layer reports it: redrawn only when the
// layer's age advanced and its status word changed, and asked for in words only then.
TEST_F(CMainFrameTest, TargetBarShowsTheRunStateOfTheCurrentTarget) {
    KivShellRunState& cpu = targets->runStates["T1"];
    cpu.hasCpu = true;
    struct Step {
        std::uint32_t age, status;
        bool inConfig;
        const char* words; // the target's "__CPU_STATE__", null when it has none
        const char* text;  // the state text then shown
        int picture;       // 0 Unknown, 1 Running, 2 Stopped
        int asked;         // the state asked for in words so far
    };
    const Step steps[] = {
        // The first report is shown, even with a status word of 0.
        {3, 0, false, "Stopped", "Stopped", 2, 1},
        {3, 2, false, "Running", "Stopped", 2, 1}, // the age did not advance
        {4, 0, false, "Running", "Stopped", 2, 1}, // nor did the status word change
        {5, 2, false, "running", "running", 1, 2}, // the table's texts match without regard to case
        {6, 1, false, "Unknown", "Error", 0, 3},
        {7, 2, false, "InReset", "InReset", 0, 4},
        {8, 1, true, "Stopped", "", 0, 4}, // a configuration phase: not cached, not asked
        {8, 1, false, "Stopped", "Stopped", 2, 5},
        {9, 2, false, nullptr, "", 0, 6},
    };
    frame->rebuildTargetList("T1");
    for (const Step& step : steps) {
        cpu.statusAge = step.age;
        cpu.status = step.status;
        cpu.inConfig = step.inConfig;
        targets->cpuStates.erase("T1");
        if (step.words != nullptr)
            targets->cpuStates["T1"] = step.words;
        frame->updateTargetState(1, 0);
        SCOPED_TRACE("age " + std::to_string(step.age));
        EXPECT_EQ(frame->stateText()->text().toStdString(), step.text);
        EXPECT_EQ(frame->statePictureIndex(), step.picture);
        EXPECT_EQ(targets->cpuStateQueries, step.asked);
    }
    EXPECT_FALSE(frame->statePicture()->pixmap().isNull());

    // Another current target starts afresh; one without a CPU layer has no state.
    targets->runStates["T2"] = cpu;
    targets->cpuStates["T2"] = "Running";
    frame->setCurrentTarget("T2");
    frame->updateTargetState(2, 0);
    EXPECT_EQ(frame->stateText()->text(), "Running");
    EXPECT_EQ(frame->statePictureIndex(), 1);
    targets->runStates["T2"].hasCpu = false;
    frame->updateTargetState(2, 0);
    EXPECT_EQ(frame->stateText()->text(), "");
    EXPECT_EQ(frame->statePictureIndex(), 0);
}

TEST_F(CMainFrameTest, TheActiveWindowChoosesTheCurrentTarget) {
    frame->rebuildTargetList("T2");
    manager->openNamed("T1:memory.1");
    manager->openNamed("Syslog");
    frame->getMDIClient()->setActiveSubWindow(window("T1:memory.1"));
    frame->onTimer(1);
    EXPECT_EQ(frame->getCurrentTarget(), "T1");
    EXPECT_EQ(frame->targetSelector()->currentText(), "T1");
    frame->setCurrentTarget("T2");
    frame->getMDIClient()->setActiveSubWindow(window("Syslog"));
    frame->onTimer(1);
    EXPECT_EQ(frame->getCurrentTarget(), "T2"); // a title without ":" changes nothing
}

TEST_F(CMainFrameTest, InstanceCommandsAreTypedOnce) {
    OrvShMem* block = OrvShMem::Open(("Krestovan-unit-" + std::to_string(::getpid())).c_str(), 2048);
    ASSERT_NE(block, nullptr);
    auto* data = static_cast<char*>(OrvShMem::Data(block));
    std::memset(data, 0, 2048);
    OrvShMem::Unlock(block);
    kivApp().instanceBlock = block;
    frame->rebuildTargetList("T1");

    const struct {
        const char* block;
        std::vector<std::pair<std::string, std::string>> typed;
        bool emptied;
    } cases[] = {
        {"signal:go", {{"T1", "go"}}, true},
        {"signal:  @t2   step", {{"T2", "step"}}, true},
        {"signal:@T9 step", {}, false}, // no such target: left for its sender to withdraw
        {"signals go", {}, false},      // not a command
        {"", {}, false},
    };
    for (const auto& c : cases) {
        targets->typed.clear();
        std::strcpy(data, c.block);
        frame->onTimer(1);
        EXPECT_EQ(targets->typed, c.typed) << c.block;
        EXPECT_EQ(data[0] == '\0', c.emptied || c.block[0] == '\0') << c.block;
        frame->onTimer(1);
        EXPECT_EQ(targets->typed, c.typed) << "run twice: " << c.block;
    }
    // A command that cannot run yet waits in the block: taken once its target is active.
    targets->list[1].active = false;
    std::strcpy(data, "signal:@T2 go");
    frame->onTimer(1);
    EXPECT_TRUE(targets->typed.empty());
    EXPECT_EQ(data[0], 's');
    targets->list[1].active = true;
    frame->onTimer(1);
    EXPECT_EQ(targets->typed, (std::vector<std::pair<std::string, std::string>>{{"T2", "go"}}));
    EXPECT_EQ(data[0], '\0');
    targets->typed.clear();
    frame->setCurrentTarget("");
    std::strcpy(data, "signal:go");
    frame->onTimer(1);
    EXPECT_TRUE(targets->typed.empty());
    EXPECT_EQ(data[0], 's');

    kivApp().instanceBlock = nullptr;
    OrvShMem::Close(block);
}

TEST_F(CMainFrameTest, LogLinesArePostedToTheTargetBar) {
    std::thread writer([&] { frame->postLogMessage("Target T1 OK"); });
    writer.join();
    EXPECT_TRUE(waitFor([&] { return frame->logLine()->text() == "Target T1 OK"; }));
}

namespace {

class NoActiveTargets : public SystemMonitorTargets {
public:
    bool lock(int) override { return true; }
    void unlock() override {}
    SystemMonitorTarget* target(int) override { return nullptr; }
    int startTargets() override {
        ++started;
        return 0;
    }
    int started = 0;
};

} // namespace

TEST_F(CMainFrameTest, MonitorPassReachesTheWindowsThroughTheGuiManager) {
    NoActiveTargets noTargets;
    KivMonitorHost::setTargetSource([&] { return static_cast<SystemMonitorTargets*>(&noTargets); });
    std::vector<std::string> opened;
    manager->setKindHandler("SYSOPTIONS", [&](const KivViewContext& context) {
        opened.push_back(context.kind);
        return 1;
    });
    std::atomic<bool> done = false;
    // The first pass starts the targets; with none active it asks for the system configuration.
    std::thread pass([&] {
        frame->systemMonitor().checkOnce();
        done = true;
    });
    EXPECT_TRUE(waitFor([&] { return done.load(); }));
    pass.join();
    KivMonitorHost::setTargetSource({});
    EXPECT_EQ(noTargets.started, 1);
    EXPECT_EQ(opened, std::vector<std::string>{"SYSOPTIONS"});
}

TEST_F(CMainFrameTest, ClosingWaitsForAMonitorPassThatNeedsTheWindows) {
    // A pass that opens a window while the frame is closing: the frame must go on handling its request.
    class SlowTargets : public SystemMonitorTargets {
    public:
        bool lock(int) override { return true; }
        void unlock() override {}
        SystemMonitorTarget* target(int) override { return nullptr; }
        int startTargets() override {
            entered = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return 0;
        }
        std::atomic<bool> entered = false;
    } slow;
    KivMonitorHost::setTargetSource([&] { return static_cast<SystemMonitorTargets*>(&slow); });
    int opened = 0;
    manager->setKindHandler("SYSOPTIONS", [&](const KivViewContext&) { return ++opened; });
    frame->systemMonitor().start();
    ASSERT_TRUE(waitFor([&] { return slow.entered.load(); }));
    frame->close(); // the pass asks for a window after this point
    EXPECT_EQ(frame->systemMonitor().state(), SystemMonitor::Stopped);
    EXPECT_EQ(opened, 1);
    KivMonitorHost::setTargetSource({});
}

// A bar wider than the main window goes on in its continuation on the next row, and takes its buttons back
// when the window is wide enough again.
TEST_F(CMainFrameTest, ABarWiderThanTheWindowGoesOnInASecondBarAndFoldsBack) {
    QToolBar* view = frame->toolBars()[2];
    auto* rest = frame->findChild<QToolBar*>("186+", Qt::FindDirectChildrenOnly);
    ASSERT_NE(rest, nullptr);
    frame->resize(4000, 600);
    frame->flowToolBars();
    ASSERT_TRUE(rest->actions().isEmpty());
    const qsizetype buttons = view->actions().size();
    const int whole = view->sizeHint().width();
    // One continuation: a window at least about half as wide as the bar.
    for (const int width : {whole * 3 / 4, whole + 200, whole * 2 / 3}) {
        SCOPED_TRACE(width);
        frame->resize(width, 600);
        frame->flowToolBars();
        QApplication::processEvents();
        const bool split = width < whole;
        EXPECT_EQ(rest->isVisible(), split);
        EXPECT_EQ(view->actions().size() + rest->actions().size(), buttons);
        EXPECT_EQ(!rest->actions().isEmpty(), split);
        if (split) {
            EXPECT_LE(view->sizeHint().width(), frame->width());
            EXPECT_LE(rest->sizeHint().width(), frame->width());
            EXPECT_GT(rest->y(), view->y()) << "the continuation is not on a row of its own";
        }
    }
}

// A window's view with Edit commands of its own, counting what reaches it.
class EditingView : public QWidget, public ui::CommandHandler {
public:
    EditingView() : commands(this, *this) {
        commands.add(57634, "&Copy");
        commands.add(57637, "&Paste");
    }
    bool onCommand(int id) override {
        ran.push_back(id);
        return true;
    }
    void onUpdateCommand(ui::CommandUi& command) override {
        if (command.id() == 57634)
            command.enable(selection);
    }
    ui::Commands commands;
    bool selection = false;
    std::vector<int> ran;
};

TEST_F(CMainFrameTest, EditCommandsGoToTheActiveWindowThatHasThem) {
    auto* view = new EditingView;
    QMdiSubWindow* editing = frame->getMDIClient()->addSubWindow(view);
    editing->show();
    manager->openNamed("Syslog");
    ui::Commands& commands = frame->commands();
    const auto enabled = [&](int id) {
        commands.update(id);
        return commands.action(id)->isEnabled();
    };

    frame->getMDIClient()->setActiveSubWindow(editing);
    EXPECT_FALSE(enabled(57634)) << "the window has nothing selected";
    EXPECT_FALSE(commands.execute(57634));
    view->selection = true;
    EXPECT_TRUE(enabled(57634));
    EXPECT_TRUE(commands.execute(57634));
    EXPECT_TRUE(commands.execute(57637));
    EXPECT_EQ(view->ran, (std::vector<int>{57634, 57637}));
    EXPECT_FALSE(enabled(57643)) << "a command the window does not have does nothing";
    EXPECT_FALSE(enabled(57635)) << "nothing to cut where the window cannot cut";

    // A window without them leaves them to nobody.
    frame->getMDIClient()->setActiveSubWindow(window("Syslog"));
    EXPECT_FALSE(enabled(57634));
    EXPECT_FALSE(enabled(57637));
    EXPECT_FALSE(enabled(57635));
    EXPECT_FALSE(commands.execute(57634));
    EXPECT_EQ(view->ran.size(), 2u);
}
