/*
 * Drives a target CPU through the IOrvEmu interface: run, stop, step, reset, register access and a
 * status thread. Commands hold commandLock_, call the emulator and then poll() themselves, so the
 * status word is fresh when they return; between commands the thread in run() calls the same
 * poll(), which detects stops, serves virtual I/O and informs the trace and the group. As poll()
 * locks commandLock_ again inside a command, that lock has to be recursive. threadWord_ steers the
 * thread under threadWordLock, which may be taken while commandLock_ is held, but not the other
 * way round.
 */
#include "orvemu/KivLoCpuOrvEmu.h"

#include <chrono>
#include <thread>
#include <vector>

#include "KivDataSrc/CpuAddress.h"
#include "KivLo/KivGuiRequests.h"
#include "KivLo/KivState.h"
#include "core/KivframeDebug.h"
#include "core/OrvMultiApp.h"
#include "interfaces/IOrvEmu.h"
#include "orvemu/BankManager.h"

namespace {

// Guards the thread words of every module-family CPU layer.
std::mutex threadWordLock;

// Multi-target commands of other instances being carried out in this one; a group break waits for them.
std::atomic<int> servingCommands{0};

// How long the destructor waits between two looks at an ending thread.
constexpr auto endPollInterval = std::chrono::milliseconds(100);

// Long enough for a poll in progress to end; a thread that takes longer is reported, not waited for.
constexpr auto sleepAckLimit = std::chrono::seconds(2);

// Bits of cacheFlags_: a set bit means that cachedPc_ or cachedSp_ holds a value read earlier.
// Whatever may change a register has to clear them.
constexpr std::uint32_t cachePc = 0x1;
constexpr std::uint32_t cacheSp = 0x2;

std::uint64_t microsecondsNow() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

bool hasRunTimeAccess(const std::string& cpu) {
    return cpu == "Tricore" || cpu == "Z8" || cpu == "C166";
}

} // namespace

KivLoCpuOrvEmu::KivLoCpuOrvEmu(OrvEmuTargetPort& target, std::string_view name)
    : KivLoCpu(name), target_(target), drmGate_(std::string(name) + ".drm"),
      runTimeAccess_(hasRunTimeAccess(target.cpuName())) {
    runStart_ = microsecondsNow();
    runClockRunning_ = true;
}

KivLoCpuOrvEmu::~KivLoCpuOrvEmu() {
    // A thread waiting in a poll for virtual-I/O input gives up the wait.
    ending_ = true;
    if (OrvVioChannel* vio = target_.vioChannel())
        vio->cancelInput();
    {
        std::lock_guard lock(threadWordLock);
        // Ending is set only while a thread exists. Without one the word must stay NoThread, or
        // the wait below, which has no time limit, would not end.
        if (threadWord_ != NoThread)
            threadWord_ = Ending;
    }
    signalWake();
    awaitThread([this] { return threadWord_ == NoThread; }, std::chrono::steady_clock::time_point::max());
    // The server's shutdown joins the thread, which has left its loop.
    shutdown();
}

// Tests the condition with threadWordLock held and returns false once the deadline has passed. The
// lock is given up around the GUI call because the status thread needs it to move on, and a single
// wait lasts at most endPollInterval so that requests queued in the meantime are dropped as well.
template <class Condition>
bool KivLoCpuOrvEmu::awaitThread(Condition condition, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(threadWordLock);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        lock.unlock();
        // On the GUI thread the status thread may be waiting for this very thread to refresh the windows.
        if (KivKey<KivGuiRequests> gui{kivGuiRequestsGate}; gui && gui->onGuiThread())
            gui->dropWaitingRequests();
        lock.lock();
        sleepAck_.wait_for(lock, endPollInterval, condition);
    }
    return true;
}

std::uint32_t KivLoCpuOrvEmu::threadWord() {
    std::lock_guard lock(threadWordLock);
    return threadWord_;
}

bool KivLoCpuOrvEmu::implemented(const char* function) {
    IOrvEmu* emu = target_.emulator();
    std::uint8_t flag = 0;
    return emu != nullptr && emu->KivIsImplemented(function, &flag) == ORV_EMU_OK && flag != 0;
}

std::int32_t KivLoCpuOrvEmu::isSupported(std::int32_t feature) {
    switch (feature) {
    case 0:
    case 1:
    case 2:
    case FEATURE_CPU_POWER:
    case FEATURE_RUN:
    case FEATURE_SET_CLOCK_FREQUENCY:
    case FEATURE_CLOCK_INFO:
        return 1;
    case FEATURE_SET_CLOCK_SOURCE:
        return implemented("CpuClockSet") ? 1 : 0;
    case FEATURE_GET_CLOCK_SOURCE:
        return implemented("CpuClockGet") ? 1 : 0;
    case FEATURE_SET_POWER_SOURCE:
        return implemented("CpuPowerSet") ? 1 : 0;
    case FEATURE_GET_POWER_SOURCE:
        return implemented("CpuPowerGet") ? 1 : 0;
    case FEATURE_ACCESS_WHILE_RUNNING:
        return runTimeAccess_ ? 1 : 0;
    default:
        return 0;
    }
}

