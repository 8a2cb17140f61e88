#pragma once
// Interval timing and the time stamps that logs write.

#include <chrono>
#include <cstdint>
#include <string>

namespace platform {

// A monotonic clock reading in microseconds; differences of two readings never wrap.
std::int64_t monotonicMicroseconds();

// The local time as "%x %X" in the C locale, e.g. "12/13/26 14:05:09".
std::string timeStamp();
std::string timeStamp(std::chrono::system_clock::time_point when);

// Measures elapsed time in microseconds, 64 bits wide.
class Stopwatch {
public:
    Stopwatch() : start_(monotonicMicroseconds()) {}
    void restart() { start_ = monotonicMicroseconds(); }
    std::int64_t elapsedMicroseconds() const { return monotonicMicroseconds() - start_; }

private:
    std::int64_t start_;
};

} // namespace platform
