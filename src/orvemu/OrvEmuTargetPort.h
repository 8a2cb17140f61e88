#pragma once
// What the module-family layers need of their target. The target implements it; tests stand in for it.
// Every part a target may lack answers "nothing there" by default, so that a layer runs on a target
// that offers only its emulator.

#include <cstdint>
#include <string>
#include <string_view>

class BankManager;
class IOrvEmu;
class IOrvMemAcc;
class IOrvObject;

// The target's virtual-I/O channel as the CPU layer drives it at each stop.
class OrvVioChannel {
public:
    // What serveStop found at the stop address.
    enum StopRequest : std::int32_t {
        NoRequest = 0,
        ProgramEnded = 1,
        Served = 2,
        ServedContinueAtReturn = 3,
        ServedContinueAfterBreak = 4,
    };
    // Event 2 hands over the CPU status at each poll and before each run; the channel may change it.
    virtual void OnEvent(std::int32_t event, std::uint32_t& status) = 0;
    virtual std::int32_t serveStop(std::uint32_t address) = 0;
    virtual bool isWaitingForInput() = 0;
    // Drops the host input the channel waits for.
    virtual void cancelInput() = 0;
    // The channel's last error, empty when there is none.
    virtual std::string errorText() = 0;

protected:
    ~OrvVioChannel() = default;
};

// What the trace layer is told of each run.
class OrvEmuTraceHooks {
public:
    virtual void cpuRunning() = 0;
    virtual void cpuStopped() = 0;
    // The run announced by cpuRunning did not start (the emulator refused it): no stop will come to end
    // the recording it began.
    virtual void runRefused() = 0;
    // A status word read while the CPU runs, or a changed one.
    virtual void checkStatus(std::uint32_t status) = 0;

protected:
    ~OrvEmuTraceHooks() = default;
};

// The target's complex-event server as a run needs it.
class OrvEmuComplexEvents {
public:
    // The loaded setup differs from the one in the emulator.
    virtual bool setupChanged() = 0;
    // Puts the loaded setup into the emulator; false with the reason in error.
    virtual bool activate(std::string& error) = 0;
    // Recomputes and redraws the complex-event window.
    virtual void refresh() = 0;
    // The next run must begin with a single step.
    virtual bool hasNonFullEditLink() = 0;

protected:
    ~OrvEmuComplexEvents() = default;
};

class OrvEmuTargetPort {
public:
    // The emulator interface (the synchronised one when the module offers it), null while not connected.
    virtual IOrvEmu* emulator() = 0;
    virtual std::string targetName() = 0;
    virtual std::string cpuName() = 0;
    // The processor-family text of the target's selection ("SelectedTarget"), empty when there is none.
    virtual std::string familyName() { return {}; }
    // The module object of the target's assembler, null without one.
    virtual IOrvObject* assemblerModule() { return nullptr; }
    // Null when the target has no code banks.
    virtual BankManager* bankManager() = 0;
    // The flash module while a flash load is active, else null. Asked once per transfer, so that a
    // transfer goes one way from its start to its end.
    virtual IOrvMemAcc* flashPath() { return nullptr; }
    // The user-visible system log.
    virtual void systemLog(std::string_view text) = 0;
    // The instruction-set mode at the address, 0 when the CPU has one only.
    virtual std::uint32_t asmMode(std::uint32_t) { return 0; }
    // The byte order of the memory at the address: 0x200 big-endian, 0x400 little-endian, 0 not known.
    virtual std::uint32_t memoryByteOrder(std::uint32_t) { return 0; }
    // The target's virtual I/O object runs the command without output; nothing without one.
    virtual void executeVio(const char*) {}
    // Arming temporary breakpoints cleared the emulator's events; the complex-event setup goes back in.
    virtual void reactivateComplexEvents() {}

    virtual OrvVioChannel* vioChannel() { return nullptr; }
    virtual OrvEmuTraceHooks* traceHooks() { return nullptr; }
    virtual OrvEmuComplexEvents* complexEvents() { return nullptr; }
    // An error message box for the user, shown by the main thread.
    virtual void showError(std::string_view) {}
    // Sets a parameter of the target's assembler module; false without one.
    virtual bool setAssemblerParam(const char*, const char*) { return false; }

    // Multi-target groups. The target's "MultiFlag" property, 0 when it has none.
    virtual std::uint32_t multiFlag() { return 0; }
    // Under the target manager's lock: every other active target whose "MultiFlag" has bit 3 gets the
    // command line "stop" in its command terminal.
    virtual void stopGroupMembers() {}
    // Under the target manager's lock: the group-break positions that the active targets with
    // "MultiFlag" bit 3 take through their link's "pid" (0, 1 or 2), bit n for position n; links named
    // "Dravcom" take none.
    virtual std::uint32_t groupBreakPositions() { return 0; }

protected:
    ~OrvEmuTargetPort() = default;
};
