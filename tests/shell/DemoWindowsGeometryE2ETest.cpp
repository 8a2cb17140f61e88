// The stopped demo's windows as a new user first sees them: Krestovan with a new profile on a virtual
// display of 1600 x 1000 pixels stops the demo program at its breakpoint, and the test opens every window
// with synthetic clicks: on the View tool bar, and in the View menu for the module browser and the system
// log. What the program shows is read from it by the widget probe: where each window lies in the window
// area, its least size, how much of each of its controls and of each column of its lists shows. And a
// start as a user makes it, with nothing to say, writes nothing to its standard error.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DemoSession.h"
#include "OracleTool.h"
#include "ShellTestSupport.h"
#include "ToolOutput.h"
#include "VirtualDisplay.h"
#include "WindowProbe.h"

namespace {

namespace fs = std::filesystem;

constexpr int screenWidth = 1600;
constexpr int screenHeight = 1000;

class DemoWindowsGeometryE2E : public ::testing::Test {
protected:
    explicit DemoWindowsGeometryE2E(int width = screenWidth, int height = screenHeight)
        : display{width, height} {}

    void SetUp() override {
        if (const std::string missing = VirtualDisplay::missingTool(); !missing.empty())
            KIV_TOOL_MISSING() << missing << " is missing (tools/setup.sh installs it)";
        isolateProgramRuns(dir);
        ASSERT_TRUE(display.useForPrograms(dir.file("no-session-bus"))) << "Xvfb did not start";
        // Started from a plain shell on a virtual display, as a new user may: no session set a runtime
        // folder, and the temporary folder is the test's.
        unsetenv("XDG_RUNTIME_DIR");
        setenv("TMPDIR", dir.path().c_str(), 1);
        probe.environment();
        fs::create_directories(run);
    }
    void TearDown() override {
        unsetenv("QT_QPA_GENERIC_PLUGINS");
        unsetenv("TMPDIR");
    }

    std::string log() const { return readWholeFile(run / "session.log"); }

    // Hands the command to the running program as a second start does (as if typed into its command
    // window) and gives what the session log shows from its echo on, once the program prompts again.
    std::string answerTo(const std::string& command) {
        const platform::ProcessResult handed =
            platform::runProcess({(bin / "Krestovan").string(), "-config=demo", "-signal=" + command},
                                 std::chrono::seconds(60), run.string());
        EXPECT_TRUE(handed.started && handed.exitCode == 0) << handed.error;
        std::string answer;
        EXPECT_TRUE(eventually(
            [&] {
                const std::string text = log();
                const std::size_t at = text.rfind(">" + command + "\n");
                if (at == std::string::npos || text.back() != '>')
                    return false;
                answer = text.substr(at);
                return true;
            },
            30000))
            << log();
        return answer;
    }

    // Waits until the probe shows something other than before (another window, another on top, a
    // dialog or a menu), then until it stays the same for a moment: windows lay themselves out after
    // they show.
    ProbeView afterChange(const ProbeView& before) {
        const auto shape = [](const ProbeView& view) {
            std::vector<std::string> items = view.visibleTitles();
            for (const ProbeWindow& window : view.windows)
                if (window.visible)
                    items.push_back(std::to_string(window.rect.x) + "," + std::to_string(window.rect.y) +
                                    "," + std::to_string(window.rect.w) + "," +
                                    std::to_string(window.rect.h));
            items.push_back(std::to_string(view.dialogs.size()) + "/" +
                            std::to_string(view.menuItems.size()));
            return items;
        };
        ProbeView now;
        eventually([&] {
            now = probe.read();
            return now.read && shape(now) != shape(before);
        });
        for (ProbeView last = now; last.read; last = now) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            now = probe.read();
            if (!now.read)
                return last;
            if (shape(now) == shape(last))
                break;
        }
        return now;
    }

    void click(const ProbeRect& where) {
        bool ok = false;
        display.xdotool({"mousemove", "--sync", std::to_string(where.centreX()),
                         std::to_string(where.centreY()), "click", "1"},
                        &ok);
        ASSERT_TRUE(ok);
    }

    // A click on View in the menu bar, then on the item with the text.
    ProbeView chooseInViewMenu(const std::string& item) { return chooseInMenu("&View", item); }

    // A click on the menu of the menu bar, then on the item with the text.
    ProbeView chooseInMenu(const std::string& menuText, const std::string& item) {
        const ProbeView before = probe.read();
        const auto view = std::find_if(before.menus.begin(), before.menus.end(),
                                       [&](const ProbeMenuItem& menu) { return menu.text == menuText; });
        if (view == before.menus.end()) {
            ADD_FAILURE() << "no menu " << menuText << " in the menu bar";
            return before;
        }
        click(view->rect);
        ProbeView menu;
        EXPECT_TRUE(eventually([&] {
            menu = probe.read();
            return !menu.menuItems.empty();
        })) << "the menu "
            << menuText << " did not open";
        for (const ProbeMenuItem& entry : menu.menuItems)
            if (entry.text == item) {
                EXPECT_TRUE(entry.enabled) << item;
                click(entry.rect);
                return afterChange(menu);
            }
        ADD_FAILURE() << "no item " << item << " in the menu " << menuText;
        display.xdotool({"key", "Escape"});
        return afterChange(menu);
    }

    // Declines what the dialog with the title asks: a click on its Cancel button.
    void dismiss(const ProbeView& view, const std::string& title) {
        if (const ProbeControl* cancel = view.button(title, "Cancel"))
            click(cancel->screen);
        else
            ADD_FAILURE() << "no Cancel button in " << title;
    }

    ShellTempDir dir;
    VirtualDisplay display{screenWidth, screenHeight};
    WindowProbe probe{dir.file("probe.txt")};
    const fs::path bin = KIV_BIN_DIR;
    const fs::path run = fs::path(dir.file("run"));
};

