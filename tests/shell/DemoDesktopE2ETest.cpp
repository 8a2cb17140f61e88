// The stopped demo as a user works it on a desktop: Krestovan on a virtual X display under a real window
// manager (openbox), typed into at a user's pace and clicked as a user clicks. Window commands typed in the
// command window leave the next typed line there and target memory as it was; a view saved while the main
// window is maximised comes back whole; boxes take exactly what was typed; the call-stack columns show whole
// after a restart; the tool bar's Command button brings back the minimised command window; the Macros bar's
// buttons say what they do; the list window's menu adds a column and Edit copies and pastes its label; the
// auto-refresh dialog's Enable box enables its other controls. What the program shows is read through the
// widget probe, what the commands print from the session log.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "DemoOnDesktop.h"

namespace {

namespace fs = std::filesystem;

class DemoDesktopE2E : public DemoOnDesktop {
protected:
    explicit DemoDesktopE2E(int width = VirtualDisplay::width, int height = VirtualDisplay::height)
        : DemoOnDesktop(width, height) {}
};

// Each window command typed in the command window (and run by a macro typed there) brings its window up
// and leaves the keyboard where the user types: the next typed line runs as a command, and the bytes at
// address 0 (the vector table) stay as they were, where a memory window that took the keys would have
// written them.
TEST_F(DemoDesktopE2E, WindowCommandsTypedInTheCommandWindowLeaveTheNextLineThere) {
    startStoppedDemo();
    ASSERT_FALSE(HasFatalFailure());
    const std::string vectors = answerTo("DB 0 L 16");
    ASSERT_EQ(vectors.rfind("0x00000000  ", 0), 0u) << vectors;
    std::ofstream((run / "windows.mac").string()) << "WINOPEN Demo:watch\nWINTOP Demo:source.1\n";
    clickIntoCommandWindow();
    ASSERT_FALSE(HasFatalFailure());

    struct Case {
        std::string command;
        std::string forward; // the window that stands on top afterwards; empty: not looked at
    };
    const Case cases[] = {
        {"WINOPEN Demo:memory", "Demo:memory.1"},
        {"WINTOP Demo:memory.1", "Demo:memory.1"},
        {"WINTOP Demo:status", "Demo:status"},
        {"WINOPEN Demo:source", "Demo:source.1"},
        {"WINTOP Demo:source.1", "Demo:source.1"},
        {"WINOPEN Demo:memory", "Demo:memory.1"},
        // The maximised window covers the area: the command window, which has the keys, stays over it.
        {"WINMAX Demo:memory.1", "Demo:command.1"},
        {"WINSHOW Demo:memory.1", ""},
        {"WINMIN Demo:memory.1", ""},
        {"WINTILE V", ""},
        {"DO " + (run / "windows.mac").string(), "Demo:source.1"},
        {"CUSTOMIZE color", ""},
    };
    const std::string check = "DB 0 L 4";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(typeLine(c.command)) << "the command did not reach the command window:\n" << log();
        ASSERT_TRUE(typeLine(check)) << "the next typed line did not reach the command window:\n" << log();
        // The address, two blanks and four bytes of three characters each.
        EXPECT_EQ(lastAnswer(check), vectors.substr(0, 24) + "\n");
        const ProbeView view = probe.read();
        EXPECT_EQ(view.focusWindow, "Demo:command.1") << "the keyboard went to " << view.focusClass;
        // The code window's caption adds its mode after the name.
        if (!c.forward.empty()) {
            const std::string top = topWindow(view);
            EXPECT_TRUE(top == c.forward || top.rfind(c.forward + " ", 0) == 0) << top;
        }
    }
    // The colour editor stands open beside the command window.
    const ProbeView editor = probe.readUntil(
        [](const ProbeView& view) { return view.button("Colors Customization", "Cancel") != nullptr; },
        "CUSTOMIZE color showed no colour editor");
    click(editor.button("Colors Customization", "Cancel")->screen);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(answerTo("DB 0 L 16"), vectors) << "target memory changed";
}

// The profile of a main window that was saved maximised over a normal size of 800 x 800 (as the demo's own
// offscreen run leaves it).
const std::string maximisedMainWindow =
    "Krestovan.Placement=44 44 0 0 0 0 0 0 0 3 0 0 0 255 255 255 255 255 255 255 255 255 255 255 255 255 255 "
    "255 255 0 0 0 0 0 0 0 0 32 3 0 0 32 3 0 0\n";