std::int32_t KivLoCpuOrvEmu::control(std::int32_t code, std::uint32_t value, std::uint32_t, std::uint32_t,
                                     std::uint32_t) {
    IOrvEmu* emu = target_.emulator();
    const std::uint32_t status = getCpuStatus(nullptr);
    switch (code) {
    case SET_CLOCK_SOURCE:
    case SET_POWER_SOURCE: {
        if (emu == nullptr)
            return -1;
        const auto source = static_cast<std::uint8_t>(value);
        const std::uint32_t result =
            code == SET_CLOCK_SOURCE ? emu->CpuClockSet(source) : emu->CpuPowerSet(source);
        if (result == ORV_EMU_OK)
            if (KivKey<KivState> state{stateGate()})
                state->change(0x157);
        return 0;
    }
    case GET_CLOCK_SOURCE:
    case GET_POWER_SOURCE: {
        if (emu == nullptr)
            return -1;
        std::uint8_t source = 0;
        const std::uint32_t result =
            code == GET_CLOCK_SOURCE ? emu->CpuClockGet(&source) : emu->CpuPowerGet(&source);
        return result == ORV_EMU_OK ? source : -1;
    }
    case RESET_INDICATION:
        return (status & STATUS_RESET) != 0 ? 1 : 0;
    case CPU_POWER:
        return (status & STATUS_POWER) != 0 ? 1 : 0;
    case STATUS_AVAILABLE:
        return pollingStarted_ && (status & STATUS_FAILED) == 0 ? 1 : 0;
    case SET_CLOCK_FREQUENCY:
        if (clockFrequency_ != value) {
            clockFrequency_ = value;
            if (KivKey<KivState> state{stateGate()})
                state->change(KivState::TRACE_STATE);
        }
        return 0;
    case GET_CLOCK_FREQUENCY:
        return static_cast<std::int32_t>(clockFrequency_);
    case VIO_PENDING: {
        OrvVioChannel* vio = target_.vioChannel();
        return (vio != nullptr && vio->isWaitingForInput()) || emuStatus_ == 2 ? 1 : 0;
    }
    case RUN_TIME: {
        std::lock_guard command(commandLock_);
        // During a run this is the time so far, after a stop the kept length of the last run. A
        // value of 1000 asks for milliseconds, rounded to the nearest: 1499 us gives 1 and 1500 us
        // gives 2.
        const std::uint64_t us = runClockRunning_ ? microsecondsNow() - runStart_ : runTime_;
        return static_cast<std::int32_t>(value == 1000 ? (us + 500) / 1000 : us);
    }
    case MULTI_GO:
        return go(GO_MULTI);
    default:
        return 0;
    }
}

void KivLoCpuOrvEmu::clearRegisterCache() {
    cacheFlags_ = 0;
}

// wake_ works as a latch: a signal given while nobody waits is kept and ends the next wait at
// once, and several signals before that wait count as one.
void KivLoCpuOrvEmu::signalWake() {
    {
        std::lock_guard lock(wakeMutex_);
        wake_ = true;
    }
    wakeCondition_.notify_all();
}

bool KivLoCpuOrvEmu::waitWake(std::int32_t milliseconds) {
    std::unique_lock lock(wakeMutex_);
    const bool woken = wakeCondition_.wait_for(
        lock, std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds), [this] { return wake_; });
    wake_ = false;
    return woken;
}

void KivLoCpuOrvEmu::refreshWindows() {
    if (KivKey<KivGuiRequests> gui{kivGuiRequestsGate})
        gui->refreshWindows("*", 0);
}

void KivLoCpuOrvEmu::notify(std::int32_t changed) {
    if (changed == 0)
        return;
    KivKey<KivState> state{stateGate()};
    if (!state || state->getSuspend() <= 0)
        refreshWindows();
}

std::int32_t KivLoCpuOrvEmu::pollStatus() {
    notify(poll());
    return 1;
}

std::string KivLoCpuOrvEmu::statusText(std::uint32_t status, bool failed) {
    std::string text = target_.targetName() + ": ";
    const bool underline = failed || (status & STATUS_RESET) != 0 || (status & STATUS_POWER) == 0;
    if (underline)
        text += "\x1b[4m";
    char error[ORV_TEXT_BUFFER_SIZE] = {};
    if (IOrvEmu* emu = target_.emulator())
        emu->KivGetError(error);
    // The emulator's own error text wins over the status bits. Those are tested in a fixed order,
    // so a CPU that is both without power and in reset reads "NO POWER".
    if (error[0] != '\0')
        text += error;
    else if ((status & STATUS_FAILED) != 0)
        text += "CPU status FAILED";
    else if ((status & STATUS_POWER) == 0)
        text += "CPU status - NO POWER";
    else if ((status & STATUS_RESET) != 0)
        text += "CPU status - IN RESET";
    else if ((status & STATUS_SLEEP) != 0)
        text += "CPU status - SLEEPING";
    else if ((status & STATUS_LOCKED) != 0)
        text += "CPU status - LOCKUP";
    else
        text += "CPU status OK";
    if (underline)
        text += "\x1b[24m";
    return text;
}