TEST_F(DemoWindowsGeometryE2E, EveryWindowOpensWholeInsideTheWindowAreaWithTheCommandWindowInSight) {
    const fs::path elf = bin / "demo" / "demo.elf";
    ASSERT_TRUE(fs::exists(elf)) << "the demo program is built where arm-none-eabi-gcc is installed";
    const auto program = startDemoSession(bin, run, dir.file("cache"), dir.file("stderr.txt"),
                                          "LOAD " + elf.string() + "\nBREAK SET record\nGO\nWTS 5s\n");
    ASSERT_TRUE(program);

    ProbeView view = afterChange({});
    ASSERT_TRUE(view.read) << "the probe in the program did not answer";
    ASSERT_GT(view.area.w, 0) << readWholeFile(dir.file("probe.txt"));

    // Every command of every tool bar is a button that shows: none waits behind a bar's extension.
    for (const ProbeToolBar& bar : view.toolBars)
        if (bar.visible) {
            EXPECT_FALSE(bar.extension) << "tool bar " << bar.title << " hides buttons";
            EXPECT_LE(bar.rect.x + bar.rect.w, screenWidth) << bar.title;
        }
    std::vector<ProbeTool> windowButtons;
    for (const ProbeTool& tool : view.tools) {
        EXPECT_TRUE(tool.shown) << tool.text << " of tool bar " << tool.bar;
        // The View bar: a button for each window, then Refresh and Help, which open none.
        if (tool.bar == "186" && tool.text != "Refresh" && tool.text != "Help")
            windowButtons.push_back(tool);
    }
    ASSERT_GE(windowButtons.size(), 15u);

    // Each window as a user opens it. The module browser first: it narrows the window area, and the
    // windows open beside it.
    view = chooseInViewMenu("Module");
    std::vector<std::string> refused;
    std::vector<std::string> asked;
    const auto press = [&](const ProbeTool& button) {
        click(button.rect);
        ASSERT_FALSE(HasFatalFailure());
        view = afterChange(view);
        ASSERT_TRUE(probe.read().read) << "the program stopped answering after " << button.text;
        // A window may ask first (the empty register window offers to add registers): the user
        // declines, and the window stays.
        for (const ProbeDialog& dialog : view.dialogs) {
            asked.push_back(button.text + ": " + dialog.title);
            dismiss(view, dialog.title);
            ASSERT_FALSE(HasFatalFailure());
        }
        if (!view.dialogs.empty())
            view = afterChange(view);
    };
    for (const ProbeTool& button : windowButtons) {
        if (!button.enabled) {
            refused.push_back(button.text);
            continue;
        }
        press(button);
        ASSERT_FALSE(HasFatalFailure());
    }
    // A second register window: the button brings the first forward, and pressed again while the first
    // is active it opens another, which no default layout places.
    const auto registers =
        std::find_if(windowButtons.begin(), windowButtons.end(),
                     [](const ProbeTool& tool) { return tool.text.find("Register") != std::string::npos; });
    ASSERT_NE(registers, windowButtons.end());
    for (int presses = 0; presses < 2 && view.window("Demo:registers.2") == nullptr; ++presses) {
        press(*registers);
        ASSERT_FALSE(HasFatalFailure());
    }
    view = chooseInViewMenu("S&ystem Log");
    ASSERT_EQ(::kill(program->pid(), 0), 0) << readWholeFile(dir.file("stderr.txt"));

    // What the demo target cannot show is refused on the bar; the main road's windows all open.
    const auto listed = [](const std::vector<std::string>& texts) {
        std::string list;
        for (const std::string& text : texts)
            list += text + "; ";
        return list;
    };
    SCOPED_TRACE("refused: " + listed(refused) + " asked: " + listed(asked));
    for (const char* title :
         {"Syslog", "Demo:command.1", "Demo:source.1", "Demo:status", "Demo:memory.1", "Demo:watch.1",
          "Demo:locals", "Demo:callstack", "Demo:stack", "Demo:symbols", "Demo:trace", "Demo:registers.1"}) {
        const ProbeWindow* window = view.window(title);
        EXPECT_TRUE(window != nullptr && window->visible && !window->minimized) << title << " is not shown";
    }
    EXPECT_TRUE(std::any_of(view.windows.begin(), view.windows.end(), [](const ProbeWindow& window) {
        return window.kind == "panel";
    })) << "no module browser beside the windows";
    // The second register window's list is 48 widths of the digit 8 wide, the width its columns (46 of
    // them) are measured for.
    const ProbeControl* registerList = nullptr;
    for (const ProbeControl& control : view.controls)
        if (control.window == "Demo:registers.2" && (registerList == nullptr || control.w > registerList->w))
            registerList = &control;
    ASSERT_NE(registerList, nullptr) << "no second register window";
    EXPECT_EQ(registerList->w, 48 * registerList->digitW) << registerList->className;
    EXPECT_TRUE(view.dialogs.empty());

    const ProbeWindow* command = view.window("Demo:command.1");
    bool aboveCommand = false;
    for (const ProbeWindow& window : view.windows) {
        if (!window.visible || window.minimized)
            continue;
        SCOPED_TRACE(window.title);
        // Inside the window area, at least as large as it must be.
        // The module browser stands beside the windows, left of their area.
        if (window.kind == "panel")
            EXPECT_LE(window.rect.x + window.rect.w, 0);
        else
            EXPECT_GE(window.rect.x, 0);
        EXPECT_GE(window.rect.y, 0);
        EXPECT_LE(window.rect.x + window.rect.w, view.area.w);
        EXPECT_LE(window.rect.y + window.rect.h, view.area.h);
        EXPECT_GE(window.rect.w, window.leastW);
        EXPECT_GE(window.rect.h, window.leastH);
        // The command window stays in sight: nothing opened later covers it.
        if (command != nullptr && &window != command && aboveCommand && window.kind == "mdi") {
            EXPECT_FALSE(window.rect.intersects(command->rect)) << "covers the command window";
        }
        if (&window == command)
            aboveCommand = true;
    }
    // The windows that their kind's default layout places, the first of each kind, tile the window area:
    // none covers another, so the status window shows all its cells and the command window its lines.
    // The other windows open on a cascade over them, as a new window does: the symbols and trace windows,
    // whose kinds have no default layout, and the second register window, which no default layout places.
    // Two frames may share one line of pixels: the layout puts a window against the right edge one pixel
    // short of it, so its left edge can fall on the last column of its neighbour's frame.
    const char* const tiled[] = {"Syslog",        "Demo:registers.1", "Demo:command.1", "Demo:source.1",
                                 "Demo:memory.1", "Demo:watch.1",     "Demo:locals",    "Demo:status",
                                 "Demo:stack",    "Demo:callstack"};
    for (std::size_t i = 0; i < std::size(tiled); ++i)
        for (std::size_t j = i + 1; j < std::size(tiled); ++j) {
            const ProbeWindow* one = view.window(tiled[i]);
            const ProbeWindow* other = view.window(tiled[j]);
            if (one == nullptr || other == nullptr)
                continue;
            const ProbeRect& a = one->rect;
            const ProbeRect& b = other->rect;
            const int across = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
            const int down = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
            EXPECT_FALSE(across > 1 && down > 1)
                << tiled[i] << " and " << tiled[j] << " overlap by " << across << "x" << down;
        }
    // The status window lays its cells out from the target's definition: every value cell shows a value,
    // the fields' as well as the registers'.
    int statusValues = 0;
    for (const ProbeControl& control : view.controls)
        if (control.window == "Demo:status" && control.className == "QLineEdit") {
            ++statusValues;
            EXPECT_FALSE(control.text.empty()) << "a value cell of the status window shows no value";
        }
    EXPECT_GE(statusValues, 17);
    // Every column of the call-stack list shows whole, and so do the function and the address in it; the
    // source position may be shortened.
    std::vector<ProbeColumn> stackColumns;
    std::copy_if(view.columns.begin(), view.columns.end(), std::back_inserter(stackColumns),
                 [](const ProbeColumn& column) { return column.window == "Demo:callstack"; });
    EXPECT_EQ(stackColumns.size(), 3u);
    for (const ProbeColumn& column : stackColumns) {
        EXPECT_EQ(column.shownW, column.w) << "column " << column.index << " of the call stack is cut";
        if (column.index != 1) {
            EXPECT_GE(column.w, column.neededW) << "column " << column.index << " of the call stack";
        }
    }
    // No control is cut off by the edge of its window.
    for (const ProbeControl& control : view.controls) {
        if (const ProbeWindow* window = view.window(control.window); window == nullptr || window->minimized)
            continue;
        EXPECT_TRUE(control.shownW == control.w && control.shownH == control.h)
            << control.window << ": " << control.className << " " << control.name << " \"" << control.text
            << "\" shows " << control.shownW << "x" << control.shownH << " of " << control.w << "x"
            << control.h;
    }
    // Text shows lines and columns enough to read, and the system log's lines whole.
    bool sawSyslog = false;
    for (const ProbeText& text : view.texts) {
        SCOPED_TRACE(text.window);
        EXPECT_GE(text.viewportH, 3 * text.lineHeight);
        EXPECT_GE(text.viewportW, 20 * text.charWidth);
        if (text.window == "Syslog") {
            sawSyslog = true;
            EXPECT_EQ(text.hScrollMax, 0) << "a line of the system log is cut at the right";
        }
    }
    EXPECT_TRUE(sawSyslog);

    // The status bar names a lock key only while it is on, as the display's keyboard has it.
    const auto statusShows = [&](const std::string& indicator) {
        const ProbeView now = probe.read();
        return std::any_of(now.controls.begin(), now.controls.end(), [&](const ProbeControl& control) {
            return control.window == "statusbar" && control.text == indicator;
        });
    };
    EXPECT_FALSE(statusShows("CAP")) << "Caps Lock is off on a new display";
    bool pressed = false;
    display.xdotool({"key", "Caps_Lock"}, &pressed);
    ASSERT_TRUE(pressed);
    EXPECT_TRUE(eventually([&] { return statusShows("CAP"); })) << "Caps Lock on is not shown";
    EXPECT_FALSE(statusShows("NUM"));
    display.xdotool({"key", "Caps_Lock"}, &pressed);
    EXPECT_TRUE(eventually([&] { return !statusShows("CAP"); })) << "Caps Lock off is still shown";

    EXPECT_EQ(program->terminate(), 0);
}

