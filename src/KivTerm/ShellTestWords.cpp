// Recording typed lines into macro and test files, playing test files back with their outputs compared
// against the recorded responses, and the test statistics, modes and log.

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "KivTerm/KivShell1.h"
#include "KivTerm/ShellExpand.h"
#include "KivTerm/ShellIn.h"
#include "KivTerm/ShellLine.h"
#include "KivTerm/ShellResponse.h"
#include "KivTerm/ShellRun.h"
#include "KivTerm/ShellTargetLink.h"
#include "platform/MessageSink.h"
#include "platform/UserFiles.h"

namespace {

constexpr int maxArgs = 20;
// The values of shell.testMode. RECORD and PLAYBACK start only from testNone and return to it
// after their nested run; a test that stops on an error or is cancelled by its user returns to it
// earlier, from inside that run.
constexpr std::int32_t testNone = 0;
constexpr std::int32_t testRecording = 1;
constexpr std::int32_t testPlaying = 2;

// The equal length makes the prefix test a comparison of whole words: without it "/address" would
// pass for "/add".
bool equalsCaseless(std::string_view text, std::string_view word) {
    return text.size() == word.size() && startsWithCaseless(text, word);
}

// Longer names would not fit where the shell keeps them; they are refused rather than cut.
bool nameTooLong(ShellRun& run, const std::string& name, std::string_view what) {
    // A name of exactly maxTestName characters still passes. The message is written here, so a
    // caller only has to end its word.
    if (name.size() <= KivShell1::maxTestName)
        return false;
    writeShellError(run.out, "ERROR: " + std::string(what) + " name is too long.");
    return true;
}

// A test error ends the test when the test modes ask for it; true when it does.
bool stopOnError(KivShell1& shell) {
    if (!shell.testStop)
        return false;
    // The mode is reset here and not by the callers, which only turn the answer into the step or
    // return value that ends the run.
    shell.testMode.store(testNone);
    return true;
}

// The closing parenthesis belongs to the "FAILED (" that the callers write first: 2 gives "FAILED
// (2 error[s])".
std::string errorCount(std::int32_t errors) {
    return std::to_string(errors) + " error[s])";
}

// Runs a command of the chain with its output captured; false when there is no chain.
bool runCaptured(ShellRun& run, const std::string& command, std::int32_t& result, std::string& output) {
    // The key is held until the function returns, so the chain stays in use for the whole command.
    // When there is none, result and output are left as the caller set them.
    KivKey<KivCommand> chain(run.shell.commandHandler);
    if (!chain)
        return false;
    std::ostringstream buffer;
    KivKey<ShellStateLink> state(run.shell.stateGate);
    // The command gets the run's own input, so it can read on in the same test file, and the same
    // buffer as execute, so that what is written through either ends up in one text.
    ShellIn input(&run.shell, &run.in, &buffer, nullptr, state.get(), run.macro, nullptr);
    result = chain->execute(command.c_str(), &input, &buffer);
    // Lines the command took from the input are added to the run's count; the error messages quote
    // that number and would otherwise name a line too early.
    run.lineNumber += input.lineCount;
    output = buffer.str();
    return true;
}

ShellStep testError(ShellRun& run) {
    return stopOnError(run.shell) ? ShellStep::finish(-1) : ShellStep::next();
}

void writeLogCommand(KivShell1& shell, std::string_view command) {
    shell.testLogFile << "\nCommand:  " << command << '\n';
}

} // namespace