// Remembers what the emulator lacks: after ORV_EMU_NOT_IMPLEMENTED, KivStatus or CpuExtStatus is
// not called again, and CpuStatus takes over from CpuExtStatus within the same read. KivStatus
// does not decide failure, because one of the two CPU calls overwrites result in either case. Any
// other error of CpuExtStatus makes the read fail without trying CpuStatus.
std::uint32_t KivLoCpuOrvEmu::readStatus(IOrvEmu* emu, bool& failed) {
    std::uint32_t result = ORV_EMU_OK;
    if (emuStatusSupported_) {
        std::uint32_t word = 0;
        result = emu->KivStatus(&word);
        if (result == ORV_EMU_NOT_IMPLEMENTED)
            emuStatusSupported_ = false;
        emuStatus_ = result == ORV_EMU_OK ? word : 0;
    } else {
        emuStatus_ = 0;
    }

    std::uint32_t status = 0;
    bool useCpuStatus = !extStatusSupported_;
    if (extStatusSupported_) {
        result = emu->CpuExtStatus(4, extStatus_);
        if (result == ORV_EMU_OK) {
            status = extStatus_[0];
            if (modeWord_ < 0)
                modeWord_ = 0;
            if (stateWord_ < 0) {
                stateWord_ = 0;
                stateWord2_ = -1;
            }
            // While the CPU runs its mode is not known for certain.
            if ((status & STATUS_RUNNING) == 0)
                modeWord_ = static_cast<std::int32_t>(extStatus_[1]);
            stateWord_ = static_cast<std::int32_t>(extStatus_[2]);
            stateWord2_ = static_cast<std::int32_t>(extStatus_[3]);
        } else if (result == ORV_EMU_NOT_IMPLEMENTED) {
            modeWord_ = -1;
            extStatusSupported_ = false;
            useCpuStatus = true;
        }
    }
    if (useCpuStatus) {
        std::uint8_t byte = 0;
        result = emu->CpuStatus(&byte);
        status = byte;
    }
    failed = result != ORV_EMU_OK;
    if (failed)
        status |= STATUS_FAILED;
    return status;
}

void KivLoCpuOrvEmu::trackMode(std::uint32_t& status) {
    const std::int32_t mode = modeWord_;
    if (mode < 0)
        return;
    // The complement differs from the mode in both 0x30 bits, so the first known mode sends the
    // vector table whatever its value.
    if (previousModeWord_ < 0)
        previousModeWord_ = ~mode;
    // The vector table the assembler shows follows the CPU's.
    if (((previousModeWord_ ^ mode) & 0x30) != 0) {
        // Mode 0x21 has bit 0x20 set and 0x10 clear, so it selects "high"; its low nibble, 1, goes
        // into the status word below.
        const char* table = (mode & 0x10) != 0 ? "normal" : (mode & 0x20) != 0 ? "high" : "none";
        target_.setAssemblerParam("VecTbl", table);
    }
    previousModeWord_ = mode;
    status |= (static_cast<std::uint32_t>(mode) & 0xF) << STATUS_MODE_SHIFT;
}

bool KivLoCpuOrvEmu::isBreakpoint(std::uint32_t address) {
    KivKey<KivLoDrm> drm{drmGate_};
    if (!drm)
        return false;
    return (drm->tempList != nullptr && drm->tempList->find(address) != 0) ||
           (drm->userList != nullptr && drm->userList->find(address) != 0);
}

// Called by poll() after a stop, with commandLock_ held. True means that the request was served
// and the program told to go on. False leaves the stop to be reported: there was no request, the
// wait was cancelled, the PC could not be read, or the stop is a real one.
bool KivLoCpuOrvEmu::serveVioStop(IOrvEmu* emu, OrvVioChannel& channel, std::uint32_t status) {
    std::uint32_t pc = 0;
    std::uint32_t pcId = pcId_;
    if (emu->CpuRegListGet(1, &pcId, &pc) != ORV_EMU_OK)
        return false;
    const std::int32_t request = channel.serveStop(pc);
    if (request >= OrvVioChannel::Served && emuStatus_ == 0)
        emuStatus_ = 2;
    bool cancelled = false;
    // The loop keeps commandLock_ while it waits for input, so a command from another thread
    // cannot begin until the wait ends. That is why stop() and reset() call cancelInput() before
    // they take the lock.
    while (channel.isWaitingForInput()) {
        std::uint8_t byte = 0;
        // Waiting ends with the input, a changed status, or the end of the layer.
        if (!ending_ && emu->CpuStatus(&byte) == ORV_EMU_OK && std::uint32_t{byte} == status) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        channel.cancelInput();
        cancelled = true;
        break;
    }
    if (cancelled)
        return false;
    if (const std::string error = channel.errorText(); !error.empty())
        target_.systemLog(error);
    else if (request == OrvVioChannel::ProgramEnded)
        target_.systemLog("VIO: End of program");
    if (request < OrvVioChannel::Served)
        return false;

    // A stop asked for through stop(), or one on a breakpoint, stays a stop even though the
    // request was served. The PC is still moved on below where the kind of request calls for it.
    const bool realStop = stopInProgress_ > 0 || isBreakpoint(pc);
    std::uint32_t next = pc;
    if (request == OrvVioChannel::ServedContinueAtReturn) {
        // Register 14 is the ARM link register, so the program resumes in its caller; when it
        // cannot be read, the PC stays where it is.
        std::uint32_t returnId = 14;
        if (emu->CpuRegListGet(1, &returnId, &next) != ORV_EMU_OK)
            next = pc;
    } else if (request == OrvVioChannel::ServedContinueAfterBreak) {
        // The breaking instruction's length follows the instruction set; without one the PC stays.
        const std::int32_t mode = modeWord_;
        // Bit 0x2 is tested first: a stop at 0x100 goes on at 0x102 with it and at 0x104 with bit
        // 0x1 alone. With neither, or with an unknown mode, the PC stays at 0x100.
        if (mode >= 0 && (mode & 0x2) != 0)
            next = pc + 2;
        else if (mode >= 0 && (mode & 0x1) != 0)
            next = pc + 4;
    }
    if (next != pc)
        emu->CpuRegListSet(1, &pcId, &next);
    if (realStop)
        return false;
    emu->CpuGo();
    return true;
}

