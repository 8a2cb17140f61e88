/*
 * Runs macros and single commands through KivShell1 and compares output, result and side effects
 * with exact expectations. Fakes stand in for the command chain, the target, the state and the
 * host; words the shell does not handle itself, such as ok and fail, go on to the chain. Whole
 * macros run through runLines, usually by way of runMacro, and give 0 or a negative result; single
 * lines run through execute, which gives 1 or 0. Two tables of cases feed one parameterised test.
 * The host, the execution delay and the settings gate are shared by all shells, so a test that
 * sets one puts it back. The last test reads through ShellIn alone.
 */
#include <gtest/gtest.h>

#include "TempFolder.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "platform/Profile.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "KivTerm/KivShell1.h"
#include "KivTerm/ShellCallStack.h"
#include "KivTerm/ShellIn.h"
#include "KivTerm/ShellLine.h"
#include "ShellFakes.h"

namespace {

using namespace std::chrono_literals;

// Gives each test two shells, T1 and T2, with a chain of its own behind each, so that a test can
// tell which shell a line reached. Only T1 gets a target and a state.
class ShellExecutor : public testing::Test {
protected:
    void SetUp() override {
        folder = makeTestFolder("kivterm-exec-");
        shell = std::make_unique<KivShell1>("T1.internalShell");
        shell->commandHandler.connect(&chain);
        shell->targetGate.connect(&target);
        shell->stateGate.connect(&state);
        // 5000 characters, more than an expanded line may hold, for the case of a line that
        // becomes too long only through its variables.
        shell->globals.define("$$big", std::string(5000, 'z'), 0);
        other = std::make_unique<KivShell1>("T2.internalShell");
        other->commandHandler.connect(&otherChain);
        host = std::make_shared<FakeHost>();
        // "sleepy" is known but not active, which gives an error different from that for an
        // unknown name.
        host->targets = {{"T1", true}, {"T2", true}, {"sleepy", false}};
        setShellHost(host);
    }
    // The host is set through a free function and would otherwise stay for the next test. The
    // folder goes last, because a shell closes its log file when it is destroyed and that file may
    // lie in the folder.
    void TearDown() override {
        setShellHost(nullptr);
        other.reset();
        shell.reset();
        std::filesystem::remove_all(folder);
    }

    // Runs the text as a macro one nesting level below the terminal's run, where DO runs it.
    int runMacro(const std::string& text, std::string& out, std::int32_t echoDefault = 1,
                 KivIntBus* bus = nullptr) {
        ShellVarStore terminalLocals;
        // The frame raises the level that the shell's nested runs are counted from. It is popped
        // when this function returns, so the level can be checked for 0 afterwards.
        ShellCallStack terminalFrame(shell->level, terminalLocals);
        terminalFrame.push(0, {});
        std::istringstream in(text);
        std::ostringstream output;
        const int result = shell->runLines("", in, output, echoDefault, 1, bus);
        out = output.str();
        return result;
    }