// File → Load... as a user loads a program: the load window, the program's name typed into its file name,
// the Load button. The window says the code was loaded and verified, and the processor stands at the
// program's entry point with the stack pointer its vector table holds.
TEST_F(DemoWindowsGeometryE2E, TheLoadWindowLoadsTheProgramTheUserNames) {
    const fs::path elf = bin / "demo" / "demo.elf";
    ASSERT_TRUE(fs::exists(elf)) << "the demo program is built where arm-none-eabi-gcc is installed";
    const auto program = startDemoSession(bin, run, dir.file("cache"), dir.file("stderr.txt"), "WINORDER\n");
    ASSERT_TRUE(program);
    ASSERT_TRUE(afterChange({}).read) << "the probe in the program did not answer";

    ProbeView view = chooseInMenu("&File", "&Load...");
    ASSERT_NE(view.window("Demo:load"), nullptr) << "File, Load... opened no load window";
    // The file name: the editable list at the top of the window.
    const ProbeControl* fileName = nullptr;
    for (const ProbeControl& control : view.controls)
        if (control.window == "Demo:load" && control.className == "QComboBox" &&
            (fileName == nullptr || control.screen.y < fileName->screen.y))
            fileName = &control;
    ASSERT_NE(fileName, nullptr);
    const std::string name = fileName->name;
    click(fileName->screen);
    ASSERT_FALSE(HasFatalFailure());
    probe.keyboardIn("Demo:load", fileName->className);
    bool typed = false;
    display.xdotool({"key", "ctrl+a"}, &typed);
    ASSERT_TRUE(typed);
    display.xdotool({"type", "--delay", "5", elf.string()}, &typed);
    ASSERT_TRUE(typed);
    ASSERT_TRUE(eventually([&] {
        const ProbeView now = probe.read();
        const ProbeControl* shown = now.control("Demo:load", name);
        return shown != nullptr && shown->text == elf.string();
    })) << "the file name does not show what was typed";
    view = probe.read();
    const ProbeControl* load = view.button("Demo:load", "Load");
    ASSERT_NE(load, nullptr) << "no Load button";
    click(load->screen);
    ASSERT_FALSE(HasFatalFailure());
    std::string status;
    EXPECT_TRUE(eventually(
        [&] {
            for (const ProbeControl& control : probe.read().controls)
                if (control.window == "Demo:load" && control.className == "QLineEdit" &&
                    control.text.find("Code ") == 0)
                    status = control.text;
            return status == "Code loaded and verified";
        },
        60000))
        << "the load window's status says: " << status;

    // Where the load left the processor: REG, handed to the running program as a second start does.
    const std::string registers = answerTo("REG");
    char entry[16];
    std::snprintf(entry, sizeof entry, "PC=0x%08X", nmSymbolAddress(elf.string(), "_start"));
    EXPECT_NE(registers.find(entry), std::string::npos) << registers;
    EXPECT_NE(registers.find("SP=0x20010000"), std::string::npos) << registers;
    EXPECT_EQ(program->terminate(), 0);
}