class DemoDesktopUserScreenE2E : public DemoDesktopE2E {
protected:
    static constexpr int screenWidth = 1600, screenHeight = 1000;
    DemoDesktopUserScreenE2E() : DemoDesktopE2E(screenWidth, screenHeight) {}
};

// View, Save view and then Restore view, twice, with the main window maximised: the windows' area fills the
// frame each time, and the register window comes back with the registers Add all put into it.
TEST_F(DemoDesktopUserScreenE2E, RestoringAViewSavedMaximisedFillsTheFrameAndBringsBackTheRegisters) {
    startStoppedDemo(maximisedMainWindow);
    ASSERT_FALSE(HasFatalFailure());
    // The new window a command opened offers to add registers, as one the View menu opens does.
    ASSERT_TRUE(send("WINOPEN Demo:REGISTERS")) << log();
    answerAddRegisterOffer("Add all");
    ASSERT_FALSE(HasFatalFailure());
    const ProbeView added = probe.readUntil(
        [](const ProbeView& view) {
            return view.dialogs.empty() && view.rowsOf("Demo:registers.1").size() >= 5;
        },
        "Add all added no registers");
    const std::size_t registers = added.rowsOf("Demo:registers.1").size();

    chooseInMenu({"&View", "Save view", "Custom1"});
    ASSERT_FALSE(HasFatalFailure());
    probe.readUntil([](const ProbeView& view) { return view.menuItems.empty(); }, "the menu stayed open");
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("restored " + std::to_string(round) + " times");
        chooseInMenu({"&View", "Restore view", "Custom1"});
        ASSERT_FALSE(HasFatalFailure());
        probe.readUntil(
            [&](const ProbeView& view) {
                return view.menuItems.empty() && view.rowsOf("Demo:registers.1").size() == registers;
            },
            "the register window did not come back with its registers");
        // What the restoring did settles in the program's own time before the screen is looked at.
        const ProbeView view = probe.readUntil(
            [&](const ProbeView& now) {
                return now.area.x + now.area.w >= screenWidth - 4 &&
                       now.area.y + now.area.h >= screenHeight - 80;
            },
            "the windows' area did not fill the frame");
        EXPECT_GE(view.area.x + view.area.w, screenWidth - 4) << "the windows' area ends short of the right";
        EXPECT_GE(view.area.y + view.area.h, screenHeight - 80)
            << "the windows' area ends short of the bottom";
        // The area's empty part near the screen's bottom right corner is painted, not left black.
        VirtualDisplay::Picture picture;
        eventually([&] {
            picture = display.grab(dir.file("restored.rgb"));
            return !picture.rgb.empty() && !picture.at(screenWidth - 60, screenHeight - 60, 0, 0, 0);
        });
        ASSERT_FALSE(picture.rgb.empty());
        EXPECT_FALSE(picture.at(screenWidth - 60, screenHeight - 60, 0, 0, 0)) << "black where the area is";
    }
}

