#pragma once
// The command set "CPU control": run, stop, reset and single-step the target CPU, wait for it to stop,
// show its registers, read and write I/O ports, and show or set the clock and power source:
//
//     RESET      GO 0x100      GO TILL main      WTS 2s      SS 10      REG      OUTB 0x10 0x42
//
// Every command works through the target's CPU and debug-resource layers; the set itself only keeps the
// nesting of SUSPEND and RESUME.

#include <atomic>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "KivCommand/KivComParser.h"
#include "KivDrm/KivLoDrm.h"
#include "KivLo/KivLoCpu.h"
#include "KivStack/KivStackFrame.h"
#include "KivSym/KivSymAcc.h"

class KivComParserCpu : public KivComParser {
public:
    // How waits measure time and sleep; tests hand in their own, so that no test sleeps for real.
    struct Clock {
        std::function<std::uint64_t()> microseconds;
        std::function<void(std::uint32_t)> sleepMilliseconds;
    };

    explicit KivComParserCpu(std::string_view name);
    ~KivComParserCpu() override;

    std::int32_t executeCommand(const char* tag, KivCommandParams& params, KivCommandInput* input,
                                std::ostream* out) override;
    // Also connects the CPU and debug-resource layers and the register accessor that the target has.
    void connectLinks(const KivCommandLinks& links) override;

    void setClock(Clock clock) { clock_ = std::move(clock); }

    // Milliseconds of a wait-time text ("250", "250ms", "2s"); 0 for none. False when it is no wait time.
    static bool parseWaitTime(const char* text, std::int32_t& milliseconds);

    // While SUSPEND holds the CPU (count 1 or more), the target reports the state the CPU had when it
    // was suspended rather than the stop that SUSPEND caused. Read from any thread.
    std::int32_t suspendCount() const { return suspendCount_; }
    bool wasRunningAtSuspend() const { return stoppedBySuspend_; }

    KivGate<KivLoCpu> cpuGate;
    KivGate<KivLoDrm> drmGate;
    KivGate<KivSymAcc> registerGate;
    // The unwinder whose call-stack object validates the steps of SSV, when the target has one.
    KivGate<KivStackFrame> stackGate;

private:
    // What one command holds while it runs.
    struct Run {
        CpuAddressUniverse& universe;
        KivLoCpu& cpu;
        KivCommandEval& eval;
        KivLoDrm* drm;
        KivCommandInput* input;
        std::ostream& out;
    };

    std::int32_t go(Run& run, KivCommandParams& params);
    std::int32_t stop(Run& run);
    std::int32_t reset(Run& run, KivCommandParams& params);
    std::int32_t step(Run& run, KivCommandParams& params, bool validate);
    std::int32_t waitCommand(Run& run, KivCommandParams& params);
    std::int32_t clock(Run& run);
    std::int32_t setClockCommand(Run& run, const std::string& tag, KivCommandParams& params);
    std::int32_t power(Run& run);
    std::int32_t setPower(Run& run, const std::string& tag);
    std::int32_t ports(Run& run, const std::string& tag, KivCommandParams& params);
    std::int32_t registers(Run& run);
    std::int32_t suspend(Run& run);
    std::int32_t resume(Run& run);

    // How a wait for the stop ended; a limit of 0 waits without end.
    enum class WaitEnd { Stopped, Interrupted, TimedOut };
    WaitEnd waitTillStop(Run& run, std::int32_t limit, bool stopFirst);
    // 1 for a stop; else says why the wait ended without one (the interruption in the words given) and -1.
    static std::int32_t waitResult(Run& run, WaitEnd end, const char* interrupted, std::int32_t limit);
    // Fills the go-till set with the address and runs the CPU to it; false when the user interrupted.
    bool runToBankExit(Run& run, std::uint32_t address);
    // 0 when the CPU stands; 1 refused as running; -1 refused, the status cannot be read.
    std::int32_t refuseWhileRunning(Run& run);
    bool waitTimeOf(Run& run, const char* text, std::int32_t& milliseconds);
    void refreshWindows();

    Clock clock_;
    std::atomic<std::int32_t> suspendCount_{0};
    std::atomic<bool> stoppedBySuspend_{false};
};
