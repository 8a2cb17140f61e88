#include "KivTerm/KivShell1.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <locale>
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

void sysLog(const std::string& text) {
    if (std::shared_ptr<ShellHost> host = shellHost())
        host->sysLogWrite(text);
}

// Installed here, beside the constructor: a program that has a shell to hand out has this source linked.
[[maybe_unused]] const bool lineRunnerInstalled =
    installShellLineRunner([](void* shell, const char* line, std::ostream* out) {
        return static_cast<KivShell1*>(shell)->execute(line, out);
    });
// The break source counts one pending request: Break stored in its key, which the taker clears.
[[maybe_unused]] const bool breakTakerInstalled = installShellBreakTaker([](void* shell) {
    KivKey<KivIntBus> bus{static_cast<KivShell1*>(shell)->breakGate};
    std::int32_t key = KivIntBus::breakRequest;
    return bus && bus->key.compare_exchange_strong(key, 0) ? 1 : 0;
});

[[maybe_unused]] const bool runsEnderInstalled = installShellRunsEnder(
    [](void* shell) { static_cast<KivShell1*>(shell)->flags.fetch_or(KivShell1::ending); });

} // namespace

KivShell1::KivShell1(std::string_view name, std::vector<std::string> startupItems)
    : KivServer(name), commandHandler(this->name() + ".commandHandler"), insGate(this->name() + ".insGate"),
      outsGate(this->name() + ".outsGate"), breakGate(this->name() + ".breakGate"),
      targetGate(this->name() + ".targetGate"), stateGate(this->name() + ".stateGate"),
      evalGate(this->name() + ".kivEval"), startupItems_(std::move(startupItems)) {
    outStream.imbue(std::locale::classic());
    startThread();
}

KivShell1::~KivShell1() {
    if (KivKey<KivIntBus> bus{breakGate})
        bus->key.store(KivIntBus::breakRequest);
    {
        std::lock_guard lock(idleLock_);
        flags.fetch_and(~running);
    }
    idleWake_.notify_all();
    stopThread();
    // The logs are closed once the shell's thread has ended: a line it was still writing (a failed
    // macro's last words) would otherwise run into the closing line.
    closeTestLog();
    if ((logFlags.load() & 1) != 0) {
        logFile << "log file " << logName << " AUTO closed " << shellTimeStamp() << '\n';
        logFile.close();
        logFlags.fetch_and(~1u);
    }
    testMode.store(0);
    shutdown();
}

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
    const std::string own = resolvePath(name);
    return (own != name && target.findFile(own, extension, path)) || target.findFile(name, extension, path);
}

std::string KivShell1::resolvePath(const std::string& name) const {
    const std::string folder = currentFolder();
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
    std::istringstream in(command != nullptr ? command : "");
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
    stream->imbue(std::locale::classic());
    return runLines("", in, *stream, echo, 0, nullptr) >= 0 ? 1 : 0;
}

void KivShell1::resumeState() {
    if (KivKey<ShellStateLink> state{stateGate})
        if (state->getSuspend() != 0) {
            state->suspend(0);
            state->change(0xFFFFFFFFu);
        }
}

void KivShell1::idle() {
    std::unique_lock lock(idleLock_);
    idleWake_.wait_for(lock, idleStep, [this] { return (flags.load() & running) == 0; });
}

void KivShell1::run(KivServer*) {
    for (;;) {
        threadCheckpoint();
        bool wait = false;
        {
            KivKey<KivIStream> in(insGate);
            KivKey<KivOStream> out(outsGate);
            KivKey<KivIntBus> bus(breakGate);
            KivKey<ShellStateLink> state(stateGate);
            if (!in || !out) {
                wait = true;
            } else {
                tee_.first = out.get();
                bool interactive = true;
                if (!startupItems_.empty()) {
                    idle();
                    interactive = runStartupList(bus.get());
                    startupItems_.clear();
                }
                if (interactive) {
                    runLines(">", *in, outStream, echoDefault.load(), 0, bus.get());
                    resumeState();
                    if (bus) {
                        const std::int32_t key = bus->key.exchange(0);
                        // The shell's own end stores a break too, to end a run that waits: that one is no
                        // break the user asked for.
                        if (key == KivIntBus::breakRequest && (flags.load() & running) != 0) {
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
    struct StartupFlag {
        std::atomic<bool>& flag;
        explicit StartupFlag(std::atomic<bool>& f) : flag(f) { flag.store(true); }
        ~StartupFlag() { flag.store(false); }
    } startup(startupRunning);
    const std::string targetName = target->targetName();
    const std::shared_ptr<ShellHost> host = shellHost();
    auto restoreWindows = [&] {
        writeBlinking(outStream, "Restoring windows ...");
        outStream.flush();
        if (host)
            host->restoreTargetWindows(targetName);
    };

    for (const std::string& item : startupItems_) {
        restoring.store(0);
        const bool init = item == "/init";
        std::string file;
        std::string extension = ".mac";
        if (init) {
            std::uint32_t select = 0;
            if (target->getSysVarNumber("ConfigSelect", select)) {
                if ((select & 0x2) != 0) {
                    target->getSysVar("ConfigMacro", file);
                } else if ((select & 0x4) != 0) {
                    restoreWindows();
                    return true;
                } else {
                    target->getSysVar("ConfigFile", file);
                    extension = ".cfg";
                    restoring.store(1);
                }
            }
            if (file.empty()) {
                file = platform::fileNameFrom(targetName) + ".mac";
                extension = ".mac";
                restoring.store(0);
            }
        } else {
            file = item;
        }
        const bool configuration = restoring.load() == 1;

        std::string path;
        std::ifstream in;
        if (!target->findFile(file, extension, path) ||
            !platform::openFileForReading(in, path, std::ios::binary)) {
            const char* kind = !init           ? "Command line macro "
                               : configuration ? "Configuration file "
                                               : "Startup macro ";
            sysLog(targetName + ": " + kind + file + " not found - continuing ...");
            writeUnderlined(outStream, std::string(init ? "Startup macro " : "Command line macro ") + file +
                                           " not found - continuing ...");
        } else {
            if (!init) {
                writeBlinking(outStream, "Executing command line macro " + path + " ... ");
                sysLog(targetName + ": Executing command line macro " + path + " ...");
            } else if (!configuration) {
                {
                    std::lock_guard lock(textLock_);
                    firstMacro_ = file;
                }
                if (host)
                    host->addMacroFile(file, targetName, true, -1);
                writeBlinking(outStream, "Executing startup macro " + path + " ... ");
                sysLog(targetName + ": Executing startup macro " + path + " ...");
                target->setSysVar("FirstMacroExecuted", file);
            } else {
                writeBlinking(outStream, "Restoring configuration from  " + path + " ... ");
                sysLog(targetName + ": Restoring configuration from " + path + " ...");
                std::string line;
                while (readLine(in, line, 65536))
                    if (line.find(";@@Cmd@@:") != std::string::npos ||
                        line.find(";@@Reset@@:") != std::string::npos)
                        break;
            }
            outStream.flush();
            windowSection.store(0);
            const int result = runLines(">", in, outStream, echoDefault.load(), 1, breakBus);
            resumeState();
            if (init && result < 0) {
                if (configuration)
                    writeUnderlined(outStream, "Configuration restoring from " + path + " failed - stopped");
                else
                    writeUnderlined(outStream, "Startup macro " + path + " failed - windows not restored");
                restoring.store(0);
                return false;
            }
        }
        if (init && windowSection.load() == 0)
            restoreWindows();
        restoring.store(0);
    }
    return false;
}
