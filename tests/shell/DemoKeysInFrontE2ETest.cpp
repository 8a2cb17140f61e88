// The stopped demo on a user's screen under a real window manager (openbox), typed into at a user's pace:
// the window that takes the keys stays in front of a window a command maximised and of a view restored
// after Window → Cascade; a layout a small main window squeezed goes back as the window grows, and is not
// what the next start brings back; a typed QUIT ends the session without an error and closes the session
// log with a whole line. What the program shows is read through the widget probe, what it says from the
// session log.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "DemoOnDesktop.h"

namespace {

namespace fs = std::filesystem;

class DemoKeysInFrontE2E : public DemoOnDesktop {
protected:
    static constexpr int screenWidth = 1600, screenHeight = 1000;
    DemoKeysInFrontE2E() : DemoOnDesktop(screenWidth, screenHeight) {}

    // The rectangle of the window in the area, once it shows.
    ProbeRect rectOf(const std::string& title) {
        ProbeRect rect;
        probe.readUntil(
            [&](const ProbeView& view) {
                const ProbeWindow* window = view.window(title);
                if (window == nullptr || !window->visible || window->minimized)
                    return false;
                rect = window->rect;
                return true;
            },
            title + " does not show");
        return rect;
    }

    // The windows stacked over the window that cover a part of it.
    static std::vector<std::string> coveringWindows(const ProbeView& view, const std::string& title) {
        std::vector<std::string> over;
        const ProbeWindow* under = view.window(title);
        bool above = false;
        for (const ProbeWindow& each : view.windows) {
            if (&each == under) {
                above = true;
                continue;
            }
            if (above && under != nullptr && each.kind == "mdi" && each.visible && !each.minimized &&
                each.rect.intersects(under->rect))
                over.push_back(each.title);
        }
        return over;
    }

    // The bytes at address 0 as DB shows four of them, typed after a window command: they reach the command
    // window only when it still has the keys.
    void expectTheNextLineInTheCommandWindow(const std::string& after) {
        SCOPED_TRACE(after);
        ASSERT_TRUE(typeLine("DB 0 L 4")) << "the next typed line did not reach the command window:\n"
                                          << log();
        EXPECT_EQ(lastAnswer("DB 0 L 4").rfind("0x00000000  ", 0), 0u) << lastAnswer("DB 0 L 4");
    }

