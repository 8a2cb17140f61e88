#pragma once
// A microsecond stop-watch over the monotonic clock. Readings are 64 bits wide, so a run of more than
// an hour does not wrap. It starts stopped at zero.

#include <cstdint>
#include <memory>

class StopWatch {
public:
    // The counter and its ticks per second; tests hand in a counter of their own.
    using Counter = std::int64_t (*)();
    static std::int64_t monotonicNanoseconds();

    explicit StopWatch(Counter counter = &monotonicNanoseconds, std::int64_t frequency = 1000000000);
    ~StopWatch();
    StopWatch(const StopWatch&) = delete;
    StopWatch& operator=(const StopWatch&) = delete;

    // Zero; running or stopped stays as it was.
    void reset();
    // Starts a new run; starting a running watch restarts the current run without collecting it.
    void start();
    // Collects the current run; does nothing when stopped.
    void stop();
    // While running: the current run only; while stopped: the sum of the collected runs. Rounded to the
    // nearest microsecond.
    std::uint64_t elapsedMicroseconds() const;

    // The counter's resolution in whole microseconds (at least 1), 0 when it has no frequency.
    unsigned calibrate();

private:
    struct Body {
        std::int64_t startCount = 0;
        std::int64_t accumulated = 0;
        double microsecondsPerTick = 0;
        double ticksPerMicrosecond = 0;
        std::int32_t stopped = 1;
    };
    std::unique_ptr<Body> body_;
    Counter counter_;
    std::int64_t frequency_;
};