    std::filesystem::path folder;
    // The fakes are declared before the shells whose gates point to them, and so outlive them.
    FakeChain chain;
    FakeChain otherChain{"OtherChain"};
    FakeTarget target{"T1"};
    FakeState state;
    std::shared_ptr<FakeHost> host;
    std::unique_ptr<KivShell1> shell;
    std::unique_ptr<KivShell1> other;
};

// One row of the macro tables. The rows are filled by position, and echoDefault and verbose have
// the same type, so swapping them would compile. The name becomes part of the test's name, so it
// may hold only letters and digits here and must be unique in its table.
struct MacroCase {
    const char* name;
    const char* text;
    std::int32_t echoDefault;
    std::int32_t verbose;
    const char* out;
    int result;
};

TEST_F(ShellExecutor, EachShellKeepsItsOwnFolder) {
    std::ostringstream out;
    EXPECT_EQ(shell->execute("cd /tmp", &out), 1);
    EXPECT_EQ(other->execute("cd /", &out), 1);
    EXPECT_EQ(shell->execute("cd", &out), 1);
    // One stream collects all three commands: CD with a folder prints the new folder, and CD alone
    // prints the current one, which the other shell's change has not touched.
    EXPECT_EQ(out.str(), "/tmp\n/\n/tmp\n");
    EXPECT_EQ(shell->currentFolder(), "/tmp");
    EXPECT_EQ(other->currentFolder(), "/");
}

// Two targets' terminals in one process: what one finds, writes and reports by a relative name is in its
// own folder, and neither moves the process's working folder under the other.
TEST_F(ShellExecutor, RelativeFileNamesStartFromTheShellsOwnFolder) {
    // SetUp connects a target to the first shell only.
    other->targetGate.connect(&target);
    std::filesystem::create_directories(folder / "a");
    std::filesystem::create_directories(folder / "b");
    // The macro exists only in folder a and is later called without its extension, so DO finds it
    // from the first shell and fails from the second.
    std::ofstream(folder / "a" / "sub.mac") << "echo from a\n";
    const std::filesystem::path before = std::filesystem::current_path();
    std::ostringstream out;
    ASSERT_EQ(shell->execute(("cd " + (folder / "a").string()).c_str(), &out), 1);
    ASSERT_EQ(other->execute(("cd " + (folder / "b").string()).c_str(), &out), 1);

    EXPECT_EQ(shell->execute("echo one @> out.txt", &out), 1);
    EXPECT_EQ(other->execute("echo two @> out.txt", &out), 1);
    std::ostringstream ran;
    EXPECT_EQ(shell->execute("do sub", &ran), 1);
    EXPECT_NE(ran.str().find("from a"), std::string::npos) << ran.str();
    std::ostringstream missing;
    EXPECT_EQ(other->execute("do sub", &missing), 0) << "b holds no such macro";
    std::ostringstream info;
    shell->execute("info", &info);

    const auto read = [](const std::filesystem::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(read(folder / "a" / "out.txt"), "one\n");
    EXPECT_EQ(read(folder / "b" / "out.txt"), "two\n");
    // Neither CD may change the process's own working folder, and no redirected file may turn up
    // there.
    EXPECT_EQ(std::filesystem::current_path(), before);
    EXPECT_FALSE(std::filesystem::exists(before / "out.txt"));
    EXPECT_NE(info.str().find("Current directory: " + (folder / "a").string() + "\n"), std::string::npos)
        << info.str();
}

// Combines the fixture with the table rows. Each row is a test of its own with new shells, so an
// ONERROR or VERBOSE setting cannot leak from one row into the next.
class MacroRuns : public ShellExecutor, public testing::WithParamInterface<MacroCase> {};

TEST_P(MacroRuns, WriteWhatTheMacroSays) {
    const MacroCase& c = GetParam();
    shell->verbose.store(c.verbose);
    std::string out;
    EXPECT_EQ(runMacro(c.text, out, c.echoDefault), c.result);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(shell->level.load(), 0) << "every frame of the run is popped";
}

// Builds an underlined error line by joining adjacent string literals, so the argument has to
// begin and end with a literal. A line break inside the argument stays within the underline; the
// final one comes after it.
#define U(text) "\033[4m" text "\033[24m\n"

// With echo on, a line is shown before its output; "-" hides it, "+" shows it, and verbose 1 shows
// even a "-" line. After an unrecognized or failed command under STOP, the abort notice appears
// only if more lines follow, so a failed last line gives the error alone. A wrong ONERROR
// parameter, a missing parenthesis or a failed @target line ends the run without the notice, even
// with lines left. Results differ by cause: -1 for an unrecognized command, -3 for a failed one
// and -100 for bad syntax.
INSTANTIATE_TEST_SUITE_P(
    Table, MacroRuns,
    testing::Values(
        MacroCase{"EchoPrefixes", "-echo a\n+echo b\necho c\n", 1, 0, "a\necho b\nb\necho c\nc\n", 0},
        MacroCase{"EchoDefaultOff", "-echo a\n+echo b\necho c", 0, 0, "a\necho b\nb\nc\n", 0},
        MacroCase{"VerboseIgnoresMinus", "-echo a", 1, 1, "echo a\na\n", 0},
        MacroCase{"CommentKinds", "; plain\n;! note\n;!! warn\necho x", 1, 0,
                  "; plain\n\033[7m;! note\033[27m\n\033[4m;!! warn\033[24m\necho x\nx\n", 0},
        MacroCase{"UnrecognizedUnderIgnoreGoesOn", "onerror ignore\nbogus\necho $$cmderror", 0, 0,
                  U("ERROR: Unrecognized command!") "1\n", 0},
        MacroCase{"UnrecognizedUnderStopAborts", "bogus\necho after", 0, 0,
                  U("ERROR: Unrecognized command!") U("Macro execution aborted!"), -1},
        MacroCase{"FailedLastLineFailsWithoutAbortNotice", "echo a\nbogus\n", 0, 0,
                  "a\n" U("ERROR: Unrecognized command!"), -1},
        MacroCase{"BadSyntax", "syntax now\necho b", 0, 0,
                  U("ERROR: Bad command syntax!\nUse HELP syntax for syntax.") U("Macro execution aborted!"),
                  -100},
        MacroCase{"FailedCommand", "fail\necho b", 0, 0,
                  U("ERROR: Command execution failed!") U("Macro execution aborted!"), -3},
        MacroCase{
            "OnErrorRestoreTwiceGivesStop",
            "onerror\nonerror ignore\nonerror ignore\nonerror restore\nonerror\nonerror restore\nonerror", 0,
            0, "onerror stop\nonerror ignore\nonerror stop\n", 0},
        MacroCase{"OnErrorClear", "onerror ignore\nbogus\nonerror clear\necho $$cmderror", 0, 0,
                  U("ERROR: Unrecognized command!") "0\n", 0},
        MacroCase{"WrongOnErrorParameter", "onerror maybe\necho b", 0, 0,
                  U("ERROR: Wrong onerror parameter."), -1},
        MacroCase{"OnErrorBelongsToTheRun", "repeat 1 onerror ignore\nbogus\necho b", 0, 0,
                  U("ERROR: Unrecognized command!") U("Macro execution aborted!"), -1},
        MacroCase{"RepeatCounts", "repeat 3 echo hi\nrepeat 3\nrepeat\nrepeat 2 echo $$argc", 0, 0,
                  "hi\nhi\nhi\n0\n0\n", 0},
        MacroCase{"RepeatEchoesWithItsPrompt", "repeat 2 echo r", 1, 0,
                  "repeat 2 echo r\n#1> echo r\nr\n#2> echo r\nr\n", 0},
        MacroCase{"RepeatWithoutCountStopsAtAnErrorUnderStop", "repeat fail\necho b", 0, 0,
                  U("ERROR: Command execution failed!") "b\n", 0},
        MacroCase{"RepeatFailureSetsCmdError", "onerror ignore\nrepeat 2 fail\necho $$cmderror", 0, 0,
                  U("ERROR: Command execution failed!") U("ERROR: Command execution failed!") "1\n", 0},
        MacroCase{"ExitEndsTheRun", "echo a\nexit\necho b", 0, 0, "a\n", 0},
        MacroCase{"QuitEndsTheRunsAsDone", "echo a\nquit\necho b", 0, 0, "a\n", 0},
        MacroCase{"QuitEndsARepeatAsDone", "repeat 3 quit\necho b", 0, 0, "", 0},
        MacroCase{"MissingParenthesisEndsTheRun", "echo $$(x\necho b", 0, 0,
                  U("ERROR: No matching ) after $$("), -1},
        MacroCase{"UndefinedAfterSemicolonIsAComment", "echo a ; $$nope", 0, 0, "a\n", 0},
        MacroCase{"TooLongExpansionEndsTheRun", "echo $$big\necho b", 0, 0,
                  U("ERROR: Line too long after expansion of shell variables"), -1},
        MacroCase{"CommandReadsFollowingLines", "readmore\nfail\nfail\necho done", 0, 0, "fail\nfail\ndone\n",
                  0},
        MacroCase{"FortyCharacterTargetIsASyntaxError", "@N123456789012345678901234567890123456789 echo x", 0,
                  0, U("ERROR: Wrong @target command syntax"), -1},
        MacroCase{"ThirtyNineCharacterTargetIsLookedUp", "@N12345678901234567890123456789012345678 echo x", 0,
                  0, U("ERROR: Unknown target name: N12345678901234567890123456789012345678"), -1},
        MacroCase{"TargetWithoutCommandIsASyntaxError", "@T2", 0, 0, U("ERROR: Wrong @target command syntax"),
                  -1},
        MacroCase{"UnknownTarget", "@nobody echo x", 0, 0, U("ERROR: Unknown target name: nobody"), -1},
        MacroCase{"InactiveTarget", "@sleepy echo x", 0, 0, U("ERROR: Target sleepy is not active"), -1},
        MacroCase{"OtherTargetRunsTheLine", "@t2 echo there\necho here", 0, 0, "there\nhere\n", 0},
        MacroCase{"FailureOnOtherTarget", "@t2 fail\necho b", 0, 0,
                  U("ERROR: Command execution failed!") U("ERROR executing command on target t2"), -1}),
    [](const testing::TestParamInfo<MacroCase>& row) { return std::string(row.param.name); });

// A line that does not fit is refused whole, however long its rest, and no piece of it runs; one that
// fits but for its trailing blank and line end runs. The refused line is a failed line: it ends the
// macro, or under ONERROR IGNORE sets $$cmderror and the macro goes on.
TEST_F(ShellExecutor, AnOverLongLineIsRefusedWholeAsAFailedLine) {
    // "echo " and 1994 letters make 1999 characters, the longest line accepted. The blank,
    // carriage return and line feed added below do not count towards that limit.
    const std::string fits = "echo " + std::string(1994, 'x');
    // The long line ends in "echo tail", so if its rest were read as further lines, a stray piece
    // would show in the output.
    const std::string tooLong = fits + std::string(70000, 'y') + "echo tail\n";
    std::string out;
    EXPECT_EQ(runMacro(fits + " \r\necho b\n", out, 0), 0);
    EXPECT_EQ(out, std::string(1994, 'x') + "\nb\n");
    // The result -2 sets this failure apart from the -1 of an unrecognized command.
    EXPECT_EQ(runMacro("echo a\n" + tooLong + "echo b\n", out, 0), -2);
    EXPECT_EQ(out, "a\n" U("ERROR: Line too long - more than 1999 characters") U("Macro execution aborted!"));
    EXPECT_EQ(runMacro("onerror ignore\necho a\n" + tooLong + "echo b $$cmderror\n", out, 0), 0);
    EXPECT_EQ(out, "a\n" U("ERROR: Line too long - more than 1999 characters") "b 1\n");
}

// Runs nested on one thread end at a limit with a message, before the stack runs out; the run that
// asked for the nesting goes on as after any failed nested run.
TEST_F(ShellExecutor, NestingEndsAtItsLimit) {
    std::string nested;
    // Each "repeat 1" opens one nested run. The loop adds maxRunDepth - 1 of them, and with the
    // macro's own run the depth is exactly the limit, so "echo deep" still runs.
    for (int depth = 1; depth < KivShell1::maxRunDepth; ++depth)
        nested += "repeat 1 ";
    std::string out;
    EXPECT_EQ(runMacro(nested + "echo deep", out, 0), 0);
    EXPECT_EQ(out, "deep\n");
    // One more repeat goes a level past the limit. The message appears once, not once for each
    // enclosing repeat, and the outermost run goes on to "echo after" with result 0.
    EXPECT_EQ(runMacro(nested + "repeat 1 echo deep\necho after", out, 0), 0);
    EXPECT_EQ(out, U("ERROR: Macros nested too deeply - more than 200 levels") "after\n");
    EXPECT_EQ(shell->level.load(), 0);
}

// The shell's own words for output, waiting and the verbose modes.
INSTANTIATE_TEST_SUITE_P(
    Words, MacroRuns,
    testing::Values(
        MacroCase{"EchoOnPrintsNothing", "echo on", 0, 0, "", 0},
        MacroCase{"EchoOnWithMoreIsText", "echo on now", 0, 0, "on now\n", 0},
        MacroCase{"EchoSkipsOneBlankOnly", "echo  on", 0, 0, " on\n", 0},
        MacroCase{"EchoAloneIsAnEmptyLine", "echo\necho /nonl", 0, 0, "\n", 0},
        MacroCase{"EchoOnEchoesLaterLines", "echo on\necho x", 0, 0, "echo x\nx\n", 0},
        MacroCase{"EchoOffIgnoredUnderVerboseEcho", "echo off\necho x", 1, 1, "echo off\necho x\nx\n", 0},
        MacroCase{"EchoColour", "echo /COLOR=green hello", 0, 0, "\033[5mhello\033[0m\n", 0},
        MacroCase{"EchoBlackIsPlain", "echo /color=black hello", 0, 0, "hello\n", 0},
        MacroCase{"EchoOptionsInEitherOrder", "echo /NONL /COLOR=RED x\necho /COLOR=RED /NONL x", 0, 0,
                  "\033[4mx\033[0m\033[4mx\033[0m", 0},
        MacroCase{"EchoOtherSlashIsText", "echo /XYZ abc", 0, 0, "/XYZ abc\n", 0},
        MacroCase{"EchoUnknownColourListsNames", "echo /color=pink x\necho no", 0, 0,
                  U("ERROR: Allowed color names: RED GREEN YELLOW BLUE MAGENTA CYAN BLACK"), -1},
        MacroCase{"EchoColourWithoutEquals", "echo /color x", 0, 0,
                  U("ERROR: = expected after /COLOR option"), -1},
        MacroCase{"EchoColourList", "echo /color", 0, 0,
                  "Allowed color names:\033[4m RED\033[0m\033[5m GREEN\033[0m\033[4m\033[5m YELLOW\033[0m"
                  "\033[7m BLUE\033[0m\033[4m\033[7m MAGENTA\033[0m\033[5m\033[7m CYAN\033[0m BLACK\033[0m\n",
                  0},
        MacroCase{"PauseWithoutDelayGoesOn", "pause\necho b", 0, 0, U("ERROR: Missing delay.") "b\n", 0},
        MacroCase{"PauseWithAWrongUnitFails", "pause 10 sec\necho b", 0, 0, "incorrect delay\n", -1},
        MacroCase{"PauseUnits", "pause 0\npause 20ms\npause 0.02s\necho b", 0, 0, "b\n", 0},
        MacroCase{"VerboseShowsModesAndOtherBits", "verbose echo do 0x10\n-verbose", 0, 0,
                  "verbose\nverbose ECHO DO 0x10\n", 0},
        MacroCase{"VerboseAll", "verbose all\nverbose", 0, 0, "verbose\nverbose ALL\n", 0},
        MacroCase{"VerboseOffLast", "verbose echo off\nverbose", 0, 0, "verbose OFF\n", 0},
        MacroCase{"InkeyWithoutAKeyIsZero", "inkey\necho $$return", 0, 0, "0\n", 0},
        MacroCase{"GetlineWithoutInputIsEmpty", "getline $$x\necho [$$x]", 0, 0, "[]\n", 0},
        MacroCase{"InputWordTakesOneVariable", "getline $$x y\necho b", 0, 0,
                  U("ERROR: Wrong shell variable $$x y"), -1},
        MacroCase{"TimeWithoutCommandReportsThePrevious", "time", 0, 0, "Elapsed time: 0 ms\n", 0},
        MacroCase{"VerboseUnknownMode", "verbose loud\necho b", 0, 0,
                  U("ERROR: Allowed verbose modes: OFF/ECHO/DO/ALL"), -1}));

TEST_F(ShellExecutor, PauseIsEndedByAKeyWhichStaysPending) {
    KivIntBus bus;
    std::thread typist([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        bus.key.store('a');
    });
    std::string out;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(runMacro("pause 10s", out, 0, &bus), 0);
    typist.join();
    // The pause asks for ten seconds, so coming back within two means that the key ended it; the
    // wide margin is for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(bus.key.load(), 0) << "the key was taken as the pending key";
}

TEST_F(ShellExecutor, GetkeyTakesTheTypedKeyOrWaitsForOne) {
    KivIntBus bus;
    std::string out;
    // The key is already waiting when the macro starts. GETKEY stores a printable key in quotes,
    // while the carriage return below is stored as 0xd.
    bus.key.store('a');
    EXPECT_EQ(runMacro("getkey $$k\necho $$k", out, 0, &bus), 0);
    EXPECT_EQ(out, "'a'\n");
    std::thread typist([&] {
        // The delay lets the macro reach GETKEY and wait there before the key arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        bus.key.store(13);
    });
    EXPECT_EQ(runMacro("getkey\necho $$return", out, 0, &bus), 0);
    typist.join();
    EXPECT_EQ(out, "0xd\n");
    std::thread breaker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        // A break while GETKEY waits ends the run with -1 instead of being delivered as a key.
        bus.key.store(KivIntBus::breakRequest);
    });
    EXPECT_EQ(runMacro("getkey\necho no", out, 0, &bus), -1);
    breaker.join();
}

