// The command-entry window as a user reaches it: Sondrel runs as a program of its own on a virtual X
// display of the test's own, connected to a Strovik served over USB by another program; the test presses
// JTAG Cmd with synthetic keys, types command lines into the window that opens beside the main dialog,
// runs them and reads each answer off the window's status line (copied to the display's clipboard), then
// moves the window, closes it and opens it again where it was left; and stops a long repeat with Escape.

#include "OracleTool.h"
#include "SondrelProgramCopy.h"
#include "TempFolder.h"
#include "ToolOutput.h"
#include "VirtualDisplay.h"
#include "platform/ChildProcess.h"
#include "platform/Profile.h"
#include "platform/Registry.h"
#include "platform/UsbDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << r.x << ',' << r.y << ' ' << r.width << 'x' << r.height;
}

class SondrelCommandEntryE2E : public ::testing::Test {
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

    std::string log() const { return fileText(folder.file("bin/SondrelAll.log")); }
    bool waitForLog(const std::string& text, std::chrono::seconds limit) const {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (log().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    void xdotool(const std::vector<std::string>& arguments) {
        bool ok = false;
        display.xdotool(arguments, &ok);
        ASSERT_TRUE(ok) << arguments.front();
    }
    // The first visible window whose name matches, once it shows; empty when none did in time.
    std::string window(const std::string& name) {
        const std::string found = display.xdotool({"search", "--sync", "--onlyvisible", "--name", name});
        return found.substr(0, found.find('\n'));
    }
    bool visible(const std::string& name) {
        return !display.xdotool({"search", "--onlyvisible", "--name", name}, nullptr, 5).empty();
    }
    Rect geometry(const std::string& id) {
        std::map<std::string, int> values;
        std::istringstream lines(display.xdotool({"getwindowgeometry", "--shell", id}));
        for (std::string line; std::getline(lines, line);)
            if (const auto equals = line.find('='); equals != std::string::npos)
                values[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
        return {values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
    }
    // JTAG Cmd as the keyboard reaches it: a click into the log list, then five steps on to the button
    // (Connect, Get Info, Update Firmware, Test Connection and JTAG Cmd are all enabled for a Strovik).
    void pressJtagCmd() {
        const std::string main = window("^Sondrel [0-9]");
        ASSERT_FALSE(main.empty());
        const Rect at = geometry(main);
        xdotool({"windowfocus", "--sync", main});
        xdotool({"mousemove", "--sync", std::to_string(at.x + at.width / 4),
                 std::to_string(at.y + at.height / 2), "click", "1"});
        xdotool({"key", "--clearmodifiers", "Tab", "Tab", "Tab", "Tab", "Tab", "space"});
    }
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
    // The status line once the line just run has answered: on a busy machine the copy can come before
    // the answer, so it is copied again until it reads as awaited or ten seconds have passed.
    std::string statusAfterRun(const std::string& awaited) {
        std::string text = status();
        for (int tries = 0; text != awaited && tries < 50; ++tries) {
            std::this_thread::sleep_for(200ms);
            text = status();
        }
        return text;
    }
    // A line typed into the command edit (one step back from the list) and run with Enter.
    void run(const std::string& line) {
        xdotool({"key", "--clearmodifiers", "shift+Tab", "ctrl+a"});
        xdotool({"type", "--delay", "20", line});
        xdotool({"key", "--clearmodifiers", "Return"});
    }

    // Sondrel connected to a Strovik over USB, the steps that follow the connection (Get Info, then no
    // update to offer) done, and its JTAG Command Entry window opened with the JTAG Cmd button.
    void openCommandEntry(std::string& entry) {
        std::filesystem::create_directories(folder.file("usb"));
        ASSERT_TRUE(device.start({KIV_STROVIK_USB, folder.file("usb"), "strovik", "5001"})) << device.error();
        for (int i = 0; i < 500 && platform::listUsbDevices(platform::USB_EMULATOR_CLASS).empty(); ++i)
            std::this_thread::sleep_for(10ms);
        const std::string program = programCopy(folder.file("bin"));
        ASSERT_TRUE(sondrel.start({program, "/log=4"})) << sondrel.error();
        ASSERT_TRUE(waitForLog("END OF Get info", 120s)) << log();
        std::this_thread::sleep_for(1500ms);

        pressJtagCmd();
        entry = window("^JTAG Command Entry$");
        ASSERT_FALSE(entry.empty()) << log();
    }

    TempFolder folder;
    VirtualDisplay display;
    platform::ChildProcess device;
    platform::ChildProcess sondrel;
};

TEST_F(SondrelCommandEntryE2E, JtagCmdTakesCommandsBesideTheMainDialogAndOpensWhereItWasLeft) {
    std::string entry;
    ASSERT_NO_FATAL_FAILURE(openCommandEntry(entry));
    ASSERT_TRUE(visible("^Sondrel [0-9]")) << "the main dialog stays open beside it";
    xdotool({"windowfocus", "--sync", entry});
    run(".init r");
    EXPECT_EQ(statusAfterRun("OK: .init r"), "OK: .init r");
    run("w 01 02 03 04 r 4 = 01 02 03 04");
    EXPECT_EQ(statusAfterRun("OK: w 01 02 03 04 r 4 = 01 02 03 04"), "OK: w 01 02 03 04 r 4 = 01 02 03 04");
    // Scantrial says why a line failed in the main dialog's log, not in its error text.
    run("w 01 02 03 04 r 4 = 01 02 03 09");
    EXPECT_EQ(statusAfterRun("FAILED(): w 01 02 03 04 r 4 = 01 02 03 09"),
              "FAILED(): w 01 02 03 04 r 4 = 01 02 03 09");
    EXPECT_NE(log().find("FAILED(3): w 01 02 03 04 r 4 = 01 02 03 09"), std::string::npos) << log();

    // Moved and made larger by the user, then closed with Escape: the rectangle is kept.
    xdotool({"windowsize", "--sync", entry, "760", "560"});
    xdotool({"windowmove", "--sync", entry, "180", "120"});
    std::this_thread::sleep_for(500ms);
    const Rect left = geometry(entry);
    EXPECT_EQ(left, (Rect{180, 120, 760, 560}));
    xdotool({"key", "--clearmodifiers", "Escape"});
    for (int i = 0; i < 100 && visible("^JTAG Command Entry$"); ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_FALSE(visible("^JTAG Command Entry$"));
    const platform::Profile profile(folder.file("bin/Sondrel.ini"));
    EXPECT_EQ(profile.getString("SondrelCmd", "Rect", ""),
              std::to_string(left.x) + ',' + std::to_string(left.y) + ',' +
                  std::to_string(left.x + left.width) + ',' + std::to_string(left.y + left.height));
    EXPECT_EQ(fileText(folder.file("bin/JTAG.his")),
              ".init r\nw 01 02 03 04 r 4 = 01 02 03 04\nw 01 02 03 04 r 4 = 01 02 03 09\n");

    pressJtagCmd();
    const std::string again = window("^JTAG Command Entry$");
    ASSERT_FALSE(again.empty());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(geometry(again), left);

    EXPECT_EQ(sondrel.terminate(60s), std::optional<int>(0));
    EXPECT_NE(log().find(" **************** SondrelAll.log - closed "), std::string::npos);
}

// A repeat of a byte line that would run for a day: the window stays responsive, and Escape pressed while
// it runs stops it between two passes; the window stays open and takes the next line.
TEST_F(SondrelCommandEntryE2E, EscapeStopsALongRepeat) {
    std::string entry;
    ASSERT_NO_FATAL_FAILURE(openCommandEntry(entry));
    xdotool({"windowfocus", "--sync", entry});
    run(".init r");
    ASSERT_EQ(statusAfterRun("OK: .init r"), "OK: .init r");

    const std::string repeat = "*2147483647 W 01";
    run(repeat);
    ASSERT_TRUE(waitForLog("Executing 2147483647 times, displaying once.\nPlease wait ...\n", 60s)) << log();
    // Passes go on while the window waits for the key.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(log().find("Stopped by the user"), std::string::npos);
    xdotool({"key", "--clearmodifiers", "Escape"});
    ASSERT_TRUE(waitForLog(" passes.\n", 60s)) << log();
    // The log names the line after its repeat count, as Scantrial runs it; that line follows the pass's
    // own once the line has ended.
    EXPECT_TRUE(waitForLog("FAILED(4): W 01\n", 60s)) << log();
    const std::string text = log();
    std::smatch stopped;
    ASSERT_TRUE(std::regex_search(
        text, stopped,
        std::regex(R"(Pass #(\d+): Stopped by the user after (\d+) of 2147483647 passes\.\n)")))
        << text;
    EXPECT_EQ(stopped[1], stopped[2]);
    EXPECT_GT(std::stoul(stopped[1]), 1u);
    EXPECT_EQ(statusAfterRun("FAILED(): " + repeat), "FAILED(): " + repeat);
    EXPECT_TRUE(visible("^JTAG Command Entry$")) << "Escape stopped the line, it did not close the window";

    run("W 02");
    EXPECT_EQ(statusAfterRun("OK: W 02"), "OK: W 02");
    // With nothing running, Escape closes the window as before.
    xdotool({"key", "--clearmodifiers", "Escape"});
    for (int i = 0; i < 100 && visible("^JTAG Command Entry$"); ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(visible("^JTAG Command Entry$"));
    EXPECT_EQ(sondrel.terminate(60s), std::optional<int>(0));
}

} // namespace