// The watch window's Add box and the load window's file box keep what the user typed, also where the
// history holds an entry that begins with it or differs from it in case only; the load window first names
// the program the target has loaded.
TEST_F(DemoDesktopE2E, TheWatchAddBoxAndTheLoadFileBoxTakeWhatWasTyped) {
    fs::create_directories(run);
    fs::copy_file(elf, run / "A.elf");
    const std::string typedFile = (run / "A.elf").string();
    const std::string history =
        "[DEMO]\nwatch.WatchAdd.RecentEntryCount=2\nwatch.WatchAdd.Entry0=channels[1]\n"
        "watch.WatchAdd.Entry1=TickCount\nload.RecentEntryCount=1\nload.Entry0=" +
        (run / "a.elf").string() + "\n";
    startStoppedDemo(history);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(send("WINOPEN Demo:watch")) << log();
    for (const std::string typed : {"channels", "tickCount"}) {
        SCOPED_TRACE(typed);
        rightClickInto("Demo:watch.1");
        ASSERT_FALSE(HasFatalFailure());
        clickMenuItem("&Add");
        ASSERT_FALSE(HasFatalFailure());
        // The box offers the history's first entry selected, so that typing replaces it.
        probe.readUntil(
            [](const ProbeView& view) {
                const bool shown =
                    std::any_of(view.dialogs.begin(), view.dialogs.end(),
                                [](const ProbeDialog& d) { return d.title == "Enter expression:"; });
                return shown && view.focusActive &&
                       (view.focusClass == "QComboBox" || view.focusClass == "QLineEdit");
            },
            "the Add box did not take the keyboard");
        const std::size_t before = probe.read().rowsOf("Demo:watch.1").size();
        bool ok = false;
        display.xdotool({"type", "--delay", "60", typed}, &ok);
        ASSERT_TRUE(ok);
        display.xdotool({"key", "Return"}, &ok);
        ASSERT_TRUE(ok);
        const ProbeView view = probe.readUntil(
            [&](const ProbeView& now) {
                return now.dialogs.empty() && now.rowsOf("Demo:watch.1").size() > before;
            },
            "the Add box added nothing");
        const std::vector<ProbeRow> rows = view.rowsOf("Demo:watch.1");
        ASSERT_TRUE(!rows.empty() && !rows.back().columns.empty());
        EXPECT_EQ(rows.back().columns.front(), typed);
    }

    // The load window: the file name typed over the history's entry of another case is the one loaded.
    chooseInMenu({"&File", "&Load..."});
    ASSERT_FALSE(HasFatalFailure());
    // Before anything is typed it names the program the LOAD command loaded.
    ProbeView view = probe.readUntil(
        [&](const ProbeView& now) {
            const ProbeControl* box = now.control("Demo:load", "FileName");
            return box != nullptr && box->text == elf.string();
        },
        "the load window does not name the program the target has loaded");
    click(view.control("Demo:load", "FileName")->screen);
    ASSERT_FALSE(HasFatalFailure());
    probe.keyboardIn("Demo:load", view.control("Demo:load", "FileName")->className);
    bool ok = false;
    display.xdotool({"key", "ctrl+a"}, &ok);
    ASSERT_TRUE(ok);
    display.xdotool({"type", "--delay", "40", typedFile}, &ok);
    ASSERT_TRUE(ok);
    std::string shown;
    view = probe.readUntil(
        [&](const ProbeView& now) {
            const ProbeControl* box = now.control("Demo:load", "FileName");
            shown = box != nullptr ? box->text : "<no file box>";
            return shown == typedFile;
        },
        "the file box does not show what was typed");
    ASSERT_EQ(shown, typedFile);
    click(view.button("Demo:load", "Load")->screen);
    ASSERT_FALSE(HasFatalFailure());
    std::string status;
    EXPECT_TRUE(eventually(
        [&] {
            const ProbeView now = probe.read();
            for (const ProbeControl& control : now.controls)
                if (control.window == "Demo:load" && control.className == "QLineEdit" &&
                    control.text.rfind("Code ", 0) == 0)
                    status = control.text;
            const ProbeControl* box = now.control("Demo:load", "FileName");
            return status == "Code loaded and verified" && box != nullptr && box->text == typedFile;
        },
        60000))
        << "the load window's status says: " << status;
}