// groupBreak_ is 0 when idle, 1 when poll() has asked for a break, and 2 when the break was sent
// but is not finished. A failed SendCommand leaves it at 2, so later polls that get here try again
// until one succeeds.
void KivLoCpuOrvEmu::groupBreak() {
    OrvMultiApp* multi = orvMultiApp;
    if (multi == nullptr)
        return;
    if (groupBreak_ < 0)
        groupBreak_ = 0;
    if (groupBreak_ <= 0 || servingCommands > 0)
        return;
    const bool log = multi->IsLogEnabled();
    if (groupBreak_ == 1) {
        groupBreak_ = 2;
        if (log)
            target_.systemLog("MBREAK sent");
    } else if (log) {
        target_.systemLog("MBREAK resumed");
    }
    // Instances of group bit 3 other than this one.
    if (!multi->SendCommand(0, -8, OrvMultiApp::CommandBreak, 0)) {
        interval_ = 0;
        if (log)
            target_.systemLog("MBREAK suspended");
        return;
    }
    groupBreak_ = 0;
    if (log)
        target_.systemLog("MBREAK done");
}

// One status cycle, shared by the status thread and the commands. The stored word is read before
// setStatus() replaces it: running there and not running in the new status is what marks a fresh
// stop. Returns 1 when the status word changed or a virtual-I/O stop was passed over, otherwise 0,
// also without an emulator.
std::int32_t KivLoCpuOrvEmu::poll() {
    std::lock_guard command(commandLock_);
    IOrvEmu* emu = target_.emulator();
    if (emu == nullptr)
        return 0;
    getStateAge();
    const std::uint32_t oldEmuStatus = emuStatus_;
    bool failed = false;
    std::uint32_t status = readStatus(emu, failed);
    trackMode(status);

    const std::uint32_t stored = statusWord();
    bool justStopped = false;
    if (failed) {
        // A failed read is never taken for a stop; the forced bit makes the next good read a fresh one.
        status |= STATUS_RUNNING;
    } else if ((status & STATUS_RUNNING) == 0) {
        justStopped = (stored & STATUS_RUNNING) != 0;
    }
    OrvVioChannel* vio = target_.vioChannel();
    if (vio != nullptr)
        vio->OnEvent(2, status);
    if (failed || (status & STATUS_POWER) == 0)
        clearRegisterCache();
    if (emuStatus_ == 2 && (status & STATUS_RUNNING) == 0)
        emuStatus_ = 0;

    if (justStopped) {
        clearRegisterCache();
        // A stop at a virtual-I/O request that wants the program to go on is not reported.
        if (vio != nullptr && serveVioStop(emu, *vio, status)) {
            // Returning before setStatus() leaves the stored word at running and the run clock
            // going, so the pause is not shown and the next stop is again seen as a fresh one.
            interval_ = 0;
            signalWake();
            std::this_thread::yield();
            return 1;
        }
        stopRunClock();
    }

    const std::string text = statusText(status, failed);
    if (text != lastStatusText_) {
        lastStatusText_ = text;
        target_.systemLog(text);
    }

    OrvEmuTraceHooks* trace = target_.traceHooks();
    if (trace != nullptr && !failed && ((status & STATUS_RUNNING) != 0 || status != stored))
        trace->checkStatus(status);
    const std::uint32_t previous = setStatus(status);
    if (emuStatus_ != oldEmuStatus)
        if (KivKey<KivState> state{stateGate()})
            state->change(KivState::CPU_STATE);

    if (justStopped) {
        if (KivKey<KivLoDrm> drm{drmGate_})
            drm->control(6, 0, 0, 0, 0);
        // A stop asked for through stop() is not passed on to the group. One that came about
        // otherwise, at a breakpoint or after a step, is passed on when bit 0x8 of multiFlag() is
        // set.
        if (stopInProgress_ == 0 && (target_.multiFlag() & 0x8) != 0) {
            target_.stopGroupMembers();
            if (orvMultiApp != nullptr && groupBreak_ >= 0)
                groupBreak_ = 1;
        }
        if (trace != nullptr)
            trace->cpuStopped();
    }
    groupBreak();
    return previous != status ? 1 : 0;
}

// An age of CPU_STATE that differs from the one last seen means the CPU state has changed since,
// so the cached registers can no longer be relied on.
std::uint32_t KivLoCpuOrvEmu::getStateAge() {
    std::uint32_t age = 0;
    if (KivKey<KivState> state{stateGate()})
        age = state->getAge(KivState::CPU_STATE);
    if (age != lastStateAge_)
        clearRegisterCache();
    lastStateAge_ = age;
    return age;
}