// Has two forms: "/add file" hands a file to the host's macro library, and a lone name records
// lines by running a nested runLines on the same input. While a test is recorded or played, or
// another macro is recorded, both forms are refused with a message, and the run goes on with its
// next line.
ShellStep shellTest::macroWord(ShellRun& run, std::string_view line) {
    KivShell1& shell = run.shell;
    std::vector<std::string> words;
    const int count = splitArgs(line, words, maxArgs);
    if (shell.testMode.load() != testNone) {
        run.out << "Cannot record a macro while recording a test,\nquit recording first using EXIT!\n";
        return ShellStep::next();
    }
    if (shell.macroRecording.load() != 0) {
        run.out << "Cannot nest macro recording - quit recording first using EXIT!\n";
        return ShellStep::next();
    }
    const bool add = count >= 2 && equalsCaseless(words[1], "/add");
    if (count < 2 || (add && count < 3)) {
        writeShellError(run.out, "ERROR: No macro file specified.");
        return ShellStep::finish(-1);
    }
    if (add) {
        std::string target;
        // The key lives only for this if statement, so the target is no longer held when the host
        // is called. Without a target the name stays empty.
        if (KivKey<ShellTargetLink> link{shell.targetGate})
            target = link->targetName();
        const std::shared_ptr<ShellHost> host = shellHost();
        // Starts out as an error, so a missing host needs no branch of its own; a host replaces it
        // with its answer, which is empty on success.
        std::optional<std::string> error = std::string("No macro toolbar");
        if (host)
            error = host->addMacroFile(words[2], target, false, -1);
        if (error) {
            writeShellError(run.out, "ERROR: " + *error);
            return shellFlow::failedLine(run);
        }
        if (run.echoDefault != 0)
            run.out << "Macro " << words[2] << " added to the toolbar.\n";
        return ShellStep::next();
    }
    if (count > 2) {
        writeShellError(run.out, "ERROR: Too many parameters.");
        return ShellStep::finish(-1);
    }
    const std::string& name = words[1];
    // A macro and a test are files to be run again: never a FIFO, a folder or a device.
    std::string reason;
    if (!platform::openFileForWriting(shell.macroRecordFile, shell.resolvePath(name),
                                      std::ios::binary | std::ios::trunc, platform::OtherFiles::refuse,
                                      &reason)) {
        run.out << "cannot create macro file " << name << ": " << reason << '\n';
        return ShellStep::next();
    }
    run.out << "recording macro " << name << " - end using EXIT command\n";
    // Set only after the file is open, so a file that cannot be created leaves no recording
    // behind. The nested run returns when the recording ends; only then are the file closed and
    // the flag cleared.
    shell.macroRecording.store(1);
    const std::string prompt = "MacroRec " + name + "> ";
    const int result = shell.runLines(prompt, run.in, run.out, run.echoDefault, run.macro, run.breakBus);
    // A failed nested run only sets $$cmderror; the run that started the recording goes on in
    // either case.
    run.cmdError(result);
    shell.macroRecordFile.close();
    shell.macroRecording.store(0);
    return ShellStep::next();
}

// Opens the test file, sets the recording mode and lets a nested runLines read the lines. While
// that mode is set, testWord and testMsgWord write to testRecordFile, so the file has to be open
// before the mode is set and may be closed only after the nested run.
ShellStep shellTest::recordWord(ShellRun& run, std::string_view line) {
    KivShell1& shell = run.shell;
    if (shell.testMode.load() != testNone) {
        run.out << "Cannot nest test recording - quit recording first using EXIT!\n";
        return ShellStep::next();
    }
    std::vector<std::string> words;
    const int count = splitArgs(line, words, 2);
    // The count includes surplus words, which is how too many parameters are told from a missing
    // name.
    if (count != 2) {
        writeShellError(run.out,
                        count > 2 ? "ERROR: Too many parameters." : "ERROR: No test file specified.");
        return ShellStep::finish(-1);
    }
    const std::string& name = words[1];
    if (nameTooLong(run, name, "Test file"))
        return ShellStep::finish(-1);
    std::string reason;
    if (!platform::openFileForWriting(shell.testRecordFile, shell.resolvePath(name),
                                      std::ios::binary | std::ios::trunc, platform::OtherFiles::refuse,
                                      &reason)) {
        run.out << "cannot create test file " << name << ": " << reason << '\n';
        return ShellStep::next();
    }
    run.out << "recording test " << name << '\n';
    shell.testMode.store(testRecording);
    run.lineNumber = 0;
    shell.testFileName = name;
    const int result = shell.runLines("TestRec> ", run.in, run.out, run.echoDefault, run.macro, run.breakBus);
    run.cmdError(result);
    shell.testRecordFile.close();
    shell.testMode.store(testNone);
    return ShellStep::next();
}