// The status window as a user edits the stopped demo: a value typed into R5's cell and Enter, a click on the
// system timer's ENABLE field; the command window's REG and a dump of the timer's control register,
// handed to the running program as a second start does, read back what was written.
TEST_F(DemoWindowsGeometryE2E, ValuesTypedAndClickedInTheStatusWindowReachTheTarget) {
    const fs::path elf = bin / "demo" / "demo.elf";
    ASSERT_TRUE(fs::exists(elf)) << "the demo program is built where arm-none-eabi-gcc is installed";
    const auto program = startDemoSession(
        bin, run, dir.file("cache"), dir.file("stderr.txt"),
        "LOAD " + elf.string() +
            "\nBREAK SET record\nGO\nWTS 5s\nSD 0xE000E010 = 4\nR5 = 0\nWINOPEN Demo:STATUS\n");
    ASSERT_TRUE(program);
    const ProbeView view = afterChange({});
    ASSERT_TRUE(view.read) << "the probe in the program did not answer";
    // R5's cell: the value box on the row of its label ("R5: "), right of it.
    const auto label =
        std::find_if(view.controls.begin(), view.controls.end(), [](const ProbeControl& control) {
            return control.window == "Demo:status" && control.className == "QLabel" &&
                   control.text.starts_with("R5:");
        });
    ASSERT_NE(label, view.controls.end()) << "no R5 in the status window";
    const ProbeControl* cell = nullptr;
    for (const ProbeControl& control : view.controls)
        if (control.window == "Demo:status" && control.className == "QLineEdit" &&
            std::abs(control.screen.centreY() - label->screen.centreY()) <= 3 &&
            control.screen.x > label->screen.x && (cell == nullptr || control.screen.x < cell->screen.x))
            cell = &control;
    ASSERT_NE(cell, nullptr) << "no value cell beside R5";
    click(cell->screen);
    ASSERT_FALSE(HasFatalFailure());
    probe.keyboardIn("Demo:status", "QLineEdit");
    bool done = false;
    display.xdotool({"key", "ctrl+a"}, &done);
    ASSERT_TRUE(done);
    display.xdotool({"type", "--delay", "5", "1234\n"}, &done);
    ASSERT_TRUE(done);
    const auto enable =
        std::find_if(view.controls.begin(), view.controls.end(), [](const ProbeControl& control) {
            return control.window == "Demo:status" && control.text == "ENABLE";
        });
    ASSERT_NE(enable, view.controls.end()) << "no ENABLE field of the system timer";
    click(enable->screen);
    ASSERT_FALSE(HasFatalFailure());

    // The cell and the field write as the window handles the keys and the click: asked again until the
    // program has handled them.
    for (const auto& [command, shown] : {std::pair<std::string, std::string>{"REG", "R5=0x00001234"},
                                         {"DD 0xE000E010 L 4", "0xE000E010   00000005"}}) {
        std::string answer;
        EXPECT_TRUE(eventually(
            [&] {
                answer = answerTo(command);
                return answer.find(shown) != std::string::npos;
            },
            30000))
            << answer;
    }
    EXPECT_EQ(program->terminate(), 0);
}

// A window that reaches past the right edge of the window area gives the area a horizontal scroll bar,
// which runs along the whole bottom edge: the module browser beside the windows ends above it, so its
// filter stays in sight.
TEST_F(DemoWindowsGeometryE2E, TheModuleBrowserEndsAboveTheScrollBarOfWindowsThatReachPastTheArea) {
    const fs::path elf = bin / "demo" / "demo.elf";
    ASSERT_TRUE(fs::exists(elf)) << "the demo program is built where arm-none-eabi-gcc is installed";
    const auto program = startDemoSession(bin, run, dir.file("cache"), dir.file("stderr.txt"),
                                          "LOAD " + elf.string() +
                                              "\nWINOPEN Demo:module\nWINOPEN Demo:trace 1000 20 800 400\n");
    ASSERT_TRUE(program);

    const ProbeView view = afterChange({});
    ASSERT_TRUE(view.read) << "the probe in the program did not answer";
    const ProbeWindow* trace = view.window("Demo:trace");
    ASSERT_NE(trace, nullptr);
    EXPECT_GT(trace->rect.x + trace->rect.w, view.area.w) << "the trace window does not reach past the area";
    const auto panel = std::find_if(view.windows.begin(), view.windows.end(),
                                    [](const ProbeWindow& window) { return window.kind == "panel"; });
    ASSERT_NE(panel, view.windows.end()) << "no module browser beside the windows";
    EXPECT_LE(panel->rect.y + panel->rect.h, view.area.h)
        << "the module browser reaches under the scroll bar";
    int controls = 0;
    for (const ProbeControl& control : view.controls)
        if (control.window == panel->title) {
            ++controls;
            EXPECT_LE(control.screen.y + control.screen.h, view.area.y + view.area.h)
                << control.className << " \"" << control.text << "\" lies under the scroll bar";
        }
    EXPECT_GE(controls, 4) << "the module browser lacks its mode, list or filter";
    EXPECT_EQ(program->terminate(), 0);
}