TEST_F(ShellExecutor, TimeReportsANestedRunAndKeepsItsDuration) {
    std::string out;
    EXPECT_EQ(runMacro("time pause 30\ntime\ntime", out, 0), 0);
    // The real duration varies from run to run, so the expected text is built from the value the
    // shell kept; only the lower bound of 30 ms is fixed.
    const std::uint32_t ms = shell->lastCommandMs.load();
    EXPECT_GE(ms, 30u);
    const std::string line = "Elapsed time: " + std::to_string(ms) + " ms\n";
    EXPECT_TRUE(out.starts_with("Elapsed time: ")) << out;
    EXPECT_TRUE(out.ends_with(line + line)) << "TIME alone repeats the duration and is not timed itself";
    // TIME passes on the failure of the command it measures, which then ends the macro.
    EXPECT_EQ(runMacro("time bogus\necho after", out, 0), -1);
}

TEST_F(ShellExecutor, HelpListsMatchingEntriesThenTheChainsHelp) {
    std::string out;
    runMacro("help", out, 0);
    // Finding the text at position 0 makes this a check of how the output begins.
    EXPECT_EQ(out.rfind("\033[5mShell commands\033[25m\n"
                        "\t\033[7mHELP \033[27m[<command>|<keyword>]\n\t\t- help about command or keyword\n",
                        0),
              0u);
    EXPECT_NE(out.find("\t\033[7m$$\033[27m<varName> = <expr>\n"), std::string::npos);
    EXPECT_NE(out.find("\t\033[7mGETLINE|GETKEY|INKEY \033[27m[<var>]\n"), std::string::npos);
    std::size_t entries = 0;
    for (std::size_t at = out.find("\t\033[7m"); at != std::string::npos; at = out.find("\t\033[7m", at + 1))
        ++entries;
    EXPECT_EQ(entries, 45u);
    EXPECT_TRUE(out.ends_with("chain help []\n"));

    runMacro("help test", out, 0);
    entries = 0;
    // The search starts at the first TEST entry but then counts entries of whatever name, so a
    // listed entry that does not match would raise the number.
    for (std::size_t at = out.find("\t\033[7mTEST"); at != std::string::npos;
         at = out.find("\t\033[7m", at + 1))
        ++entries;
    EXPECT_EQ(entries, 9u) << "TEST, TESTLOG twice, TESTSTAT twice, TESTMODE twice, TESTECHO, TESTMSG";
    runMacro("help zzz", out, 0);
    EXPECT_EQ(out, "chain help [zzz]\n") << "no heading, the chain still asked";
}

