/*
 * Drives a command shell on its own thread and lends the same line executor to other threads. Each
 * turn of run() takes the streams from the gates, works through the start-up list once, then hands
 * the terminal input to runLines and deals with a break left in the bus. execute() runs a single
 * line on the caller's thread, so the texts both sides touch are guarded by textLock_ and the
 * flags are atomic. StartupRun carries out the start-up items, using restoring and windowSection
 * to follow what the file being run does. Shutdown first wakes and stops the thread, then closes
 * the logs.
 */
#include "KivTerm/KivShell1.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <locale>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

#include "KivCommand/ShellLineRunner.h"
#include "KivTerm/ShellLine.h"
#include "platform/Paths.h"
#include "platform/UserFiles.h"

namespace {

constexpr std::chrono::milliseconds idleStep{500};

void writeBlinking(std::ostream& out, const std::string& text) {
    out << "\033[5m" << text << "\033[25m\n";
}

void writeUnderlined(std::ostream& out, const std::string& text) {
    out << "\033[4m" << text << "\033[24m\n";
}

// Without a shell host the text is dropped.
void sysLog(const std::string& text) {
    if (std::shared_ptr<ShellHost> host = shellHost())
        host->sysLogWrite(text);
}

// Installed here, beside the constructor: a program that has a shell to hand out has this source linked.
[[maybe_unused]] const bool lineRunnerInstalled =
    installShellLineRunner([](void* shell, const char* line, std::ostream* out) {
        // The untyped pointer must really point to a KivShell1, because the cast checks nothing.
        return static_cast<KivShell1*>(shell)->execute(line, out);
    });
// The break source counts one pending request: Break stored in its key, which the taker clears.
[[maybe_unused]] const bool breakTakerInstalled = installShellBreakTaker([](void* shell) {
    KivKey<KivIntBus> bus{static_cast<KivShell1*>(shell)->breakGate};
    std::int32_t key = KivIntBus::breakRequest;
    // The exchange succeeds only while the key is exactly the break request. A typed key, say 65,
    // stays in the bus and the result is 0.
    return bus && bus->key.compare_exchange_strong(key, 0) ? 1 : 0;
});

// Only raises a flag and does not wait. The thread lives on until the destructor clears running,
// but run() then idles after each interactive turn.
[[maybe_unused]] const bool runsEnderInstalled = installShellRunsEnder(
    [](void* shell) { static_cast<KivShell1*>(shell)->flags.fetch_or(KivShell1::ending); });

// The file one item of a target's start-up list runs, and what kind of file it is.
struct StartupFile {
    bool init = false;
    bool configuration = false;
    std::string file;
    std::string extension = ".mac";
    std::string path;
    std::ifstream in;
};

// A target's start-up list run on its shell: "/init" (the start-up macro, a configuration file or the
// windows alone, as the target's configuration chooses) and the command line's macros.
struct StartupRun {
    KivShell1& shell;
    ShellTargetLink& target;
    const std::string targetName;
    const std::shared_ptr<ShellHost> host;
    // Null when no break bus is connected; it is passed to runLines unchanged.
    KivIntBus* breakBus;

    void restoreWindows() {
        writeBlinking(shell.outStream, "Restoring windows ...");
        shell.outStream.flush();
        if (host)
            host->restoreTargetWindows(targetName);
    }

    // Whether the shell goes on interactively, once the item ends the list.
    std::optional<bool> runItem(const std::string& item) {
        // Each item starts from 0; only chooseInitFile raises it to 1, for a configuration file.
        shell.restoring.store(0);
        StartupFile f;
        f.init = item == "/init";
        if (f.init) {
            if (!chooseInitFile(f)) {
                restoreWindows();
                return true;
            }
        } else {
            f.file = item;
        }
        // The kind is kept in the item from here on, so the messages do not depend on what a run
        // does to the shared counter.
        f.configuration = shell.restoring.load() == 1;

        // A file that is missing or cannot be opened costs only a message, and the list goes on
        // with the next item.
        if (!target.findFile(f.file, f.extension, f.path) ||
            !platform::openFileForReading(f.in, f.path, std::ios::binary)) {
            reportMissing(f);
        } else if (!runFile(f)) {
            return false;
        }
        // runFile sets windowSection to 0 before the lines run, so after a run a nonzero value was
        // stored during it and suppresses the general restore.
        if (f.init && shell.windowSection.load() == 0)
            restoreWindows();
        shell.restoring.store(0);
        // No value means the list continues; true or false would end it.
        return std::nullopt;
    }

