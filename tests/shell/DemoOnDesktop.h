#pragma once
// The demo in Krestovan on a virtual X display under a real window manager (openbox), so that focus,
// activation and grabs behave as they do for a user, with the widget probe loaded: the demo program stopped
// at its breakpoint, and menus chosen with the mouse as a user chooses them.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DemoSession.h"
#include "KrestovanWithProbe.h"
#include "WindowProbe.h"

class DemoOnDesktop : public KrestovanWithProbe {
protected:
    explicit DemoOnDesktop(int width = VirtualDisplay::width, int height = VirtualDisplay::height)
        : KrestovanWithProbe(Desktop::WindowManager, width, height) {}

    void SetUp() override {
        KrestovanWithProbe::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_TRUE(std::filesystem::exists(elf))
            << "the demo program is built where arm-none-eabi-gcc is installed";
    }

    std::string stopAtRecord() const { return "LOAD " + elf.string() + "\nBREAK SET record\nGO\nWTS 5s\n"; }

    // The demo stopped at its breakpoint in record, on a new profile with the extra lines.
    void startStoppedDemo(const std::string& profile = {}) {
        std::filesystem::create_directories(run);
        writeDemoConfiguration(bin, run, dir.file("cache"), profile);
        program = startDemoSessionOnProfile(bin, run, dir.file("errors"), stopAtRecord());
        ASSERT_TRUE(program);
    }

    static bool shows(const ProbeView& view, const std::string& title) {
        const ProbeWindow* window = view.window(title);
        return window != nullptr && window->visible && !window->minimized;
    }

    // Clicks the menu of the menu bar, then each item of the path in turn (a sub-menu's item once the
    // sub-menu shows), as a user does with the mouse.
    void chooseInMenu(const std::vector<std::string>& path) {
        const ProbeView bar = probe.read();
        const auto menu = std::find_if(bar.menus.begin(), bar.menus.end(),
                                       [&](const ProbeMenuItem& each) { return each.text == path.front(); });
        ASSERT_NE(menu, bar.menus.end()) << "no menu " << path.front() << " in the menu bar";
        click(menu->rect);
        ASSERT_FALSE(HasFatalFailure());
        for (std::size_t i = 1; i < path.size(); ++i)
            ASSERT_NO_FATAL_FAILURE(clickMenuItem(path[i], i == 1 ? std::string() : path[i - 1]));
    }

    // Clicks the item of an open menu (of the sub-menu of that title, when one is given).
    void clickMenuItem(const std::string& text, const std::string& menu = {}) {
        ProbeMenuItem item;
        probe.readUntil(
            [&](const ProbeView& view) {
                for (const ProbeMenuItem& each : view.menuItems)
                    if (each.text == text && (menu.empty() || each.menu == menu)) {
                        item = each;
                        return true;
                    }
                return false;
            },
            "no item " + text + " showed in the menu");
        ASSERT_FALSE(item.text.empty());
        ASSERT_TRUE(item.enabled) << text;
        click(item.rect);
    }

    // The topmost window the user sees in the area.
    static std::string topWindow(const ProbeView& view) {
        std::string top;
        for (const ProbeWindow& window : view.windows)
            if (window.kind == "mdi" && window.visible && !window.minimized)
                top = window.title;
        return top;
    }

    // How often the log holds the line as the program echoes it after its prompt.
    std::size_t echoes(const std::string& line) const {
        const std::string text = log();
        const std::string echo = ">" + line + "\n";
        std::size_t count = 0;
        for (std::size_t at = text.find(echo); at != std::string::npos; at = text.find(echo, at + 1))
            ++count;
        return count;
    }

    // Types the line with the keyboard, at a user's pace, and Return; waits until the program echoed it once
    // more and prompts again, and a moment more: a user reads the answer on the screen before going on (keys
    // typed before the command window asks for the next line are typed ahead, one at most). False when the
    // echo never came.
    bool typeLine(const std::string& line) {
        const std::size_t before = echoes(line);
        bool ok = false;
        display.xdotool({"type", "--delay", "40", line}, &ok);
        if (!ok)
            return false;
        display.xdotool({"key", "Return"}, &ok);
        if (!ok)
            return false;
        if (!eventually([&] {
                const std::string text = log();
                return echoes(line) > before && !text.empty() && text.back() == '>';
            }))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return true;
    }

    // Gives the command window the keyboard with a click into it, as a user does.
    void clickIntoCommandWindow() {
        focusMainWindow(program->pid());
        ASSERT_FALSE(HasFatalFailure());
        const ProbeView view = probe.readUntil(
            [](const ProbeView& now) {
                return std::any_of(now.views.begin(), now.views.end(),
                                   [](const ProbeContent& each) { return each.title == "Demo:command.1"; });
            },
            "the command window does not show");
        const auto command = std::find_if(view.views.begin(), view.views.end(), [](const ProbeContent& each) {
            return each.title == "Demo:command.1";
        });
        ASSERT_NE(command, view.views.end());
        click(command->rect);
        ASSERT_FALSE(HasFatalFailure());
        probe.readUntil(
            [](const ProbeView& now) { return now.focusWindow == "Demo:command.1" && now.focusActive; },
            "a click into the command window did not give it the keyboard");
    }

    // A right click in the middle of the window's view.
    void rightClickInto(const std::string& title) {
        const ProbeView view = probe.readUntil([&](const ProbeView& now) { return shows(now, title); },
                                               title + " does not show");
        const auto content = std::find_if(view.views.begin(), view.views.end(),
                                          [&](const ProbeContent& each) { return each.title == title; });
        ASSERT_NE(content, view.views.end()) << title;
        click(content->rect, 3);
    }

    // The first control of the class in the window or dialog of the title.
    static const ProbeControl* controlOf(const ProbeView& view, const std::string& title,
                                         const std::string& className) {
        for (const ProbeControl& control : view.controls)
            if (control.window == title && control.className == className)
                return &control;
        return nullptr;
    }

    const std::filesystem::path elf = bin / "demo" / "demo.elf";
    std::unique_ptr<RunningKrestovan> program;
};
