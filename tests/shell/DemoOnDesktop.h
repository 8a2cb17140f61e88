#pragma once
// The demo in Krestovan on a virtual X display under a real window manager (openbox), so that focus,
// activation and grabs behave as they do for a user, with the widget probe loaded: the demo program stopped
// at its breakpoint, and menus chosen with the mouse as a user chooses them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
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

    const std::filesystem::path elf = bin / "demo" / "demo.elf";
    std::unique_ptr<RunningKrestovan> program;
};