    // False when the configuration asks for the windows alone.
    bool chooseInitFile(StartupFile& f) {
        // Bit 0x2 is tested before 0x4: a value of 6 selects the macro, 4 the windows alone, and 0
        // or 1 the configuration file. When the variable cannot be read, the name stays empty and
        // the default below applies.
        std::uint32_t select = 0;
        if (target.getSysVarNumber("ConfigSelect", select)) {
            if ((select & 0x2) != 0) {
                target.getSysVar("ConfigMacro", f.file);
            } else if ((select & 0x4) != 0) {
                return false;
            } else {
                target.getSysVar("ConfigFile", f.file);
                f.extension = ".cfg";
                shell.restoring.store(1);
            }
        }
        // Any choice that yields no file name falls back to a macro named after the target. The
        // extension and restoring must be set back too, or that macro would be treated as a
        // configuration file.
        if (f.file.empty()) {
            f.file = platform::fileNameFrom(targetName) + ".mac";
            f.extension = ".mac";
            shell.restoring.store(0);
        }
        return true;
    }

    void reportMissing(const StartupFile& f) {
        const char* kind = !f.init           ? "Command line macro "
                           : f.configuration ? "Configuration file "
                                             : "Startup macro ";
        sysLog(targetName + ": " + kind + f.file + " not found - continuing ...");
        writeUnderlined(shell.outStream, std::string(f.init ? "Startup macro " : "Command line macro ") +
                                             f.file + " not found - continuing ...");
    }

    // False when a start-up macro or configuration fails, which stops the list.
    bool runFile(StartupFile& f) {
        // For a configuration file this also moves the stream past its leading part, so it has to
        // come before runLines.
        announce(f);
        shell.outStream.flush();
        shell.windowSection.store(0);
        const int result = shell.runLines(">", f.in, shell.outStream, shell.echoDefault.load(), 1, breakBus);
        shell.resumeState();
        // Only a failed "/init" item stops the list. With a result of -1 from a command line macro
        // the function still returns true and the next item runs.
        if (f.init && result < 0) {
            if (f.configuration)
                writeUnderlined(shell.outStream,
                                "Configuration restoring from " + f.path + " failed - stopped");
            else
                writeUnderlined(shell.outStream,
                                "Startup macro " + f.path + " failed - windows not restored");
            shell.restoring.store(0);
            return false;
        }
        return true;
    }

    // A configuration file's commands start after its first command or reset mark.
    void announce(StartupFile& f) {
        if (!f.init) {
            writeBlinking(shell.outStream, "Executing command line macro " + f.path + " ... ");
            sysLog(targetName + ": Executing command line macro " + f.path + " ...");
        } else if (!f.configuration) {
            shell.setFirstMacro(f.file);
            if (host)
                host->addMacroFile(f.file, targetName, true, -1);
            writeBlinking(shell.outStream, "Executing startup macro " + f.path + " ... ");
            sysLog(targetName + ": Executing startup macro " + f.path + " ...");
            target.setSysVar("FirstMacroExecuted", f.file);
        } else {
            writeBlinking(shell.outStream, "Restoring configuration from  " + f.path + " ... ");
            sysLog(targetName + ": Restoring configuration from " + f.path + " ...");
            std::string line;
            // The line holding the mark is consumed as well, so runLines starts on the line after
            // it. Without a mark the loop reads to the end of the file and leaves nothing to run.
            while (readLine(f.in, line, 65536))
                if (line.find(";@@Cmd@@:") != std::string::npos ||
                    line.find(";@@Reset@@:") != std::string::npos)
                    break;
        }
    }
};

} // namespace

KivShell1::KivShell1(std::string_view name, std::vector<std::string> startupItems)
    : KivServer(name), commandHandler(this->name() + ".commandHandler"), insGate(this->name() + ".insGate"),
      outsGate(this->name() + ".outsGate"), breakGate(this->name() + ".breakGate"),
      targetGate(this->name() + ".targetGate"), stateGate(this->name() + ".stateGate"),
      evalGate(this->name() + ".kivEval"), startupItems_(std::move(startupItems)) {
    // The classic locale keeps digit grouping out of printed numbers. It is set before startThread
    // because run() may write to the stream as soon as the thread exists.
    outStream.imbue(std::locale::classic());
    startThread();
}