// The memory window draws each character in its own cell, so the character part of its lines ends where
// the layout counted it, left of the window's scroll bar, and shows whole.
void expectMemoryCharactersWhole(const ProbeView& view, const std::string& window = "Demo:memory.1") {
    SCOPED_TRACE(window);
    const auto ink = std::find_if(view.inks.begin(), view.inks.end(),
                                  [&](const ProbeInk& each) { return each.window == window; });
    ASSERT_NE(ink, view.inks.end()) << "no memory window with its scroll bar";
    EXPECT_GT(ink->right, ink->room / 2) << "the memory window shows no character part";
    EXPECT_LE(ink->right, ink->room) << "the memory window draws under its scroll bar";
}

// Every column of the list in the window is as wide as its widest text asks (but those that may shorten
// their texts), and shows whole where the window must show all of them.
void expectColumnsWhole(const ProbeView& view, const std::string& window, std::size_t count,
                        const std::set<int>& mayShorten, bool inSight) {
    std::size_t seen = 0;
    for (const ProbeColumn& column : view.columns)
        if (column.window == window) {
            ++seen;
            if (inSight) {
                EXPECT_EQ(column.shownW, column.w) << window << ": column " << column.index << " is cut";
            }
            if (mayShorten.count(column.index) == 0) {
                EXPECT_GE(column.w, column.neededW) << window << ": column " << column.index;
            }
        }
    EXPECT_EQ(seen, count) << window;
}

// Memory windows a pixel apart in width, over a whole group of an element and its character: wherever the
// line's last cell falls, the characters stay left of the scroll bar.
TEST_F(DemoWindowsGeometryE2E, TheMemoryWindowsCharactersShowWholeAtEveryWidth) {
    const fs::path elf = bin / "demo" / "demo.elf";
    ASSERT_TRUE(fs::exists(elf)) << "the demo program is built where arm-none-eabi-gcc is installed";
    constexpr int windows = 32;
    std::string macro = "LOAD " + elf.string() + "\n";
    for (int i = 1; i <= windows; ++i)
        macro += "WINOPEN Demo:memory." + std::to_string(i) + " " + std::to_string(10 * i) + " " +
                 std::to_string(10 * i) + " " + std::to_string(480 + i) + " 200\n";
    const auto program = startDemoSession(bin, run, dir.file("cache"), dir.file("stderr.txt"), macro);
    ASSERT_TRUE(program);
    const ProbeView view = afterChange({});
    ASSERT_TRUE(view.read) << "the probe in the program did not answer";
    for (int i = 1; i <= windows; ++i)
        expectMemoryCharactersWhole(view, "Demo:memory." + std::to_string(i));
    EXPECT_EQ(program->terminate(), 0);
}

// View, Trace and then View, Module as a user opens them at the stop: the trace window opens on the cascade
// at the right, and the module browser then narrows the window area. The windows the user saw whole stay
// whole (the trace window's buttons in sight, the call stack's address whole); a window the user placed
// reaching past the edge stays where it was put.
TEST_F(DemoWindowsGeometryE2E, WindowsInsideTheAreaStayInsideWhenTheModuleBrowserNarrowsIt) {
    const fs::path elf = bin / "demo" / "demo.elf";
    ASSERT_TRUE(fs::exists(elf)) << "the demo program is built where arm-none-eabi-gcc is installed";
    const auto program =
        startDemoSession(bin, run, dir.file("cache"), dir.file("stderr.txt"),
                         "LOAD " + elf.string() +
                             "\nBREAK SET record\nGO\nWTS 5s\nWINOPEN Demo:callstack\nWINOPEN "
                             "Demo:memory\nWINOPEN Demo:symbols 1200 20 600 300\n");
    ASSERT_TRUE(program);
    ProbeView view = afterChange({});
    ASSERT_TRUE(view.read) << "the probe in the program did not answer";
    const ProbeWindow* symbols = view.window("Demo:symbols");
    ASSERT_NE(symbols, nullptr);
    const ProbeRect placed = symbols->rect;
    ASSERT_GT(placed.x + placed.w, view.area.w) << "the symbols window does not reach past the area";

    view = chooseInViewMenu("&Trace");
    const ProbeWindow* trace = view.window("Demo:trace");
    ASSERT_NE(trace, nullptr) << "View, Trace opened no trace window";
    EXPECT_LE(trace->rect.x + trace->rect.w, view.area.w);
    const int areaBefore = view.area.w;
    const int areaLeftBefore = view.area.x;
    view = chooseInViewMenu("Module");
    ASSERT_LT(view.area.w, areaBefore) << "the module browser did not narrow the window area";

    for (const ProbeWindow& window : view.windows) {
        if (window.kind != "mdi" || !window.visible || window.minimized)
            continue;
        SCOPED_TRACE(window.title);
        if (window.title == "Demo:symbols") {
            // Where it was put on the screen: the panel takes its room from the area's left.
            EXPECT_EQ(view.area.x + window.rect.x, areaLeftBefore + placed.x);
            EXPECT_EQ(window.rect.w, placed.w);
            continue;
        }
        EXPECT_GE(window.rect.x, 0);
        EXPECT_GE(window.rect.y, 0);
        EXPECT_LE(window.rect.x + window.rect.w, view.area.w);
        EXPECT_LE(window.rect.y + window.rect.h, view.area.h);
        EXPECT_GE(window.rect.w, window.leastW);
        EXPECT_GE(window.rect.h, window.leastH);
    }
    ASSERT_NE(view.window("Demo:trace"), nullptr);
    for (const ProbeControl& control : view.controls) {
        if (control.window == "Demo:trace") {
            EXPECT_TRUE(control.shownW == control.w && control.shownH == control.h)
                << control.className << " \"" << control.text << "\" of the trace window is cut";
        }
    }
    // The source position may be shortened; the function and the address show whole.
    expectColumnsWhole(view, "Demo:callstack", 3, {1}, true);
    expectMemoryCharactersWhole(view);
    EXPECT_EQ(program->terminate(), 0);
}