TEST_F(ShellExecutor, CommlogShowsAndStoresTheSetting) {
    std::string out;
    runMacro("commlog", out, 0);
    EXPECT_EQ(out, "") << "without a settings store nothing happens";
    TempFolder settings;
    // Settings go to a file in a temporary folder of this test. The gate is disconnected before
    // the assertion, while config still exists.
    platform::Profile profile{settings.file("demo.ini")};
    KivConfig config{"KivConfig", nullptr, profile};
    kivConfigGate.connect(&config);
    runMacro("commlog\ncommlog 3 all\ncommlog", out, 0);
    kivConfigGate.disconnect();
    // The first COMMLOG shows an empty setting, the one with a parameter stores it without
    // printing, and the third shows what was stored.
    EXPECT_EQ(out, "commlog is \ncommlog is 3 all\n");
}

TEST_F(ShellExecutor, ExecDelayTakesOnlyANumber) {
    std::string out;
    // EXECDELAY without a number leaves the 7 in place. The delay is not a member of the shell, so
    // the 0 below also keeps later tests from being slowed down.
    runMacro("execdelay 7\nexecdelay\n", out, 0);
    EXPECT_EQ(shellExecDelay.load(), 7);
    runMacro("execdelay 0", out, 0);
    EXPECT_EQ(shellExecDelay.load(), 0);
}