// The list window's commands as a user gives them with the mouse: Test1 of the window's own menu adds a
// column and shows 50 rows; Edit's Copy and Paste of the main menu act on the label being edited.
TEST_F(DemoDesktopE2E, TheListWindowsMenuAddsAColumnAndEditCopiesAndPastesTheLabel) {
    startStoppedDemo();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(send("WINOPEN LIST")) << log();
    const std::string title = "List.1";
    const auto columns = [&](const ProbeView& view) {
        return std::count_if(view.columns.begin(), view.columns.end(),
                             [&](const ProbeColumn& each) { return each.window == title; });
    };
    ProbeView view = probe.readUntil(
        [&](const ProbeView& now) {
            return shows(now, title) && columns(now) == 3 && now.rowsOf(title).size() == 100 &&
                   std::any_of(now.windowMenus.begin(), now.windowMenus.end(),
                               [&](const ProbeMenuItem& each) { return each.menu == title; });
        },
        "the list window does not show its three columns, 100 rows and its menu");
    const auto menu = std::find_if(view.windowMenus.begin(), view.windowMenus.end(),
                                   [&](const ProbeMenuItem& each) { return each.menu == title; });
    EXPECT_EQ(menu->text, "&Test");
    click(menu->rect);
    ASSERT_FALSE(HasFatalFailure());
    clickMenuItem("Test1");
    ASSERT_FALSE(HasFatalFailure());
    view = probe.readUntil(
        [&](const ProbeView& now) { return columns(now) == 4 && now.rowsOf(title).size() == 50; },
        "Test1 did not add a column and leave 50 rows");

    // A double click on a row edits its label; Copy takes the label, and Paste at its end doubles it.
    const ProbeControl* list = controlOf(view, title, "QTreeWidget");
    ASSERT_NE(list, nullptr);
    bool ok = false;
    display.xdotool({"mousemove", "--sync", std::to_string(list->screen.x + 40),
                     std::to_string(list->screen.y + 60), "click", "--repeat", "2", "1"},
                    &ok);
    ASSERT_TRUE(ok);
    // The label is edited in a line edit of the view's own, which has the keyboard.
    std::string label;
    probe.readUntil(
        [&](const ProbeView& now) {
            label = now.focusText;
            return now.focusWindow == title && now.focusClass.find("LineEdit") != std::string::npos &&
                   now.focusActive && !label.empty();
        },
        "a double click on a row did not edit its label");
    ASSERT_FALSE(HasFailure());
    // Each step: the key pressed in the label, the Edit menu's item chosen, and the clipboard and label
    // that follow.
    const struct {
        const char* key;
        const char* item;
        std::string clipboard, label;
    } steps[] = {{"ctrl+a", "&Copy", label, label}, {"End", "&Paste", label, label + label}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.item);
        display.xdotool({"key", step.key}, &ok);
        ASSERT_TRUE(ok);
        chooseInMenu({"&Edit", step.item});
        ASSERT_FALSE(HasFatalFailure());
        probe.readUntil(
            [&](const ProbeView& now) {
                std::string copied;
                for (const std::string& line : now.clipboard)
                    copied += line;
                return copied == step.clipboard && now.focusClass.find("LineEdit") != std::string::npos &&
                       now.focusText == step.label;
            },
            "Edit's command did not act on the label being edited");
    }
}

// The call-stack window reopened by the next start, before the program is loaded: once the program stops
// again, its function and address columns show whole.
TEST_F(DemoDesktopE2E, TheCallStackColumnsShowWholeAfterARestart) {
    startStoppedDemo();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(send("WINOPEN Demo:CALLSTACK")) << log();
    probe.readUntil([](const ProbeView& view) { return shows(view, "Demo:callstack"); },
                    "the call-stack window did not open");
    const platform::ProcessResult quit = platform::runProcess(
        {bin / "Krestovan", "-config=demo", "-signal=QUIT"}, std::chrono::seconds(60), run.string());
    ASSERT_TRUE(quit.started && quit.exitCode == 0) << quit.error;
    ASSERT_EQ(program->waitForEnd(std::chrono::seconds(60)), 0) << "QUIT did not end the program";
    // Stopped again with the state the program has there, so that record's caller is known.
    program =
        startDemoSessionOnProfile(bin, run, dir.file("errors-again"),
                                  stopAtRecord() + "DO " + (bin / "demo" / "demo-state.mac").string() + "\n");
    ASSERT_TRUE(program);
    probe.readUntil([](const ProbeView& now) { return now.rowsOf("Demo:callstack").size() >= 3; },
                    "the call-stack window does not show record, main and _start after the restart");
    // The columns are fitted to the rows once they are in, in the program's own time.
    const ProbeView fitted = probe.readUntil(
        [](const ProbeView& now) {
            std::size_t whole = 0;
            for (const ProbeColumn& column : now.columns)
                if (column.window == "Demo:callstack" && column.index != 1 && column.w >= column.wholeW &&
                    column.shownW >= column.wholeW)
                    ++whole;
            return whole == 2;
        },
        "the call-stack columns did not show whole");
    std::size_t seen = 0;
    for (const ProbeColumn& column : fitted.columns) {
        if (column.window != "Demo:callstack" || column.index == 1)
            continue;
        ++seen;
        SCOPED_TRACE("column " + std::to_string(column.index));
        EXPECT_GE(column.w, column.wholeW) << "narrower than its text";
        EXPECT_GE(column.shownW, column.wholeW) << "cut by the window";
    }
    EXPECT_EQ(seen, 2u) << "the function and address columns";
}

