// What the buttons, context menus and window commands of the stopped demo say, as a user sees it: Krestovan
// on a virtual X display stops the demo program at its breakpoint, the test presses the step buttons and
// hovers items of the windows' context menus with synthetic input, and hands window commands to the
// running program as a second start does. What the status bar and the windows show is read from the
// program through the widget probe; what a command prints, from the session log.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DemoSession.h"
#include "KrestovanWithProbe.h"
#include "WindowProbe.h"

namespace {

namespace fs = std::filesystem;

const std::string notStarted = "ERROR: CPU execution not started";

class DemoWindowCommandsE2E : public KrestovanWithProbe {
protected:
    void SetUp() override {
        KrestovanWithProbe::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_TRUE(fs::exists(elf)) << "the demo program is built where arm-none-eabi-gcc is installed";
    }

    // The demo stopped at its breakpoint in record, its session log in the run folder; the profile has the
    // extra lines.
    void startStoppedDemo(const std::string& profile = {}) {
        if (profile.empty()) {
            program = ::startStoppedDemo(bin, run, dir.file("cache"), {});
        } else {
            fs::create_directories(run);
            writeDemoConfiguration(bin, run, dir.file("cache"), profile);
            program = startDemoSessionOnProfile(bin, run, {},
                                                "LOAD " + elf.string() + "\nBREAK SET record\nGO\nWTS 5s\n");
        }
        ASSERT_TRUE(program);
    }

    // The mouse moved to the middle of the place, and the button clicked there (none: only moved).
    void pointAt(const ProbeRect& where, int button = 0) {
        std::vector<std::string> arguments = {"mousemove", "--sync", std::to_string(where.centreX()),
                                              std::to_string(where.centreY())};
        if (button != 0)
            arguments.insert(arguments.end(), {"click", std::to_string(button)});
        bool ok = false;
        display.xdotool(arguments, &ok);
        ASSERT_TRUE(ok);
    }

    // The text of the status bar's message pane; empty while it shows none.
    static std::string messagePane(const ProbeView& view) {
        const ProbeControl* pane = view.control("statusbar", "pane0");
        return pane != nullptr ? pane->text : std::string();
    }