TEST_F(ShellExecutor, ChainReceivesPathWithItsSemicolonAndNoComments) {
    std::string out;
    EXPECT_EQ(runMacro("path c:/a;d:/b\n; only a comment\nok ; trailing\n", out, 0), 0);
    // In PATH the semicolon separates folders and is kept. Elsewhere it starts a comment, which is
    // cut together with the blank before it, and a line that is only a comment never reaches the
    // chain.
    EXPECT_EQ(chain.lines(), (std::vector<std::string>{"path c:/a;d:/b", "ok"}));
}

TEST_F(ShellExecutor, AtTargetLinesRunOnTheOtherShellOnly) {
    std::string out;
    runMacro("@T2 ok 1\nok 2", out, 0);
    // The other chain gets the line without its "@T2" prefix.
    EXPECT_EQ(otherChain.lines(), (std::vector<std::string>{"ok 1"}));
    EXPECT_EQ(chain.lines(), (std::vector<std::string>{"ok 2"}));
}

TEST_F(ShellExecutor, WithoutTargetManagerAtLinesGoToTheChain) {
    setShellHost(nullptr);
    std::string out;
    runMacro("@T2 ok", out, 0);
    // With no host there are no targets to look up, so the line goes to the shell's own chain with
    // its prefix still on it.
    EXPECT_EQ(chain.lines(), (std::vector<std::string>{"@T2 ok"}));
}

