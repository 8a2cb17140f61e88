/*
 * Runs passes over the target table on a worker thread and turns changes of each slot's stored
 * status into log lines and GUI requests. start launches run, which alternates between sleeping
 * for one period and calling checkOnce until state_ leaves Running; stop sets StopRequested, and
 * run answers with Stopped. startupStep_ goes from 1 over 0 to -1, and checkTargets runs only once
 * it is negative. Each slot is locked on its own, so the target manager is free between slots.
 */
#include "core/SystemMonitor.h"

#include "core/KivConfig.h"

namespace {

constexpr int slotLockMs = 1000;
constexpr auto stopPollStep = std::chrono::milliseconds(200);

// The target manager's lock for one slot, released on every path.
class SlotLock {
public:
    explicit SlotLock(SystemMonitorTargets& targets) : targets_(targets), held_(targets.lock(slotLockMs)) {}
    ~SlotLock() { release(); }
    SlotLock(const SlotLock&) = delete;
    SlotLock& operator=(const SlotLock&) = delete;
    bool held() const { return held_; }
    void release() {
        // Testing held_ lets an explicit release be followed by the destructor without unlocking
        // twice.
        if (held_)
            targets_.unlock();
        held_ = false;
    }
    bool retake() {
        if (!held_)
            held_ = targets_.lock(slotLockMs);
        return held_;
    }

private:
    SystemMonitorTargets& targets_;
    bool held_;
};

// Ties the end of the wait cursor to the scope, so it is ended however the deactivation step is
// left.
class WaitCursor {
public:
    explicit WaitCursor(SystemMonitorHost& host) : host_(host) { host_.beginWaitCursor(); }
    ~WaitCursor() { host_.endWaitCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    SystemMonitorHost& host_;
};

} // namespace

SystemMonitor::SystemMonitor(SystemMonitorHost& host, std::chrono::milliseconds period)
    : host_(host), period_(period) {}

SystemMonitor::~SystemMonitor() {
    stop();
    if (thread_.joinable())
        thread_.join();
}

void SystemMonitor::start() {
    // A thread that has left its loop stays joinable until it is joined, and assigning over a
    // joinable std::thread would terminate the program.
    if (thread_.joinable()) {
        if (state_ != Stopped)
            return;
        thread_.join();
    }
    // Running before the thread exists, so that a stop right after the start is not missed.
    state_ = Running;
    thread_ = std::thread([this] { run(); });
}

void SystemMonitor::stop() {
    State running = Running;
    // Only a change from Running to StopRequested goes on to wait. A stopped monitor must not be
    // put into StopRequested, as no thread would be there to answer.
    if (!state_.compare_exchange_strong(running, StopRequested))
        return;
    wake_.notify_all();
    std::unique_lock lock(sleepMutex_);
    // A pass in progress is finished first. Only the monitor's own thread sets Stopped, so calling
    // stop from inside a pass would wait for ever.
    while (state_ == StopRequested)
        wake_.wait_for(lock, stopPollStep);
}

void SystemMonitor::run() {
    {
        std::unique_lock lock(sleepMutex_);
        wake_.wait_for(lock, period_, [this] { return state_ != Running; });
    }
    while (state_ == Running) {
        checkOnce();
        std::unique_lock lock(sleepMutex_);
        wake_.wait_for(lock, period_, [this] { return state_ != Running; });
    }
    {
        // Setting the state under sleepMutex_ keeps it from changing between stop's test and its
        // wait, where the notification would be lost.
        std::lock_guard lock(sleepMutex_);
        state_ = Stopped;
    }
    wake_.notify_all();
}

void SystemMonitor::setStatus(int slot, std::int32_t status, bool& changed) {
    auto& current = targetStatus_[static_cast<std::size_t>(slot)];
    // The flag is only ever set here, so after the loop it tells whether any slot of the pass
    // changed.
    if (current != status)
        changed = true;
    current = status;
}

void SystemMonitor::checkTargets(SystemMonitorPass& pass, bool& anyActive, bool& changed) {
    SystemMonitorTargets& targets = *pass.targets();
    for (int slot = 0; slot < targetSlots; ++slot) {
        SlotLock lock(targets);
        // A slot whose lock does not come within the time limit keeps its old status and is tried
        // again on the next pass.
        if (!lock.held())
            continue;
        SystemMonitorTarget* target = targets.target(slot);
        if (!target) {
            setStatus(slot, NoTarget, changed);
            continue;
        }
        if (!target->isActive()) {
            setStatus(slot, Inactive, changed);
        } else {
            anyActive = true;
            // Kept because setStatus overwrites it: the log line is due only on a change, so a
            // target that stays healthy for ten passes gives one OK line.
            std::int32_t before = targetStatus_[static_cast<std::size_t>(slot)];
            std::string errorText;
            if (target->isInConfig()) {
                setStatus(slot, InConfig, changed);
            } else if (target->checkError(errorText) == 1 && target->isReady() == 1) {
                setStatus(slot, Healthy, changed);
                if (before != Healthy)
                    host_.writeSysLog(target->name() + " OK");
            } else {
                // Reached on an error and also when the target is merely not ready. The name is
                // copied while the lock is held, as it is needed after the release.
                std::string name = target->name();
                setStatus(slot, InError, changed);
                if (before != InError)
                    host_.writeSysLog(name + " ERROR: " + errorText);
                // The GUI thread may be waiting for the target manager: ask for the window without it.
                lock.release();
                if (SystemMonitorGui* gui = pass.gui())
                    gui->openNamed(name + ":ERROR");
                if (!lock.retake())
                    continue;
                // The slot may have changed while the lock was free, so the old pointer must not
                // be used any further.
                target = targets.target(slot);
                if (!target)
                    continue;
            }
        }
        bool& logged = deactivationLogged_[static_cast<std::size_t>(slot)];
        if (!target->deactivationRequested()) {
            logged = false;
        } else {
            std::string name = target->name();
            setStatus(slot, Inactive, changed);
            if (!logged)
                host_.writeSysLog(name + ": DEACTIVATING (configuration updated)");
            logged = true;
            WaitCursor cursor(host_);
            // Without the GUI manager the target stays active and the request waits for a later
            // pass.
            if (SystemMonitorGui* gui = pass.gui()) {
                host_.postRebuildTargetList();
                gui->closeWindows(name + ":*", 1);
                target->activate(false);
                logged = false; // served: the next request is a new one
            }
        }
    }
}

void SystemMonitor::checkOnce() {
    std::unique_ptr<SystemMonitorPass> pass = host_.beginPass();
    SystemMonitorTargets* targets = pass ? pass->targets() : nullptr;
    SystemMonitorGui* gui = pass ? pass->gui() : nullptr;

    bool anyActive = false;
    bool changed = false;
    // This test comes before the start-up steps, so the pass that sets startupStep_ to -1 does not
    // run the loop yet.
    if (startupStep_ < 0 && targets)
        checkTargets(*pass, anyActive, changed);

    if (startupStep_ == 1) {
        startupStep_ = 0;
        if (targets) {
            int active = targets->startTargets();
            host_.postRebuildTargetList();
            if (!active && gui)
                gui->openNamed("SYSOPTIONS");
        }
    } else if (startupStep_ == 0) {
        startupStep_ = -1;
        if (targets && gui) {
            std::string macro;
            // A macro given by the host wins even when it is empty; the settings are read only
            // when the host gives none.
            if (std::optional<std::string> given = host_.startupMacro())
                macro = std::move(*given);
            else if (KivConfig* config = pass->config())
                config->readString(0, "Startup", "Macro", macro);
            bool anyTarget = false;
            for (int slot = 0; slot < targetSlots; ++slot) {
                SlotLock lock(*targets);
                if (!lock.held())
                    continue;
                SystemMonitorTarget* target = targets->target(slot);
                // The loop does not end at the first active target, because each slot that could
                // be locked is handed to the GUI manager.
                anyTarget = anyTarget || (target != nullptr && target->isActive());
                lock.release();
                gui->prepareTargetMacro(target, macro.empty() ? nullptr : macro.c_str());
            }
            if (!anyTarget && !macro.empty())
                gui->macroWithoutTarget(macro);
        }
    }

    // All slots count here, not just the changed one: if one target recovers while another is
    // still InError, the line is not written.
    if (changed && anyActive) {
        bool troubled = false;
        for (std::int32_t status : targetStatus_)
            troubled = troubled || status == InConfig || status == InError;
        if (!troubled)
            host_.writeSysLog("System OK");
    }
}