// Finds the test file by the target's search rules, with ".tst" as the extension, and runs it
// through a nested runLines that reads from the file instead of the caller's input. The words met
// there raise the shell's counters; the verdict comes from how far they moved during the run.
ShellStep shellTest::playbackWord(ShellRun& run, std::string_view line) {
    KivShell1& shell = run.shell;
    if (shell.testMode.load() != testNone) {
        run.out << "Cannot playback tests while recording another test!\n";
        return ShellStep::next();
    }
    std::vector<std::string> words;
    if (splitArgs(line, words, maxArgs) < 2) {
        run.out << "Missing test file name\n";
        return ShellStep::finish(-1);
    }
    const std::string name = words[1];
    if (nameTooLong(run, name, "Test file"))
        return ShellStep::finish(-1);
    std::string path;
    {
        // The block gives the target's key back before the test starts, so it is not held while
        // the test's commands run.
        KivKey<ShellTargetLink> target(shell.targetGate);
        if (!target || !shell.findFile(*target, name, ".tst", path)) {
            writeShellError(run.out, "ERROR: Cannot find " + name + " test file");
            return ShellStep::finish(-1);
        }
    }
    std::ifstream in;
    if (!platform::openFileForReading(in, path, std::ios::binary)) {
        writeShellError(run.out, "ERROR: Cannot open " + name + " test file");
        return ShellStep::finish(-1);
    }
    run.out << "Executing test " << name << '\n';
    shell.testMode.store(testPlaying);
    shell.testFileName = name;
    run.lineNumber = 0;
    // The counters add up over all tests since the last TESTSTAT CLEAR, so the values before the
    // run are kept. With 5 errors before and 7 after, this test failed with 2.
    const std::int32_t errorsBefore = shell.testErrors;
    const std::int32_t abortedBefore = shell.testsAborted;

    // The first argument passed on is the test's name as typed, followed by its parameters.
    const std::vector<std::string> argv(words.begin() + 1, words.end());
    // The 1 runs the file as a macro, which lets atEnd see its end before a read; compareLine
    // depends on that. NOECHO silences the run by passing 0 in place of the caller's echo setting.
    const int result =
        shell.runLines("Test >", in, run.out, shell.testEcho ? run.echoDefault : 0, 1, run.breakBus, argv);

    shell.resumeState();
    shell.testMode.store(testNone);
    in.close();
    ++shell.testsRun;
    const std::int32_t errors = shell.testErrors - errorsBefore;
    if (errors == 0) {
        run.out << "\033[5mTest " << name << " PASSED\033[25m\n";
    } else {
        // A test the user abandoned is counted as aborted alone: counting it as failed as well would
        // take it twice from the tests that passed.
        if (shell.testsAborted == abortedBefore)
            ++shell.testsFailed;
        // An aborted test gets this message too, because a cancelled TESTMSG raises testErrors as
        // well as testsAborted.
        writeShellError(run.out, "Test " + name + " FAILED (" + errorCount(errors));
    }
    if (shell.testLogFile.is_open()) {
        if (errors == 0)
            shell.testLogFile << "PASSED ";
        else
            shell.testLogFile << "FAILED (" << errorCount(errors) << ' ';
        shell.testLogFile << shell.testFileName;
        if (shell.testTime)
            shell.testLogFile << " at " << shellTimeStamp();
        shell.testLogFile << '\n';
    }
    // The verdict is already written. The result now only sets $$cmderror and, under ONERROR STOP,
    // ends the run that started the playback.
    if (run.cmdError(result) && run.onError == KivShell1::onErrorStop)
        return ShellStep::finish(result);
    return ShellStep::next();
}

namespace {

// One TEST line: its command's output recorded as the responses that follow it, or compared with them.
struct TestLine {
    // The members refer to objects of the testWord call that builds the TestLine, so it must not
    // outlive that call.
    ShellRun& run;
    KivShell1& shell;
    const std::string& command;