TEST_F(ShellExecutor, RedirectionWritesEmptiesAndAppends) {
    const std::string file = (folder / "out.txt").string();
    std::string out;
    EXPECT_EQ(runMacro("echo hello @> " + file + "\n", out, 1), 0);
    EXPECT_EQ(out, "echo hello @> " + file + "\n") << "only the line itself reaches the terminal";
    EXPECT_EQ(readWholeFile(file), "echo hello\nhello\n")
        << "the redirected line runs a level deeper and is echoed";
    // "-" keeps the line off the terminal, but the command in the file's run is still echoed
    // there. "@>" replaces the earlier text, while "@>>" below adds to it, and with echo off it
    // adds only the output.
    runMacro("-echo again @> " + file, out, 1);
    EXPECT_EQ(readWholeFile(file), "echo again\nagain\n");
    runMacro("echo more @>> " + file, out, 0);
    EXPECT_EQ(readWholeFile(file), "echo again\nagain\nmore\n");

    // The folder "missing" is never created, so the file cannot be opened; the macro then ends
    // before "echo b".
    const std::string bad = (folder / "missing" / "x.txt").string();
    EXPECT_EQ(runMacro("echo x @> " + bad + "\necho b", out, 0), -1);
    EXPECT_EQ(out, U("ERROR: Cannot open " + bad + " for output redirection"));
    EXPECT_EQ(runMacro("fail @> " + file + "\necho b", out, 0), -1);
    // A file gets plain text: the error's underline stays on the terminal.
    EXPECT_EQ(readWholeFile(file), "ERROR: Command execution failed!\n");
}

