#pragma once
// The command shell of a target or command window: a named server whose thread reads command lines
// from a terminal's input stream, runs them with the line executor and writes everything to the
// terminal's output stream, duplicated into the log file while logging is on. It also runs the
// target's start-up list once, and runs single lines on a caller's thread (execute).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <istream>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "KivCommand/KivCommand.h"
#include "KivExpr/KivCommandEval.h"
#include "KivTerm/KivIntBus.h"
#include "KivTerm/ShellLogFile.h"
#include "KivTerm/ShellTargetLink.h"
#include "KivTerm/ShellVarStore.h"
#include "KivTerm/oteestreambuf.h"
#include "core/KivGate.h"
#include "core/KivIStream.h"
#include "core/KivOStream.h"

class KivShell1 final : public KivServer {
public:
    static constexpr std::uint32_t running = 0x01;
    static constexpr std::uint32_t runLoop = 0x02;
    // QUIT was run: the program is ending, and no further line runs.
    static constexpr std::uint32_t ending = 0x04;
    static constexpr std::int32_t onErrorIgnore = 0;
    static constexpr std::int32_t onErrorStop = 1;
    // Runs nested on one thread (DO, REPEAT, redirected and "@target" lines) beyond which a run is
    // refused.
    static constexpr int maxRunDepth = 200;

    // Starts the shell's thread, which idles until the input and output gates are connected and then
    // runs the start-up list once before reading the terminal. A run takes the break bus it finds when
    // it starts: connect the break gate before the streams, or the first run cannot be broken.
    KivShell1(std::string_view name, std::vector<std::string> startupItems = {});
    ~KivShell1();

    // Runs one command line on the caller's thread; 1 when it ran without error. Without a stream the
    // output gate's stream is used and nested macro lines are echoed; with neither the line is refused.
    int execute(const char* command, std::ostream* out = nullptr);

    // Runs the lines of in to their end: 0 or more for a normal end (end of input, EXIT, a top-level
    // RETURN), below 0 when abandoned. macro is 1 for a macro file or repeated text, 0 for interactive
    // input or a single line; argv become the run's $$argv<n>.
    int runLines(const std::string& prompt, std::istream& in, std::ostream& out, std::int32_t echoDefault,
                 std::int32_t macro, KivIntBus* breakBus, const std::vector<std::string>& argv = {});

    // Gates, named after the shell with their suffixes.
    KivGate<KivCommand> commandHandler;
    KivGate<KivIStream> insGate;
    KivGate<KivOStream> outsGate;
    KivGate<KivIntBus> breakGate;
    KivGate<ShellTargetLink> targetGate;
    KivGate<ShellStateLink> stateGate;
    // The target's expression evaluator, for assignments and RETURN values.
    KivGate<KivCommandEval> evalGate;

    // What runs and the shell's own words read and change. Numbers are atomic: the shell's thread and
    // callers of execute run at the same time.
    std::atomic<std::uint32_t> flags{running | runLoop};
    ShellLogFile logFile;
    std::string logName;
    std::atomic<std::uint32_t> logFlags{0}; // bit 0: log active
    std::atomic<std::int32_t> testMode{0};  // 0 none, 1 recording a test, 2 playing one back
    std::ofstream testRecordFile;
    std::atomic<std::int32_t> macroRecording{0};
    std::ofstream macroRecordFile;

    // Test recording and playback. Only the thread that runs the shell's executor uses them.
    static constexpr std::size_t maxTestName = 199;
    std::string testFileName; // the last test recorded or played back
    std::ofstream testLogFile;
    std::string testLogName;
    bool testEcho = true;
    bool testEchoAll = false;
    bool testTime = true;
    bool testStop = false;
    bool testUi = false;
    std::int32_t testsRun = 0;
    std::int32_t testsAborted = 0;
    std::int32_t testsFailed = 0;
    std::int32_t testErrors = 0;
    std::int32_t testWarnings = 0;
    // Writes the close line into an open test log and closes it; false when none was open.
    bool closeTestLog();
    // The head of a test log entry: the kind, the test file, the line and, when asked for, the time.
    void writeTestLogHead(std::string_view kind, std::int32_t lineNumber, bool withTime);
    ShellVarStore globals;
    // 0 none, 1 running a configuration file, above 1 inside macros it started.
    std::atomic<std::int32_t> restoring{0};
    std::atomic<std::int32_t> windowSection{0};
    // Nesting level of call frames over all runs of this shell.
    std::atomic<std::int32_t> level{0};
    std::atomic<std::int32_t> echoDefault{1};
    std::atomic<std::int32_t> verbose{-1}; // bit 0 echo every line; bits 0-1 directory and macro messages
    std::atomic<std::uint32_t> lastCommandMs{0};
    std::atomic<bool> startupRunning{false};
    std::atomic<bool> optional{false};

    // Texts changed by DO and RETURN, under their own lock.
    std::string firstMacro() const;
    void setFirstMacro(std::string file);
    std::string takeStartLabel();
    void setStartLabel(std::string label);
    std::string returnValue() const;
    void setReturnValue(std::string value);
    // The folder that relative file names of this shell's commands start from; empty for the process's
    // working folder. Each shell has its own, so CD in one target's terminal moves no other.
    std::string currentFolder() const;
    void setCurrentFolder(std::string folder);
    // A file name of this shell's commands as the file system is to find it: relative names start from
    // this shell's folder.
    std::string resolvePath(const std::string& name) const;
    // Finds a file of this shell's commands: in this shell's folder first, then by the target's rules.
    bool findFile(ShellTargetLink& target, const std::string& name, const std::string& extension,
                  std::string& path) const;

    std::size_t startupCount() const { return startupItems_.size(); }
    // Resumes the target's state notifications that a run left suspended.
    void resumeState();

protected:
    void run(KivServer* server) override;

private:
    // Runs the start-up list; true when the interactive input is to start in this turn.
    bool runStartupList(KivIntBus* breakBus);
    // Waits one idle step of the thread, cut short when the shell stops.
    void idle();

    oteestreambuf tee_;
    std::mutex idleLock_;
    std::condition_variable idleWake_;
    std::vector<std::string> startupItems_;
    mutable std::mutex textLock_;
    std::string firstMacro_;
    std::string startLabel_;
    std::string returnValue_;
    std::string currentFolder_;

public:
    // The stream the terminal runs and the start-up list write to: the terminal, and the log while on.
    std::ostream outStream{&tee_};
    oteestreambuf& tee() { return tee_; }
};