KivShell1::~KivShell1() {
    // The break ends a run that is waiting for input; clearing running alone would only be noticed
    // between runs.
    if (KivKey<KivIntBus> bus{breakGate})
        bus->key.store(KivIntBus::breakRequest);
    {
        // The flag is cleared under the lock that idle() holds while testing it. Otherwise the
        // notification could fall between that test and the wait, and the thread would sleep out
        // its full step.
        std::lock_guard lock(idleLock_);
        flags.fetch_and(~running);
    }
    idleWake_.notify_all();
    stopThread();
    // The logs are closed once the shell's thread has ended: a line it was still writing (a failed
    // macro's last words) would otherwise run into the closing line.
    closeTestLog();
    // Bit 0 tells that the log is active; the closing line must be written before the file is
    // closed.
    if ((logFlags.load() & 1) != 0) {
        logFile << "log file " << logName << " AUTO closed " << shellTimeStamp() << '\n';
        logFile.close();
        logFlags.fetch_and(~1u);
    }
    testMode.store(0);
    shutdown();
}

// Calling it with no log open is harmless, which lets the destructor do so unconditionally.
bool KivShell1::closeTestLog() {
    if (!testLogFile.is_open())
        return false;
    if (testTime)
        testLogFile << "CLOSED at " << shellTimeStamp() << '\n';
    else
        testLogFile << "CLOSED\n";
    testLogFile.close();
    return true;
}

// Writes no line end, so the caller completes the entry.
void KivShell1::writeTestLogHead(std::string_view kind, std::int32_t lineNumber, bool withTime) {
    testLogFile << kind << ' ' << testFileName << " at line " << lineNumber;
    if (withTime)
        testLogFile << " at " << shellTimeStamp();
}

std::string KivShell1::currentFolder() const {
    std::lock_guard lock(textLock_);
    return currentFolder_;
}

void KivShell1::setCurrentFolder(std::string folder) {
    std::lock_guard lock(textLock_);
    currentFolder_ = std::move(folder);
}

bool KivShell1::findFile(ShellTargetLink& target, const std::string& name, const std::string& extension,
                         std::string& path) const {
    // With the folder "work" and the name "a.mac", "work/a.mac" is tried first and plain "a.mac"
    // second. When resolvePath changes nothing, the first lookup is skipped, as it would equal the
    // second.
    const std::string own = resolvePath(name);
    return (own != name && target.findFile(own, extension, path)) || target.findFile(name, extension, path);
}

std::string KivShell1::resolvePath(const std::string& name) const {
    const std::string folder = currentFolder();
    // An empty name must stay empty; joined to the folder it would turn into the folder itself.
    if (folder.empty() || name.empty() || std::filesystem::path(name).is_absolute())
        return name;
    return (std::filesystem::path(folder) / name).string();
}

std::string KivShell1::firstMacro() const {
    std::lock_guard lock(textLock_);
    return firstMacro_;
}

void KivShell1::setFirstMacro(std::string file) {
    std::lock_guard lock(textLock_);
    firstMacro_ = std::move(file);
}

// Reading also empties the label, so a label applies to one taker and a second call gets an empty
// text.
std::string KivShell1::takeStartLabel() {
    std::lock_guard lock(textLock_);
    return std::exchange(startLabel_, std::string());
}

void KivShell1::setStartLabel(std::string label) {
    std::lock_guard lock(textLock_);
    startLabel_ = std::move(label);
}

std::string KivShell1::returnValue() const {
    std::lock_guard lock(textLock_);
    return returnValue_;
}

void KivShell1::setReturnValue(std::string value) {
    std::lock_guard lock(textLock_);
    returnValue_ = std::move(value);
}