TEST_F(ShellExecutor, CommentLinesSkipTheDelayAndKeepTheCommandTime) {
    std::string out;
    EXPECT_EQ(runMacro("sleep\n; comment\n; comment\n;! comment\necho b", out, 0), 0);
    std::vector<std::string> times;
    for (const auto& [name, value] : target.writes())
        if (name == "__CMD_TIME__")
            times.push_back(value);
    // An ASSERT, because the following lines read the first element.
    ASSERT_EQ(times.size(), 1u) << "measured after the sleep only; the comments give no time";
    EXPECT_GE(std::stoi(times[0]), 20);
    // The comments leave the kept duration at the value measured for the sleep.
    EXPECT_EQ(shell->lastCommandMs.load(), static_cast<std::uint32_t>(std::stoi(times[0])));

    // Four waits between the five lines would take 600 ms, more than the 450 ms allowed below,
    // while the single expected wait takes 150 ms. The delay is set back before the check, so it
    // does not slow later tests.
    shellExecDelay.store(150);
    const auto start = std::chrono::steady_clock::now();
    runMacro("ok\n;a\n;b\n;c\nok", out, 0);
    const auto took = std::chrono::steady_clock::now() - start;
    shellExecDelay.store(0);
    // One delay before the first comment; the lines after comments start at once.
    EXPECT_LT(took, 450ms);
}

TEST_F(ShellExecutor, LinesReadByACommandCountInTheLineNumber) {
    shell->testMode.store(2);
    std::istringstream in("readmore\nx\ny\necho z");
    std::ostringstream out;
    ShellVarStore terminalLocals;
    // Builds the terminal's frame by hand as runMacro does, because this test needs a prompt,
    // which runMacro leaves empty.
    ShellCallStack terminalFrame(shell->level, terminalLocals);
    terminalFrame.push(0, {});
    EXPECT_EQ(shell->runLines(">", in, out, 1, 1, nullptr), 0);
    EXPECT_EQ(out.str(), ">#1:readmore\nx\ny\n>#4:echo z\nz\n");
}

TEST_F(ShellExecutor, LogReceivesRawLinesAndIsClosedWithTheShell) {
    const std::filesystem::path log = folder / "shell.log";
    std::string reason;
    ASSERT_TRUE(shell->logFile.open(log.string(), false, reason)) << reason;
    shell->logName = "shell.log";
    shell->logFlags.store(1);
    std::string out;
    // The log gets lines as written, with $$argc not expanded and the comment included, but
    // without the leading "-".
    runMacro("-echo $$argc\n; note", out, 0);
    // Destroying the shell writes the closing line and closes the file, so the log can be read
    // only after this.
    shell.reset();
    const std::string text = readWholeFile(log);
    EXPECT_EQ(text.substr(0, 50), "echo $$argc\n; note\nlog file shell.log AUTO closed ");
    // The two logged lines take 12 and 7 characters and the start of the closing line takes 31,
    // together 50. After them come 17 characters whose content is left open and a line end.
    EXPECT_EQ(text.size(), 50u + 17u + 1u) << text;
}

TEST_F(ShellExecutor, BreakEndsAnEndlessRepeat) {
    KivIntBus bus;
    int calls = 0;
    chain.onLine = [&](const std::string&) {
        // A repeat without a count has no end of its own. The break is requested during the fifth
        // call, and the count below shows that no sixth one started.
        if (++calls == 5)
            bus.key.store(KivIntBus::breakRequest);
    };
    std::string out;
    EXPECT_EQ(runMacro("repeat ok\necho b", out, 0, &bus), -1);
    EXPECT_EQ(calls, 5);
}

