#pragma once
// Krestovan on a virtual X display of the test's own, driven as a user drives it: menus opened and chosen
// with synthetic keys and clicks, command lines handed to the running program as a second start hands
// them, and the program's session log read back for what came of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "DemoMacroRun.h"
#include "OracleTool.h"
#include "RunningKrestovan.h"
#include "ShellTestSupport.h"
#include "VirtualDisplay.h"
#include "WindowProbe.h"
#include "platform/Process.h"

class KrestovanOnDisplay : public ::testing::Test {
protected:
    // On a screen of the given size; the display's default unless a test needs the size a user has.
    explicit KrestovanOnDisplay(int width = VirtualDisplay::width, int height = VirtualDisplay::height)
        : display{width, height} {}

    void SetUp() override {
        if (const std::string missing = VirtualDisplay::missingTool(); !missing.empty())
            KIV_TOOL_MISSING() << missing << " is missing (tools/setup.sh installs it)";
        isolateProgramRuns(dir);
        ASSERT_TRUE(display.useForPrograms(dir.file("no-session-bus"))) << "Xvfb did not start";
    }

    // The session log so far.
    std::string log() const { return readWholeFile(run / "session.log"); }

    // The start-up macro "start.mac" in the run's folder: the session log, then the commands.
    void writeStartUpMacro(const std::vector<std::string>& commands) const {
        std::string macro = "LOG " + (run / "session.log").string() + "\n";
        for (const std::string& command : commands)
            macro += command + "\n";
        std::ofstream((run / "start.mac").string()) << macro;
    }

    // Whether the start-up macro ran to its last line, REFRESH, and the program prompts again.
    bool startUpMacroRan() const {
        return eventually(
            [&] {
                const std::string text = log();
                return text.find(">REFRESH\n") != std::string::npos && text.back() == '>';
            },
            120000);
    }

    // Hands a command line to the running program as a second start does, and waits until the program
    // has echoed it once more than before and prompts again; the log ends with LOG OFF, which closes it.
    bool send(const std::string& command) {
        const std::string echo = ">" + command + "\n";
        const auto echoes = [&] {
            const std::string text = log();
            std::size_t count = 0;
            for (std::size_t at = text.find(echo); at != std::string::npos; at = text.find(echo, at + 1))
                ++count;
            return std::pair{count, !text.empty() && text.back() == '>'};
        };
        const std::size_t before = echoes().first;
        const platform::ProcessResult result =
            platform::runProcess({bin / "Krestovan", "-config=" + config, "-signal=" + command},
                                 std::chrono::seconds(60), run.string());
        if (!result.started || result.exitCode != 0)
            return false;
        return eventually([&] {
            const auto [count, prompting] = echoes();
            return count > before &&
                   (prompting || (command == "LOG OFF" && log().find(" closed at ") != std::string::npos));
        });
    }

    // What the program printed after the last echo of the line, up to its next prompt; searched from the
    // echo's own line end, so that a command that prints nothing gives nothing.
    std::string lastAnswer(const std::string& line) const {
        const std::string text = log();
        const std::string echo = ">" + line + "\n";
        const std::size_t begin = text.rfind(echo);
        if (begin == std::string::npos)
            return "<" + line + " not in the log>";
        const std::size_t end = text.find("\n>", begin + echo.size() - 1);
        return text.substr(begin + echo.size(),
                           end == std::string::npos ? std::string::npos : end + 1 - begin - echo.size());
    }

    // What a command handed to the running program as a second start does printed.
    std::string answerTo(const std::string& command) {
        EXPECT_TRUE(send(command)) << command << "\n" << log();
        return lastAnswer(command);
    }

    // Gives the program's main window the keyboard, as a click on it would.
    void focusMainWindow(pid_t pid) {
        const std::string mainWindow =
            display.waitForWindow({"--onlyvisible", "--pid", std::to_string(pid), "--name", "Krestovan"});
        ASSERT_FALSE(mainWindow.empty()) << "the main window did not show";
        focusWindow(mainWindow, "the main window");
    }

