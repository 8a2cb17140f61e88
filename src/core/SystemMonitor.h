#pragma once
// The system-status monitor: a worker thread that once a second looks at every slot of the target
// manager's table and reports health changes to the system log (a target becoming healthy, reporting an
// error, whose error window is then shown on every pass, or having its configuration updated, which
// deactivates it). Its first pass restores the configured targets; its second prepares their start-up
// macros; the target loop runs from the third pass on.
//
// The monitor reaches the target manager, the GUI manager, the settings store, the system log and the
// main frame through SystemMonitorHost, which the application fills from its process-wide gates.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

class KivConfig;

// What a pass uses of one target.
class SystemMonitorTarget {
public:
    virtual bool isActive() = 0;
    virtual bool isInConfig() = 0;
    virtual std::string name() = 0;
    // 1 when there is no error; otherwise the error text is filled.
    virtual int checkError(std::string& errorText) = 0;
    virtual int isReady() = 0;
    // Set when the target's configuration was updated and it must be deactivated.
    virtual bool deactivationRequested() = 0;
    virtual void activate(bool on) = 0;

protected:
    ~SystemMonitorTarget() = default;
};

// What a pass uses of the target manager.
class SystemMonitorTargets {
public:
    virtual bool lock(int timeoutMs) = 0;
    virtual void unlock() = 0;
    // The target in the slot, or null; read while holding the lock.
    virtual SystemMonitorTarget* target(int slot) = 0;
    // Restores the configured targets; 1 when at least one is active.
    virtual int startTargets() = 0;

protected:
    ~SystemMonitorTargets() = default;
};

// What a pass uses of the GUI manager; each call hands its work to the GUI thread.
class SystemMonitorGui {
public:
    virtual void openNamed(const std::string& name) = 0;
    virtual void closeWindows(const std::string& pattern, int flag) = 0;
    // macro: null when no start-up macro is set.
    virtual void prepareTargetMacro(SystemMonitorTarget* target, const char* macro) = 0;
    // The start-up macro found no active target to run on (its configuration failed, or none is set).
    virtual void macroWithoutTarget(const std::string& macro) { (void)macro; }

protected:
    ~SystemMonitorGui() = default;
};

// The keys of one pass: whatever is null was not reachable.
class SystemMonitorPass {
public:
    virtual ~SystemMonitorPass() = default;
    virtual SystemMonitorTargets* targets() = 0;
    virtual SystemMonitorGui* gui() = 0;
    virtual KivConfig* config() = 0;
};

class SystemMonitorHost {
public:
    // Takes keys on the target manager, GUI manager and settings gates for the length of a pass.
    virtual std::unique_ptr<SystemMonitorPass> beginPass() = 0;
    // Writes to the system log when there is one.
    virtual void writeSysLog(std::string_view text) = 0;
    // Asks the main frame to rebuild its target list (posted).
    virtual void postRebuildTargetList() = 0;
    virtual void beginWaitCursor() = 0;
    virtual void endWaitCursor() = 0;
    // The start-up macro that start-up was given, when it keeps it itself; nothing has the pass read the
    // one the settings store keeps.
    virtual std::optional<std::string> startupMacro() { return std::nullopt; }

protected:
    ~SystemMonitorHost() = default;
};

class SystemMonitor {
public:
    static constexpr int targetSlots = 100;
    enum State : std::int32_t { Stopped = 0, StopRequested = 1, Running = 2 };
    enum TargetStatus : std::int32_t { NoTarget = 0, Inactive = 1, InConfig = 2, Healthy = 3, InError = 4 };

    // `period` is the pause between passes (a second; tests shorten it).
    explicit SystemMonitor(SystemMonitorHost& host,
                           std::chrono::milliseconds period = std::chrono::seconds(1));
    ~SystemMonitor();
    SystemMonitor(const SystemMonitor&) = delete;
    SystemMonitor& operator=(const SystemMonitor&) = delete;

    void start();
    // Asks the thread to leave its loop and waits until it has; returns at once when it does not run.
    void stop();
    // One pass.
    void checkOnce();

    State state() const { return state_.load(); }
    std::int32_t startupStep() const { return startupStep_; }
    std::int32_t targetStatus(int slot) const { return targetStatus_[static_cast<std::size_t>(slot)]; }

private:
    void run();
    // The target loop; sets `anyActive` and whether a status changed.
    void checkTargets(SystemMonitorPass& pass, bool& anyActive, bool& changed);
    void setStatus(int slot, std::int32_t status, bool& changed);

    SystemMonitorHost& host_;
    std::chrono::milliseconds period_;
    std::atomic<State> state_{Stopped};
    std::int32_t startupStep_ = 1;
    std::array<std::int32_t, targetSlots> targetStatus_{};
    // A request stays set until the target is deactivated, which needs the GUI manager: its line is
    // written once per request, not on every pass that waits for it.
    std::array<bool, targetSlots> deactivationLogged_{};
    std::thread thread_;
    std::mutex sleepMutex_;
    std::condition_variable wake_;
};
