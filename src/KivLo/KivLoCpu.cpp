/*
 * Keeps the CPU's status word, hold count and frozen age under one lock, and stamps the run state
 * when the word changes or the last hold ends. setStatus() goes on storing real words during a
 * hold; getCpuStatus() lays the hold over them when it is asked. The polling functions and
 * isSupported() are defaults that decline, for families to override.
 */
#include "KivLo/KivLoCpu.h"

#include <algorithm>
#include <atomic>

#include "KivLo/KivGuiRequests.h"
#include "core/KivframeDebug.h"

namespace {
std::atomic<bool> statusPollingOn{true};
} // namespace

void KivLoCpu::setStatusPollingSwitch(bool on) {
    statusPollingOn = on;
}

bool KivLoCpu::statusPollingSwitch() {
    return statusPollingOn;
}

KivLoCpu::KivLoCpu(std::string_view name) : KivLo(name), KivServer(name) {}

KivLoCpu::~KivLoCpu() {
    shutdown();
}

std::int32_t KivLoCpu::isSupported(std::int32_t) {
    return 0;
}

bool KivLoCpu::isBusy() {
    std::lock_guard lock(statusLock_);
    return (status_ & STATUS_RUNNING) != 0 || holdCount_ > 0;
}

bool KivLoCpu::isStatusUnknown() {
    std::lock_guard lock(statusLock_);
    return (status_ & STATUS_FAILED) != 0;
}

bool KivLoCpu::stopStatusPolling(std::uint32_t) {
    KIV_LOG(2, "stopStatusPolling");
    return false;
}

bool KivLoCpu::startStatusPolling() {
    KIV_LOG(2, "startStatusPolling");
    return false;
}

bool KivLoCpu::isStatusPolling() {
    return false;
}

std::int32_t KivLoCpu::pollStatus() {
    return 0;
}

std::uint32_t KivLoCpu::getRegisterAge() {
    // With a state age of 7 and a PC stamp of 9 the result is 9, so a register write shows
    // although the CPU did not run.
    return std::max(getStateAge(), stateAge(KivState::PC_STATE));
}

std::uint32_t KivLoCpu::stateAge(std::uint32_t mask) {
    KivKey<KivState> state{stateGate()};
    return state ? state->getAge(mask) : 0;
}

void KivLoCpu::markState(std::uint32_t mask) {
    if (KivKey<KivState> state{stateGate()})
        state->change(static_cast<std::int32_t>(mask));
}

std::uint32_t KivLoCpu::setStatus(std::uint32_t word) {
    std::lock_guard lock(statusLock_);
    const std::uint32_t previous = status_;
    // Storing an equal word leaves the ages alone, so repeated polls of an unchanged CPU make no
    // view reload.
    if (word != previous) {
        status_ = word;
        // Runs with statusLock_ held, which is not recursive: nothing reached from here on this
        // thread may call the locking status functions.
        markState(statusChangeMask);
    }
    return previous;
}

std::uint32_t KivLoCpu::getCpuStatus(std::uint32_t* age) {
    std::lock_guard lock(statusLock_);
    if (holdCount_ < 1) {
        if (age != nullptr)
            *age = stateAge(statusAgeMask);
        return status_;
    }
    if (age != nullptr)
        *age = heldAge_;
    // A stored 0x1 is reported as 0x3 while held.
    return status_ | STATUS_RUNNING;
}

std::int32_t KivLoCpu::holdStatus(std::int32_t mode) {
    bool notify = false;
    std::int32_t count = 0;
    {
        std::lock_guard lock(statusLock_);
        if (mode == Hold) {
            // Only the outermost hold takes the age; nested holds keep it.
            if (holdCount_ == 0)
                heldAge_ = stateAge(statusAgeMask);
            ++holdCount_;
        } else if (holdCount_ > 0) {
            --holdCount_;
            // Hold, Hold, Release, Release returns 1, 2, 1, 0 and notifies once, at 0. The mode of
            // the last release alone decides whether it is silent.
            notify = holdCount_ == 0 && mode == Release;
        } else {
            // A release without a hold would drive the count negative, after which no hold could
            // freeze the age any more; it is refused instead.
            KIV_LOG(2, "holdStatus: release without hold");
        }
        count = holdCount_;
    }
    // The lock is free by now, so a window that refreshes at once can ask for the status without a
    // deadlock.
    if (notify) {
        markState(KivState::CPU_STATE);
        if (KivKey<KivGuiRequests> gui{kivGuiRequestsGate})
            gui->refreshWindows("*", 0);
    }
    return count;
}

std::uint32_t KivLoCpu::statusWord() {
    std::lock_guard lock(statusLock_);
    return status_;
}

bool KivLoCpu::isHeld() {
    std::lock_guard lock(statusLock_);
    return holdCount_ > 0;
}

bool KivLoCpu::isRunning() {
    std::lock_guard lock(statusLock_);
    return (status_ & STATUS_RUNNING) != 0;
}
