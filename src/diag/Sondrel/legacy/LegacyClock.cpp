/*
 * Backs the clock interface with the standard library. Seconds follow the system clock, which may
 * be set and jump; milliseconds and microseconds follow the steady clock, so just the difference
 * of two readings has a meaning.
 */
#include "diag/Sondrel/legacy/LegacyClock.h"

#include <chrono>
#include <thread>

namespace sondrel {

namespace {

class SystemClock final : public LegacyClock {
public:
    std::int64_t seconds() override {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    std::int64_t milliseconds() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    std::int64_t microseconds() override {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void sleep(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

} // namespace

LegacyClock& LegacyClock::system() {
    // Built on the first call, thread-safe by the language; callers must not delete it.
    static SystemClock clock;
    return clock;
}

} // namespace sondrel
