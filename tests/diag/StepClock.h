#pragma once
// A clock that moves only when the code under test sleeps on it: every time-out runs out at once.

#include "diag/Sondrel/legacy/LegacyClock.h"

class StepClock final : public sondrel::LegacyClock {
public:
    std::int64_t seconds() override { return ms_ / 1000; }
    std::int64_t milliseconds() override { return ms_; }
    // Even a yield moves it, so polls without a pause still reach their time limits.
    void sleep(int ms) override { ms_ += ms > 0 ? ms : 1; }
    std::int64_t ms_ = 0;
};
