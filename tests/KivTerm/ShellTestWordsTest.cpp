/*
 * Drives a KivShell1 through lines as a user would type them and checks the test and macro words
 * by the text printed, the files written and the counters left behind. Every fixture case connects
 * the shell to fakes: typed() feeds text to runLines, command lines reach PrintChain through
 * commandHandler, and what the chain prints is what RECORD saves as responses and PLAYBACK
 * compares with them. play() writes a test file and then goes through typed(). The shell lives for
 * a whole case, so modes, counters and an open log carry over from one call to the next, and many
 * expectations depend on that order. matchResponse, the line comparison, is also checked alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "KivTerm/KivShell1.h"
#include "KivTerm/ShellResponse.h"
#include "ShellFakes.h"
#include "platform/MessageSink.h"

namespace {

// "print a|b" writes the lines a and b (a "#" as ";") and succeeds; "failprint a|b" writes them and fails;
// the rest as the fake chain answers.
class PrintChain : public FakeChain {
public:
    // The prefix must stand at position 0, so "failprint bad" is not taken for "print bad". For
    // example "print a|b" writes "a\nb\n" and returns 1, while "failprint bad" writes "bad\n" and
    // returns -2.
    std::int32_t execute(const char* line, KivCommandInput* input, std::ostream* out) override {
        const std::string text(line);
        for (const auto& [word, result] : {std::pair{"print ", 1}, std::pair{"failprint ", -2}})
            if (text.rfind(word, 0) == 0) {
                // Lets the base class handle a known good command with the same input and stream.
                // Its result is dropped, because the value paired with the prefix is returned
                // instead.
                FakeChain::execute("ok", input, out);
                std::string lines = text.substr(std::string(word).size());
                // The "#" is needed because a ";" in a typed line starts a comment: "ok ; set up"
                // is recorded as just "ok", so a real ";" would not survive as far as this
                // command.
                for (char& c : lines)
                    if (c == '|')
                        c = '\n';
                    else if (c == '#')
                        c = ';';
                *out << lines << '\n';
                // Keeps the line as the shell handed it over, with "|" and "#" unchanged, so cases
                // can search for the same text they put in the test file.
                recorded.push_back(text);
                return result;
            }
        // Stored before the base class answers, so failing and unrecognized lines are in the list
        // as well.
        recorded.push_back(text);
        return FakeChain::execute(line, input, out);
    }
    std::vector<std::string> recorded;
};

class ShellTestWords : public testing::Test {
protected:
    // The gates receive plain pointers to the chain, the target and the state, so these must stay
    // alive as long as the shell uses them.
    void SetUp() override {
        folder = makeTestFolder("kivterm-test-");
        target = std::make_unique<FakeTarget>("T1", folder);
        shell = std::make_unique<KivShell1>("T1.internalShell");
        shell->commandHandler.connect(&chain);
        shell->targetGate.connect(target.get());
        shell->stateGate.connect(&state);
        host = std::make_shared<FakeHost>();
        setShellHost(host);
    }
    // The order matters. The message sink goes first because a case may have installed a lambda
    // that refers to its own local variables, which are gone by now. The shell goes before the
    // target it points to, and the folder goes last because destroying the shell closes a test log
    // that may still be open in it.
    void TearDown() override {
        platform::setMessageSink({});
        setShellHost(nullptr);
        shell.reset();
        target.reset();
        std::filesystem::remove_all(folder);
    }

    // Runs the lines as typed at the terminal: one run, interactive, echo on.
    std::string typed(const std::string& text) {
        std::istringstream in(text);
        std::ostringstream out;
        shell->runLines("", in, out, 1, 0, nullptr);
        return out.str();
    }
    // Writes the test file and plays it back; the output of the playback.
    std::string play(const std::string& test, const std::string& before = "", const std::string& args = "") {
        // Binary mode keeps the line ends exactly as given. The temporary stream is closed at the
        // end of this statement, so the file is complete before PLAYBACK opens it.
        std::ofstream(folder / "t.tst", std::ios::binary) << test;
        // The name is passed without ".tst", so each playback also relies on the shell finding the
        // file with that extension. The text in before runs in the same runLines call, and args is
        // appended as it is, so it needs its own leading space.
        return typed(before + "PLAYBACK " + (folder / "t").string() + args + "\n");
    }
    std::string path(const std::string& name) const { return (folder / name).string(); }

    std::filesystem::path folder;
    PrintChain chain;
    std::unique_ptr<FakeTarget> target;
    FakeState state;
    std::shared_ptr<FakeHost> host;
    std::unique_ptr<KivShell1> shell;
};

// Besides plain text, a response may hold [:tolerance] before a number. "[:%10]100mA" against
// "0.105A" allows 10 percent of 0.1, which is 0.01, and the difference is 0.005, so it matches.
// The limit itself is still inside: "[:-1]10" accepts 9, which also shows that the sign of the
// tolerance is ignored.
TEST(ShellResponses, ExpectedTextsAgainstOutputLines) {
    struct Case {
        const char* expected;
        const char* output;
        bool match;
        const char* printed;
    };
    // A bare "=" accepts any output, and "!abc" accepts a line that merely begins with abc. The
    // star does not backtrack: in "a*bc" against "abxbc" it stops at the first b, the next
    // character x is not c, and the match fails. Quotes keep a leading blank, a comment is cut
    // together with the blanks before it, and terminal escape sequences are ignored on both sides.
    const Case cases[] = {
        {"=", "anything at all", true, ""},
        {"!abc", "abcdef", true, ""},
        {"=abc", "ab", false, ""},
        {"=A*C", "ABC", true, ""},
        {"=A*C", "AxyC", true, ""},
        {"=A*C", "abc", false, ""},
        {"=A*C", "ABCD", false, ""},
        {"=a?c", "abc", true, ""},
        {"=a*bc", "abxbc", false, ""},
        {"=abc   ; a note", "abc", true, ""},
        {"=a\\;b", "a\\;b", true, ""},
        {"=\" abc\"", " abc", true, ""},
        {"=\"", "\"", true, ""},
        {"=\033[4mred\033[24m", "red", true, ""},
        {"=red", "\033[7mred\033[27m", true, ""},
        {"=[x]", "[x]", true, ""},
        {"=[x]", "x", false, ""},
        {"=[:0.1]5.0V", "5.05V", true, "OK: 5.05 in +-0.1 from 5\n"},
        {"=[:0.1]5.0V", "5.2V", false, "ERROR: 5.2 out of +-0.1 from 5\n"},
        {"=[:%10]100mA", "0.105A", true, "OK: 0.105 in +-0.01 from 0.1\n"},
        {"=[:-1]10 then [:1u]2", "9 then 2", true, "OK: 9 in +-1 from 10\nOK: 2 in +-1e-06 from 2\n"},
        {"=U=[:0.5]3V", "U=4V", false, "ERROR: 4 out of +-0.5 from 3\n"},
        {"=[:1 5", "5", false, "No closing ] after [:\n"},
        {"=[:1]V", "5", false, "No number after [:...] marker\n"},
        {"=[:1]5", "x", false, "No number in result for [:...] marker\n"},
        {"=[:x]5", "5", false, "Number expected after % in [:%...] marker\n"},
        {"=[:%]5", "5", false, "Number expected after % in [:%...] marker\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        EXPECT_EQ(matchResponse(c.expected, c.output, out), c.match) << c.expected << " / " << c.output;
        // The printed text is compared whole, so the rows with an empty string also require that a
        // comparison without a tolerance prints nothing, even when it fails.
        EXPECT_EQ(out.str(), c.printed) << c.expected;
    }
}

TEST_F(ShellTestWords, RecordWritesChainLinesAndTestResponsesButNotShellWords) {
    const std::string out = typed("RECORD " + path("r.tst") +
                                  "\nok ; set up\necho shown\nTEST print one#two|\033[4mtwo\033[24m| |\"q\"\n"
                                  "TEST failprint bad\nTEST bogus\nTESTMSG look \\n here\nVERBOSE\nEXIT\n");
    EXPECT_NE(out.find("recording test " + path("r.tst") + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Result: one;two\nResult: \033[4mtwo\033[24m\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\033[4mERROR: Unrecognized command - not recorded\033[24m\n"), std::string::npos);
    // Four output lines become three responses. The text from ";" on is cut, the escape sequences
    // are removed, the blank line leaves nothing, and the line that already has quotes gets a
    // second pair so that its own survive reading. The failed command has its response marked "!"
    // instead of "=". The echo, VERBOSE, EXIT and unrecognized lines are absent.
    EXPECT_EQ(readWholeFile(folder / "r.tst"),
              "ok\nTEST print one#two|\033[4mtwo\033[24m| |\"q\"\n=one\n=two\n=\"\"q\"\"\n"
              "TEST failprint bad\n!bad\nTESTMSG look \\n here\n");
    EXPECT_EQ(shell->testMode.load(), 0);
    EXPECT_EQ(shell->testFileName, path("r.tst"));

    // Recorded output plays back as it was recorded.
    const std::string played = typed("PLAYBACK " + path("r.tst") + "\n");
    // The blank output line has no response in the file and the test still passes, so playback has
    // to skip such lines just as recording does.
    EXPECT_NE(played.find("\033[5mTest " + path("r.tst") + " PASSED\033[25m\n"), std::string::npos) << played;
}

TEST_F(ShellTestWords, RecordRefusals) {
    const std::string longName(200, 'n');
    struct Case {
        std::string lines;
        std::string message;
    };
    // The last row starts a real recording, and its EXIT has to end it, or the shell would stay in
    // recording mode after the loop.
    const Case cases[] = {
        {"RECORD", "\033[4mERROR: No test file specified.\033[24m\n"},
        {"RECORD a b", "\033[4mERROR: Too many parameters.\033[24m\n"},
        {"RECORD " + longName, "\033[4mERROR: Test file name is too long.\033[24m\n"},
        {"RECORD " + path("missing/x.tst"),
         "cannot create test file " + path("missing/x.tst") + ": No such file or directory\n"},
        {"RECORD " + path("a.tst") + "\nRECORD " + path("b.tst") + "\nEXIT",
         "Cannot nest test recording - quit recording first using EXIT!\n"},
    };
    for (const Case& c : cases)
        EXPECT_NE(typed(c.lines + "\n").find(c.message), std::string::npos) << c.lines;
    // A refused name must not leave a file behind. The long name has no folder, so it is looked up
    // in the current directory.
    EXPECT_FALSE(std::filesystem::exists(longName));
    EXPECT_FALSE(std::filesystem::exists(folder / "b.tst"));
}

TEST_F(ShellTestWords, PlaybackComparesEachOutputLineWithItsResponse) {
    struct Case {
        const char* name;
        std::string test;
        std::vector<std::string> shown;
        std::int32_t errors;
        bool goesOn; // the line "print after" still runs
        std::string args = "";
    };
    const Case cases[] = {
        {"equal", "test print a|b\n=a\n  !b\n", {"PASSED"}, 0, false},
        {"changed line",
         "echo start\ntest print a|c\n=a\n=b ; comment\n",
         {"\033[4mTest error at line 4\033[24m\n\tCommand:  print a|c\n\tExpected: b\n\tObserved: "
          "\033[4mc\033[24m\n",
          "\033[4mTest <t> FAILED (1 error[s])\033[24m\n"},
         1,
         false},
        {"missing response",
         "test print a|b|c\n=a\n=b\nprint never\nprint after\n",
         {"\033[4mTest error at line 4\033[24m\n\033[4m\tno responses recorded in the test file\033[24m\n"},
         1,
         true},
        {"additional response",
         "test print a\n=a\n=b\n=c\nprint after\n",
         {"Test error at line 3\n\033[4m\tAdditional responses recorded in the test file\033[24m\n"},
         1,
         true},
        {"unrecognized",
         "test bogus\n",
         {"\033[4mTest error at line 1 - unrecognized command\033[24m\n"},
         1,
         false},
        {"end of file",
         "test print a|b\n=a",
         {"\033[4mERROR: Unexpected end of test file - aborting!\033[24m\n"},
         1,
         false},
        {"failing command", "fail\nprint after\n", {"ERROR: Command execution failed!"}, 1, true},
        {"arguments", "test print $$argv0 $$argv1\n=" + path("t") + " x\n", {"PASSED"}, 0, false, " x"},
    };
    for (const Case& c : cases) {
        chain.recorded.clear();
        // The error counter is not reset between playbacks, so each row is judged by the
        // difference.
        const std::int32_t before = shell->testErrors;
        const std::string played = play(c.test, "", c.args);
        for (std::string text : c.shown) {
            // The test folder is known only at run time, so "<t>" in the table is replaced here by
            // the path of the test file without its extension.
            for (std::size_t at = text.find("<t>"); at != std::string::npos; at = text.find("<t>"))
                text.replace(at, 3, path("t"));
            EXPECT_NE(played.find(text), std::string::npos) << c.name << ":\n" << played;
        }
        EXPECT_EQ(shell->testErrors - before, c.errors) << c.name;
        EXPECT_EQ(std::find(chain.recorded.begin(), chain.recorded.end(), "print never"),
                  chain.recorded.end());
        // The check for an empty list must come first, because back() on an empty vector is
        // undefined. Rows without a "print after" line expect false here simply because nothing of
        // that name can run.
        EXPECT_EQ(!chain.recorded.empty() && chain.recorded.back() == "print after", c.goesOn) << c.name;
    }
    EXPECT_EQ(shell->testMode.load(), 0);
}

TEST_F(ShellTestWords, StopModeEndsTheTestAtItsFirstError) {
    const std::string out = play("test print a|c\n=a\n=b\nprint after\n", "TESTMODE STOP\n");
    EXPECT_NE(out.find("FAILED (1 error[s])"), std::string::npos) << out;
    for (const std::string& seen : chain.recorded)
        EXPECT_NE(seen, "print after");
    const std::string stat = typed("TESTSTAT\n");
    // A test ended by STOP counts as failed and not as aborted. The escape sequences surround the
    // failed line, the one whose count is not zero.
    EXPECT_EQ(
        stat,
        "Tests run:     1\nTests aborted: 0\n\033[4mTests failed:  1 (1 errors)\033[24m\nTests passed:  0\n");
    // The error count is also published as a variable of the connected target, as text.
    EXPECT_EQ(target->vars["__TEST_ERRORS__"], "1");
}

TEST_F(ShellTestWords, PlaybackRefusalsAndLookup) {
    struct Case {
        std::string lines;
        std::string message;
    };
    const Case cases[] = {
        {"PLAYBACK", "Missing test file name\n"},
        {"PLAYBACK " + path("none"), "\033[4mERROR: Cannot find " + path("none") + " test file\033[24m\n"},
        {"PLAYBACK " + std::string(200, 'p'), "\033[4mERROR: Test file name is too long.\033[24m\n"},
        {"RECORD " + path("r.tst") + "\nPLAYBACK x\nEXIT",
         "Cannot playback tests while recording another test!\n"},
    };
    for (const Case& c : cases)
        EXPECT_NE(typed(c.lines + "\n").find(c.message), std::string::npos) << c.lines;

    // A test played back refuses to record a macro, also into the macro bar.
    const std::string out = play("MACRO " + path("m.mac") + "\nMACRO /ADD m.mac\n");
    const std::string refusal =
        "Cannot record a macro while recording a test,\nquit recording first using EXIT!\n";
    const std::size_t first = out.find(refusal);
    ASSERT_NE(first, std::string::npos) << out;
    // The search restarts behind the first hit, so one refusal cannot satisfy both checks: the
    // plain MACRO and the /ADD form must each print it.
    EXPECT_NE(out.find(refusal, first + refusal.size()), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(folder / "m.mac"));
    EXPECT_TRUE(host->macros.empty());
}

TEST_F(ShellTestWords, PlaybackEchoesNumberedLinesAndResumesNotifications) {
    // Starts with notifications suspended twice. Playback must bring the counter to 0 in one go,
    // not down by one, and the fake may see just one change.
    state.suspended.store(2);
    const std::string out = play("echo one\n\necho two\n");
    // The empty second line is echoed and numbered too, which keeps the numbers in step with the
    // lines of the file.
    EXPECT_NE(out.find("Executing test " + path("t") +
                       "\nTest >#1:echo one\none\nTest >#2:\nTest >#3:echo two\ntwo\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(state.suspended.load(), 0);
    EXPECT_EQ(state.changes.load(), 1);
    const std::string quiet = play("echo one\n", "TESTMODE NOECHO\n");
    EXPECT_EQ(quiet.find("Test >#1:"), std::string::npos) << quiet;
}

TEST_F(ShellTestWords, TestLogAppendsEventsAndClosesWithTheShell) {
    std::ofstream(folder / "x.log") << "earlier\n";
    // The "+" before the name appends to the file, so the line "earlier" has to survive as the
    // first line of the log.
    const std::string out = typed("TESTLOG +" + path("x.log") + "\nTESTMODE ECHOALL\n");
    EXPECT_EQ(out, "logging test results in file " + path("x.log") + "\n");
    EXPECT_EQ(shell->testLogName, path("x.log"));
    play("test print a|b\n=a\n=c\nTESTECHO /WARNING  careful\nfail\ntest bogus\n");
    const std::string closed = typed("TESTLOG\nTESTLOG\n");
    EXPECT_EQ(closed, "test log file " + path("x.log") + " closed\nno test log file is active\n");

    std::istringstream log(readWholeFile(folder / "x.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    const std::string t = path("t");
    const std::vector<std::string> heads = {"earlier",
                                            "OPENED at ",
                                            "OK:  " + t + " at line 2 at ",
                                            "Command:  print a|b",
                                            "Observed: a",
                                            "ERROR:  " + t + " at line 3 at ",
                                            "Command:  print a|b",
                                            "Expected: c",
                                            "Observed: b",
                                            "ECHO    " + t + " at line 4 at ",
                                            "ERROR-EXEC  CMD:  " + t + " at line 5 at ",
                                            "Command:  fail",
                                            "ERROR-WRONG CMD:  " + t + " at line 6 at ",
                                            "Command:  bogus",
                                            "FAILED (3 error[s]) " + t + " at ",
                                            "CLOSED at "};
    ASSERT_EQ(lines.size(), heads.size()) << readWholeFile(folder / "x.log");
    for (std::size_t i = 0; i < heads.size(); ++i)
        EXPECT_EQ(lines[i].substr(0, heads[i].size()), heads[i]) << i;
    EXPECT_TRUE(lines[9].ends_with(" careful"));
    // Compares the length alone, which fixes the form of the time stamp without depending on the
    // clock.
    EXPECT_EQ(lines.back().size(), std::string("CLOSED at 01/02/03 04:05:06").size());

    typed("TESTMODE NOTIME\nTESTLOG " + path("y.log") + "\n");
    // The log is not closed by a command here, so the CLOSED line has to come from the destructor
    // of the shell. It can be read back only after this reset.
    shell.reset();
    EXPECT_EQ(readWholeFile(folder / "y.log"), "OPENED\nCLOSED\n");
}

TEST_F(ShellTestWords, TestMsgAsksOnlyInUiModeAndAbortIsCountedOnce) {
    std::vector<platform::MessageRequest> asked;
    std::vector<int> answers;
    // Answers are taken from the front, one per box. The list must hold enough of them before a
    // playback in UI mode, because front() on an empty vector is undefined.
    platform::setMessageSink([&](const platform::MessageRequest& request) {
        asked.push_back(request);
        const int answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    });
    play("TESTMSG without a box\n");
    EXPECT_TRUE(asked.empty());

    // Yes goes on without an error, No counts an error and goes on, and Cancel counts an error and
    // ends the test, so "print after" is not reached.
    answers = {platform::AnswerYes, platform::AnswerNo, platform::AnswerCancel};
    const std::string out =
        play("TESTMSG first\\nsecond\nTESTMSG no\nTESTMSG cancel\nprint after\n", "TESTMODE UI\n");
    ASSERT_EQ(asked.size(), 3u);
    // The two characters "\n" typed in the message become a blank and a real line break.
    EXPECT_EQ(asked[0].text, "first \nsecond\n\nYes - OK, No - ERROR, Cancel - ABORT the test");
    EXPECT_EQ(asked[0].caption, "Test playback message");
    EXPECT_EQ(asked[0].buttons, platform::MessageButtons::YesNoCancel);
    EXPECT_EQ(asked[0].icon, platform::MessageIcon::Information);
    EXPECT_NE(out.find("\033[4mTESTMSG error (UIERROR\033[24m)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\033[4mTESTMSG error (UIABORT\033[24m)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("FAILED (2 error[s])"), std::string::npos) << out;
    for (const std::string& seen : chain.recorded)
        EXPECT_NE(seen, "print after");
    EXPECT_EQ(shell->testMode.load(), 0);
    // Two runs: the first passed, the second was abandoned, which does not make it a failed one too.
    EXPECT_EQ(typed("TESTSTAT\n"),
              "Tests run:     2\n\033[4mTests aborted: 1\033[24m\nTests failed:  0 (2 errors)\n"
              "Tests passed:  1\n");
}

TEST_F(ShellTestWords, TestModeAndTestStatWords) {
    struct Case {
        const char* lines;
        const char* shown;
    };
    // The rows share one shell and must stay in this order. The row with "bogus" names two valid
    // modes first, and the next row shows that neither was applied: one wrong word rejects the
    // whole line.
    const Case cases[] = {
        {"TESTMODE\n", "Test mode: ECHO NOSTOP NOUI TIME\n"},
        {"TESTMODE echoall notime\nTESTMODE\n", "Test mode: ECHOALL NOSTOP NOUI NOTIME\n"},
        {"TESTMODE stop UI bogus\n", "\033[4mERROR: Invalid test mode\033[24m\n"},
        {"TESTMODE\n", "Test mode: ECHOALL NOSTOP NOUI NOTIME\n"},
        {"TESTMODE noecho stop ui\nTESTMODE\n", "Test mode: NOECHO STOP UI NOTIME\n"},
        {"TESTMODE clear\nTESTMODE\n", "Test mode: ECHO NOSTOP NOUI TIME\n"},
        {"TESTECHO /warning  half\nTESTSTAT\n", "\n\thalf\nTests run:     0\nTests aborted: 0\nTests failed: "
                                                " 0 (0 errors, 1 warnings)\nTests passed:  0\n"},
        {"TESTSTAT clear\nTESTSTAT\n",
         "Tests run:     0\nTests aborted: 0\nTests failed:  0 (0 errors)\nTests passed:  0\n"},
        {"TESTSTAT clear now\n", "\033[4mERROR: Wrong command syntax\033[24m\n"},
        {"TESTLOG a b\n", "\033[4mERROR: Too many parameters.\033[24m\n"},
        {"value print a|b\n", "|a\nb\n|\n"},
        {"value bogus\n", "\033[4mERROR: Unrecognized command - not recorded\033[24m\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(typed(c.lines), c.shown) << c.lines;
    EXPECT_NE(typed("TESTLOG " + std::string(200, 'l') + "\n").find("ERROR: Test log file name is too long."),
              std::string::npos);
}

TEST_F(ShellTestWords, MacroRecordsTypedLinesUntilExit) {
    const std::string out =
        typed("MACRO " + path("m.mac") + "\n  -echo plain ; note\n:here\nGOTO here\nok\nEXIT\n");
    EXPECT_NE(out.find("recording macro " + path("m.mac") + " - end using EXIT command\n"),
              std::string::npos);
    EXPECT_NE(out.find("Recording a macro - jump not executed\n"), std::string::npos) << out;
    // Leading blanks and the "-" are dropped, but unlike a recorded test a macro keeps the comment
    // and its closing EXIT. The label and the GOTO are written without jumping, as the target may
    // not have been typed yet.
    EXPECT_EQ(readWholeFile(folder / "m.mac"), "echo plain ; note\n:here\nGOTO here\nok\nEXIT\n");
    EXPECT_EQ(shell->macroRecording.load(), 0);

    struct Case {
        std::string lines;
        std::string shown;
    };
    // A second word is an error for recording, while with /ADD the words after the macro name are
    // accepted.
    const Case cases[] = {
        {"MACRO", "\033[4mERROR: No macro file specified.\033[24m\n"},
        {"MACRO /add", "\033[4mERROR: No macro file specified.\033[24m\n"},
        {"MACRO a b", "\033[4mERROR: Too many parameters.\033[24m\n"},
        {"MACRO " + path("no/m.mac"),
         "cannot create macro file " + path("no/m.mac") + ": No such file or directory\n"},
        {"MACRO /ADD m.mac p1 p2", "Macro m.mac added to the toolbar.\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(typed(c.lines + "\n"), c.shown) << c.lines;
    EXPECT_EQ(host->macros, (std::vector<std::string>{"m.mac@T1 end -1"}));
    // Makes the fake host refuse the next macro, to check that its own text reaches the terminal
    // as an error.
    host->macroError = "Cannot find macro";
    EXPECT_EQ(typed("MACRO /ADD x.mac\n"), "\033[4mERROR: Cannot find macro\033[24m\n");
}

} // namespace