    ShellStep unrecognized(bool recording);
    ShellStep record(const std::string& captured, char marker);
    ShellStep compare(const std::string& captured);
    // False when the test ends at this line of output.
    bool compareLine(const std::string& output);
    bool noResponses();
    void logMatch(const std::string& output);
    bool mismatch(std::string_view expected, const std::string& output);
};

// During recording the command is left out of the file and recording goes on, so a mistyped line
// can simply be typed again. Otherwise it counts as a test error.
ShellStep TestLine::unrecognized(bool recording) {
    if (recording) {
        writeShellError(run.out, "ERROR: Unrecognized command - not recorded");
        return ShellStep::next();
    }
    // The responses recorded for this command are still ahead in the file. With the flag cleared,
    // responseLine passes over them instead of reporting a second error for the same TEST.
    run.responsesPending = false;
    writeShellError(run.out,
                    "Test error at line " + std::to_string(run.lineNumber) + " - unrecognized command");
    ++shell.testErrors;
    if (shell.testLogFile.is_open()) {
        // Matches and echoes pass shell.testTime here, while errors pass true whatever the TIME
        // mode is.
        shell.writeTestLogHead("ERROR-WRONG CMD: ", run.lineNumber, true);
        writeLogCommand(shell, command);
    }
    return testError(run);
}

// Writes the command line and then one response per non-empty line of output: a line "ready" from
// a command with result 1 is stored as "=ready". The screen shows the line as it was printed, the
// file gets it without escapes and comment, the form in which matchResponse compares it.
ShellStep TestLine::record(const std::string& captured, char marker) {
    std::istringstream outputLines(captured);
    std::string output;
    // run.line is the expanded line, so the file holds the values that variables had while
    // recording.
    shell.testRecordFile << run.line << '\n';
    while (readLine(outputLines, output, responseLineSize)) {
        // Tested before the line is stripped, as in compare, so that recording and playback skip
        // the same lines and the responses stay in step with the output.
        if (output.empty())
            continue;
        run.out << "Result: " << output << '\n';
        stripEscapes(output);
        stripComment(output);
        // Playback takes one pair of quotes around a response away: a quoted line gets a second
        // pair, or the test would fail against the very output it was recorded from.
        if (output.size() >= 2 && output.front() == '"' && output.back() == '"')
            output = '"' + output + '"';
        shell.testRecordFile << marker << output << '\n';
    }
    return ShellStep::next();
}

// Takes one response from the test file for each non-empty line of output. Responses beyond the
// last line of output stay unread and reach responseLine through the executor.
ShellStep TestLine::compare(const std::string& captured) {
    std::istringstream outputLines(captured);
    std::string output;
    while (readLine(outputLines, output, responseLineSize)) {
        if (output.empty())
            continue;
        if (!compareLine(output))
            return ShellStep::finish(-1);
    }
    return ShellStep::next();
}

bool TestLine::compareLine(const std::string& output) {
    // The end of the file ends the test whatever the STOP mode says, since there is nothing left
    // to compare with. playbackWord then resets the mode.
    if (run.atEnd()) {
        run.responsesPending = false;
        ++shell.testErrors;
        writeShellError(run.out, "ERROR: Unexpected end of test file - aborting!");
        return false;
    }
    std::string response;
    readLine(run.in, response, responseLineSize);
    if (run.echoDefault != 0 && shell.testEchoAll)
        run.out << response << '\n';
    // Counted before the checks below, so an error names the response line and not the TEST line
    // above it.
    ++run.lineNumber;
    // For an empty or all-blank line find_first_not_of returns npos, and substr would throw on it;
    // the limit to the size gives an empty view instead. The marker has to come first, because
    // expectedText drops the first character unseen.
    const std::string_view expected =
        std::string_view(response).substr(std::min(response.find_first_not_of(" \t"), response.size()));
    if (!isResponseLine(expected))
        return noResponses();
    if (matchResponse(expected, output, run.out)) {
        logMatch(output);
        return true;
    }
    return mismatch(expected, output);
}

// Handles a line of output that met something other than a response in the file. True lets compare
// go on with the next line of output, false ends the test under the STOP mode.
bool TestLine::noResponses() {
    run.responsesPending = false;
    ++shell.testErrors;
    writeShellError(run.out, "Test error at line " + std::to_string(run.lineNumber));
    writeShellError(run.out, "\tno responses recorded in the test file");
    return !stopOnError(shell);
}

void TestLine::logMatch(const std::string& output) {
    // Matches are logged only under ECHOALL; errors go to an open log in every mode.
    if (shell.testEchoAll && shell.testLogFile.is_open()) {
        shell.writeTestLogHead("OK: ", run.lineNumber, shell.testTime);
        writeLogCommand(shell, command);
        shell.testLogFile << "Observed: " << output << '\n';
    }
}

bool TestLine::mismatch(std::string_view expected, const std::string& output) {
    // After one mismatch the remaining responses of this TEST may no longer line up with its
    // output, so they are not reported as additional ones.
    run.responsesPending = false;
    ++shell.testErrors;
    // Shown as it was compared, without marker, quotes and comment, so that it can be read
    // directly against the observed line.
    const std::string text = expectedText(expected);
    writeShellError(run.out, "Test error at line " + std::to_string(run.lineNumber));
    run.out << "\tCommand:  " << command << "\n\tExpected: " << text << "\n\tObserved: \033[4m" << output
            << "\033[24m\n";
    if (shell.testLogFile.is_open()) {
        shell.writeTestLogHead("ERROR: ", run.lineNumber, true);
        writeLogCommand(shell, command);
        shell.testLogFile << "Expected: " << text << "\nObserved: " << output << '\n';
    }
    return !stopOnError(shell);
}

} // namespace

