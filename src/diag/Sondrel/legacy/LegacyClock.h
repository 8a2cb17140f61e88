#pragma once
// The wall clock the diagnostics' exchanges are timed against, in whole seconds, the stop-watch in
// milliseconds and microseconds, and the sleep between polls. Tests put a clock in its place that moves
// only when slept on, so no test waits.

#include <cstdint>

namespace sondrel {

class LegacyClock {
public:
    virtual ~LegacyClock() = default;
    virtual std::int64_t seconds() = 0;
    virtual std::int64_t milliseconds() = 0;
    virtual std::int64_t microseconds() { return milliseconds() * 1000; }
    virtual void sleep(int milliseconds) = 0;

    // The real clock, shared by every user in the process.
    static LegacyClock& system();
};

} // namespace sondrel
