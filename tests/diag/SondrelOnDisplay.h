#pragma once
// Sondrel as a user reaches it: a program of its own on a virtual X display of the test's own, under a
// window manager, connected to a Strovik served over USB by another program, driven with synthetic keys
// and clicks; its log, profile and command lists in a copy of its folder of the test's own.

#include "Eventually.h"
#include "OracleTool.h"
#include "SondrelProgramCopy.h"
#include "TempFolder.h"
#include "ToolOutput.h"
#include "UsbEmulatorShows.h"
#include "VirtualDisplay.h"
#include "platform/ChildProcess.h"
#include "platform/Registry.h"
#include "platform/UsbDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScreenRect&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ScreenRect& r) {
    return out << r.x << ',' << r.y << ' ' << r.width << 'x' << r.height;
}

class SondrelOnDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kVariables)
            if (const char* value = std::getenv(name))
                before[name] = value;
        if (const std::string missing = VirtualDisplay::missingTool(); !missing.empty())
            KIV_TOOL_MISSING() << missing << " is missing (tools/setup.sh installs it)";
        ASSERT_TRUE(display.useForPrograms(folder.file("no-session-bus"))) << "Xvfb did not start";
        ::setenv("KIV_USB_DEVICES", folder.file("usb").c_str(), 1);
        ::setenv(platform::REGISTRY_ROOT_VARIABLE, folder.file("registry").c_str(), 1);
        ::setenv("KIV_NAMED_OBJECTS", folder.file("named").c_str(), 1);
        // A windowed program that must not ask: it connects at once.
        ::setenv("ORV_BREVOC_ALLOWED", "-auto;Emu=Strovik;Port=USB;Test=0;Log=0;NoShared", 1);
    }
    void TearDown() override {
        sondrel.kill();
        device.kill();
        // The process's other tests find the variables as they were.
        for (const char* name : kVariables) {
            if (auto kept = before.find(name); kept != before.end())
                ::setenv(name, kept->second.c_str(), 1);
            else
                ::unsetenv(name);
        }
    }
    static constexpr const char* kVariables[] = {
        "DISPLAY",           "QT_QPA_PLATFORM",    "DBUS_SESSION_BUS_ADDRESS",      "KIV_USB_DEVICES",
        "KIV_NAMED_OBJECTS", "ORV_BREVOC_ALLOWED", platform::REGISTRY_ROOT_VARIABLE};
    std::map<std::string, std::string> before;

    // openbox on the test's display, as a desktop places and activates windows; it tells that it stands
    // by the file its start-up command makes.
    void startWindowManager() {
        for (const char* tool : {"/usr/bin/openbox", "/usr/bin/xwininfo"})
            if (!std::filesystem::exists(tool))
                KIV_TOOL_MISSING() << tool << " is missing (tools/setup.sh installs it)";
        ASSERT_TRUE(display.startWindowManager(folder.file("openbox-ready"))) << "openbox did not start";
        managed_ = true;
    }

    std::string log() const { return fileText(folder.file("bin/SondrelAll.log")); }
    bool waitForLog(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(30)) const {
        return eventually([&] { return log().find(text) != std::string::npos; }, limit);
    }

    void xdotool(const std::vector<std::string>& arguments) {
        bool ok = false;
        display.xdotool(arguments, &ok);
        ASSERT_TRUE(ok) << arguments.front();
    }
    // The first visible window whose name matches, once it shows; empty when none did in time. A search
    // that an X error ended (a window closing meanwhile) is searched again.
    std::string window(const std::string& name) {
        return display.waitForWindow({"--onlyvisible", "--name", name});
    }
    // Whether a window of that name shows now.
    bool visible(const std::string& name) {
        bool ok = false;
        const bool shown = !display.searchWindows({"--onlyvisible", "--name", name}, &ok).empty();
        EXPECT_TRUE(ok) << "no search for " << name << " answered";
        return shown;
    }
    bool waitUntilGone(const std::string& name) {
        return display.waitUntilNoWindow({"--onlyvisible", "--name", name});
    }
    ScreenRect geometry(const std::string& id) {
        std::map<std::string, int> values;
        std::istringstream lines(display.xdotool({"getwindowgeometry", "--shell", id}));
        for (std::string line; std::getline(lines, line);)
            if (const auto equals = line.find('='); equals != std::string::npos)
                values[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
        return {values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
    }
    // Where the window's content stands on the screen, as the X server has it (xdotool's geometry counts
    // a window manager's frame in twice).
    ScreenRect screenGeometry(const std::string& id) {
        bool ok = false;
        const std::string text =
            captureOutput({"/usr/bin/xwininfo", "-display", display.name(), "-id", id}, &ok);
        EXPECT_TRUE(ok) << "xwininfo";
        const auto value = [&](const std::string& label) {
            const std::size_t at = text.find(label);
            return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + label.size());
        };
        return {value("Absolute upper-left X:"), value("Absolute upper-left Y:"), value("Width:"),
                value("Height:")};
    }
    // The window made the one that takes the keys. Under a window manager the window counts as active
    // once the manager says so, but the program takes the keyboard only when it answers the manager's
    // request to; keys sent before then go to the window that had it (on a loaded machine they closed
    // the command window in place of its file box). So this waits until the keyboard is there too.
    void activate(const std::string& id) {
        // Only a window manager answers a request to activate a window.
        if (!display.giveKeyboard(id, managed_))
            ADD_FAILURE() << "window " << id << " did not take the keyboard";
    }
    // A button as the keyboard reaches it: a click into the window at the given share of its width and
    // height (into a list), then `tabs` steps on and the space bar.
    void clickThenPress(const std::string& id, double across, double down, int tabs) {
        const ScreenRect at = geometry(id);
        activate(id);
        // Without --sync, which waits for the pointer to move and so waits out its time when the pointer
        // stands there already.
        xdotool({"mousemove", std::to_string(at.x + int(at.width * across)),
                 std::to_string(at.y + int(at.height * down)), "click", "1"});
        std::vector<std::string> keys = {"key", "--clearmodifiers"};
        keys.insert(keys.end(), std::size_t(tabs), "Tab");
        keys.push_back("space");
        xdotool(keys);
    }
    // A button of the main dialog, from its log list (Connect, Get Info, Update Firmware, Test Connection
    // and JTAG Cmd are all enabled for a Strovik).
    void pressMainButton(int tabs) {
        const std::string main = window("^Sondrel [0-9]");
        ASSERT_FALSE(main.empty());
        clickThenPress(main, 0.25, 0.5, tabs);
    }
    void pressJtagCmd() { pressMainButton(5); }
    // The command window's status line, as a user copies it: from the list one step on, all of it.
    std::string status() {
        xdotool({"key", "--clearmodifiers", "Tab", "ctrl+a", "ctrl+c"});
        bool ok = false;
        std::string text = captureOutput({KIV_CLIPBOARD_TEXT}, &ok);
        EXPECT_TRUE(ok);
        // Back to the list, where Execute leaves the focus.
        xdotool({"key", "--clearmodifiers", "shift+Tab"});
        return text;
    }
    void pressUpdateFirmware() { pressMainButton(3); }

    // The Strovik's program with its extra arguments, once its device shows.
    void startDevice(const std::vector<std::string>& extra = {}) {
        std::filesystem::create_directories(folder.file("usb"));
        std::vector<std::string> arguments{KIV_STROVIK_USB, folder.file("usb"), "strovik", "5001"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        ASSERT_TRUE(device.start(arguments)) << device.error();
        usbEmulatorShows();
        ASSERT_EQ(platform::listUsbDevices(platform::USB_EMULATOR_CLASS).size(), 1u);
    }
    // The program folder's copy, where a test puts its profile before the start.
    std::string programFolder() {
        if (program_.empty())
            program_ = programCopy(folder.file("bin"));
        return folder.file("bin");
    }
    // Sondrel with its arguments after "/log=4", connected, the steps that follow the connection (Get
    // Info, then no update to offer) done.
    void startSondrel(const std::vector<std::string>& extra = {}) {
        programFolder();
        std::vector<std::string> arguments{program_, "/log=4"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        ASSERT_TRUE(sondrel.start(arguments)) << sondrel.error();
        ASSERT_TRUE(waitForLog("END OF Get info", std::chrono::seconds(120))) << log();
    }

    TempFolder folder;
    VirtualDisplay display;
    platform::ChildProcess device;
    platform::ChildProcess sondrel;

private:
    std::string program_;
    bool managed_ = false;
};
