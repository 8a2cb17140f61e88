/*
 * Runs worker threads in numbered slots and follows each through creation, start, stop request,
 * wait and kill. threadCreate launches startRoutine, which reports its thread id and then blocks
 * until threadStart or threadKill changes its Control. The two sides meet in that Control, under
 * its mutex or through its atomics, while the slot array itself has no lock and relies on a single
 * owning thread. A slot killed while its body runs is detached and comes back into use only when a
 * later threadCreate finds it finished.
 */
#include "core/KivThreadTable.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Shared by the slot and its thread, so that a detached thread never touches freed memory.
struct Control {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool cancelled = false; // killed before it was started
    bool finished = false;
    // Atomic, so that a body can poll it without taking the mutex.
    std::atomic<int> stopRequested{0};
    std::atomic<pid_t> threadId{0};
};

struct Slot {
    bool inUse = false;
    bool abandoned = false; // killed while running; free again once its thread has ended
    KivThreadFunction function = nullptr;
    void* argument = nullptr;
    std::thread thread;
    std::shared_ptr<Control> control;
};

Slot slots[kivThreadSlots];
// One past the highest slot taken or abandoned; slots below it may be free, those from it upwards
// are.
int slotCount = 0;

bool valid(int slot) {
    return slot >= 0 && slot < slotCount && slots[slot].inUse;
}

bool finished(Control& control) {
    std::lock_guard lock(control.mutex);
    return control.finished;
}

// Takes the Control by value, so the thread's own reference keeps it alive after the slot has let
// go of its copy.
void startRoutine(int slot, KivThreadFunction function, void* argument, std::shared_ptr<Control> control) {
    bool cancelled;
    {
        std::unique_lock lock(control->mutex);
        control->threadId.store(static_cast<pid_t>(::syscall(SYS_gettid)));
        control->changed.notify_all();
        // Waiting on the flags rather than on the notification alone means that a start given
        // early is not lost and a spurious wake-up does not run the body.
        control->changed.wait(lock, [&] { return control->started || control->cancelled; });
        cancelled = control->cancelled;
    }
    if (!cancelled)
        function(slot, argument);
    // Also reached by a cancelled thread, so finished means that the routine is over, not that the
    // body ran.
    std::lock_guard lock(control->mutex);
    control->finished = true;
    control->changed.notify_all();
}

// An abandoned slot becomes free once its detached thread has ended.
void reclaimAbandoned() {
    for (int i = 0; i < slotCount; ++i) {
        Slot& slot = slots[i];
        if (slot.abandoned && finished(*slot.control)) {
            slot.abandoned = false;
            slot.control.reset();
        }
    }
}

// Drops free slots at the top only, since numbers in use must not move. With slot 0 in use, slot 1
// free and slot 2 just freed, the count goes from 3 to 1.
void lowerCount() {
    while (slotCount > 0 && !slots[slotCount - 1].inUse && !slots[slotCount - 1].abandoned)
        --slotCount;
}

} // namespace

int threadCreate(KivThreadFunction function, void* argument) {
    if (function == nullptr)
        return -1;
    // Before the search, so that slots whose detached threads have ended meanwhile can be handed
    // out again.
    reclaimAbandoned();
    int index = -1;
    for (int i = 0; i < slotCount; ++i) {
        if (!slots[i].inUse && !slots[i].abandoned) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        if (slotCount == kivThreadSlots)
            return -1;
        index = slotCount++;
    }
    Slot& slot = slots[index];
    slot.function = function;
    slot.argument = argument;
    // A new Control for each thread: flags left from the previous user of the slot would start or
    // stop this one.
    slot.control = std::make_shared<Control>();
    try {
        slot.thread = std::thread(startRoutine, index, function, argument, slot.control);
    } catch (const std::system_error&) {
        slot.control.reset();
        // Takes back the slot that may have been appended above; inUse is still false, so it
        // counts as free.
        lowerCount();
        return -1;
    }
    {
        // The thread id is what priorities are set through; have it before the slot is handed out.
        std::unique_lock lock(slot.control->mutex);
        slot.control->changed.wait(lock, [&] { return slot.control->threadId.load() != 0; });
    }
    slot.inUse = true;
    return index;
}