    // The main window's own X window.
    std::string mainWindow() {
        std::string found;
        EXPECT_TRUE(eventually([&] {
            bool ok = false;
            found = display.xdotool(
                {"search", "--onlyvisible", "--pid", std::to_string(program->pid()), "--name", "^Krestovan"},
                &ok);
            return ok && !found.empty();
        })) << "the main window does not show";
        return found.substr(0, found.find('\n'));
    }
    // Sizes the main window as a user drags its corner, and waits until the window area has followed.
    void sizeMainWindow(int width, int height, const std::function<bool(const ProbeRect&)>& areaFollowed) {
        const std::string window = mainWindow();
        ASSERT_FALSE(window.empty());
        bool ok = false;
        display.xdotool({"windowsize", "--sync", window, std::to_string(width), std::to_string(height)}, &ok);
        ASSERT_TRUE(ok) << "the main window could not be sized";
        probe.readUntil([&](const ProbeView& view) { return areaFollowed(view.area); },
                        "the window area did not follow the main window to " + std::to_string(width) + "x" +
                            std::to_string(height));
    }
};

// WINMAX of another window leaves the command window, which still takes the keys, over the maximised one;
// after Window → Cascade a restored view gives the system log its saved place and size and brings the
// command window to the front again. Each time the next typed line runs in the command window.
TEST_F(DemoKeysInFrontE2E, TheWindowThatTakesTheKeysStaysInFront) {
    startStoppedDemo();
    ASSERT_FALSE(HasFatalFailure());
    clickIntoCommandWindow();
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(typeLine("WINOPEN Demo:memory")) << log();
    ASSERT_TRUE(typeLine("WINMAX Demo:memory.1")) << log();
    const ProbeView maximised = probe.readUntil(
        [](const ProbeView& view) {
            const ProbeWindow* memory = view.window("Demo:memory.1");
            return memory != nullptr && memory->maximized && coveringWindows(view, "Demo:command.1").empty();
        },
        "the command window is not in front of the maximised memory window");
    EXPECT_EQ(maximised.focusWindow, "Demo:command.1");
    expectTheNextLineInTheCommandWindow("WINMAX");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(typeLine("WINCLOSE Demo:memory.1")) << log();

    const ProbeRect sysLog = rectOf("Syslog");
    const ProbeRect command = rectOf("Demo:command.1");
    chooseInMenu({"&View", "Save view", "Custom1"});
    ASSERT_FALSE(HasFatalFailure());
    probe.readUntil([](const ProbeView& view) { return view.menuItems.empty(); }, "the menu stayed open");
    chooseInMenu({"&Window", "&Cascade"});
    ASSERT_FALSE(HasFatalFailure());
    probe.readUntil(
        [&](const ProbeView& view) {
            const ProbeWindow* window = view.window("Syslog");
            return window != nullptr && (window->rect.x != sysLog.x || window->rect.w != sysLog.w);
        },
        "Cascade did not move the system log");
    chooseInMenu({"&View", "Restore view", "Custom1"});
    ASSERT_FALSE(HasFatalFailure());
    const ProbeView restored = probe.readUntil(
        [&](const ProbeView& view) {
            const ProbeWindow* log = view.window("Syslog");
            const ProbeWindow* terminal = view.window("Demo:command.1");
            return view.menuItems.empty() && log != nullptr && terminal != nullptr &&
                   log->rect.x == sysLog.x && log->rect.y == sysLog.y && log->rect.w == sysLog.w &&
                   log->rect.h == sysLog.h && terminal->rect.x == command.x &&
                   terminal->rect.y == command.y && coveringWindows(view, "Demo:command.1").empty();
        },
        "the restored view did not give the system log and the command window their saved places, with no "
        "window over the command window");
    EXPECT_EQ(restored.focusWindow, "Demo:command.1");
    EXPECT_EQ(coveringWindows(restored, "Demo:command.1"), std::vector<std::string>());
    for (const ProbeWindow& window : restored.windows) {
        if (window.title == "Syslog" || window.title == "Demo:command.1") {
            EXPECT_EQ(std::vector<int>({window.rect.x, window.rect.y, window.rect.w, window.rect.h}),
                      window.title == "Syslog"
                          ? std::vector<int>({sysLog.x, sysLog.y, sysLog.w, sysLog.h})
                          : std::vector<int>({command.x, command.y, command.w, command.h}))
                << window.title;
        }
    }
    expectTheNextLineInTheCommandWindow("Restore view");
}

// The profile of a main window shown normally at 1400 x 900 from the screen's corner.
const std::string normalMainWindow =
    "Krestovan.Placement=44 44 0 0 0 0 0 0 0 1 0 0 0 255 255 255 255 255 255 255 255 255 255 255 255 255 255 "
    "255 255 0 0 0 0 0 0 0 0 120 5 0 0 132 3 0 0\n";

// A window the user placed at the right of a large area is moved in when the main window shrinks to
// 900 x 600, goes back to its place and size when the main window grows again, and the next start, after
// a QUIT while it was squeezed, brings back the place the user gave it.
TEST_F(DemoKeysInFrontE2E, ASqueezedLayoutIsNotKept) {
    startStoppedDemo(normalMainWindow);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(send("WINMOVE Demo:status 0x3E8 0x10")) << log();
    const ProbeRect placed = rectOf("Demo:status");
    ASSERT_EQ(placed.x, 1000) << "WINMOVE did not place the status window";
    const auto squeezed = [&](const ProbeView& view) {
        const ProbeWindow* status = view.window("Demo:status");
        return status != nullptr && status->rect.x + status->rect.w <= view.area.w &&
               status->rect.x < placed.x;
    };

    sizeMainWindow(900, 600, [](const ProbeRect& area) { return area.w <= 900; });
    ASSERT_FALSE(HasFatalFailure());
    probe.readUntil(squeezed, "the status window was not kept inside the narrower area");
    sizeMainWindow(1400, 900, [](const ProbeRect& area) { return area.w > 1300; });
    ASSERT_FALSE(HasFatalFailure());
    const ProbeRect back = rectOf("Demo:status");
    EXPECT_EQ(back.x, placed.x);
    EXPECT_EQ(back.y, placed.y);
    EXPECT_EQ(back.w, placed.w);
    EXPECT_EQ(back.h, placed.h);

    sizeMainWindow(900, 600, [](const ProbeRect& area) { return area.w <= 900; });
    ASSERT_FALSE(HasFatalFailure());
    probe.readUntil(squeezed, "the status window was not kept inside the narrower area again");
    const platform::ProcessResult quit = platform::runProcess(
        {bin / "Krestovan", "-config=demo", "-signal=QUIT"}, std::chrono::seconds(60), run.string());
    ASSERT_TRUE(quit.started && quit.exitCode == 0) << quit.error;
    ASSERT_EQ(program->waitForEnd(std::chrono::seconds(60)), 0) << "QUIT did not end the program";
    program = startDemoSessionOnProfile(bin, run, dir.file("errors-again"), stopAtRecord());
    ASSERT_TRUE(program);
    sizeMainWindow(1400, 900, [](const ProbeRect& area) { return area.w > 1300; });
    ASSERT_FALSE(HasFatalFailure());
    const ProbeRect again = rectOf("Demo:status");
    EXPECT_EQ(again.x, placed.x) << "the squeezed place was kept";
    EXPECT_EQ(again.y, placed.y);
    EXPECT_EQ(again.w, placed.w);
    EXPECT_EQ(again.h, placed.h);
}

// QUIT typed after a macro that a failed LOAD aborted: the session log has the macro's abort, then QUIT
// with no error after it, and ends with the whole closing line.
TEST_F(DemoKeysInFrontE2E, QuitTypedInTheCommandWindowEndsTheSessionWithoutAnError) {
    startStoppedDemo();
    ASSERT_FALSE(HasFatalFailure());
    const fs::path macro = run / "fails.mac";
    std::ofstream(macro.string()) << "LOAD " << (run / "no-such-program.elf").string()
                                  << "\nECHO not reached\n";
    clickIntoCommandWindow();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(typeLine("DO " + macro.string())) << log();
    ASSERT_NE(log().find("Macro execution aborted!"), std::string::npos) << log();
    bool ok = false;
    display.xdotool({"type", "--delay", "40", "QUIT"}, &ok);
    ASSERT_TRUE(ok);
    display.xdotool({"key", "Return"}, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(program->waitForEnd(std::chrono::seconds(60)), 0) << "QUIT did not end the program";

    const std::string text = log();
    const std::size_t quit = text.rfind(">QUIT\n");
    ASSERT_NE(quit, std::string::npos) << text;
    const std::string after = text.substr(quit + 6);
    const std::string closing = "log file " + (run / "session.log").string() + " AUTO closed ";
    EXPECT_EQ(after.rfind(closing, 0), 0u) << "after QUIT the log says:\n" << after;
    EXPECT_EQ(after.find('\n'), after.size() - 1) << "more than the closing line after QUIT:\n" << after;
}

} // namespace
