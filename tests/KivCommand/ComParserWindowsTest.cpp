// The window commands against a recording GUI-request server: which window operation each command asks
// for, the refresh and its modes over a run state and a CPU layer, and nothing at all without a GUI
// manager.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "CommandFakes.h"
#include "KivCommand/KivComParserGui.h"
#include "RecordingGuiRequests.h"
#include "StubLoCpu.h"

namespace {

// Records each window operation as one text.
class WindowRecorder : public RecordingGuiRequests {
public:
    // Brackets around each argument make an empty one visible: "open edit []" has one empty
    // argument.
    int openWindow(const std::string& name, const std::vector<std::string>& argv) override {
        std::string text = "open " + name;
        for (const std::string& arg : argv)
            text += " [" + arg + "]";
        return note(text);
    }
    int closeWindow(const std::string& title) override { return note("close " + title); }
    // The mode tells which numbers count: 0 for position and size, 1 for the position alone, 2 for
    // the size alone. The unused pair arrives as zeros.
    int moveWindow(const std::string& title, int x, int y, int width, int height, int mode) override {
        return note("move " + title + " " + std::to_string(x) + " " + std::to_string(y) + " " +
                    std::to_string(width) + " " + std::to_string(height) + " mode " + std::to_string(mode));
    }
    int showWindow(const std::string& title, int showCode) override {
        return note("show " + title + " " + std::to_string(showCode));
    }
    int tileWindows(bool horizontal) override { return note(horizontal ? "tile h" : "tile v"); }
    int updateWindows(const std::string& pattern, std::intptr_t) override {
        return note("update " + pattern);
    }
    int exitApplication(int code) override { return note("exit " + std::to_string(code)); }
    std::optional<std::vector<std::string>> childWindowTitles() override {
        return std::vector<std::string>{"T1:command.1", "Syslog"};
    }

    std::optional<std::string> hotKeySetName() override { return currentSet; }
    std::vector<std::string> hotKeySets() override { return sets; }
    // Writes its own text to the command's output, and 0 makes the command fail; the name Absent
    // stands for a set that does not exist.
    int useHotKeys(const std::string& set, std::ostream& out) override {
        out << "using " << set << "\n";
        note("use " + set);
        return set == "Absent" ? 0 : 1;
    }
    int listHotKeys(std::ostream& out, int mode) override {
        out << "File.Load  F3\n";
        return note("list " + std::to_string(mode));
    }
    // The error text is filled in even when 1 is returned, so a command that printed it without
    // looking at the result would show up in the cases for "copy".
    int saveHotKeys(const std::string& set, int mode, std::string& error) override {
        note("save " + set + " " + std::to_string(mode));
        error = "Invalid name " + set + " (only letters and digits are allowed)";
        return set == "bad-name" ? 0 : 1;
    }
    int editColours() override { return note("colours"); }

