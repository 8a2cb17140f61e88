#pragma once
// One measured address range: what the user typed, what it evaluated to, and what the last measurement
// found in it. A value copied as a whole.

#include <cstdint>
#include <string>

struct PrfAnlItem {
    std::int32_t enabled = 1;
    std::string name;
    std::string startExpr;
    std::string endExpr;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t calls = 0;
    // Whole percent of the total time.
    double share = 0;
    // Microseconds.
    double total = 0;
    double min = 0;
    double max = 0;
    double avg = 0;
};