    const fs::path elf = bin / "demo" / "demo.elf";
    std::unique_ptr<RunningKrestovan> program;
};

// Each step button gives the answer its command gives typed: the status bar's message pane shows it, and
// each press clears what the one before said. A run the emulator refused leaves no trace recording on.
TEST_F(DemoWindowCommandsE2E, TheStepButtonsSayWhatTheirCommandsSay) {
    startStoppedDemo();
    ASSERT_FALSE(HasFatalFailure());
    struct Press {
        const char* button;
        std::string message;
    };
    // Stepping into an instruction answers nothing (the emulator takes the step): between the others it
    // shows that every press replaces the message before it.
    const Press presses[] = {
        {"&Line Step", notStarted},     {"Step into assembly instruction", ""},
        {"Line Step Over", notStarted}, {"Step into assembly instruction", ""},
        {"Step Over", notStarted},
    };
    for (const Press& press : presses) {
        SCOPED_TRACE(press.button);
        ProbeView view;
        const ProbeTool* button = nullptr;
        ASSERT_TRUE(eventually([&] {
            view = probe.read();
            const auto found = std::find_if(view.tools.begin(), view.tools.end(), [&](const ProbeTool& tool) {
                return tool.bar == "147" && tool.text == press.button;
            });
            button = found != view.tools.end() ? &*found : nullptr;
            return button != nullptr && button->shown && button->enabled;
        })) << "the button is not shown enabled on the step bar";
        pointAt(button->rect, 1);
        ASSERT_FALSE(HasFatalFailure());
        std::string shown;
        EXPECT_TRUE(eventually([&] {
            shown = messagePane(probe.read());
            return shown == press.message;
        })) << "the status bar says \""
            << shown << "\"";
    }
    // The typed commands say the same.
    EXPECT_EQ(answerTo("LSTEP"), notStarted + "\nERROR: Command execution failed!\n");

    // The refused run of Step Over began no recording that nothing would end.
    ASSERT_TRUE(send("WINOPEN Demo:TRACE")) << log();
    std::vector<std::string> traceTexts;
    EXPECT_TRUE(eventually([&] {
        traceTexts.clear();
        for (const ProbeControl& control : probe.read().controls)
            if (control.window == "Demo:trace" && control.className == "QLabel")
                traceTexts.push_back(control.text);
        return !traceTexts.empty();
    })) << "the trace window shows no status";
    EXPECT_EQ(std::count(traceTexts.begin(), traceTexts.end(), "Collecting data"), 0)
        << testing::PrintToString(traceTexts);
}

// The code and register windows' context-menu items show their prompt in the main window's status bar
// while hovered, as the main menu's items do.
TEST_F(DemoWindowCommandsE2E, AHoveredContextMenuItemShowsItsPromptInTheStatusBar) {
    // The register window has a register, whose value its Increment acts on: without one it is not offered.
    startStoppedDemo("[DEMO]\nregisters.1.Count=1\nregisters.1.Reg0=ICSR\n");
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        const char* open;
        const char* window;
        const char* item;
        const char* prompt;
    };
    const Case cases[] = {
        {"WINOPEN Demo:SOURCE", "Demo:source.1", "Follow Code Foc&us",
         "Will follow code focus generated in system"},
        {"WINOPEN Demo:REGISTERS", "Demo:registers.1", "Increment (NUM +)", "Increment value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        // The register window has its register from the profile, so it is no new window that offers to add
        // registers.
        ASSERT_TRUE(send(c.open)) << log();
        ProbeView view;
        ASSERT_TRUE(eventually([&] {
            view = probe.read();
            const ProbeWindow* window = view.window(c.window);
            return window != nullptr && window->visible && window->rect.w > 0;
        })) << "the window did not open";
        const ProbeWindow& window = *view.window(c.window);
        // The middle of the window, in the screen's coordinates, is inside its view.
        const ProbeRect onScreen{view.area.x + window.rect.x, view.area.y + window.rect.y, window.rect.w,
                                 window.rect.h};
        pointAt(onScreen, 3);
        ASSERT_FALSE(HasFatalFailure());
        std::vector<ProbeMenuItem> items;
        ASSERT_TRUE(eventually([&] {
            items = probe.read().menuItems;
            return std::any_of(items.begin(), items.end(),
                               [&](const ProbeMenuItem& item) { return item.text == c.item; });
        })) << "no context menu with the item opened";
        const auto item = std::find_if(items.begin(), items.end(),
                                       [&](const ProbeMenuItem& each) { return each.text == c.item; });
        pointAt(item->rect);
        ASSERT_FALSE(HasFatalFailure());
        std::string shown;
        EXPECT_TRUE(eventually([&] {
            shown = probe.read().statusMessage;
            return shown == c.prompt;
        })) << "the status bar shows \""
            << shown << "\"";
        bool ok = false;
        display.xdotool({"key", "Escape"}, &ok);
        EXPECT_TRUE(eventually([&] { return probe.read().menuItems.empty(); })) << "the menu stayed open";
    }
}

// Every window command opens, closes or says why not: a window the demo's target cannot show is refused
// with the reason, and a window is found by the name it was opened by.
TEST_F(DemoWindowCommandsE2E, WindowCommandsOpenCloseOrSayWhyNot) {
    startStoppedDemo();
    ASSERT_FALSE(HasFatalFailure());
    const auto shows = [&](const std::string& title) {
        const std::vector<std::string> titles = probe.read().visibleTitles();
        return std::find(titles.begin(), titles.end(), title) != titles.end();
    };
    EXPECT_EQ(
        answerTo("WINOPEN Demo:COVERAGE"),
        "ERROR: The coverage window is not available for target Demo\nERROR: Command execution failed!\n");
    EXPECT_EQ(answerTo("WINOPEN Demo:CODESCOPE"),
              "ERROR: No CodeScope support\nERROR: Command execution failed!\n");
    EXPECT_EQ(answerTo("WINOPEN Demo:memory"), "");
    EXPECT_TRUE(eventually([&] { return shows("Demo:memory.1"); })) << "the memory window did not open";
    EXPECT_EQ(answerTo("WINMOVE Demo:memory 5 5"), "");
    EXPECT_EQ(answerTo("WINCLOSE Demo:memory"), "");
    EXPECT_TRUE(eventually([&] { return !shows("Demo:memory.1"); })) << "the memory window stayed open";
    EXPECT_EQ(answerTo("WINCLOSE Demo:memory"), "No window Demo:memory is open\n");
    // Named without its target, a target's window is the current target's.
    EXPECT_EQ(answerTo("WINOPEN memory"), "");
    EXPECT_TRUE(eventually([&] { return shows("Demo:memory.1"); })) << "the memory window did not open";
    EXPECT_EQ(answerTo("WINCLOSE memory"), "");
    EXPECT_TRUE(eventually([&] { return !shows("Demo:memory.1"); })) << "the memory window stayed open";
    EXPECT_EQ(answerTo("WINTOP Demo:trace"), "No window Demo:trace is open\n");
}

} // namespace

