#include "orvemu/KivLoCpuOrvEmu.h"

#include <chrono>
#include <thread>
#include <vector>

#include "KivDataSrc/CpuAddress.h"
#include "KivManager/KivGuiRequests.h"
#include "KivManager/KivState.h"
#include "core/KivframeDebug.h"
#include "core/OrvMultiApp.h"
#include "interfaces/IOrvEmu.h"
#include "orvemu/BankManager.h"

namespace {

// Guards the thread words of every module-family CPU layer.
std::mutex threadWordLock;

// Long enough for a poll in progress to end; a thread that takes longer is reported, not waited for.
constexpr auto sleepAckLimit = std::chrono::seconds(2);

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
    stopStatusPolling(0);
    {
        std::lock_guard lock(threadWordLock);
        if (threadWord_ != NoThread)
            threadWord_ = Ending;
    }
    signalWake();
    // The server's shutdown joins the thread, which leaves its loop at the word or the checkpoint.
    shutdown();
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
    case VIO_PENDING:
        return emuStatus_ == 2 ? 1 : 0;
    case RUN_TIME: {
        std::lock_guard command(commandLock_);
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

std::int32_t KivLoCpuOrvEmu::poll() {
    std::lock_guard command(commandLock_);
    IOrvEmu* emu = target_.emulator();
    if (emu == nullptr)
        return 0;
    getStateAge();
    const std::uint32_t oldEmuStatus = emuStatus_;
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
    if (result != ORV_EMU_OK)
        status |= STATUS_FAILED;

    if (modeWord_ >= 0) {
        previousModeWord_ = modeWord_;
        status |= (static_cast<std::uint32_t>(modeWord_) & 0xF) << STATUS_MODE_SHIFT;
    }

    const std::uint32_t stored = statusWord();
    const bool failed = (status & STATUS_FAILED) != 0;
    bool justStopped = false;
    if (failed) {
        // A failed read is never taken for a stop; the forced bit makes the next good read a fresh one.
        status |= STATUS_RUNNING;
    } else if ((status & STATUS_RUNNING) == 0) {
        justStopped = (stored & STATUS_RUNNING) != 0;
    }
    if (failed || (status & STATUS_POWER) == 0)
        clearRegisterCache();
    if (emuStatus_ == 2 && (status & STATUS_RUNNING) == 0)
        emuStatus_ = 0;

    if (justStopped) {
        clearRegisterCache();
        if (runClockRunning_) {
            runTime_ = microsecondsNow() - runStart_;
            runClockRunning_ = false;
        }
    }

    const std::string text = statusText(status, failed);
    if (text != lastStatusText_) {
        lastStatusText_ = text;
        target_.systemLog(text);
    }

    const std::uint32_t previous = setStatus(status);
    if (emuStatus_ != oldEmuStatus)
        if (KivKey<KivState> state{stateGate()})
            state->change(KivState::CPU_STATE);

    if (justStopped)
        if (KivKey<KivLoDrm> drm{drmGate_})
            drm->control(6, 0, 0, 0, 0);
    return previous != status ? 1 : 0;
}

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
    if ((status & STATUS_POWER) == 0 || (status & STATUS_RESET) != 0)
        return false;
    std::lock_guard command(commandLock_);
    getStateAge();
    if (id == spId_ && (cacheFlags_ & cacheSp) != 0) {
        value = cachedSp_;
        return true;
    }
    if (id == pcId_ && (cacheFlags_ & cachePc) != 0) {
        value = segmentedPc_ && !rawPc ? ((cachedPc_ >> 16) << 4) + (cachedPc_ & 0xFFFF) : cachedPc_;
        return true;
    }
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
        clearRegisterCache();
        if (emu == nullptr || emu->CpuRegListSet(1, &id, &value) != ORV_EMU_OK)
            return false;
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
    {
        std::lock_guard command(commandLock_);
        setStatus(statusWord() | STATUS_RESET);
        clearRegisterCache();
        ++busy_;
        restartRunClock();
        IOrvEmu* emu = target_.emulator();
        const std::uint32_t result = emu != nullptr ? emu->CpuReset() : ORV_EMU_LINK_FAILED;
        poll();
        // Some emulators hold the CPU in reset for a moment after the call returns.
        for (int i = 0; result == ORV_EMU_OK && (statusWord() & STATUS_RESET) != 0 && i < 10; ++i) {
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

std::int32_t KivLoCpuOrvEmu::go(std::uint32_t mode) {
    std::uint32_t result = ORV_EMU_OK;
    {
        std::lock_guard command(commandLock_);
        IOrvEmu* emu = target_.emulator();
        if (emu == nullptr)
            return 0;
        std::vector<std::uint32_t> temporaries;
        if (KivKey<KivLoDrm> drm{drmGate_}) {
            std::uint32_t pc = 0;
            // An emulator that cannot start on a breakpoint first steps off it.
            if (drm->isSupported(KivLoDrm::BreaksStayAtStart) == 0 && getPcLinear(pc) &&
                drm->control(8, pc, 0, 0, 0) != 0) {
                holdStatus(Hold);
                step();
                holdStatus(ReleaseSilently);
                setStatus(statusWord() | STATUS_RUNNING);
            }
            drm->control(5, 0, 0, 0, 0);
            if (drm->tempList != nullptr)
                for (std::uint32_t address = 0; drm->tempList->findNext(&address) != 0; ++address) {
                    temporaries.push_back(address);
                    if (address == 0xFFFFFFFF)
                        break;
                }
        }
        setStatus(statusWord() | STATUS_RUNNING);
        clearRegisterCache();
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
            plainRun = result == ORV_EMU_NOT_IMPLEMENTED;
            if (plainRun)
                runToSupported_ = false;
        }
        if (plainRun) {
            restartRunClock();
            result = emu->CpuGo();
        }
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
    ++stopInProgress_;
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
    std::unique_lock lock(threadWordLock);
    if (!sleepAck_.wait_for(lock, sleepAckLimit, [this] { return asleep_ || threadWord_ != Sleeping; }))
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
            if (threadWord_ == Sleeping)
                continue;
            if (threadWord_ != Running)
                break;
        }
        const std::int32_t changed = poll();
        if (!isHeld() && busy_ == 0)
            notify(changed);
    }
    {
        std::lock_guard lock(threadWordLock);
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
    orvMultiApp->AckOwnCommand();
}
