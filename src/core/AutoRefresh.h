#pragma once
// Auto-refresh of windows while the target runs: each active target owns one client, in which up to 20
// windows register to be sent KivUpdateMsg every few hundred milliseconds through the timer service.
// Windows whose data cannot be read while the CPU runs may have the CPU stopped for the length of one
// timer pass; a client stops its CPU at most once per pass and starts it again after the pass.
//
// Everything here runs on the GUI thread.

#include <cstdint>

#include "core/TimerService.h"

// What auto-refresh uses of a target's CPU layer. While the status is held, isRunning reports the CPU as
// running, so the rest of the program does not see the brief stop.
class AutoRefreshCpu {
public:
    static constexpr int queryRealTimeAccess = 20; // non-zero: data can be read while the CPU runs

    virtual bool isRunning() = 0;
    virtual int query(int item) = 0;
    virtual void stop() = 0;
    virtual void go(int flags) = 0;
    virtual void holdStatus(int hold) = 0;

protected:
    ~AutoRefreshCpu() = default;
};

// The target that owns a client: it reaches its CPU layer (null when it has none).
class AutoRefreshTarget {
public:
    virtual AutoRefreshCpu* getLoCpu() = 0;

protected:
    ~AutoRefreshTarget() = default;
};

// A window that can be refreshed: the window layer delivers the message synchronously, so the window
// has refreshed when the call returns.
class AutoRefreshWindow {
public:
    virtual void sendMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;

protected:
    ~AutoRefreshWindow() = default;
};

class AutoRefreshClient {
public:
    static constexpr int slotCount = 20;

    // The refresh modes: whether the CPU is stopped for a refresh.
    enum Mode { NeverStop = 0, StopForNonRealTimeData = 1, AlwaysStop = 2 };
    // First parameter of KivUpdateMsg: the CPU was running (0) or not (5) when the refresh began.
    static constexpr std::uintptr_t reasonRunning = 0;
    static constexpr std::uintptr_t reasonNotRunning = 5;

    // Installs the client's pass hook in front of the timer service's busy hook.
    AutoRefreshClient();
    // Removes every slot and unlinks the pass hook, in whatever order clients are destroyed.
    ~AutoRefreshClient();
    AutoRefreshClient(const AutoRefreshClient&) = delete;
    AutoRefreshClient& operator=(const AutoRefreshClient&) = delete;

    void setOwner(AutoRefreshTarget* owner) { owner_ = owner; }
    AutoRefreshTarget* owner() const { return owner_; }

    // Registers the window in the first slot that holds it or is free; the timer row (-1 when the timer
    // table is full: the window stays registered but is not refreshed). -1 and nothing registered when
    // all slots hold other windows.
    int add(AutoRefreshWindow* window, std::uint32_t intervalMs, int mode);
    // Removes every slot of the window; null removes all slots.
    void remove(AutoRefreshWindow* window);

    // The slot's window and timer row, for diagnostics and tests.
    AutoRefreshWindow* slotWindow(int slot) const { return slots_[slot].key; }
    int slotTimerRow(int slot) const { return slots_[slot].timerRow; }

private:
    struct Slot {
        AutoRefreshWindow* key = nullptr;
        int timerRow = -1;
        int mode = NeverStop;
    };

    static void slotDue(void* client, std::int32_t slot, std::uint32_t elapsedMs);
    static void passHook(void* client, int phase);
    AutoRefreshCpu* cpu() const;
    void haltForRefresh();

    AutoRefreshTarget* owner_ = nullptr;
    TimerServiceBusyHook prevHook_ = nullptr;
    void* prevHookContext_ = nullptr;
    Slot slots_[slotCount];
    bool haltAttempted_ = false;
    bool halted_ = false;
};

// The handle a target keeps: owns exactly one client.
class AutoRefresh {
public:
    AutoRefresh() = default;
    AutoRefresh(const AutoRefresh&) = delete;
    AutoRefresh& operator=(const AutoRefresh&) = delete;

    void setOwner(AutoRefreshTarget* owner) { client_.setOwner(owner); }
    int add(AutoRefreshWindow* window, std::uint32_t intervalMs, int mode) {
        return client_.add(window, intervalMs, mode);
    }
    void remove(AutoRefreshWindow* window) { client_.remove(window); }
    AutoRefreshClient& client() { return client_; }

private:
    AutoRefreshClient client_;
};