int threadStart(int slot) {
    if (!valid(slot))
        return -1;
    Control& control = *slots[slot].control;
    std::lock_guard lock(control.mutex);
    // Stays set, so a second start changes nothing and the body runs once.
    control.started = true;
    control.changed.notify_all();
    return 0;
}

int threadIsFinished(int slot) {
    if (!valid(slot))
        return -1;
    return finished(*slots[slot].control) ? 1 : 0;
}

int threadStopRequested(int slot) {
    if (!valid(slot))
        return -1;
    return slots[slot].control->stopRequested.load();
}

int threadRequestStop(int slot) {
    if (!valid(slot))
        return -1;
    // Sets the flag and returns without waiting. A request made before the start does not keep the
    // body from being called.
    slots[slot].control->stopRequested.store(1);
    return 0;
}

int threadWait(int slot, int timeoutMilliseconds) {
    if (!valid(slot))
        return -1;
    Control& control = *slots[slot].control;
    std::unique_lock lock(control.mutex);
    // A negative timeout becomes 0 and merely polls. The result is 0 once the thread has finished
    // and 1 on timeout, which is also what a thread never started gives.
    const bool ended = control.changed.wait_for(
        lock, std::chrono::milliseconds(std::max(timeoutMilliseconds, 0)), [&] { return control.finished; });
    return ended ? 0 : 1;
}

// Frees the slot in one of two ways: a finished or never started thread is joined, a running one
// is detached and its slot abandoned. The function never waits for a running body.
int threadKill(int slot) {
    if (!valid(slot))
        return -1;
    Slot& entry = slots[slot];
    Control& control = *entry.control;
    bool ended;
    {
        std::lock_guard lock(control.mutex);
        if (!control.started)
            control.cancelled = true; // never started: it ends without calling the body
        control.changed.notify_all();
        // A cancelled thread counts as ended although it may still be waking up: it skips the
        // body, so the join below is short.
        ended = control.finished || control.cancelled;
    }
    entry.inUse = false;
    if (ended) {
        entry.thread.join();
        entry.control.reset();
    } else {
        control.stopRequested.store(1);
        entry.thread.detach();
        // The Control is kept here, because reclaimAbandoned reads its finished flag to learn when
        // the slot is free.
        entry.abandoned = true;
    }
    entry.function = nullptr;
    entry.argument = nullptr;
    // Comes after the flags are settled: a joined slot at the top lowers the count, an abandoned
    // one holds it up.
    lowerCount();
    return 0;
}

KivThreadPriority threadPriorityOfLevel(int level) {
    switch (level) {
    case -3:
        return KivThreadPriority::Lowest;
    case -2:
        return KivThreadPriority::Idle;
    case -1:
        return KivThreadPriority::BelowNormal;
    case 0:
        return KivThreadPriority::Normal;
    case 1:
        return KivThreadPriority::AboveNormal;
    case 2:
        return KivThreadPriority::Highest;
    default:
        // Levels outside the named ones are clamped: -10 gives Lowest, 500 gives Highest, and 999
        // or more gives TimeCritical.
        if (level < -3)
            return KivThreadPriority::Lowest;
        return level < 999 ? KivThreadPriority::Highest : KivThreadPriority::TimeCritical;
    }
}

// Lower niceness means more processor time; 19 and -20 are the ends of the Linux range.
int threadNiceValue(KivThreadPriority priority) {
    switch (priority) {
    case KivThreadPriority::Idle:
        return 19;
    case KivThreadPriority::Lowest:
        return 10;
    case KivThreadPriority::BelowNormal:
        return 5;
    case KivThreadPriority::Normal:
        return 0;
    case KivThreadPriority::AboveNormal:
        return -5;
    case KivThreadPriority::Highest:
        return -10;
    case KivThreadPriority::TimeCritical:
        return -20;
    }
    return 0;
}

// Maps the level to a priority and that to a niceness: level 1 becomes AboveNormal and then -5.
// Linux refuses negative values to a process without the privilege or resource limit for them, and
// the answer is then -1.
int threadSetPriority(int slot, int level) {
    if (!valid(slot))
        return -1;
    const pid_t id = slots[slot].control->threadId.load();
    if (id == 0)
        return -1;
    // On Linux the niceness of one thread is set through its thread id.
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(id), threadNiceValue(threadPriorityOfLevel(level))) !=
        0)
        return -1;
    return 0;
}
