// The command-entry window as a user reaches it: Sondrel runs as a program of its own on a virtual X
// display of the test's own, connected to a Strovik served over USB by another program; the test presses
// JTAG Cmd with synthetic keys, types command lines into the window that opens beside the main dialog,
// runs them and reads each answer off the window's status line (copied to the display's clipboard), then
// moves the window, closes it and opens it again where it was left; and stops a long repeat with Escape.

#include "OracleTool.h"
#include "SondrelOnDisplay.h"
#include "platform/Profile.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <regex>

namespace {

using namespace std::chrono_literals;
using Rect = ScreenRect;

class SondrelCommandEntryE2E : public SondrelOnDisplay {
protected:
    // The status line once the line just run has answered: on a busy machine the copy can come before
    // the answer, so it is copied again until it reads as awaited or the time is up.
    std::string statusAfterRun(const std::string& awaited) {
        std::string text;
        eventually([&] { return (text = status()) == awaited; }, kStateLimit, 200ms);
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
        ASSERT_NO_FATAL_FAILURE(startDevice());
        ASSERT_NO_FATAL_FAILURE(startSondrel());
        pressJtagCmd();
        entry = window("^JTAG Command Entry$");
        ASSERT_FALSE(entry.empty()) << log();
    }
};

TEST_F(SondrelCommandEntryE2E, JtagCmdTakesCommandsBesideTheMainDialogAndOpensWhereItWasLeft) {
    std::string entry;
    ASSERT_NO_FATAL_FAILURE(openCommandEntry(entry));
    ASSERT_TRUE(visible("^Sondrel [0-9]")) << "the main dialog stays open beside it";
    activate(entry);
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
    // The program hears of the move and the size in its own time.
    const Rect moved{180, 120, 760, 560};
    eventually([&] { return geometry(entry) == moved; });
    const Rect left = geometry(entry);
    EXPECT_EQ(left, moved);
    xdotool({"key", "--clearmodifiers", "Escape"});
    ASSERT_TRUE(waitUntilGone("^JTAG Command Entry$"));
    const platform::Profile profile(folder.file("bin/Sondrel.ini"));
    EXPECT_EQ(profile.getString("SondrelCmd", "Rect", ""),
              std::to_string(left.x) + ',' + std::to_string(left.y) + ',' +
                  std::to_string(left.x + left.width) + ',' + std::to_string(left.y + left.height));
    EXPECT_EQ(fileText(folder.file("bin/JTAG.his")),
              ".init r\nw 01 02 03 04 r 4 = 01 02 03 04\nw 01 02 03 04 r 4 = 01 02 03 09\n");

    pressJtagCmd();
    const std::string again = window("^JTAG Command Entry$");
    ASSERT_FALSE(again.empty());
    eventually([&] { return geometry(again) == left; });
    EXPECT_EQ(geometry(again), left);

    EXPECT_EQ(sondrel.terminate(60s), std::optional<int>(0));
    EXPECT_NE(log().find(" **************** SondrelAll.log - closed "), std::string::npos);
}

// The list file holds a line longer than a list line may be: the window leaves it out and says so, and
// closing the window with nothing changed leaves the file as it was. Command files that are not files
// (a FIFO nobody writes to, a link to a device without end) are refused at once.
TEST_F(SondrelCommandEntryE2E, AListLineTooLongIsKeptInItsFileAndFilesThatAreNoFilesAreRefused) {
    const std::string his = folder.file("bin/JTAG.his");
    programFolder();
    const std::string original = ".init r\n" + std::string(5000, 'w') + "\nW 01\n";
    std::ofstream(his, std::ios::binary) << original;
    std::string entry;
    ASSERT_NO_FATAL_FAILURE(openCommandEntry(entry));
    activate(entry);
    EXPECT_EQ(status(), "1 line of JTAG.his longer than 998 characters left out");
    xdotool({"key", "--clearmodifiers", "Escape"});
    ASSERT_TRUE(waitUntilGone("^JTAG Command Entry$"));
    EXPECT_EQ(fileText(his), original) << "closing without changes rewrote the list file";

    ASSERT_EQ(::mkfifo(folder.file("pipe.his").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", folder.file("zero.his"));
    pressJtagCmd();
    entry = window("^JTAG Command Entry$");
    ASSERT_FALSE(entry.empty());
    activate(entry);
    for (const char* name : {"pipe", "zero"}) {
        const std::string line = "exec " + folder.file(name);
        run(line);
        EXPECT_EQ(statusAfterRun("FAILED(): " + line), "FAILED(): " + line);
        EXPECT_NE(log().find("ERROR: Cannot open " + folder.file(name) + ".his file.\n"), std::string::npos)
            << log();
    }
    run(".init r");
    EXPECT_EQ(statusAfterRun("OK: .init r"), "OK: .init r");
    EXPECT_EQ(sondrel.terminate(60s), std::optional<int>(0));
}

// A repeat of a byte line that would run for a day: the window stays responsive, and Escape pressed while
// it runs stops it between two passes; the window stays open and takes the next line.
TEST_F(SondrelCommandEntryE2E, EscapeStopsALongRepeat) {
    std::string entry;
    ASSERT_NO_FATAL_FAILURE(openCommandEntry(entry));
    activate(entry);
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
    EXPECT_TRUE(waitUntilGone("^JTAG Command Entry$"));
    EXPECT_EQ(sondrel.terminate(60s), std::optional<int>(0));
}

} // namespace

namespace {

using namespace std::chrono_literals;

class SondrelOnDesktopE2E : public SondrelOnDisplay {
protected:
    // A button of the command window as the keyboard reaches it: a click into its list, then steps on
    // (the status line, Execute, Execute All, All in Loop, Load&Exec, Load ..., Save ...).
    void pressEntryButton(const std::string& entry, int tabs) { clickThenPress(entry, 0.5, 0.25, tabs); }
    // The file box a button opened, left with Escape, and opened again to choose `path`, typed into its
    // name field.
    void cancelThenChoose(const std::string& entry, int tabs, const std::string& title,
                          const std::string& path) {
        pressEntryButton(entry, tabs);
        std::string box = window(title);
        ASSERT_FALSE(box.empty()) << title;
        activate(box);
        xdotool({"key", "--clearmodifiers", "Escape"});
        ASSERT_TRUE(waitUntilGone(title)) << title << " cannot be left with Escape";
        ASSERT_TRUE(visible("^JTAG Command Entry$"));

        pressEntryButton(entry, tabs);
        box = window(title);
        ASSERT_FALSE(box.empty()) << title;
        activate(box);
        xdotool({"key", "--clearmodifiers", "ctrl+a"});
        xdotool({"type", "--delay", "10", path});
        // Held as a hand holds it: the box closes on the press, and the release comes to the window.
        xdotool({"keydown", "--clearmodifiers", "Return"});
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        xdotool({"keyup", "--clearmodifiers", "Return"});
        ASSERT_TRUE(waitUntilGone(title)) << title << " did not take the file typed into it";
    }
};

// Load ..., Save ... and Load&Exec open file boxes that take the keyboard: each is left once with Escape
// and then used to choose a file, and the window goes on working afterwards.
TEST_F(SondrelOnDesktopE2E, TheCommandFileBoxesCanBeUsedAndLeft) {
    ASSERT_NO_FATAL_FAILURE(startWindowManager());
    if (IsSkipped())
        return;
    ASSERT_NO_FATAL_FAILURE(startDevice());
    ASSERT_NO_FATAL_FAILURE(startSondrel());
    pressJtagCmd();
    const std::string entry = window("^JTAG Command Entry$");
    ASSERT_FALSE(entry.empty()) << log();
    // The window starts with an empty list; a line to save.
    activate(entry);
    xdotool({"key", "--clearmodifiers", "shift+Tab", "ctrl+a"});
    xdotool({"type", "--delay", "20", ".init r"});
    xdotool({"key", "--clearmodifiers", "Return"});
    ASSERT_TRUE(waitForLog(".init r", 30s)) << log();

    const std::string saved = folder.file("saved.his");
    ASSERT_NO_FATAL_FAILURE(cancelThenChoose(entry, 7, "^Save As$", saved));
    eventually([&] { return !fileText(saved).empty(); });
    EXPECT_EQ(fileText(saved), ".init r\n");

    const std::string commands = folder.file("commands.his");
    std::ofstream(commands) << "W 07\n";
    ASSERT_NO_FATAL_FAILURE(cancelThenChoose(entry, 5, "^Open$", commands));
    EXPECT_TRUE(waitForLog("W 07", 30s)) << log();

    const std::string other = folder.file("other.his");
    std::ofstream(other) << "W 05\nW 06\n";
    ASSERT_NO_FATAL_FAILURE(cancelThenChoose(entry, 6, "^Open$", other));

    // Done writes the list the box loaded to the window's own list file.
    activate(entry);
    xdotool({"key", "--clearmodifiers", "Escape"});
    ASSERT_TRUE(waitUntilGone("^JTAG Command Entry$"));
    EXPECT_EQ(fileText(folder.file("bin/JTAG.his")), "W 05\nW 06\n");
    EXPECT_EQ(sondrel.terminate(60s), std::optional<int>(0));
}

// Load ... of a command list that is no file (a FIFO nobody writes to, a link to a device without end)
// says at once that it cannot read it, and the window goes on working with the list it had.
TEST_F(SondrelOnDesktopE2E, LoadOfAFileThatIsNoFileSaysItCannotReadIt) {
    ASSERT_NO_FATAL_FAILURE(startWindowManager());
    if (IsSkipped())
        return;
    const std::string fifo = folder.file("pipe.his");
    const std::string zero = folder.file("zero.his");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", zero);
    ASSERT_NO_FATAL_FAILURE(startDevice());
    ASSERT_NO_FATAL_FAILURE(startSondrel());
    pressJtagCmd();
    const std::string entry = window("^JTAG Command Entry$");
    ASSERT_FALSE(entry.empty()) << log();
    for (const std::string& path : {fifo, zero}) {
        SCOPED_TRACE(path);
        ASSERT_NO_FATAL_FAILURE(cancelThenChoose(entry, 6, "^Open$", path));
        activate(entry);
        // Into the list, from where the status line is one step on.
        const ScreenRect at = geometry(entry);
        xdotool({"mousemove", std::to_string(at.x + at.width / 2), std::to_string(at.y + at.height / 4),
                 "click", "1"});
        const std::string said =
            "Cannot read " + path + ": " + (path == fifo ? "a FIFO, not a file" : "a device, not a file");
        std::string text;
        eventually([&] { return (text = status()) == said; }, kStateLimit, 200ms);
        EXPECT_EQ(text, said);
    }
    struct stat info {};
    EXPECT_TRUE(::lstat(fifo.c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
    EXPECT_EQ(sondrel.terminate(60s), std::optional<int>(0));
}

// Save Log ... as a user uses it: a name typed without an extension is saved as a log file of that name,
// and a FIFO chosen as the log (replacing it, as the box asks) is refused at once, the dialog going on.
TEST_F(SondrelOnDesktopE2E, SaveLogNamesALogFileAndRefusesAFifo) {
    ASSERT_NO_FATAL_FAILURE(startWindowManager());
    if (IsSkipped())
        return;
    const std::string fifo = folder.file("pipe.log");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_NO_FATAL_FAILURE(startDevice());
    ASSERT_NO_FATAL_FAILURE(startSondrel());
    const auto saveAs = [this](const std::string& name) {
        pressMainButton(11);
        const std::string box = window("^Save As$");
        ASSERT_FALSE(box.empty()) << "Save Log ... opened no file box";
        activate(box);
        xdotool({"key", "--clearmodifiers", "ctrl+a"});
        xdotool({"type", "--delay", "10", name});
        xdotool({"key", "--clearmodifiers", "Return"});
    };
    ASSERT_NO_FATAL_FAILURE(saveAs(folder.file("session")));
    ASSERT_TRUE(waitUntilGone("^Save As$"));
    eventually([&] { return !fileText(folder.file("session.log")).empty(); });
    EXPECT_NE(fileText(folder.file("session.log")).find("Sondrel LOG START\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder.file("session.evt")));

    ASSERT_NO_FATAL_FAILURE(saveAs(fifo));
    // The box asks whether to replace the file that is there; the user says Yes.
    std::string question;
    eventually([&] {
        // A box that closed meanwhile has no size.
        for (const std::string& id : display.searchWindows({"--onlyvisible", "--name", "^Save As$"}))
            if (const int width = geometry(id).width; width > 0 && width < 600)
                question = id;
        return !question.empty();
    });
    ASSERT_FALSE(question.empty()) << "no question before replacing the file";
    activate(question);
    xdotool({"key", "--clearmodifiers", "alt+y"});
    const std::string refused = window("^Sondrel$");
    ASSERT_FALSE(refused.empty()) << "the refusal was not said";
    activate(refused);
    xdotool({"key", "--clearmodifiers", "Return"});
    ASSERT_TRUE(waitUntilGone("^Sondrel$"));
    struct stat info {};
    EXPECT_TRUE(::lstat(fifo.c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
    EXPECT_EQ(sondrel.terminate(60s), std::optional<int>(0));
}

// Stored placements that no screen can show: a window as large as the numbers allow, a command window far
// off every screen. Both open on the screen, no larger than it, and what is stored again is on it too.
TEST_F(SondrelOnDesktopE2E, StoredPlacementsAreFittedToTheScreen) {
    ASSERT_NO_FATAL_FAILURE(startWindowManager());
    if (IsSkipped())
        return;
    {
        platform::Profile profile(programFolder() + "/Sondrel.ini");
        ASSERT_TRUE(profile.writeString("SondrelMain", "Rect", "0,0,2000000000,2000000000"));
        ASSERT_TRUE(
            profile.writeString("SondrelCmd", "Rect", "-2000000000,-2000000000,-1999999300,-1999999500"));
    }
    ASSERT_NO_FATAL_FAILURE(startDevice());
    ASSERT_NO_FATAL_FAILURE(startSondrel());
    const auto onScreen = [](const ScreenRect& r) {
        return r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 &&
               r.x + r.width <= VirtualDisplay::width && r.y + r.height <= VirtualDisplay::height;
    };
    const std::string main = window("^Sondrel [0-9]");
    ASSERT_FALSE(main.empty());
    EXPECT_TRUE(onScreen(screenGeometry(main))) << screenGeometry(main);

    pressJtagCmd();
    const std::string entry = window("^JTAG Command Entry$");
    ASSERT_FALSE(entry.empty()) << log();
    // The window manager places it in its own time.
    eventually([&] { return onScreen(screenGeometry(entry)); });
    EXPECT_TRUE(onScreen(screenGeometry(entry))) << screenGeometry(entry);
    activate(entry);
    xdotool({"key", "--clearmodifiers", "Escape"});
    ASSERT_TRUE(waitUntilGone("^JTAG Command Entry$"));
    EXPECT_EQ(sondrel.terminate(60s), std::optional<int>(0));

    const platform::Profile profile(folder.file("bin/Sondrel.ini"));
    for (const char* section : {"SondrelMain", "SondrelCmd"}) {
        int left = 0, top = 0, right = 0, bottom = 0;
        const std::string stored = profile.getString(section, "Rect", "");
        ASSERT_EQ(std::sscanf(stored.c_str(), "%d,%d,%d,%d", &left, &top, &right, &bottom), 4) << section;
        EXPECT_TRUE(onScreen({left, top, right - left, bottom - top})) << section << ": " << stored;
    }
}

} // namespace
