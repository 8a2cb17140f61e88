#pragma once
// A clock that moves by a step at every reading (the next of the test's steps, else the default step),
// so that tests bounded by wall-clock seconds end at once and measured times are the test's choice.

#include "diag/Sondrel/legacy/LegacyClock.h"

#include <deque>

class TickClock final : public sondrel::LegacyClock {
public:
    std::int64_t seconds() override { return advance() / 1000000; }
    std::int64_t milliseconds() override { return advance() / 1000; }
    std::int64_t microseconds() override { return advance(); }
    void sleep(int ms) override { now += ms * 1000; }

    std::int64_t now = 0;           // microseconds
    std::deque<std::int64_t> steps; // taken first, one per reading
    std::int64_t defaultStep = 1000000;

private:
    std::int64_t advance() {
        if (steps.empty()) {
            now += defaultStep;
        } else {
            now += steps.front();
            steps.pop_front();
        }
        return now;
    }
};
