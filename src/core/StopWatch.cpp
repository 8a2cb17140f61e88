/*
 * Measures time as differences between readings of a tick counter and turns them into microseconds
 * only when a result is asked for. A run begins by storing the counter in startCount; stopping it
 * adds the difference to accumulated, so several runs sum in whole ticks without rounding.
 */
#include "core/StopWatch.h"

#include <chrono>
#include <cmath>

std::int64_t StopWatch::monotonicNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

StopWatch::StopWatch(Counter counter, std::int64_t frequency)
    : body_(std::make_unique<Body>()), counter_(counter), frequency_(frequency) {
    body_->startCount = counter_();
    calibrate();
}

StopWatch::~StopWatch() = default;

unsigned StopWatch::calibrate() {
    // Without a usable frequency the factors are 0, so every reading is 0 and nothing is divided
    // by zero.
    if (frequency_ <= 0) {
        body_->microsecondsPerTick = 0;
        body_->ticksPerMicrosecond = 0;
        return 0;
    }
    body_->microsecondsPerTick = 1000000.0 / static_cast<double>(frequency_);
    body_->ticksPerMicrosecond = static_cast<double>(frequency_) / 1000000.0;
    // At 1000 Hz this gives 1000; at 1 GHz it is 0.001, which rounds to 0 and is reported as 1.
    const double resolution = std::round(body_->microsecondsPerTick);
    return resolution < 1 ? 1u : static_cast<unsigned>(resolution);
}

void StopWatch::reset() {
    body_->startCount = counter_();
    body_->accumulated = 0;
}

void StopWatch::start() {
    body_->startCount = counter_();
    body_->stopped = 0;
}

void StopWatch::stop() {
    if (body_->stopped != 0)
        return;
    body_->accumulated += counter_() - body_->startCount;
    body_->stopped = 1;
}

std::uint64_t StopWatch::elapsedMicroseconds() const {
    const std::int64_t ticks = body_->stopped != 0 ? body_->accumulated : counter_() - body_->startCount;
    const double microseconds = std::round(static_cast<double>(ticks) * body_->microsecondsPerTick);
    // A counter that stepped back reads as 0 instead of wrapping to a huge unsigned value.
    return microseconds <= 0 ? 0 : static_cast<std::uint64_t>(microseconds);
}