void KivLoCpuOrvEmu::setRegisterIds(std::uint32_t pc, std::uint32_t sp, bool segmentedPc) {
    std::lock_guard command(commandLock_);
    pcId_ = pc;
    spId_ = sp;
    segmentedPc_ = segmentedPc;
    clearRegisterCache();
}

bool KivLoCpuOrvEmu::getRegister(std::uint32_t id, std::uint32_t& value) {
    return readRegister(id, value, false);
}

bool KivLoCpuOrvEmu::readRegister(std::uint32_t id, std::uint32_t& value, bool rawPc) {
    const std::uint32_t status = statusWord();
    // Tested ahead of the cache, so that a CPU without power or in reset does not answer with old
    // values either.
    if ((status & STATUS_POWER) == 0 || (status & STATUS_RESET) != 0)
        return false;
    std::lock_guard command(commandLock_);
    getStateAge();
    // The cache is asked before the running test below. This works because go() and step() clear
    // it when they mark the CPU as running.
    if (id == spId_ && (cacheFlags_ & cacheSp) != 0) {
        value = cachedSp_;
        return true;
    }
    if (id == pcId_ && (cacheFlags_ & cachePc) != 0) {
        value = segmentedPc_ && !rawPc ? ((cachedPc_ >> 16) << 4) + (cachedPc_ & 0xFFFF) : cachedPc_;
        return true;
    }
    // A running CPU is read only when its family allows it and the status thread is polling;
    // otherwise the caller gets false and value is left alone.
    if ((status & STATUS_RUNNING) != 0 && !(runTimeAccess_ && isStatusPolling()))
        return false;
    IOrvEmu* emu = target_.emulator();
    if (emu == nullptr || emu->CpuRegListGet(1, &id, &value) != ORV_EMU_OK)
        return false;
    if (id == pcId_) {
        cachedPc_ = value;
        cacheFlags_ |= cachePc;
    } else if (id == spId_) {
        cachedSp_ = value;
        cacheFlags_ |= cacheSp;
    }
    return true;
}

bool KivLoCpuOrvEmu::setRegister(std::uint32_t id, std::uint32_t value) {
    {
        std::lock_guard command(commandLock_);
        if ((statusWord() & STATUS_RUNNING) != 0 && !(runTimeAccess_ && isStatusPolling()))
            return false;
        IOrvEmu* emu = target_.emulator();
        // Cleared before the write is tried, so that even a refused write leaves no old value in
        // the cache.
        clearRegisterCache();
        if (emu == nullptr || emu->CpuRegListSet(1, &id, &value) != ORV_EMU_OK)
            return false;
        // While busy_ is above 0 the status thread does not refresh the windows; the command does
        // that itself when it is done.
        ++busy_;
        poll();
        --busy_;
    }
    if (KivKey<KivState> state{stateGate()})
        state->change(id == pcId_ ? KivState::CPU_STATE | KivState::PC_STATE : KivState::CPU_STATE);
    if (!isHeld())
        refreshWindows();
    return true;
}

bool KivLoCpuOrvEmu::getPc(CpuAddress& address) {
    std::uint32_t raw = 0;
    if (!readRegister(pcId_, raw, true))
        return false;
    address.space = CPU_SPACE_CODE;
    if (segmentedPc_) {
        address.type = CPU_ADDR_SEGMENTED;
        address.value = raw;
        return true;
    }
    address.type = CPU_ADDR_LINEAR;
    address.value = raw;
    // With code banks the PC is reported as a banked address in area 0, using the bank currently
    // selected there.
    if (BankManager* banks = target_.bankManager(); banks != nullptr && banks->getAreaCount() > 0)
        address = banks->makeBankedAddress(raw, 0, banks->getCurrentBank(0));
    return true;
}

bool KivLoCpuOrvEmu::getPcLinear(std::uint32_t& address) {
    std::uint32_t raw = 0;
    if (!readRegister(pcId_, raw, true))
        return false;
    address = segmentedPc_ ? ((raw >> 16) << 4) + (raw & 0xFFFF) : raw;
    return true;
}

bool KivLoCpuOrvEmu::setPc(const CpuAddress& address) {
    return setRegister(pcId_, address.value);
}

bool KivLoCpuOrvEmu::getSp(std::uint32_t& address) {
    return getRegister(spId_, address);
}

bool KivLoCpuOrvEmu::setSp(std::uint32_t address) {
    return setRegister(spId_, address);
}

void KivLoCpuOrvEmu::restartRunClock() {
    runStart_ = microsecondsNow();
    runClockRunning_ = true;
}

// A second call changes nothing, so runTime_ keeps the length of the run until the clock is
// restarted and stopped again.
void KivLoCpuOrvEmu::stopRunClock() {
    if (runClockRunning_) {
        runTime_ = microsecondsNow() - runStart_;
        runClockRunning_ = false;
    }
}

void KivLoCpuOrvEmu::wakeThread() {
    interval_ = 0;
    signalWake();
    std::this_thread::yield();
}

bool KivLoCpuOrvEmu::windowsMayRefresh() {
    if (isHeld())
        return false;
    KivKey<KivState> state{stateGate()};
    return !state || state->getSuspend() <= 0;
}