// Runs the rest of the line as a command with its output captured, then records that output as
// responses or compares it with those in the file, depending on testMode. The command's output
// does not reach the screen by itself; the methods of TestLine show what is needed of it.
ShellStep shellTest::testWord(ShellRun& run, std::string_view line) {
    KivShell1& shell = run.shell;
    const std::string command(line.substr(skipWord(line)));
    std::int32_t result = 0;
    std::string captured;
    if (!runCaptured(run, command, result, captured))
        return ShellStep::next();
    const bool recording = shell.testMode.load() == testRecording;
    TestLine test{run, shell, command};
    // Both results count as "no such command", so neither ever gets a response marker.
    if (result == 0 || result == -99)
        return test.unrecognized(recording);
    // The sign of the result picks the marker: 1 records "=", -1 records "!".
    const char marker = result < 0 ? '!' : '=';
    if (recording)
        return test.record(captured, marker);
    return test.compare(captured);
}

ShellStep shellTest::valueWord(ShellRun& run, std::string_view line) {
    const std::string command(line.substr(skipWord(line)));
    std::int32_t result = 0;
    std::string captured;
    if (!runCaptured(run, command, result, captured))
        return ShellStep::next();
    if (result == 0 || result == -99) {
        writeShellError(run.out, "ERROR: Unrecognized command - not recorded");
        return ShellStep::finish(-1);
    }
    // The bars show where the output begins and ends, so blanks and line ends at its edges can be
    // seen.
    run.out << '|' << captured << "|\n";
    return ShellStep::next();
}

ShellStep shellTest::testMsgWord(ShellRun& run, std::string_view line) {
    KivShell1& shell = run.shell;
    const std::string text(line.substr(skipWord(line)));
    // The whole line is kept, with "\n" still as two characters, so playback translates it anew.
    if (shell.testMode.load() == testRecording)
        shell.testRecordFile << run.line << '\n';
    // Under NOUI no box is shown and the message counts as answered with Yes, so a test can run
    // unattended.
    int answer = platform::AnswerYes;
    if (shell.testUi) {
        std::string shown;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Turns the two typed characters "\n" into a blank and a line break, so "a\nb" is
            // shown on two lines. A backslash at the very end has no partner and is kept as it is.
            if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
                shown += " \n";
                ++i;
            } else {
                shown += text[i];
            }
        }
        platform::MessageRequest request;
        request.text = shown + "\n\nYes - OK, No - ERROR, Cancel - ABORT the test";
        request.caption = "Test playback message";
        request.buttons = platform::MessageButtons::YesNoCancel;
        request.icon = platform::MessageIcon::Information;
        answer = platform::showMessage(request);
    }
    if (answer == platform::AnswerYes)
        return ShellStep::next();
    // An answer that is neither Yes nor No is taken as Cancel.
    const bool cancel = answer != platform::AnswerNo;
    const char* kind = cancel ? "UIABORT" : "UIERROR";
    // Only playback counts the error, as only a played-back test gets a verdict from testErrors.
    if (shell.testMode.load() == testPlaying)
        ++shell.testErrors;
    run.out << "\033[4mTESTMSG error (" << kind << "\033[24m)\n";
    if (shell.testLogFile.is_open()) {
        shell.writeTestLogHead(kind, run.lineNumber, true);
        writeLogCommand(shell, text);
    }
    // Cancel ends the run even under NOSTOP, while No leaves that to the STOP mode. The raised
    // testsAborted tells playbackWord not to count the test as failed too.
    if (cancel) {
        ++shell.testsAborted;
        shell.testMode.store(testNone);
        return ShellStep::finish(-1);
    }
    return testError(run);
}

