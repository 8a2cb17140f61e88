#pragma once
// The CPU layer of a target driven through an emulator module: run control and registers become
// emulator calls, PC and SP are cached until the run state moves on, and the layer's own thread polls
// the CPU status, notices starts and stops, serves the program's virtual-I/O requests at a stop,
// reports status texts, stops the other members of a multi-target group and has the windows refreshed.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "KivDrm/KivLoDrm.h"
#include "KivLo/KivLoCpu.h"
#include "core/AutoRefresh.h"
#include "orvemu/OrvEmuTargetPort.h"

class KivLoCpuOrvEmu : public KivLoCpu {
public:
    // Thread words.
    enum ThreadWord : std::uint32_t { NoThread = 0, Running = 1, Ending = 2, Sleeping = 3 };

    KivLoCpuOrvEmu(OrvEmuTargetPort& target, std::string_view name);
    ~KivLoCpuOrvEmu() override;

    std::int32_t control(std::int32_t code, std::uint32_t value, std::uint32_t p, std::uint32_t q,
                         std::uint32_t r) override;
    std::int32_t isSupported(std::int32_t feature) override;
    std::int32_t reset() override;
    std::int32_t go(std::uint32_t mode) override;
    std::int32_t stop() override;
    std::int32_t step() override;
    std::int32_t emulatorStep() override { return 0; }
    std::int32_t lineStep() override { return 0; }
    bool getRegister(std::uint32_t id, std::uint32_t& value) override;
    bool setRegister(std::uint32_t id, std::uint32_t value) override;
    bool getPc(CpuAddress& address) override;
    bool getPcLinear(std::uint32_t& address) override;
    bool setPc(const CpuAddress& address) override;
    bool getSp(std::uint32_t& address) override;
    bool setSp(std::uint32_t address) override;
    std::uint32_t getStateAge() override;
    bool stopStatusPolling(std::uint32_t wait) override;
    bool startStatusPolling() override;
    bool isStatusPolling() override;
    std::int32_t pollStatus() override;
    void run(KivServer* server) override;

    std::int32_t setPollTiming(std::int32_t maximum, std::int32_t step);
    std::int32_t setPollInterval(std::int32_t interval);
    std::int32_t getCpuMode();
    std::int32_t getStateWord();
    std::int32_t getStateWord2();
    // Set by the target when it activates.
    void setRegisterIds(std::uint32_t pc, std::uint32_t sp, bool segmentedPc);
    std::uint32_t pcRegisterId() const { return pcId_; }
    std::uint32_t spRegisterId() const { return spId_; }

    KivGate<KivLoDrm>& drmGate() { return drmGate_; }
    // What auto-refresh asks of this layer.
    AutoRefreshCpu& autoRefresh() { return autoRefresh_; }

    std::int32_t maximumInterval() const { return maxInterval_; }
    std::int32_t intervalStep() const { return stepInterval_; }
    std::int32_t stopsInProgress() const { return stopInProgress_; }
    std::uint32_t threadWord();
    // The status thread polls at once: a virtual-I/O input the target program waited for was dropped.
    void wakeStatusThread() { wakeThread(); }

private:
    class AutoRefreshAdapter : public AutoRefreshCpu {
    public:
        explicit AutoRefreshAdapter(KivLoCpuOrvEmu& cpu) : cpu_(cpu) {}
        bool isRunning() override { return cpu_.isBusy(); }
        int query(int item) override { return cpu_.isSupported(item); }
        void stop() override { cpu_.stop(); }
        void go(int flags) override { cpu_.go(static_cast<std::uint32_t>(flags)); }
        void holdStatus(int hold) override { cpu_.holdStatus(hold != 0 ? Hold : Release); }

    private:
        KivLoCpuOrvEmu& cpu_;
    };

