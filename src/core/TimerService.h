#pragma once
// The process-wide table of periodic callbacks, driven by one timer of the window layer. Up to 100
// callbacks share that timer; each fires every `interval` milliseconds counted from the start of the
// service, quantised to the timer's period. A busy hook brackets every pass in which a callback is due,
// so that the auto-refresh clients can stop a target's CPU once per pass.
//
// Everything here runs on the GUI thread. The core knows no windows: the window layer installs a driver
// that starts and stops its timer and calls timerServiceTick from it.

#include <cstdint>
#include <functional>

// Called with the row's context, its tag and the milliseconds since the service was started.
using TimerServiceCallback = void (*)(void* context, std::int32_t tag, std::uint32_t elapsedMs);
// Called with phase 0 before the first due callback of a pass and with phase 1 after the last.
using TimerServiceBusyHook = void (*)(void* context, int phase);

constexpr int timerServiceRows = 100;

// Period of the driving timer in milliseconds; 0 means 100.
void timerServiceInit(std::uint32_t periodMs);
void timerServiceExit();
// Installs `hook` with `context` (the default hook, which does nothing, when `hook` is null) and returns
// the previous hook; its context goes to `previousContext` when that is not null.
TimerServiceBusyHook timerServiceSetBusyHook(void* context, TimerServiceBusyHook hook,
                                             void** previousContext);
// The installed hook and, through `context` when it is not null, its context.
TimerServiceBusyHook timerServiceGetBusyHook(void** context);
void timerServiceStart();
void timerServiceStop();
// The row of the new callback, or -1 when all rows are in use or the callback is null.
int timerServiceAdd(std::uint32_t intervalMs, void* context, std::int32_t tag, TimerServiceCallback callback);
void timerServiceRemove(int row);
// One pass, for the tick count (milliseconds on the driver's clock) at which the timer fired.
void timerServiceProc(std::uint32_t tickCount);
// One pass at the driver's current tick count: what the window layer's timer calls.
void timerServiceTick();

// What the service needs of the window layer: a timer that calls timerServiceTick every period
// milliseconds, and the clock that tick counts are read from. Without a driver no timer runs and the
// clock is the monotonic clock of the host.
struct TimerServiceDriver {
    std::function<void(std::uint32_t periodMs)> startTimer;
    std::function<void()> stopTimer;
    std::function<std::uint32_t()> tickCount;
};
void timerServiceSetDriver(TimerServiceDriver driver);

// The state, for diagnostics and tests.
std::uint32_t timerServicePeriod();
bool timerServiceRunning();
int timerServiceCount();
bool timerServiceHasTimer();