class DemoWindowsOnASmallScreenE2E : public DemoWindowsGeometryE2E {
protected:
    static constexpr int smallWidth = 1280;
    DemoWindowsOnASmallScreenE2E() : DemoWindowsGeometryE2E(smallWidth, 800) {}
};

// At 1280 x 800 pixels: a tool bar wider than the window goes on in a second bar on the next row, so every
// button shows; the memory window's characters show whole. The register window, filled by its Add all
// button, widens its columns to their texts; its register set saved under a new name with a description
// carries that description in the file's first line.
TEST_F(DemoWindowsOnASmallScreenE2E, EveryButtonShowsAndTheRegisterWindowShowsAndSavesWhatItHolds) {
    const fs::path elf = bin / "demo" / "demo.elf";
    ASSERT_TRUE(fs::exists(elf)) << "the demo program is built where arm-none-eabi-gcc is installed";
    const auto program =
        startDemoSession(bin, run, dir.file("cache"), dir.file("stderr.txt"),
                         "LOAD " + elf.string() + "\nBREAK SET record\nGO\nWTS 5s\nWINOPEN Demo:memory\n");
    ASSERT_TRUE(program);
    ProbeView view = afterChange({});
    ASSERT_TRUE(view.read) << "the probe in the program did not answer";

    int tools = 0;
    for (const ProbeToolBar& bar : view.toolBars)
        if (bar.visible) {
            EXPECT_FALSE(bar.extension) << "tool bar " << bar.name << " hides buttons";
            EXPECT_LE(bar.rect.x + bar.rect.w, smallWidth) << bar.name;
        }
    for (const ProbeTool& tool : view.tools) {
        ++tools;
        EXPECT_TRUE(tool.shown) << tool.text << " of tool bar " << tool.bar;
    }
    // The View bar's last buttons, which hid behind the extension of a bar as wide as the window.
    std::string listed;
    for (const ProbeTool& tool : view.tools)
        listed += tool.bar + ":" + tool.text + "; ";
    for (const char* text : {"Refresh", "Help"})
        EXPECT_TRUE(std::any_of(view.tools.begin(), view.tools.end(),
                                [&](const ProbeTool& tool) {
                                    std::string shown = tool.text;
                                    std::erase(shown, '&');
                                    return shown == text && tool.shown;
                                }))
            << text << " in " << listed;
    EXPECT_GE(tools, 30);
    expectMemoryCharactersWhole(view);

    // The empty register window offers to add registers: all of them.
    view = chooseInViewMenu("&Registers/Peripherals");
    const ProbeControl* addAll = view.button("Add Register", "Add all");
    ASSERT_NE(addAll, nullptr) << "the register window did not offer to add registers";
    click(addAll->screen);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(eventually([&] {
        view = probe.read();
        return view.dialogs.empty() && view.rowsOf("Demo:registers.1").size() >= 5;
    })) << "Add all added no registers: "
        << readWholeFile(dir.file("probe.txt"));
    view = afterChange({});
    // The window is narrower than its columns at this size: the list scrolls sideways.
    expectColumnsWhole(view, "Demo:registers.1", 4, {}, false);

    // Save Register Set ... from the window's menu, under a name not in the history, with a description.
    const ProbeControl* list = nullptr;
    for (const ProbeControl& control : view.controls)
        if (control.window == "Demo:registers.1" && (list == nullptr || control.w > list->w))
            list = &control;
    ASSERT_NE(list, nullptr);
    bool done = false;
    display.xdotool({"mousemove", "--sync", std::to_string(list->screen.centreX()),
                     std::to_string(list->screen.centreY()), "click", "3"},
                    &done);
    ASSERT_TRUE(done);
    ProbeView menu;
    ASSERT_TRUE(eventually([&] {
        menu = probe.read();
        return !menu.menuItems.empty();
    })) << "no menu on a right click in the register window";
    const auto save =
        std::find_if(menu.menuItems.begin(), menu.menuItems.end(),
                     [](const ProbeMenuItem& item) { return item.text == "Save Register Set ..."; });
    ASSERT_NE(save, menu.menuItems.end());
    click(save->rect);
    ASSERT_FALSE(HasFatalFailure());
    ProbeView dialog;
    ASSERT_TRUE(eventually([&] {
        dialog = probe.read();
        return dialog.control("Select Register Set", "id1222") != nullptr;
    })) << "no register-set dialog";
    const std::string file = (run / "board.rse").string();
    const auto typeInto = [&](const std::string& name, const std::string& text) {
        const ProbeControl* control = dialog.control("Select Register Set", name);
        ASSERT_NE(control, nullptr) << name;
        click(control->screen);
        ASSERT_FALSE(HasFatalFailure());
        probe.keyboardIn("Select Register Set", control->className);
        bool typed = false;
        display.xdotool({"key", "ctrl+a"}, &typed);
        ASSERT_TRUE(typed);
        display.xdotool({"type", "--delay", "5", text}, &typed);
        ASSERT_TRUE(typed);
        ASSERT_TRUE(eventually([&] {
            const ProbeView now = probe.read();
            const ProbeControl* shown = now.control("Select Register Set", name);
            return shown != nullptr && shown->text == text;
        })) << name
            << " does not show what was typed";
    };
    typeInto("id1303", file);
    ASSERT_FALSE(HasFatalFailure());
    typeInto("id1222", "Board defaults");
    ASSERT_FALSE(HasFatalFailure());
    dialog = probe.read();
    const auto button =
        std::find_if(dialog.controls.begin(), dialog.controls.end(), [](const ProbeControl& control) {
            return control.window == "Select Register Set" && control.text == "Save";
        });
    ASSERT_NE(button, dialog.controls.end()) << "no Save button";
    click(button->screen);
    ASSERT_FALSE(HasFatalFailure());
    std::string first;
    EXPECT_TRUE(eventually(
        [&] {
            std::ifstream in(file);
            return std::getline(in, first) && first.starts_with(";@@RseFile@@:");
        },
        30000))
        << "no register set saved in " << file;
    EXPECT_EQ(first, ";@@RseFile@@: Board defaults");
    EXPECT_EQ(program->terminate(), 0);
}

