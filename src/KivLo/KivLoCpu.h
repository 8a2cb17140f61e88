#pragma once
// The CPU layer of a target as commands, windows, data sources and the target use it: run, stop, step
// and reset the CPU, registers, status and status polling. The families (module emulators, the 80186
// in-circuit emulator) implement it; their status thread is the server's thread.
//
// A short sequence of CPU operations that briefly stops the CPU (a source-level step, a memory read
// while running) is wrapped in holdStatus(1) ... holdStatus(0): meanwhile getCpuStatus() reports the CPU
// as running with the age frozen at the start of the hold, so views do not flicker, and the last release
// marks the CPU changed and refreshes every window once.

#include <cstdint>
#include <mutex>
#include <string_view>

#include "KivLo/KivLo.h"
#include "core/KivServer.h"

// A typed CPU address; the address universes give it its meaning.
struct CpuAddress;

class KivLoCpu : public KivLo, public KivServer {
public:
    // Bits of the status word.
    enum Status : std::uint32_t {
        STATUS_POWER = 0x1,
        STATUS_RUNNING = 0x2,
        STATUS_RESET = 0x4,
        STATUS_SLEEP = 0x8,
        STATUS_LOCKED = 0x10,
        STATUS_FAILED = 0x80, // the status read failed; RUNNING is set with it
        STATUS_MODE_MASK = 0xF0000,
        STATUS_MODE_SHIFT = 16,
    };
    // Modes of holdStatus.
    enum HoldMode : std::int32_t { Release = 0, Hold = 1, ReleaseSilently = 2 };
    // The run-state categories behind the status: the age the status reports, what a new status word
    // changes, and what the last release changes.
    static constexpr std::uint32_t statusAgeMask = 0xD5;
    static constexpr std::uint32_t statusChangeMask = 0x47;

    // Requests of control().
    enum Control : std::int32_t {
        SET_CLOCK_SOURCE = 0,
        GET_CLOCK_SOURCE = 1,
        SET_POWER_SOURCE = 4,
        GET_POWER_SOURCE = 5,
        LAST_STATUS_WORD = 6,
        RESET_INDICATION = 7,
        CPU_POWER = 9,
        STATUS_AVAILABLE = 10,
        WRITE_PORT = 11,
        READ_PORT = 12,
        SET_CLOCK_FREQUENCY = 13,
        GET_CLOCK_FREQUENCY = 14,
        VIO_PENDING = 15,
        RUN_TIME = 16,
        EVENT_FLAGS = 17,
        TRACE_STATUS_WORD = 18,
        GET_PCB_LOCATION = 19,
        SET_PCB_LOCATION = 20,
        TRACE_ACTIVE = 21,
        SWITCH_TRACE = 22,
        MULTI_GO = 0x8004,
    };
    // Features of isSupported().
    enum Feature : std::int32_t {
        FEATURE_LINE_STEP = 4,
        FEATURE_SET_CLOCK_SOURCE = 5,
        FEATURE_GET_CLOCK_SOURCE = 6,
        FEATURE_SET_POWER_SOURCE = 9,
        FEATURE_GET_POWER_SOURCE = 10,
        FEATURE_CPU_POWER = 11,
        FEATURE_PORT_OUTPUT = 15,
        FEATURE_PORT_INPUT = 16,
        FEATURE_RUN = 17,
        FEATURE_SET_CLOCK_FREQUENCY = 18,
        FEATURE_CLOCK_INFO = 19,
        FEATURE_ACCESS_WHILE_RUNNING = 20,
    };
    // Bits of go()'s mode.
    enum GoMode : std::uint32_t { GO_MULTI = 0x1, GO_TILL_BREAKPOINT = 0x2 };

    // The server is registered under the layer name.
    explicit KivLoCpu(std::string_view name);
    // Families call shutdown() in their own destructor, before their members go.
    ~KivLoCpu() override;

    std::int32_t isSupported(std::int32_t feature) override;

    virtual std::int32_t reset() = 0;
    virtual std::int32_t go(std::uint32_t mode) = 0;
    virtual std::int32_t stop() = 0;
    virtual std::int32_t step() = 0;
    virtual std::int32_t emulatorStep() = 0;
    virtual std::int32_t lineStep() = 0;
    // The CPU runs, or a hold is in force.
    virtual bool isBusy();
    virtual bool getRegister(std::uint32_t id, std::uint32_t& value) = 0;
    virtual bool setRegister(std::uint32_t id, std::uint32_t value) = 0;
    virtual bool getPc(CpuAddress& address) = 0;
    virtual bool getPcLinear(std::uint32_t& address) = 0;
    virtual bool setPc(const CpuAddress& address) = 0;
    virtual bool getSp(std::uint32_t& address) = 0;
    virtual bool setSp(std::uint32_t address) = 0;
    // The run state's age of CPU_STATE.
    virtual std::uint32_t getStateAge() = 0;
    // The registers' age: a register written while the CPU stands stamps PC_STATE without CPU_STATE,
    // so views of register values compare this rather than the run state's age.
    virtual std::uint32_t getRegisterAge();
    virtual bool stopStatusPolling(std::uint32_t wait);
    virtual bool startStatusPolling();
    virtual bool isStatusPolling();
    // Polls once now and notifies.
    virtual std::int32_t pollStatus();

    // Stores a changed word and marks the run state; returns the previous word.
    std::uint32_t setStatus(std::uint32_t word);
    // The status word and, when age is given, its age; while held the frozen age and RUNNING set.
    std::uint32_t getCpuStatus(std::uint32_t* age);
    // Holds or releases the status (HoldMode); returns the hold count after the call.
    std::int32_t holdStatus(std::int32_t mode);
    // The CPU runs, whatever the holds say.
    bool isRunning();
    // The last poll could not read the status (the emulator gone): the RUNNING bit that stands beside it
    // says nothing of the CPU.
    bool isStatusUnknown();

    // The process-wide status-polling switch, on at start: the start switch "nostatus" turns it off and
    // maintenance commands turn it off while they run. Status threads skip their polls meanwhile.
    static void setStatusPollingSwitch(bool on);
    static bool statusPollingSwitch();

protected:
    // The 80186 family keeps its own run flag here.
    std::uint32_t& runningFlag() { return running_; }
    std::mutex& statusLock() { return statusLock_; }
    // The stored word, whatever the holds say.
    std::uint32_t statusWord();
    bool isHeld();

private:
    // The age of the run state's categories, 0 without a run state.
    std::uint32_t stateAge(std::uint32_t mask);
    void markState(std::uint32_t mask);

    std::mutex statusLock_;
    std::uint32_t running_ = 0;
    std::int32_t holdCount_ = 0;
    std::uint32_t heldAge_ = 0;
    std::uint32_t status_ = 0;
};
