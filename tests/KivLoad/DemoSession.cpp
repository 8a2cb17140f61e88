/*
 * Runs a complete session without windows: it connects a target to the emulator without hardware,
 * loads a program and executes command lines, writing everything to one stream. The load runs on a
 * worker thread that reports to a view object, and the session waits on that view before it goes
 * on. Process-wide settings are installed first and undone at the end, after the target is gone,
 * so sessions must not overlap in one process.
 */
#include "DemoSession.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <sstream>

#include "KivCommand/KivCommand.h"
#include "KivCommand/KivTargetCommandSets.h"
#include "KivFiles/SymCache.h"
#include "KivLoad/KivLoadRequest.h"
#include "KivLoad/KivLoadServers.h"
#include "KivLoad/KivLoadThread.h"
#include "KivLoad/ProcessSymCache.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "core/DefManager.h"
#include "core/KivConfig.h"
#include "core/KivGateManager.h"
#include "core/KivProcessGates.h"
#include "core/OrvAPILocator.h"
#include "interfaces/IOrvEmu.h"
#include "platform/MessageSink.h"
#include "platform/Profile.h"

namespace {

const KivTargetKind orvEmuKind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0};

// The load window without widgets: it starts the worker and waits until it is idle again.
class HeadlessLoadView final : public IKivLoadView, public IKivLoadWorkerView {
public:
    // Keeps references only, so the settings, run state and servers must outlive the view and its
    // worker.
    HeadlessLoadView(KivLoadSettings& settings, KivLoadRunState& run, KivLoadServers& servers)
        : settings_(settings), run_(run), servers_(servers) {}
    void clearStatus() override {}
    void setStatus(const std::string& text) override { postStatus(text); }
    void messageBox(const std::string& text, const std::string&, Icon) override {
        std::lock_guard lock(mutex_);
        boxes_ += text + "\n";
    }
    void refreshControls() override {}
    void startWorker() override { started_ = thread.start(settings_, run_, *this, servers_); }
    void postStatus(const std::string& text) override {
        std::lock_guard lock(mutex_);
        status_ = text;
    }
    void postProgress(bool) override {}
    void postFlashLog(const std::string&) override {}
    // The flag is set under the mutex together with the notification, so a wait that begins after
    // the worker has finished sees it and returns at once.
    void postIdle() override {
        std::lock_guard lock(mutex_);
        idle_ = true;
        idleSeen_.notify_all();
    }
    // The final status, or the boxes the request showed instead of starting.
    std::string waitForResult() {
        std::unique_lock lock(mutex_);
        // Without a started worker no idle report would come, so the wait is skipped and the boxes
        // tell why. The condition guards against spurious wake-ups, and the limit of 60 seconds
        // keeps a hanging load from blocking here.
        if (started_ && !idleSeen_.wait_for(lock, std::chrono::seconds(60), [&] { return idle_; }))
            return "the load did not end";
        // Box texts take precedence over the status, so a load that showed any message does not
        // return its final status line.
        return boxes_.empty() ? status_ : boxes_;
    }
    bool started() const { return started_; }

private:
    KivLoadSettings& settings_;
    KivLoadRunState& run_;
    KivLoadServers& servers_;
    std::mutex mutex_;
    std::condition_variable idleSeen_;
    std::string status_;
    std::string boxes_;
    bool idle_ = false;
    bool started_ = false;

public:
    KivLoadThread thread; // last: joined before anything it uses goes
};

} // namespace