// The display goes while the program runs (the user's session ends, the X server stops): the display
// library ends the program from inside its event loop, and it ends with that failure instead of crashing
// in the teardown of its targets.
TEST(DisplayLossE2E, TheProgramEndsWithoutCrashingWhenItsDisplayGoes) {
    if (const std::string missing = VirtualDisplay::missingTool(); !missing.empty())
        KIV_TOOL_MISSING() << missing << " is missing (tools/setup.sh installs it)";
    ShellTempDir dir;
    isolateProgramRuns(dir);
    auto display = std::make_unique<VirtualDisplay>(screenWidth, screenHeight);
    ASSERT_TRUE(display->useForPrograms(dir.file("no-session-bus"))) << "Xvfb did not start";
    const fs::path bin = KIV_BIN_DIR;
    const fs::path run = dir.file("run");
    fs::create_directories(run);
    const fs::path elf = bin / "demo" / "demo.elf";
    ASSERT_TRUE(fs::exists(elf)) << "the demo program is built where arm-none-eabi-gcc is installed";
    const auto program = startDemoSession(bin, run, dir.file("cache"), dir.file("stderr.txt"),
                                          "LOAD " + elf.string() +
                                              "\nBREAK SET record\nGO\nWTS 5s\nWINOPEN Demo:SOURCE\nWINOPEN "
                                              "Demo:STATUS\nWINOPEN Demo:locals\nWINORDER\n");
    ASSERT_TRUE(program);

    display.reset();
    EXPECT_EQ(program->waitForEnd(std::chrono::seconds(30)), EXIT_FAILURE)
        << "128 and more: ended by a signal; -1: still running\n"
        << readWholeFile(dir.file("stderr.txt"));
    unsetenv("DISPLAY");
}

// File -> Load... with "Initialize CPU, Set PC" on the stopped demo, its registers those of the stop in
// record: the load leaves the core as a reset does, SP and PC from the program's vector table, LR at the
// value that ends the call stack, so the call stack is the reset handler alone.
TEST_F(DemoWindowsGeometryE2E, LoadingFromTheLoadWindowLeavesTheCoreAsAResetDoes) {
    const fs::path elf = bin / "demo" / "demo.elf";
    ASSERT_TRUE(fs::exists(elf)) << "the demo program is built where arm-none-eabi-gcc is installed";
    const auto program = startDemoSession(bin, run, dir.file("cache"), dir.file("stderr.txt"),
                                          "LOAD " + elf.string() + "\nBREAK SET record\nGO\nWTS 5s\nDO " +
                                              (bin / "demo" / "demo-state.mac").string() + "\n");
    ASSERT_TRUE(program);
    ASSERT_NE(answerTo("WHERE").find("main+"), std::string::npos) << "the stop's state has callers";
    ProbeView view = afterChange({});
    ASSERT_TRUE(view.read) << "the probe in the program did not answer";
    view = chooseInMenu("&File", "&Load...");
    std::optional<ProbeControl> fileName, setPc, load;
    ASSERT_TRUE(eventually([&] {
        view = probe.read();
        fileName.reset();
        for (const ProbeControl& control : view.controls)
            if (control.name == "FileName")
                fileName = control;
        if (!fileName)
            return false;
        if (const ProbeControl* box = view.control(fileName->window, "SetStartPc"))
            setPc = *box;
        if (const ProbeControl* button = view.button(fileName->window, "Load"))
            load = *button;
        return setPc && load;
    })) << readWholeFile(dir.file("probe.txt"));
    EXPECT_EQ(setPc->text, "Initialize CPU, Set PC");
    EXPECT_TRUE(setPc->enabled);
    click(fileName->screen);
    probe.keyboardIn(fileName->window, fileName->className);
    bool ok = false;
    display.xdotool({"key", "--clearmodifiers", "ctrl+a", "BackSpace"}, &ok);
    display.xdotool({"type", "--delay", "10", elf.string()}, &ok);
    ASSERT_TRUE(ok);
    click(load->screen);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(eventually([&] {
        for (const ProbeControl& control : probe.read().controls)
            if (control.window == fileName->window && control.name == "Status" &&
                control.text.find("Code loaded") != std::string::npos)
                return true;
        return false;
    })) << readWholeFile(dir.file("probe.txt"));

    // The words of the program's vector table, as the ELF file holds them.
    const std::string table = captureOutput({"gdb-multiarch", "-batch", "-nx", "-ex", "x/2xw &vectors", elf});
    const std::size_t at = table.find(":\t");
    ASSERT_NE(at, std::string::npos) << table;
    const unsigned long stack = std::stoul(table.substr(at + 2), nullptr, 16);
    char start[16];
    std::snprintf(start, sizeof start, "0x%X", nmSymbolAddress(elf.string(), "_start"));
    const auto value = [&](const std::string& command) {
        const std::string answer = answerTo(command);
        const std::size_t line = answer.find('\n');
        return line == std::string::npos ? answer
                                         : answer.substr(line + 1, answer.find('\n', line + 1) - line - 1);
    };
    EXPECT_EQ(value("? PC"), start);
    EXPECT_EQ(std::stoul(value("? SP"), nullptr, 16), stack);
    EXPECT_EQ(value("? LR"), "0xFFFFFFFF");
    EXPECT_EQ(value("? R7"), "0x0");
    // Spelt otherwise than the first, so that its echo is told from that one's.
    const std::string where = answerTo("where");
    EXPECT_NE(where.find(" = _start = "), std::string::npos) << where;
    EXPECT_EQ(where.find("main+"), std::string::npos) << where;
}

