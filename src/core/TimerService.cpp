/*
 * Keeps callbacks in a fixed table and, on each timer pass, calls those whose due time has come.
 * Due times are milliseconds since startTick, which timerServiceStart sets anew. timerServiceInit
 * comes before any timerServiceAdd, since it drops the rows, and passes do nothing until
 * timerServiceStart. All functions share the file-level state without a lock.
 */
#include "core/TimerService.h"

#include "platform/Time.h"

namespace {

// A row is free when its callback is null; due counts from startTick, not from the time the row
// was added.
struct Row {
    std::uint32_t interval = 0;
    void* context = nullptr;
    std::int32_t tag = 0;
    TimerServiceCallback callback = nullptr;
    std::uint32_t due = 0;
};

// Stands in for a missing hook, so that a pass can call busyHook without testing for null.
void defaultHook(void*, int) {}

std::uint32_t period = 0;
bool running = false;
int count = 0;
std::uint32_t startTick = 0;
std::uint32_t timerId = 0; // non-zero while the driver's timer runs
TimerServiceBusyHook busyHook = defaultHook;
void* busyHookContext = nullptr;
Row table[timerServiceRows];
TimerServiceDriver driver;

std::uint32_t now() {
    if (driver.tickCount)
        return driver.tickCount();
    return static_cast<std::uint32_t>(platform::monotonicMicroseconds() / 1000);
}

void createTimer() {
    if (timerId != 0)
        return;
    if (driver.startTimer)
        driver.startTimer(period);
    timerId = 1;
}

void destroyTimer() {
    if (timerId == 0)
        return;
    if (driver.stopTimer)
        driver.stopTimer();
    timerId = 0;
}

bool anyActive() {
    for (int i = 0; i < count; ++i)
        if (table[i].callback)
            return true;
    return false;
}

// The next due time after `elapsed`: missed periods are skipped, not caught up. A row with interval 0
// is due at every pass.
void advance(Row& row, std::uint32_t elapsed) {
    if (row.due > elapsed)
        return;
    // Leaves before the division below, which an interval of 0 would break.
    if (row.interval == 0) {
        row.due = elapsed + 1;
        return;
    }
    // With due 100, interval 100 and elapsed 350 this adds (250 / 100 + 1) * 100 = 300, so the row
    // is next due at 400.
    row.due += ((elapsed - row.due) / row.interval + 1) * row.interval;
}

} // namespace

void timerServiceInit(std::uint32_t periodMs) {
    period = periodMs == 0 ? 100 : periodMs;
    running = false;
    // The rows themselves are not cleared: those at or beyond count are ignored, and
    // timerServiceAdd overwrites a row completely.
    count = 0;
    busyHook = defaultHook;
    busyHookContext = nullptr;
    destroyTimer();
    startTick = now();
}

void timerServiceExit() {
    period = 0;
    running = false;
    count = 0;
    busyHook = defaultHook;
    busyHookContext = nullptr;
    destroyTimer();
}

TimerServiceBusyHook timerServiceSetBusyHook(void* context, TimerServiceBusyHook hook,
                                             void** previousContext) {
    TimerServiceBusyHook previous = busyHook;
    if (previousContext)
        *previousContext = busyHookContext;
    busyHook = hook ? hook : defaultHook;
    busyHookContext = context;
    return previous;
}

TimerServiceBusyHook timerServiceGetBusyHook(void** context) {
    if (context)
        *context = busyHookContext;
    return busyHook;
}

void timerServiceStart() {
    startTick = now();
    for (int i = 0; i < count; ++i)
        if (table[i].callback)
            table[i].due = table[i].interval;
    running = true;
    if (anyActive())
        createTimer();
}

void timerServiceStop() {
    // The rows stay in the table, and a later start gives them fresh due times.
    running = false;
    destroyTimer();
}

int timerServiceAdd(std::uint32_t intervalMs, void* context, std::int32_t tag,
                    TimerServiceCallback callback) {
    if (!callback)
        return -1;
    int row = 0;
    // Fills the first gap. Rows are never moved, so the numbers handed out earlier stay valid.
    while (row < count && table[row].callback)
        ++row;
    if (row == count) {
        if (count == timerServiceRows)
            return -1;
        ++count;
    }
    createTimer();
    // A row added late keeps to the grid counted from the start: with interval 500, added at
    // 10250, it fires on the next pass, say at 10300, and is then due at 10500.
    table[row] = Row{intervalMs, context, tag, callback, intervalMs};
    return row;
}

void timerServiceRemove(int row) {
    if (row < 0 || row >= count)
        return;
    if (table[row].callback) {
        table[row].callback = nullptr;
        // Only removing the last row lowers count; any other removal leaves a gap that the loops
        // skip.
        if (row == count - 1)
            --count;
    }
    if (!anyActive())
        destroyTimer();
}

void timerServiceProc(std::uint32_t tickCount) {
    if (!running)
        return;
    // Unsigned subtraction stays right when the tick count wraps: from 4294967290 to 10 gives 16.
    std::uint32_t elapsed = tickCount - startTick;
    if (elapsed < period)
        return;

    bool hookCalled = false;
    // Searched before any callback runs, so that the hook frames only passes with work to do.
    for (int i = 0; i < count; ++i) {
        if (table[i].callback && table[i].due <= elapsed) {
            hookCalled = true;
            break;
        }
    }
    if (hookCalled)
        busyHook(busyHookContext, 0);

    for (int i = 0; i < count; ++i) {
        if (table[i].callback && table[i].due <= elapsed)
            table[i].callback(table[i].context, table[i].tag, elapsed);
        // The callback may have removed its row (count may have shrunk past it) or added rows.
        if (i < count)
            advance(table[i], elapsed);
    }

    // The hook is read again: a client unlinked during the pass must not be called with phase 1.
    if (hookCalled)
        busyHook(busyHookContext, 1);
}

void timerServiceTick() {
    timerServiceProc(now());
}

void timerServiceSetDriver(TimerServiceDriver newDriver) {
    // The running timer must be stopped through the driver that started it, so this comes before
    // the replacement. The next add, or a start with active rows, starts one through the new
    // driver.
    destroyTimer();
    driver = std::move(newDriver);
}

std::uint32_t timerServicePeriod() {
    return period;
}

bool timerServiceRunning() {
    return running;
}

int timerServiceCount() {
    return count;
}

bool timerServiceHasTimer() {
    return timerId != 0;
}