    std::vector<std::string> operations;
    std::string currentSet = "Krestovan";
    std::vector<std::string> sets{"Krestovan", "mine"};

private:
    // Returning 1 makes the operation count as done, so the recorded calls succeed unless a method
    // decides otherwise.
    int note(std::string text) {
        operations.push_back(std::move(text));
        return 1;
    }
};

// A CPU that runs until it is stopped; a poll finds it still running unless told otherwise.
class RunningCpu : public StubLoCpu {
public:
    RunningCpu() : StubLoCpu("GuiTest.cpu") {}
    std::int32_t go(std::uint32_t mode) override {
        calls.push_back("go " + std::to_string(mode));
        setStatus(STATUS_RUNNING);
        return 0;
    }
    std::int32_t stop() override {
        calls.push_back("stop");
        setStatus(0);
        return 0;
    }
    // Leaves the status alone unless stopsWhenPolled is set, so a test can choose what the command
    // learns from its poll.
    std::int32_t pollStatus() override {
        calls.push_back("poll");
        if (stopsWhenPolled)
            setStatus(0);
        return 0;
    }
    std::vector<std::string> calls;
    bool stopsWhenPolled = false;
};

class WindowCommandsTest : public ::testing::Test {
protected:
    // refreshStop is static and would carry the STOP mode from one test into the next, so it is
    // cleared on both sides. State and CPU stay unconnected here, since several tests need the
    // commands without a target.
    void SetUp() override {
        set.evalGate.connect(&eval);
        KivComParserGui::refreshStop.store(0);
    }
    void TearDown() override { KivComParserGui::refreshStop.store(0); }
    std::pair<std::int32_t, std::string> run(const std::string& line) {
        std::ostringstream out;
        const std::int32_t result = set.execute(line.c_str(), nullptr, &out);
        return {result, out.str()};
    }
    // A command line, its result, the window operations it asks for and what it prints.
    struct CommandCase {
        const char* line;
        std::int32_t result;
        std::vector<std::string> operations;
        const char* output;
    };
    // Taking the array by reference lets N follow from the table. The record is emptied before
    // each row, so a row lists the operations of its own command alone.
    template <std::size_t N> void expectCases(WindowRecorder& gui, const CommandCase (&cases)[N]) {
        for (const CommandCase& c : cases) {
            gui.operations.clear();
            const auto [result, output] = run(c.line);
            EXPECT_EQ(result, c.result) << c.line;
            EXPECT_EQ(gui.operations, c.operations) << c.line;
            EXPECT_EQ(output, c.output) << c.line;
        }
    }
    void connectTarget() {
        set.stateGate.connect(&state);
        set.cpuGate.connect(&cpu);
    }