std::int32_t KivLoCpuOrvEmu::reset() {
    if (OrvVioChannel* vio = target_.vioChannel())
        vio->cancelInput();
    {
        std::lock_guard command(commandLock_);
        OrvEmuTraceHooks* trace = target_.traceHooks();
        if (trace != nullptr)
            trace->cpuRunning();
        // Marked as in reset before the emulator is called, so that register reads are refused
        // until a poll finds the reset over.
        setStatus(statusWord() | STATUS_RESET);
        clearRegisterCache();
        ++busy_;
        restartRunClock();
        IOrvEmu* emu = target_.emulator();
        const std::uint32_t result = emu != nullptr ? emu->CpuReset() : ORV_EMU_LINK_FAILED;
        if (trace != nullptr)
            trace->cpuStopped();
        poll();
        // Some emulators hold the CPU in reset for a moment after the call returns.
        for (int i = 0; result == ORV_EMU_OK && (statusWord() & STATUS_RESET) != 0 && i < 10; ++i) {
            // The first four extra polls follow at once and the last six wait 10 ms each, so the
            // loop sleeps for about 60 ms at most.
            if (i >= 4)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            poll();
        }
        --busy_;
    }
    if (windowsMayRefresh())
        refreshWindows();
    wakeThread();
    return 1;
}

bool KivLoCpuOrvEmu::activateComplexEvents(std::uint32_t mode) {
    // A run-to on ARM cores uses the temporaries alone.
    if (target_.cpuName().find("ARM") != std::string::npos && (mode & GO_TILL_BREAKPOINT) != 0)
        return true;
    OrvEmuComplexEvents* events = target_.complexEvents();
    if (events == nullptr || !events->setupChanged())
        return true;
    std::string error;
    if (!events->activate(error)) {
        target_.showError("Complex Events error:\n\n  " + error + "\n\nCPU execution not started.");
        return false;
    }
    events->refresh();
    return true;
}

void KivLoCpuOrvEmu::setUpGroup(IOrvEmu* emu) {
    if (!groupSetup_)
        return;
    // Bit n of the word is the setting of position n: 5, binary 101, switches positions 0 and 2 on
    // and position 1 off.
    const std::uint32_t positions = target_.groupBreakPositions();
    for (std::uint16_t position = 0; position < 3; ++position)
        if (emu->MultiBreakSet(position, (positions >> position) & 1) != ORV_EMU_OK) {
            // An emulator without group lines is not asked again.
            groupSetup_ = false;
            break;
        }
}

// Returns 1 when the emulator accepted the run, 0 when it refused or there is none, and -1 when
// complex events could not be activated. Under the lock the order is: complex events, stepping off
// a breakpoint, group lines, marking the CPU as running, the run itself and one poll.
std::int32_t KivLoCpuOrvEmu::go(std::uint32_t mode) {
    std::uint32_t result = ORV_EMU_OK;
    {
        std::lock_guard command(commandLock_);
        IOrvEmu* emu = target_.emulator();
        if (emu == nullptr)
            return 0;
        if (!activateComplexEvents(mode))
            return -1;
        std::vector<std::uint32_t> temporaries;
        if (KivKey<KivLoDrm> drm{drmGate_}) {
            OrvEmuComplexEvents* events = target_.complexEvents();
            std::uint32_t pc = 0;
            // An emulator that cannot start on a breakpoint first steps off it.
            if (drm->isSupported(KivLoDrm::BreaksStayAtStart) == 0 &&
                ((events != nullptr && events->hasNonFullEditLink()) ||
                 (getPcLinear(pc) && drm->control(8, pc, 0, 0, 0) != 0))) {
                // step() refreshes the windows unless the status is held, so the hold keeps this
                // intermediate stop from being shown.
                holdStatus(Hold);
                step();
                holdStatus(ReleaseSilently);
                setStatus(statusWord() | STATUS_RUNNING);
            }
            drm->control(5, 0, 0, 0, 0);
            if (drm->tempList != nullptr)
                for (std::uint32_t address = 0; drm->tempList->findNext(&address) != 0; ++address) {
                    temporaries.push_back(address);
                    // 0xFFFFFFFF is the highest address: the loop's increment would wrap to 0 and
                    // the list would be gathered from the start again.
                    if (address == 0xFFFFFFFF)
                        break;
                }
        }
        setUpGroup(emu);
        OrvEmuTraceHooks* trace = target_.traceHooks();
        if (trace != nullptr)
            trace->cpuRunning();
        // Set before the emulator is called. If the program stops again before the poll below,
        // that poll still finds running in the stored word and reports the stop.
        setStatus(statusWord() | STATUS_RUNNING);
        clearRegisterCache();
        // Lowered only after the windows have been refreshed, so that the status thread does not
        // refresh them for the same change.
        ++busy_;
        bool plainRun = true;
        if ((mode & GO_MULTI) != 0) {
            restartRunClock();
            result = emu->MultiGo();
            plainRun = false;
        } else if (runToSupported_ && (mode & GO_TILL_BREAKPOINT) != 0) {
            restartRunClock();
            // The emulator takes at most 255 addresses in one call.
            const auto count = static_cast<std::uint8_t>(std::min<std::size_t>(temporaries.size(), 255));
            result = emu->CpuGoTill(count, temporaries.data());
            // An emulator without CpuGoTill is started with CpuGo instead, and later run-to
            // requests go there directly. After any other error no second start is tried.
            plainRun = result == ORV_EMU_NOT_IMPLEMENTED;
            if (plainRun)
                runToSupported_ = false;
        }
        if (plainRun) {
            if (OrvVioChannel* vio = target_.vioChannel()) {
                std::uint32_t status = statusWord() | STATUS_RUNNING;
                vio->OnEvent(2, status);
            }
            restartRunClock();
            result = emu->CpuGo();
        }
        if (result != ORV_EMU_OK && trace != nullptr)
            trace->runRefused();
        poll();
    }
    if (windowsMayRefresh())
        refreshWindows();
    {
        std::lock_guard command(commandLock_);
        --busy_;
    }
    wakeThread();
    return result == ORV_EMU_OK ? 1 : 0;
}