// The register window's Auto Refresh Options as a user meets them: with auto refresh off the mode and
// interval controls are disabled; a click on the Enable box enables them, another disables them again.
TEST_F(DemoDesktopE2E, TheAutoRefreshDialogsEnableBoxEnablesItsOtherControls) {
    startStoppedDemo();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(send("WINOPEN Demo:REGISTERS")) << log();
    answerAddRegisterOffer("Cancel");
    ASSERT_FALSE(HasFatalFailure());
    rightClickInto("Demo:registers.1");
    ASSERT_FALSE(HasFatalFailure());
    clickMenuItem("Auto Refresh ...");
    ASSERT_FALSE(HasFatalFailure());
    const std::string dialog = "Auto Refresh Options";
    // The enabled flags of the three modes, the interval and its label; how many of them the dialog shows.
    const auto others = [&](const ProbeView& view) {
        std::vector<bool> enabled;
        for (const ProbeControl& control : view.controls)
            if (control.window == dialog &&
                (control.className == "QRadioButton" || control.className == "QLineEdit" ||
                 (control.className == "QLabel" && control.text == "Refresh interval (secs):")))
                enabled.push_back(control.enabled);
        return enabled;
    };
    const ProbeView opened = probe.readUntil([&](const ProbeView& view) { return others(view).size() == 5; },
                                             "the dialog does not show its controls");
    EXPECT_EQ(others(opened), std::vector<bool>(5, false));
    const ProbeControl* enable = controlOf(opened, dialog, "QCheckBox");
    ASSERT_NE(enable, nullptr);
    const ProbeRect box = enable->screen;
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "ticked" : "cleared");
        click(box);
        ASSERT_FALSE(HasFatalFailure());
        probe.readUntil([&](const ProbeView& view) { return others(view) == std::vector<bool>(5, on); },
                        "the other controls did not follow the Enable box");
    }
    const ProbeView last = probe.read();
    ASSERT_NE(last.button(dialog, "Cancel"), nullptr);
    click(last.button(dialog, "Cancel")->screen);
    ASSERT_FALSE(HasFatalFailure());
    probe.readUntil([](const ProbeView& view) { return view.dialogs.empty(); }, "the dialog stayed open");
}

// The tool bar's Command button with the command window minimised brings it back; no second one opens.
TEST_F(DemoDesktopE2E, TheCommandButtonBringsBackTheMinimisedCommandWindow) {
    startStoppedDemo();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(send("WINMIN Demo:command.1")) << log();
    ProbeView view = probe.readUntil(
        [](const ProbeView& now) {
            const ProbeWindow* command = now.window("Demo:command.1");
            return command != nullptr && command->minimized;
        },
        "the command window did not minimise");
    const auto button = std::find_if(view.tools.begin(), view.tools.end(), [](const ProbeTool& tool) {
        std::string text = tool.text;
        std::erase(text, '&');
        return text == "Command" && tool.shown && tool.enabled;
    });
    ASSERT_NE(button, view.tools.end()) << "no Command button on the tool bars";
    click(button->rect);
    ASSERT_FALSE(HasFatalFailure());
    view = probe.readUntil([](const ProbeView& now) { return shows(now, "Demo:command.1"); },
                           "the command window did not come back");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(probe.read().window("Demo:command.2"), nullptr) << "a second command window opened";
}

// The Macros bar's buttons under the mouse say what they do, in the status bar and in a tool tip: the
// first customizes the macros, a macro's button names its file.
TEST_F(DemoDesktopE2E, TheMacroBarsButtonsShowTheirPromptAndToolTip) {
    const std::string macro = (run / "hello.mac").string();
    fs::create_directories(run);
    std::ofstream(macro) << "ECHO hello\n";
    startStoppedDemo();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(send("MACRO /ADD " + macro)) << log();
    std::vector<ProbeTool> buttons;
    probe.readUntil(
        [&](const ProbeView& view) {
            buttons.clear();
            for (const ProbeTool& tool : view.tools)
                if (tool.bar == "292" && tool.shown)
                    buttons.push_back(tool);
            return buttons.size() == 2;
        },
        "the Macros bar does not show the macro's button");
    const std::pair<const ProbeTool*, std::string> expected[] = {{&buttons[0], "Customize macros"},
                                                                 {&buttons[1], macro}};
    for (const auto& [button, text] : expected) {
        SCOPED_TRACE(text);
        bool ok = false;
        display.xdotool({"mousemove", "--sync", std::to_string(button->rect.centreX()),
                         std::to_string(button->rect.centreY())},
                        &ok);
        ASSERT_TRUE(ok);
        const ProbeView view = probe.readUntil(
            [&](const ProbeView& now) { return now.statusMessage == text && now.toolTip == text; },
            "no prompt and tool tip of the button");
        EXPECT_EQ(view.statusMessage, text);
        EXPECT_EQ(view.toolTip, text);
    }
}

} // namespace