namespace {

// The demo's Cortex has an event unit: View, Complex Events Setup opens the events window over the
// shipped description, and an expression typed into its edit box reaches the engine, which EVT LIST reads
// back (the engine evaluates it when the setup goes into the emulator).
TEST_F(DemoWindowCommandsE2E, TheEventsWindowFromTheViewMenuSetsUpTheCortexEventUnit) {
    startStoppedDemo();
    ASSERT_FALSE(HasFatalFailure());
    ProbeView view = probe.read();
    const std::vector<std::string> before = view.visibleTitles();
    const auto menu = std::find_if(view.menus.begin(), view.menus.end(),
                                   [](const ProbeMenuItem& each) { return each.text == "&View"; });
    ASSERT_NE(menu, view.menus.end());
    pointAt(menu->rect, 1);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<ProbeMenuItem> items;
    ASSERT_TRUE(eventually([&] {
        items = probe.read().menuItems;
        return !items.empty();
    })) << "the View menu did not open";
    const auto item = std::find_if(items.begin(), items.end(), [](const ProbeMenuItem& each) {
        return each.text == "Compl&ex Events Setup";
    });
    ASSERT_NE(item, items.end());
    EXPECT_TRUE(item->enabled) << "the demo's target has an event unit";
    pointAt(item->rect, 1);
    ASSERT_FALSE(HasFatalFailure());

    // The window that came, with the description's edit box for the counter's hits.
    std::string title;
    const ProbeControl* hits = nullptr;
    ASSERT_TRUE(eventually([&] {
        view = probe.read();
        for (const std::string& shown : view.visibleTitles())
            if (std::find(before.begin(), before.end(), shown) == before.end())
                title = shown;
        hits = nullptr;
        for (const ProbeControl& control : view.controls)
            if (!title.empty() && control.window == title && control.className == "QLineEdit" &&
                control.text == "1")
                hits = &control;
        return hits != nullptr;
    })) << "no events window with the hits box; showing "
        << testing::PrintToString(view.visibleTitles());

    pointAt(hits->screen, 1);
    ASSERT_FALSE(HasFatalFailure());
    probe.keyboardIn(title, "QLineEdit");
    bool ok = false;
    display.xdotool({"key", "--clearmodifiers", "ctrl+a"}, &ok);
    display.xdotool({"type", "--delay", "50", "2*2"}, &ok);
    display.xdotool({"key", "--clearmodifiers", "Return"}, &ok);
    ASSERT_TRUE(ok);
    std::string listing;
    EXPECT_TRUE(eventually([&] {
        listing = answerTo("EVT LIST");
        return listing.find("evt Hits=2*2 ; ") != std::string::npos;
    })) << listing;
}

} // namespace

namespace {

// A trace file of the demo's series that does not read is said in the system log as well as by the TRACE
// commands: the working folder's file of the first stop, cut to its header.
TEST_F(DemoWindowCommandsE2E, ATraceFileThatDoesNotReadIsInTheSystemLog) {
    fs::create_directories(run / "demo");
    fs::copy_file(bin / "demo" / "demotrace_0.trc", run / "demo" / "demotrace_0.trc");
    const std::string whole = readWholeFile(bin / "demo" / "demotrace_1.trc");
    ASSERT_GT(whole.size(), 256u);
    std::ofstream((run / "demo" / "demotrace_1.trc").string(), std::ios::binary) << whole.substr(0, 256);
    startStoppedDemo();
    ASSERT_FALSE(HasFatalFailure());
    const std::string damaged = "Trace file demo/demotrace_1.trc: TraceFileIO::Read: Cannot read file";
    EXPECT_NE(answerTo("TRACE").find("ERROR: " + damaged + "\n"), std::string::npos) << log();
    ASSERT_TRUE(send("WINOPEN SYSLOG")) << log();
    std::string shown;
    EXPECT_TRUE(eventually([&] {
        for (const ProbeText& text : probe.read().texts)
            if (text.window == "Syslog") {
                shown = text.content;
                return shown.find("Demo: " + damaged) != std::string::npos;
            }
        return false;
    })) << shown;
}

} // namespace