// The tool bar's Reset button on the stopped demo, its registers those of the stop in record: the core
// takes SP and PC from the program's vector table, and the call stack is the reset handler alone.
TEST_F(DemoWindowsGeometryE2E, TheResetButtonTakesStackAndStartFromTheVectorTable) {
    const fs::path elf = bin / "demo" / "demo.elf";
    ASSERT_TRUE(fs::exists(elf)) << "the demo program is built where arm-none-eabi-gcc is installed";
    const auto program = startDemoSession(bin, run, dir.file("cache"), dir.file("stderr.txt"),
                                          "LOAD " + elf.string() + "\nBREAK SET record\nGO\nWTS 5s\nDO " +
                                              (bin / "demo" / "demo-state.mac").string() + "\n");
    ASSERT_TRUE(program);
    const ProbeView view = afterChange({});
    ASSERT_TRUE(view.read) << "the probe in the program did not answer";
    const auto reset = std::find_if(view.tools.begin(), view.tools.end(), [](const ProbeTool& tool) {
        std::string text = tool.text;
        std::erase(text, '&');
        return text == "Reset";
    });
    ASSERT_NE(reset, view.tools.end()) << readWholeFile(dir.file("probe.txt"));
    ASSERT_TRUE(reset->enabled && reset->shown);
    click(reset->rect);
    ASSERT_FALSE(HasFatalFailure());

    const std::string table = captureOutput({"gdb-multiarch", "-batch", "-nx", "-ex", "x/2xw &vectors", elf});
    const std::size_t at = table.find(":\t");
    ASSERT_NE(at, std::string::npos) << table;
    const unsigned long stack = std::stoul(table.substr(at + 2), nullptr, 16);
    const auto value = [&](const std::string& command) {
        const std::string answer = answerTo(command);
        const std::size_t line = answer.find('\n');
        return std::stoul(answer.substr(line + 1), nullptr, 0);
    };
    // The button hands its line to the target's terminal, which echoes it nowhere: the PC says when.
    EXPECT_TRUE(eventually([&] { return value("? PC") == nmSymbolAddress(elf.string(), "_start"); }, 20000))
        << log();
    EXPECT_EQ(value("? SP"), stack);
    const std::string where = answerTo("WHERE");
    EXPECT_NE(where.find(" = _start = "), std::string::npos) << where;
    EXPECT_EQ(where.find("main+"), std::string::npos) << where;
}

// The start as a user makes it, on the display and without one: the program writes nothing to its
// standard error when it has nothing to tell the user.
class QuietStartE2E : public ::testing::TestWithParam<const char*> {};

TEST_P(QuietStartE2E, ANormalStartAndEndWriteNothingToStandardError) {
    ShellTempDir dir;
    isolateProgramRuns(dir);
    std::unique_ptr<VirtualDisplay> display;
    const std::string platform = GetParam();
    if (platform == "xcb") {
        if (const std::string missing = VirtualDisplay::missingTool(); !missing.empty())
            KIV_TOOL_MISSING() << missing << " is missing (tools/setup.sh installs it)";
        display = std::make_unique<VirtualDisplay>(screenWidth, screenHeight);
        ASSERT_TRUE(display->useForPrograms(dir.file("no-session-bus"))) << "Xvfb did not start";
    } else {
        unsetenv("DISPLAY");
    }
    setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", dir.path().c_str(), 1);
    const fs::path bin = KIV_BIN_DIR;
    const fs::path run = dir.file("run");
    fs::create_directories(run);
    writeDemoConfiguration(bin, run, dir.file("cache"));

    {
        RunningKrestovan program({"-config=demo", "-nohello", "-nogoodbye"}, run.string(),
                                 (bin / "Krestovan").string(), dir.file("stderr.txt"));
        ASSERT_GT(program.pid(), 0);
        // Start-up has run once the profile names the start-up macro; a moment more lets the target's
        // windows and the system log show.
        ASSERT_TRUE(eventually(
            [&] { return readWholeFile(run / "demo.ini").find("\nStartup.Macro=") != std::string::npos; },
            60000));
        std::this_thread::sleep_for(std::chrono::seconds(2));
        EXPECT_EQ(program.terminate(), 0);
    }
    unsetenv("TMPDIR");
    EXPECT_EQ(readWholeFile(dir.file("stderr.txt")), "");
    // Qt's runtime files went to the private folder the program named for it.
    const fs::path runtime = dir.file("runtime-" + std::to_string(::getuid()));
    EXPECT_TRUE(fs::is_directory(runtime));
    EXPECT_EQ(fs::status(runtime).permissions() & fs::perms::all, fs::perms::owner_all);
}

INSTANTIATE_TEST_SUITE_P(Platforms, QuietStartE2E, ::testing::Values("xcb", "offscreen"));

} // namespace