    FakeEval eval;
    KivState state{"GuiTest.state"};
    RunningCpu cpu;
    KivComParserGui set{"GuiTest.KivComParserGui"};
};

TEST_F(WindowCommandsTest, EachWindowCommandAsksForItsOperation) {
    // The command set is not handed this object: that it exists during the test is enough for the
    // commands to find it.
    WindowRecorder gui;
    // A position after WINOPEN adds a move to the opening. Two numbers leave the size alone (mode
    // 1), and four set both (mode 0), read as expressions, so 0x40 arrives as 64. EDIT passes an
    // empty last argument after the file name, if there is one. WINORDER prints the titles and
    // asks for no operation.
    const CommandCase cases[] = {
        {"WINOPEN T1:memory", 1, {"open T1:memory"}, ""},
        {"WINOPEN T1:memory 10 20", 1, {"open T1:memory", "move T1:memory 10 20 0 0 mode 1"}, ""},
        {"winopen T1:memory 10 20 300 0x40", 1, {"open T1:memory", "move T1:memory 10 20 300 64 mode 0"}, ""},
        {"WINCLOSE T1:memory", 1, {"close T1:memory"}, ""},
        {"WINMOVE Syslog 5 6", 1, {"move Syslog 5 6 0 0 mode 1"}, ""},
        {"WINSIZE Syslog 7 8", 1, {"move Syslog 0 0 7 8 mode 2"}, ""},
        {"WINTOP Syslog", 1, {"show Syslog 5"}, ""},
        {"WINMAX Syslog", 1, {"show Syslog 3"}, ""},
        {"WINMIN Syslog", 1, {"show Syslog 6"}, ""},
        {"WINSHOW Syslog", 1, {"show Syslog 1"}, ""},
        {"WINHIDE Syslog", 1, {"show Syslog 0"}, ""},
        {"WINTILE Vertical", 1, {"tile v"}, ""},
        {"WINTILE h", 1, {"tile h"}, ""},
        {"WINTILE x", -1, {}, "Illegal parameter [H/V]\n"},
        {"WINUPDATE", 1, {"update *"}, ""},
        {"WINUPDATE T1:source.1", 1, {"update T1:source.1"}, ""},
        {"EDIT", 1, {"open edit []"}, ""},
        {"EDIT start.mac", 1, {"open edit [start.mac] []"}, ""},
        {"WINORDER", 1, {}, "|T1:command.1|\n|Syslog|\n"},
        {"QUIT", 1, {"exit 0"}, ""},
    };
    expectCases(gui, cases);
}

// A window command finds its window as opening by that name does, and names what it cannot find; a
// window its target cannot show is refused with the reason, and a kind the program does not have is not
// asked for.
TEST_F(WindowCommandsTest, WindowsAreFoundAsOpeningFindsThemAndRefusalsAreSaid) {
    class KnownWindows : public WindowRecorder {
    public:
        // A text that is not empty refuses the window and is printed as the reason; an empty one
        // lets the opening go on.
        std::string windowRefusal(const std::string& name) override {
            return name == "T1:CODESCOPE" ? "No CodeScope support" : "";
        }
        bool hasWindowKind(const std::string& name) override { return name != "T1:nosuchkind"; }
        // Turns the name as typed into the title of the open window, or into an empty string when
        // there is none, so "memory" and "T1:memory" both lead to "T1:memory.1".
        std::string openWindowName(const std::string& title) override {
            if (title == "T1:memory" || title == "memory")
                return "T1:memory.1";
            return title == "Syslog" || title == "T1:memory.1" ? title : "";
        }
    } gui;
    // WINOPEN opens by the name as typed but moves the window by the title found afterwards. The
    // two refused openings give -1 and ask for nothing, not even the move. A window that is not
    // open is reported with result 1 and no operation. A plain WINUPDATE passes "*" on without
    // looking it up; otherwise it would be reported as missing.
    const CommandCase cases[] = {
        {"WINOPEN T1:CODESCOPE", -1, {}, "ERROR: No CodeScope support\n"},
        {"WINOPEN T1:nosuchkind 10 20",
         -1,
         {},
         "ERROR: Cannot open window T1:nosuchkind: the program has no window of that kind\n"},
        {"WINOPEN T1:memory 10 20", 1, {"open T1:memory", "move T1:memory.1 10 20 0 0 mode 1"}, ""},
        {"WINCLOSE T1:memory", 1, {"close T1:memory.1"}, ""},
        {"WINCLOSE memory", 1, {"close T1:memory.1"}, ""},
        {"WINCLOSE T1:memory.2", 1, {}, "No window T1:memory.2 is open\n"},
        {"WINMOVE T1:trace 5 6", 1, {}, "No window T1:trace is open\n"},
        {"WINSIZE memory 7 8", 1, {"move T1:memory.1 0 0 7 8 mode 2"}, ""},
        {"WINTOP T1:memory", 1, {"show T1:memory.1 5"}, ""},
        {"WINHIDE T1:trace", 1, {}, "No window T1:trace is open\n"},
        {"WINUPDATE memory", 1, {"update T1:memory.1"}, ""},
        {"WINUPDATE T1:trace", 1, {}, "No window T1:trace is open\n"},
        {"WINUPDATE", 1, {"update *"}, ""},
    };
    expectCases(gui, cases);
}

// The editor opens its file on the GUI thread: a relative name goes there from the typing shell's folder.
TEST_F(WindowCommandsTest, EditOpensARelativeNameFromTheShellsFolder) {
    // Stands for the shell in which the command was typed. Its folder is put in front of a
    // relative name, while the absolute name in the second line goes through unchanged.
    class FolderInput : public KivCommandInput {
    public:
        std::string currentFolder() override { return "/work/a"; }
    } shell;
    WindowRecorder gui;
    for (const char* line : {"EDIT start.mac", "EDIT /abs/start.mac"}) {
        std::ostringstream out;
        EXPECT_EQ(set.execute(line, &shell, &out), 1) << line;
    }
    EXPECT_EQ(gui.operations, (std::vector<std::string>{"open edit [/work/a/start.mac] []",
                                                        "open edit [/abs/start.mac] []"}));
}

TEST_F(WindowCommandsTest, CustomizeListsUsesAndSavesHotKeySetsAndOpensTheColourEditor) {
    WindowRecorder gui;
    // The /ALL option turns mode 0 into 2 for both LIST and SAVE. A set that cannot be used gives
    // -1 with just the text the GUI wrote, while a failed save prints the error it was handed. The
    // colour editor opens with or without LIST, and "editor" is accepted but asks for nothing.
    const CommandCase cases[] = {
        {"CUSTOMIZE", 1, {}, "HotKeys: Krestovan\n"},
        {"CUSTOMIZE HotKeys",
         1,
         {},
         "Current configuration: Krestovan\nAvailable names of configurations:\nKrestovan\nmine\n"},
        {"CUSTOMIZE hotkeys USE mine", 1, {"use mine"}, "using mine\n"},
        {"CUSTOMIZE hotkeys USE Absent", -1, {"use Absent"}, "using Absent\n"},
        {"CUSTOMIZE hotkeys LIST", 1, {"list 0"}, "File.Load  F3\n"},
        {"CUSTOMIZE hotkeys LIST /ALL", 1, {"list 2"}, "File.Load  F3\n"},
        {"CUSTOMIZE hotkeys SAVE copy",
         1,
         {"save copy 0"},
         "Configuration \"copy\" saved to copy.key file\n"},
        {"CUSTOMIZE hotkeys SAVE copy /ALL",
         1,
         {"save copy 2"},
         "Configuration \"copy\" saved to copy.key file\n"},
        {"CUSTOMIZE hotkeys SAVE bad-name",
         -1,
         {"save bad-name 0"},
         "ERROR: Invalid name bad-name (only letters and digits are allowed)\n"},
        {"CUSTOMIZE color LIST", 1, {"colours"}, ""},
        {"CUSTOMIZE Color", 1, {"colours"}, ""},
        {"CUSTOMIZE editor", 1, {}, ""},
        {"CUSTOMIZE keys",
         -1,
         {},
         "ERROR: Invalid customization option keys (hotkeys/color/editor allowed)\n"},
    };
    expectCases(gui, cases);
    // The current set is still named although the list is empty; the two come from separate calls.
    gui.sets.clear();
    EXPECT_EQ(run("CUSTOMIZE hotkeys").second,
              "Current configuration: Krestovan\nNo configurations available.\n");
}

TEST_F(WindowCommandsTest, WithoutAGuiManagerNothingIsRecognised) {
    connectTarget();
    // Result 0 means the line was not recognised, so even "WINTILE x", an error with a GUI, is
    // silent here. The target is connected to show that it makes no difference, and the STOP mode
    // must not be stored either.
    for (const char* line : {"WINOPEN T1:memory 1 2", "WINTILE x", "REFRESH", "REFRESH MODE STOP", "QUIT",
                             "CUSTOMIZE color", "CUSTOMIZE"})
        EXPECT_EQ(run(line), std::make_pair(0, std::string())) << line;
    EXPECT_EQ(KivComParserGui::refreshStop.load(), 0u);
}

TEST_F(WindowCommandsTest, RefreshModeShowsAndSetsHowWindowsFollowTheTarget) {
    WindowRecorder gui;
    connectTarget();
    // The steps build on each other. NOSTATUS is shown while the CPU is not polled, and polling
    // shows no word at all, so "status" makes the line shorter. ENABLE and DISABLE print nothing
    // and act on the run state instead, which is why getSuspend is read after them.
    EXPECT_EQ(run("REFRESH MODE"),
              std::make_pair(1, std::string("Refresh mode set to: NOSTOP ENABLE NOSTATUS\n")));
    EXPECT_EQ(run("REFRESH MODE status"),
              std::make_pair(1, std::string("Refresh mode set to: NOSTOP ENABLE\n")));
    EXPECT_EQ(run("REFRESH MODE Stop"), std::make_pair(1, std::string("Refresh mode set to: STOP ENABLE\n")));
    EXPECT_EQ(run("REFRESH MODE DISABLE"), std::make_pair(1, std::string()));
    EXPECT_EQ(state.getSuspend(), KivState::Suspended);
    EXPECT_EQ(run("REFRESH MODE nostop"),
              std::make_pair(1, std::string("Refresh mode set to: NOSTOP DISABLE\n")));
    EXPECT_EQ(run("REFRESH MODE nostatus"),
              std::make_pair(1, std::string("Refresh mode set to: NOSTOP DISABLE NOSTATUS\n")));
    EXPECT_EQ(run("REFRESH MODE enable"), std::make_pair(1, std::string()));
    EXPECT_EQ(state.getSuspend(), KivState::Flowing);
    EXPECT_EQ(
        run("REFRESH MODE sometimes"),
        std::make_pair(-1, std::string("ERROR: Invalid refresh mode: STOP, NOSTOP, ENABLE, DISABLE, STATUS, "
                                       "NOSTATUS allowed\n")));

    // Without a target only the flag is told.
    set.stateGate.disconnect();
    // ENABLE and NOSTATUS come from the run state and the CPU; with both gone the stop flag is
    // what remains, NOSTOP since the "nostop" above.
    set.cpuGate.disconnect();
    EXPECT_EQ(run("REFRESH MODE"), std::make_pair(1, std::string("Refresh mode set to: NOSTOP\n")));
}

TEST_F(WindowCommandsTest, RefreshWhileDisabledRefreshesOnceAndStaysDisabled) {
    WindowRecorder gui;
    connectTarget();
    // With polling on, REFRESH does not take the path that checks the CPU and asks through a
    // message box.
    cpu.polling = true;
    run("REFRESH MODE DISABLE");
    const std::uint32_t before = state.getAge(0xFFFFFFFFu);
    EXPECT_EQ(run("REFRESH").first, 1);
    EXPECT_EQ(state.getSuspend(), KivState::Suspended);
    EXPECT_GT(KivState::counter(), before) << "every category was marked changed";
    // The total is left open and the requests with this mask are counted, since a refresh may
    // broadcast others as well.
    const auto broadcasts = gui.ofCode(20);
    EXPECT_EQ(std::count_if(broadcasts.begin(), broadcasts.end(),
                            [](const auto& request) { return request.mask == 0x80000000u; }),
              1)
        << "the plug-ins are told to refresh every window";
    EXPECT_TRUE(gui.operations.empty()) << "the CPU was not stopped: no window update of its own";
}

TEST_F(WindowCommandsTest, RefreshOfARunningCpuWithoutPollingAsksThroughAMessageBox) {
    WindowRecorder gui;
    connectTarget();
    // Started directly, not through a command, and the record is then emptied so that it holds
    // what REFRESH itself does: one poll, with no stop and no restart.
    cpu.go(0);
    cpu.calls.clear();
    EXPECT_EQ(run("REFRESH").first, 1);
    EXPECT_EQ(cpu.calls, std::vector<std::string>{"poll"});
    const auto boxes = gui.ofCode(24);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("REFRESH MODE NOSTATUS in effect.\n\nCPU status checked - CPU is running."),
              std::string::npos);
    EXPECT_TRUE(gui.ofCode(20).empty());

    // A poll that finds it stopped ends the command as quietly.
    cpu.stopsWhenPolled = true;
    EXPECT_EQ(run("REFRESH").first, 1);
    EXPECT_EQ(gui.ofCode(24).size(), 1u);
    EXPECT_TRUE(gui.ofCode(20).empty());
}

TEST_F(WindowCommandsTest, RefreshModeStopStopsTheCpuAroundTheUpdate) {
    WindowRecorder gui;
    connectTarget();
    // Polling is on, so the command goes straight to the refresh. It stops the running CPU,
    // updates the windows and starts it again with mode 0. The "update *" belongs to this path:
    // the refresh that did not stop the CPU, tested above, asks for no window operation.
    cpu.polling = true;
    cpu.go(0);
    cpu.calls.clear();
    run("REFRESH MODE STOP");
    EXPECT_EQ(run("REFRESH").first, 1);
    EXPECT_EQ(cpu.calls, (std::vector<std::string>{"stop", "go 0"}));
    EXPECT_EQ(gui.operations, std::vector<std::string>{"update *"});
    EXPECT_EQ(gui.ofCode(20).size(), 1u);
}

} // namespace