std::int32_t KivLoCpuOrvEmu::stop() {
    if (target_.emulator() == nullptr)
        return 0;
    std::uint32_t result = ORV_EMU_OK;
    std::int32_t changed = 0;
    // Raised before the input is cancelled, because serveVioStop() looks at it when its wait ends:
    // above 0, the stop is taken as real and the program is not set running again.
    ++stopInProgress_;
    if (OrvVioChannel* vio = target_.vioChannel())
        vio->cancelInput();
    {
        std::lock_guard command(commandLock_);
        IOrvEmu* emu = target_.emulator();
        result = emu != nullptr ? emu->CpuStop() : ORV_EMU_LINK_FAILED;
        clearRegisterCache();
        changed = poll();
    }
    --stopInProgress_;
    if (windowsMayRefresh())
        notify(changed);
    return result == ORV_EMU_OK ? 1 : 0;
}

std::int32_t KivLoCpuOrvEmu::step() {
    std::uint32_t result = ORV_EMU_OK;
    {
        std::lock_guard command(commandLock_);
        IOrvEmu* emu = target_.emulator();
        if (emu == nullptr)
            return 0;
        if (OrvEmuTraceHooks* trace = target_.traceHooks())
            trace->cpuRunning();
        // Set first so that poll() sees the end of the step as a fresh stop and does all that goes
        // with one. The run clock covers only the CpuStep call, so RUN_TIME afterwards gives the
        // length of this step.
        setStatus(statusWord() | STATUS_RUNNING);
        clearRegisterCache();
        restartRunClock();
        result = emu->CpuStep();
        stopRunClock();
        ++busy_;
        poll();
        --busy_;
    }
    if (windowsMayRefresh())
        refreshWindows();
    return result == ORV_EMU_OK ? 1 : 0;
}

// A negative maximum becomes 1 and one above 500 becomes 500; a negative step becomes 20, and the
// step is then cut to the maximum. So (10, -1) gives a maximum of 10 and a step of 10.
std::int32_t KivLoCpuOrvEmu::setPollTiming(std::int32_t maximum, std::int32_t step) {
    if (maximum < 0)
        maximum = 1;
    if (maximum > 500)
        maximum = 500;
    if (step < 0)
        step = 20;
    maxInterval_ = maximum;
    stepInterval_ = std::min(step, maximum);
    return 1;
}

std::int32_t KivLoCpuOrvEmu::setPollInterval(std::int32_t interval) {
    interval_ = interval < 0 ? 0 : interval;
    signalWake();
    std::this_thread::yield();
    return 1;
}

std::int32_t KivLoCpuOrvEmu::getCpuMode() {
    const std::int32_t mode = modeWord_;
    return mode < 0 ? 0 : mode & 0xF;
}

std::int32_t KivLoCpuOrvEmu::getStateWord() {
    const std::int32_t word = stateWord_;
    return word < 0 ? 0 : word;
}

std::int32_t KivLoCpuOrvEmu::getStateWord2() {
    return stateWord2_;
}

bool KivLoCpuOrvEmu::startStatusPolling() {
    {
        std::lock_guard command(commandLock_);
        clearRegisterCache();
        pollingStarted_ = true;
    }
    KIV_LOG(2, "startStatusPolling - BEGIN");
    bool start = false;
    {
        std::lock_guard lock(threadWordLock);
        if (threadWord_ != NoThread) {
            KIV_LOG(2, "Resuming thread execution");
            threadWord_ = Running;
            resumed_ = true;
        } else {
            KIV_LOG(2, "Starting thread for a first time");
            // Set here, not only in the thread, so that a stop right after the start finds it.
            threadWord_ = Running;
            start = true;
        }
    }
    if (start)
        startThread();
    signalWake();
    KIV_LOG(2, "startStatusPolling - TRUE");
    return true;
}

// Puts the thread to sleep without ending it; startStatusPolling() wakes it again. False means
// that there was no thread, while one that does not answer in time is only logged. The caller
// should not hold commandLock_: a poll waiting for that lock could not finish, and the wait here
// would run to its limit.
bool KivLoCpuOrvEmu::stopStatusPolling(std::uint32_t) {
    KIV_LOG(2, "stopStatusPolling - BEGIN");
    {
        std::lock_guard lock(threadWordLock);
        if (threadWord_ == NoThread) {
            KIV_LOG(2, "stopStatusPolling - FALSE");
            return false;
        }
        threadWord_ = Sleeping;
    }
    signalWake();
    // The thread answers once it has left any poll; only then may the caller use the emulator alone.
    if (!awaitThread([this] { return asleep_ || threadWord_ != Sleeping; },
                     std::chrono::steady_clock::now() + sleepAckLimit))
        KIV_LOG(1, "stopStatusPolling - the status thread did not go to sleep in time");
    KIV_LOG(2, "stopStatusPolling - TRUE");
    return true;
}