int KivShell1::execute(const char* command, std::ostream* out) {
    // A null command is run as empty input.
    std::istringstream in(command != nullptr ? command : "");
    // The key stays in scope until the run is over, since the stream may belong to the gate.
    KivKey<KivOStream> outKey(outsGate);
    std::ostream* stream = out;
    std::int32_t echo = 0;
    if (stream == nullptr) {
        // With no stream to write to, the command would run unseen: refuse it.
        if (!outKey)
            return 0;
        stream = outKey.get();
        echo = 1;
    }
    // This changes the caller's own stream, and the locale is not put back afterwards.
    stream->imbue(std::locale::classic());
    // No break bus is passed, so a break in the terminal's bus is not seen by this run. Any result
    // from 0 up becomes 1, anything below becomes 0.
    return runLines("", in, *stream, echo, 0, nullptr) >= 0 ? 1 : 0;
}

void KivShell1::resumeState() {
    // Acts only when a suspension is left over, so it can follow any run. The suspension is lifted
    // before the change is reported with all bits set.
    if (KivKey<ShellStateLink> state{stateGate})
        if (state->getSuspend() != 0) {
            state->suspend(0);
            state->change(0xFFFFFFFFu);
        }
}

void KivShell1::idle() {
    std::unique_lock lock(idleLock_);
    // The predicate makes a stop that came before the wait return at once, and keeps a spurious
    // wake-up from ending the step early.
    idleWake_.wait_for(lock, idleStep, [this] { return (flags.load() & running) == 0; });
}

void KivShell1::run(KivServer*) {
    for (;;) {
        threadCheckpoint();
        bool wait = false;
        {
            // The keys live only in this inner block, so the idle step at the end of the turn
            // holds no gate and the streams can be disconnected meanwhile.
            KivKey<KivIStream> in(insGate);
            KivKey<KivOStream> out(outsGate);
            KivKey<KivIntBus> bus(breakGate);
            KivKey<ShellStateLink> state(stateGate);
            if (!in || !out) {
                wait = true;
            } else {
                // Set anew in each turn, because another output stream may have been connected
                // since the last one.
                tee_.first = out.get();
                bool interactive = true;
                if (!startupItems_.empty()) {
                    idle();
                    interactive = runStartupList(bus.get());
                    // The list is dropped whatever the outcome, even when no target was connected,
                    // so it is tried only once. If interactive is false, the next turn finds it
                    // empty and goes straight to the terminal input.
                    startupItems_.clear();
                }
                if (interactive) {
                    runLines(">", *in, outStream, echoDefault.load(), 0, bus.get());
                    resumeState();
                    if (bus) {
                        // Takes whatever is pending: an ordinary key code left over from the run
                        // is discarded here as well.
                        const std::int32_t key = bus->key.exchange(0);
                        // The shell's own end stores a break too, to end a run that waits: that one is no
                        // break the user asked for.
                        if (key == KivIntBus::breakRequest && (flags.load() & running) != 0) {
                            // A break also ends test recording or playback and macro recording,
                            // not just the current run.
                            testMode.store(0);
                            macroRecording.store(0);
                            outStream << "\033[4m<BREAK>\033[24m\n";
                            outStream.flush();
                        }
                    }
                    // A terminal that has gone keeps reporting its end: wait for it to be disconnected
                    // instead of turning round at once; so does a shell whose program is ending.
                    wait = !in->good() || (flags.load() & ending) != 0;
                }
            }
        }
        // Tested after the keys are gone, so the thread ends without holding a gate.
        if ((flags.load() & running) == 0) {
            flags.fetch_and(~runLoop);
            return;
        }
        if (wait)
            idle();
    }
}

bool KivShell1::runStartupList(KivIntBus* breakBus) {
    KivKey<ShellTargetLink> target(targetGate);
    // The items are looked up through the target; without one there is nothing to run them against.
    if (!target)
        return false;
    // The destructor lowers the flag on each way out of the function, including the early return
    // in the loop.
    struct StartupFlag {
        std::atomic<bool>& flag;
        explicit StartupFlag(std::atomic<bool>& f) : flag(f) { flag.store(true); }
        ~StartupFlag() { flag.store(false); }
    } startup(startupRunning);
    // Keeps a reference to the target, so the key above must outlive it; the host is shared, which
    // keeps it alive for the whole list.
    StartupRun run{*this, *target, target->targetName(), shellHost(), breakBus};
    for (const std::string& item : startupItems_)
        if (const std::optional<bool> interactive = run.runItem(item))
            return *interactive;
    return false;
}