    // openbox on the display, as a desktop places and activates windows; returns once it manages them.
    void startWindowManager() {
        if (!std::filesystem::exists("/usr/bin/openbox"))
            KIV_TOOL_MISSING() << "/usr/bin/openbox is missing (tools/setup.sh installs it)";
        ASSERT_TRUE(display.startWindowManager(dir.file("window-manager-ready")))
            << "openbox did not come up on the display";
    }

    // A click in the middle of a rectangle the probe gave, as a user clicks there.
    void click(const ProbeRect& where, int button = 1) {
        bool ok = false;
        display.xdotool({"mousemove", "--sync", std::to_string(where.centreX()),
                         std::to_string(where.centreY()), "click", std::to_string(button)},
                        &ok);
        ASSERT_TRUE(ok);
    }

    // Gives the window the keyboard, as a click on it would; `what` names it in a failure's message.
    void focusWindow(const std::string& window, const std::string& what) {
        ASSERT_TRUE(eventually([&] {
            bool ok = false;
            display.xdotool({"windowfocus", "--sync", window}, &ok);
            return ok;
        })) << what
            << " did not take the focus";
    }

    // Opens a menu with synthetic input (xdotool's arguments), waits for it to show, presses the keys
    // that choose in it and waits for it to close again; a choice that opens a dialog leaves it open.
    // The menu is followed by its own windows, not by how many windows show: a tooltip or a wait dialog
    // that comes or goes meanwhile is no menu left open. A dialog's windows are handed back in `dialog`.
    void chooseInMenu(pid_t pid, const std::vector<std::string>& opener, const std::vector<std::string>& keys,
                      bool opensDialog = false, std::vector<std::string>* dialog = nullptr) {
        const std::vector<std::string> before = display.visibleWindows(pid);
        const auto newSince = [&](const std::vector<std::string>& known) {
            std::vector<std::string> fresh;
            for (const std::string& window : display.visibleWindows(pid))
                if (std::find(known.begin(), known.end(), window) == known.end())
                    fresh.push_back(window);
            return fresh;
        };
        bool ok = false;
        display.xdotool(opener, &ok);
        ASSERT_TRUE(ok) << opener.back();
        // Qt shows a menu as a window of its own.
        std::vector<std::string> menu;
        ASSERT_TRUE(eventually([&] { return !(menu = newSince(before)).empty(); }))
            << "no menu opened on " << opener.back();
        for (const std::string& key : keys) {
            display.xdotool({"key", "--clearmodifiers", key}, &ok);
            ASSERT_TRUE(ok) << key;
        }
        std::vector<std::string> known = before;
        known.insert(known.end(), menu.begin(), menu.end());
        ASSERT_TRUE(eventually([&] {
            const std::vector<std::string> shown = display.visibleWindows(pid);
            for (const std::string& window : menu)
                if (std::find(shown.begin(), shown.end(), window) != shown.end())
                    return false;
            if (!opensDialog)
                return true;
            const std::vector<std::string> opened = newSince(known);
            if (dialog)
                *dialog = opened;
            return !opened.empty();
        })) << (opensDialog ? "no dialog came after " : "the menu stayed open after ")
            << keys.back() << "; showing: " << windowNames(pid);
    }

    // The titles of the process's visible windows, for a failure's message.
    std::string windowNames(pid_t pid) const {
        std::string names;
        for (const std::string& window : display.visibleWindows(pid)) {
            std::string name = display.xdotool({"getwindowname", window});
            while (!name.empty() && name.back() == '\n')
                name.pop_back();
            names += (names.empty() ? "" : ", ") + window + " \"" + name + "\"";
        }
        return names;
    }

    ShellTempDir dir;
    VirtualDisplay display;
    // The configuration the running program was started with, to which send() hands its commands.
    std::string config = "demo";
    const std::filesystem::path bin = KIV_BIN_DIR;
    const std::filesystem::path run = std::filesystem::path(dir.file("run"));
};