bool KivLoCpuOrvEmu::isStatusPolling() {
    std::lock_guard lock(threadWordLock);
    return threadWord_ == Running || threadWord_ == Ending;
}

void KivLoCpuOrvEmu::run(KivServer*) {
    // The word was set by startStatusPolling: a stop asked for before this thread ran is kept.
    KIV_LOG(2, "thread STARTED");
    bool firstCycle = true;
    bool sleeping = false;
    // A cycle checks the thread word, waits for a wake, a command or the interval, checks the word
    // again and polls. The first cycle skips the wait, so a status is there soon after the start.
    for (;;) {
        threadCheckpoint();
        if (sleeping)
            waitWake(100);
        {
            std::lock_guard lock(threadWordLock);
            if (threadWord_ == Sleeping) {
                if (!sleeping)
                    KIV_LOG(2, "Thread - START SLEEPING");
                sleeping = true;
                asleep_ = true;
                sleepAck_.notify_all();
                continue;
            }
            asleep_ = false;
            if (sleeping)
                KIV_LOG(2, "Thread - WAKEUP");
            sleeping = false;
            if (threadWord_ != Running)
                break;
        }
        if (target_.emulator() == nullptr) {
            waitWake(100);
            continue;
        }
        if (!firstCycle) {
            const bool running = isRunning();
            bool command = false;
            // A stopped CPU is looked at every maxInterval_ ms. During a run the wait grows from 0
            // by stepInterval_ up to 50 or the maximum, whichever is less: step 20 and maximum 500
            // give 0, 20, 40, 50, 50.
            if (waitWakeOrCommand(running ? interval_ : maxInterval_, command)) {
                interval_ = 0;
            } else if (command) {
                if (const int code = orvMultiApp->GetOwnCommand(); code != 0)
                    serveCommand(code);
                interval_ = 0;
                continue;
            } else {
                std::int32_t next = std::min<std::int32_t>(interval_ + stepInterval_, maxInterval_);
                if (running)
                    next = std::min(next, 50);
                interval_ = next;
            }
        }
        firstCycle = false;
        {
            std::lock_guard lock(threadWordLock);
            // The word may have changed during the wait. Polling after a sleep was asked for would
            // delay the answer that stopStatusPolling() waits for before its caller uses the
            // emulator alone.
            if (threadWord_ == Sleeping)
                continue;
            if (threadWord_ != Running)
                break;
        }
        if (!statusPollingSwitch())
            continue;
        std::int32_t changed = poll();
        if (resumed_ && target_.emulator() != nullptr && (statusWord() & STATUS_FAILED) == 0) {
            // The target answers again after a pause in which windows may have read nothing (a module
            // refuses access until its first status after a reconnection): they read once more.
            resumed_ = false;
            if (KivKey<KivState> state{stateGate()})
                state->change(-1);
            changed = 1;
        }
        if (!isHeld() && busy_ == 0)
            notify(changed);
    }
    {
        std::lock_guard lock(threadWordLock);
        // The destructor waits for this value, so it is set last, when the thread has no more use
        // for the emulator.
        threadWord_ = NoThread;
        asleep_ = false;
    }
    sleepAck_.notify_all();
    KIV_LOG(2, "thread EXITING");
}

bool KivLoCpuOrvEmu::waitWakeOrCommand(std::int32_t milliseconds, bool& command) {
    command = false;
    OrvMultiApp* multi = orvMultiApp;
    if (multi == nullptr)
        return waitWake(milliseconds);
    // The command event is an event of the instance registry, not ours: both are watched in short slices.
    constexpr std::int32_t slice = 10;
    // 25 ms are spent as 10, 10 and 5, with a look at the command event after each; 0 ms still
    // gives one look at both. A wake is tested first, so a command that comes in the same slice is
    // left for a later wait.
    for (std::int32_t left = std::max(milliseconds, 0);; left -= slice) {
        if (waitWake(std::min(left, slice)))
            return true;
        if (multi->waitOwnEvent(0)) {
            command = true;
            return false;
        }
        if (left <= slice)
            return false;
    }
}

void KivLoCpuOrvEmu::serveCommand(int command) {
    const char* name = command == OrvMultiApp::CommandRun     ? "MGO"
                       : command == OrvMultiApp::CommandStop  ? "MSTOP"
                       : command == OrvMultiApp::CommandBreak ? "MBREAK"
                                                              : nullptr;
    const bool log = orvMultiApp->IsLogEnabled();
    // go() and stop() below call poll(), which normally ends in groupBreak(); the raised count
    // keeps that from sending a break to the group while its command is being served.
    ++servingCommands;
    if (name != nullptr) {
        if (log)
            target_.systemLog(std::string(name) + " received");
        if (command == OrvMultiApp::CommandRun) {
            if (!isRunning())
                go(0);
        } else if (isRunning()) {
            stop();
        }
        if (log)
            target_.systemLog(std::string(name) + " finished");
    }
    --servingCommands;
    // Acknowledged last, after the run or stop has been carried out. A command without a name
    // above is acknowledged too, with nothing done.
    orvMultiApp->AckOwnCommand();
}