    // One poll under the command lock; non-zero when the status word changed.
    std::int32_t poll();
    // The status word as the emulator gives it, bit 7 set when the read failed.
    std::uint32_t readStatus(IOrvEmu* emu, bool& failed);
    // Mode bits into the status word; the assembler's vector table follows a changed mode.
    void trackMode(std::uint32_t& status);
    // True when the stop was a virtual-I/O request after which the program runs on.
    bool serveVioStop(IOrvEmu* emu, OrvVioChannel& channel, std::uint32_t status);
    // A temporary or user breakpoint of the debug-resource layer.
    bool isBreakpoint(std::uint32_t address);
    // Tells the other instances of the group that this one stopped.
    void groupBreak();
    // False when a changed complex-event setup could not be activated (the user was told).
    bool activateComplexEvents(std::uint32_t mode);
    void setUpGroup(IOrvEmu* emu);
    // Waits until the condition on the thread word holds or the deadline passes.
    template <class Condition>
    bool awaitThread(Condition condition, std::chrono::steady_clock::time_point deadline);
    void notify(std::int32_t changed);
    void refreshWindows();
    void clearRegisterCache();
    // A PC from the cache is linear for getRegister, raw for the PC operations.
    bool readRegister(std::uint32_t id, std::uint32_t& value, bool rawPc);
    void restartRunClock();
    void stopRunClock();
    // The common end of a run-control operation: the status thread polls at once.
    void wakeThread();
    // No hold is in force and the run state is not suspended.
    bool windowsMayRefresh();
    void signalWake();
    bool waitWake(std::int32_t milliseconds);
    // Also watches this instance's command event; command tells which one ended the wait.
    bool waitWakeOrCommand(std::int32_t milliseconds, bool& command);
    // A multi-target command of another program instance.
    void serveCommand(int command);
    std::string statusText(std::uint32_t status, bool failed);
    bool implemented(const char* function);

    OrvEmuTargetPort& target_;
    KivGate<KivLoDrm> drmGate_;
    AutoRefreshAdapter autoRefresh_{*this};
    std::recursive_mutex commandLock_;
    std::mutex wakeMutex_;
    std::condition_variable wakeCondition_;
    bool wake_ = false;
    // The thread's answer to a request to sleep, so that stopping the polling need not guess.
    std::condition_variable_any sleepAck_;
    bool asleep_ = false;

    // Read and written by the status thread and the callers of the timing operations.
    std::atomic<std::int32_t> maxInterval_{500};
    std::atomic<std::int32_t> stepInterval_{20};
    std::atomic<std::int32_t> interval_{20};
    std::atomic<bool> pollingStarted_{false};
    // Polling resumed after a pause (a configuration phase, a reconnection): what windows read meanwhile
    // is read again once a poll finds the target answering.
    std::atomic<bool> resumed_{false};
    bool emuStatusSupported_ = true;
    bool extStatusSupported_ = true;
    bool runToSupported_ = true;
    bool runTimeAccess_ = false;
    std::atomic<std::uint32_t> emuStatus_{0};
    std::uint32_t pcId_ = 0;
    std::uint32_t spId_ = 0;
    bool segmentedPc_ = false;
    std::uint32_t cacheFlags_ = 0;
    std::uint32_t cachedPc_ = 0;
    std::uint32_t cachedSp_ = 0;
    std::uint32_t lastStateAge_ = 0;
    std::uint32_t clockFrequency_ = 0;
    std::uint32_t extStatus_[4] = {};
    std::atomic<std::int32_t> modeWord_{-1};
    std::atomic<std::int32_t> stateWord_{-1};
    std::atomic<std::int32_t> stateWord2_{-1};
    std::int32_t previousModeWord_ = -1;
    std::string lastStatusText_;
    std::atomic<std::int32_t> stopInProgress_{0};
    std::atomic<bool> ending_{false};
    bool groupSetup_ = true;
    // Guarded by the command lock.
    std::int32_t groupBreak_ = -1;
    std::atomic<std::int32_t> busy_{0};
    std::uint64_t runStart_ = 0;
    std::uint64_t runTime_ = 0;
    bool runClockRunning_ = false;
    std::uint32_t threadWord_ = NoThread;
};