ShellStep shellTest::testEchoWord(ShellRun& run, std::string_view line) {
    KivShell1& shell = run.shell;
    std::string_view text = line.substr(skipWord(line));
    if (startsWithCaseless(text, "/warning")) {
        // A warning is counted for TESTSTAT but leaves testErrors alone, so a test with warnings
        // can still pass.
        ++shell.testWarnings;
        // 8 is the length of "/warning"; the blanks after it go as well, so "/warning  low level"
        // prints "low level".
        text.remove_prefix(8);
        while (!text.empty() && isShellBlank(text[0]))
            text.remove_prefix(1);
    }
    run.out << "\n\t" << text << '\n';
    if (shell.testLogFile.is_open()) {
        shell.writeTestLogHead("ECHO   ", run.lineNumber, shell.testTime);
        shell.testLogFile << ' ' << text << '\n';
    }
    return ShellStep::next();
}

ShellStep shellTest::testModeWord(ShellRun& run, std::string_view line) {
    KivShell1& shell = run.shell;
    std::vector<std::string> words;
    const int count = splitArgs(line, words, maxArgs);
    if (count < 2) {
        run.out << "Test mode: "
                << (!shell.testEcho     ? "NOECHO "
                    : shell.testEchoAll ? "ECHOALL "
                                        : "ECHO ")
                << (shell.testStop ? "" : "NO") << "STOP " << (shell.testUi ? "" : "NO") << "UI "
                << (shell.testTime ? "" : "NO") << "TIME\n";
        return ShellStep::next();
    }
    // The words work on copies that are stored only after the last one was accepted: "stop"
    // followed by an unknown word changes nothing.
    bool echo = shell.testEcho;
    bool echoAll = shell.testEchoAll;
    bool time = shell.testTime;
    bool stop = shell.testStop;
    bool ui = shell.testUi;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        // Words apply from left to right, so "clear stop" ends with STOP on, and "stop clear" with
        // it off.
        if (matchWord(word, "clear")) {
            echo = true;
            echoAll = false;
            time = true;
            stop = false;
            ui = false;
        } else if (matchWord(word, "echo") || matchWord(word, "echoall") || matchWord(word, "noecho")) {
            // The two flags change together: ECHOALL sets both, ECHO sets only the first, and
            // NOECHO clears both.
            echo = !matchWord(word, "noecho");
            echoAll = matchWord(word, "echoall") != 0;
        } else if (matchWord(word, "stop") || matchWord(word, "nostop")) {
            stop = matchWord(word, "stop") != 0;
        } else if (matchWord(word, "time") || matchWord(word, "notime")) {
            time = matchWord(word, "time") != 0;
        } else if (matchWord(word, "ui") || matchWord(word, "noui")) {
            ui = matchWord(word, "ui") != 0;
        } else {
            writeShellError(run.out, "ERROR: Invalid test mode");
            return ShellStep::finish(-1);
        }
    }
    shell.testEcho = echo;
    shell.testEchoAll = echoAll;
    shell.testTime = time;
    shell.testStop = stop;
    shell.testUi = ui;
    return ShellStep::next();
}