TEST_F(ShellExecutor, KeyCodesAreTakenBeforeEachLine) {
    KivIntBus bus;
    bus.key.store('k');
    std::string out;
    EXPECT_EQ(runMacro("ok", out, 0, &bus), 0);
    // The command makes no use of the key, yet the shell has taken it out of the bus.
    EXPECT_EQ(bus.key.load(), 0);
}

TEST_F(ShellExecutor, ExecuteRunsOneLineAndReportsSuccess) {
    std::ostringstream out;
    EXPECT_EQ(shell->execute("echo one", &out), 1);
    EXPECT_EQ(shell->execute("fail", &out), 0);
    EXPECT_EQ(out.str(), "one\n" U("ERROR: Command execution failed!"));
    // The refused line never reaches the chain, as the list below shows.
    EXPECT_EQ(shell->execute("ok", nullptr), 0) << "no stream and no output gate: refused";
    EXPECT_EQ(chain.lines(), (std::vector<std::string>{"fail"})) << "echo is the shell's own word";
}

TEST_F(ShellExecutor, ExecuteWithoutStreamEchoesNestedLinesOnTheOutputGate) {
    std::stringbuf buffer;
    KivOStream stream(&buffer, "T1.out");
    shell->outsGate.connect(&stream);
    // With no stream given, output goes to the output gate and the nested line is echoed after its
    // "#1>" prompt; with a stream given, the same command writes only its result.
    EXPECT_EQ(shell->execute("repeat 1 echo x"), 1);
    EXPECT_EQ(buffer.str(), "#1> echo x\nx\n");
    std::ostringstream given;
    EXPECT_EQ(shell->execute("repeat 1 echo x", &given), 1);
    EXPECT_EQ(given.str(), "x\n");
    // The stream is local to this test while the shell lives until TearDown, so the gate has to
    // let go of it first.
    shell->outsGate.disconnect();
}

TEST_F(ShellExecutor, TwoShellsRunAtOnceWithoutSharingARun) {
    other->commandHandler.connect(&chain);
    auto work = [](KivShell1* s, const char* tag) {
        std::ostringstream out;
        for (int i = 0; i < 20; ++i)
            s->execute((std::string("repeat 3 echo ") + tag).c_str(), &out);
        return out.str();
    };
    std::string a;
    std::string b;
    std::thread first([&] { a = work(shell.get(), "a"); });
    std::thread second([&] { b = work(other.get(), "b"); });
    first.join();
    second.join();
    std::string expectA;
    std::string expectB;
    // 20 commands that each repeat three times give 60 lines per shell. A line that landed in the
    // other shell's output would change both texts.
    for (int i = 0; i < 60; ++i) {
        expectA += "a\n";
        expectB += "b\n";
    }
    EXPECT_EQ(a, expectA);
    EXPECT_EQ(b, expectB);
    EXPECT_EQ(shell->level.load(), 0);
    EXPECT_EQ(other->level.load(), 0);
}

TEST(ShellIn, ReadsCountsEchoesAndTakesKeys) {
    std::istringstream in("one\ntwo\n");
    std::ostringstream echo;
    std::ostringstream recording;
    KivIntBus bus;
    ShellIn input(nullptr, &in, &echo, &bus, nullptr, 1, &recording);
    char buffer[16];
    EXPECT_EQ(input.getLine(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "one");
    // A size of 3 leaves room for two characters and the terminator, so "two" is cut to "tw". The
    // echo and the recording get the cut text as well.
    EXPECT_EQ(input.getLine(buffer, 3), 1);
    EXPECT_STREQ(buffer, "tw");
    EXPECT_EQ(input.lineCount, 2);
    EXPECT_EQ(echo.str(), "one\ntw\n");
    EXPECT_EQ(recording.str(), "one\ntw\n");

    bus.key.store('x');
    EXPECT_EQ(input.isBreak(), 0);
    EXPECT_EQ(bus.key.load(), 0);
    bus.key.store(1);
    EXPECT_EQ(input.isBreak(), 1);
    // An ordinary key is taken out of the bus by the check, but a break stays there, so a later
    // check still finds it.
    EXPECT_EQ(bus.key.load(), 1);
    // Without a bus there is nowhere for a break to come from, and isBreak returns 0.
    ShellIn none(nullptr, &in, nullptr, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(none.isBreak(), 0);
}

} // namespace
