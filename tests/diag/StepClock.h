#pragma once
// A clock that moves only when the code under test sleeps on it: every time-out runs out at once.

#include "diag/Sondrel/legacy/LegacyClock.h"

class StepClock final : public sondrel::LegacyClock {
public:
    std::int64_t seconds() override { return ms_ / 1000; }
    std::int64_t milliseconds() override { return ms_; }
    void sleep(int ms) override { ms_ += ms; }
    std::int64_t ms_ = 0;
};