ShellStep shellTest::testStatWord(ShellRun& run, std::string_view line) {
    KivShell1& shell = run.shell;
    const std::string_view argument = line.substr(skipWord(line));
    if (equalsCaseless(argument, "clear")) {
        shell.testsRun = shell.testsAborted = shell.testsFailed = shell.testErrors = shell.testWarnings = 0;
        return ShellStep::next();
    }
    if (!argument.empty()) {
        writeShellError(run.out, "ERROR: Wrong command syntax");
        return ShellStep::finish(-1);
    }
    // Figures that are not zero are written as errors, so that they stand out from the rest.
    auto report = [&run](const std::string& text, bool error) {
        if (error)
            writeShellError(run.out, text);
        else
            run.out << text << '\n';
    };
    run.out << "Tests run:     " << shell.testsRun << '\n';
    report("Tests aborted: " + std::to_string(shell.testsAborted), shell.testsAborted != 0);
    // The error total is also handed to the target as a system variable, where macros can read it.
    // CLEAR has returned above without touching it.
    if (KivKey<ShellTargetLink> target{shell.targetGate})
        target->setSysVarNumber("__TEST_ERRORS__", static_cast<std::uint32_t>(shell.testErrors));
    std::string failed = "Tests failed:  " + std::to_string(shell.testsFailed) + " (" +
                         std::to_string(shell.testErrors) + " errors";
    failed += shell.testWarnings != 0 ? ", " + std::to_string(shell.testWarnings) + " warnings)" : ")";
    report(failed, shell.testsFailed != 0);
    // Holds because playbackWord counts a test as aborted or as failed, not as both: 10 run, 1
    // aborted and 2 failed leave 7.
    run.out << "Tests passed:  " << shell.testsRun - shell.testsAborted - shell.testsFailed << '\n';
    return ShellStep::next();
}

// Without a name the active log is closed; with one, a new log takes its place. A leading "+" asks
// for appending and is not part of the name, so "+run.log" adds to the end of run.log.
ShellStep shellTest::testLogWord(ShellRun& run, std::string_view line) {
    KivShell1& shell = run.shell;
    std::vector<std::string> words;
    const int count = splitArgs(line, words, 2);
    if (count < 2) {
        if (shell.closeTestLog())
            run.out << "test log file " << shell.testLogName << " closed\n";
        else
            run.out << "no test log file is active\n";
        return ShellStep::next();
    }
    if (count > 2) {
        writeShellError(run.out, "ERROR: Too many parameters.");
        return ShellStep::finish(-1);
    }
    const bool append = !words[1].empty() && words[1][0] == '+';
    const std::string name = append ? words[1].substr(1) : words[1];
    if (nameTooLong(run, name, "Test log file"))
        return ShellStep::finish(-1);
    shell.testLogName = name;
    // The old log is closed before the new one is tried, so if the new file cannot be opened, no
    // log is active afterwards.
    shell.closeTestLog();
    // Error flags left by an earlier write would make the stream refuse the new log's lines.
    shell.testLogFile.clear();
    // A log goes through to a device or to a FIFO that a program reads, and never waits for one.
    std::string reason;
    if (!platform::openFileForWriting(shell.testLogFile, shell.resolvePath(name),
                                      std::ios::binary | (append ? std::ios::app : std::ios::trunc),
                                      platform::OtherFiles::writeThrough, &reason)) {
        run.out << "cannot create test log file " << name << ": " << reason << '\n';
        return ShellStep::next();
    }
    run.out << "logging test results in file " << name << '\n';
    if (shell.testTime)
        shell.testLogFile << "OPENED at " << shellTimeStamp() << '\n';
    else
        shell.testLogFile << "OPENED\n";
    return ShellStep::next();
}

// A response line gets here when no TEST consumed it. With three responses recorded and two lines
// printed, the third arrives while responsesPending is still set and counts as an error.
bool shellTest::responseLine(ShellRun& run) {
    KivShell1& shell = run.shell;
    if (!run.responsesPending)
        return true;
    // Cleared at once, so several surplus responses after one TEST count as a single error.
    run.responsesPending = false;
    ++shell.testErrors;
    run.out << "Test error at line " << run.lineNumber << '\n';
    writeShellError(run.out, "\tAdditional responses recorded in the test file");
    return !stopOnError(shell);
}

// Counts and logs a failing command that was not run through TEST, which is why run.line is logged
// whole and there is no expected text. The caller goes on or stops by the returned value.
bool shellTest::commandFailed(ShellRun& run) {
    KivShell1& shell = run.shell;
    ++shell.testErrors;
    if (shell.testLogFile.is_open()) {
        shell.writeTestLogHead("ERROR-EXEC  CMD: ", run.lineNumber, true);
        writeLogCommand(shell, run.line);
    }
    return !stopOnError(shell);
}