// Returns 0 only if the program was loaded and each command returned 1. The steps are appended to
// the caller's list, which is not cleared first; both steps and afterCommands may be left empty.
int runDemoSession(const std::string& binFolder, const std::string& program, const std::string& workFolder,
                   const std::vector<std::string>& commands, std::ostream& out,
                   std::vector<DemoSessionStep>* steps,
                   const std::function<void(KivTargetOrvEmu& target)>& afterCommands) {
    KivGateManager::setLocking(true);
    setOrvAPIFolder(binFolder.c_str());
    DefManager definitions{binFolder};
    KivTargetOrvEmu::setDefinitions(&definitions);
    const platform::MessageSink previousSink =
        platform::setMessageSink([&out](const platform::MessageRequest& box) {
            out << "  (message) " << box.text << "\n";
            return static_cast<int>(platform::AnswerCancel);
        });
    std::filesystem::create_directories(workFolder);
    platform::Profile profile((std::filesystem::path(workFolder) / "session.ini").string());
    KivConfig config("KivConfig", "GLOBAL", profile);
    // Written before the configuration is connected to its gate, so whoever reads it through the
    // gate finds the session's own cache folder.
    config.writeString(0, "Global", "SymCache", (std::filesystem::path(workFolder) / "symcache").string());
    kivConfigGate.connect(&config);
    // The program's whole chain: symbols and source lines are asked for as the program asks for them.
    installTargetCommandSets(binFolder);

    // Failure is assumed until the load has succeeded, so a failed connection or load needs no
    // assignment of its own.
    int status = 1;
    {
        // The inner scope destroys the target before the definitions, configuration and command
        // sets it may use are taken away.
        KivTargetOrvEmu target("Demo", orvEmuKind);
        target.setProperty("SelectedTarget", "Cortex");
        target.setProperty("SelectedEmulator", "Voidrel");
        target.setProperty("SelectedInterface", "None");
        // Activation is tried only after a successful connection.
        if (target.connect(false) != 1 || target.activate(true) != 1) {
            out << "The target Demo could not be connected to Voidrel.\n";
        } else {
            out << "Target Demo: Cortex on Voidrel, active.\n";
            // The emulator without hardware runs until the next breakpoint and stops there.
            static_cast<IOrvIParam*>(target.emulator())->ParamSet("PcIndex", "0x0000000f");
            bool loaded = false;
            {
                KivLoadServers servers;
                servers.connect(&target);
                servers.setConverter(ObjectFileConverter(getSymCache(), binFolder));
                KivLoadSettings settings;
                settings.fileName = program;
                settings.fileKind = 0; // linker output
                settings.verifyCode = true;
                settings.setStartPc = true;
                KivLoadRunState run;
                HeadlessLoadView view(settings, run, servers);
                KivLoadRequest(settings, run, view, servers).onLoad();
                const std::string result = view.waitForResult();
                // The idle report comes from the worker itself, which may still be running its
                // last steps. Joining it here keeps the servers connected until it has really
                // ended.
                view.thread.join();
                servers.disconnect();
                out << "LOAD " << program << ": " << result << "\n";
                // The text alone decides success once a worker has started; a timeout or a message
                // box gives another beginning and so counts as not loaded.
                loaded = view.started() && result.starts_with("Code loaded");
            }
            if (loaded) {
                status = 0;
                auto* head = static_cast<KivCommand*>(target.parts().commandHandler);
                for (const std::string& line : commands) {
                    std::ostringstream output;
                    const int result = head->execute(line.c_str(), nullptr, &output);
                    out << "> " << line << "\n" << output.str();
                    if (steps != nullptr)
                        steps->push_back({line, result, output.str()});
                    // One failed command makes the whole session fail, but the commands after it
                    // still run and are recorded.
                    if (result != 1)
                        status = 1;
                }
                // Called while the target is still active, even when commands have failed, so the
                // caller can inspect the state they left.
                if (afterCommands)
                    afterCommands(target);
            }
            target.activate(false);
        }
    }
    // The session's cache folder was its own: the next user of the cache sets it up anew.
    getSymCache()->close();
    // The gate and the target class still point at the local configuration and definitions, so
    // both are reset before those objects are destroyed on return.
    removeTargetCommandSets();
    kivConfigGate.disconnect();
    platform::setMessageSink(previousSink);
    KivTargetOrvEmu::setDefinitions(nullptr);
    return status;
}
