#pragma once
// What performance-measuring hardware answers after it watched a recorded trace: one program-counter
// value per clock tick. For each range it was given it counts the entries (a tick inside after one
// outside), the ticks spent inside, and the shortest and longest stay; the totals are the trace's ticks
// and the ticks inside any range. The emulator stand-ins share it, so a test works the numbers out by hand.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "KivTrace/perf/PrfAnlResultWords.h"

struct PerfTraceRange {
    std::uint32_t entries = 0;
    std::uint64_t inside = 0;
    std::uint64_t shortest = 0;
    std::uint64_t longest = 0;
};

// Both ends belong to the range.
inline PerfTraceRange measurePerfTraceRange(const std::vector<std::uint32_t>& trace, std::uint32_t start,
                                            std::uint32_t end) {
    PerfTraceRange range;
    std::uint64_t stay = 0;
    for (std::size_t t = 0; t <= trace.size(); ++t) {
        if (t < trace.size() && trace[t] >= start && trace[t] <= end) {
            if (stay == 0)
                ++range.entries;
            ++stay;
            ++range.inside;
        } else if (stay != 0) {
            range.shortest = range.shortest == 0 ? stay : std::min(range.shortest, stay);
            range.longest = std::max(range.longest, stay);
            stay = 0;
        }
    }
    return range;
}

// Fills the outputs of PerfGetResults for `slotCount` hardware slots; slots without a range answer zeros.
inline void writePerfTraceResults(const std::vector<std::uint32_t>& trace,
                                  const std::vector<std::uint32_t>& starts,
                                  const std::vector<std::uint32_t>& ends, std::uint32_t slotCount,
                                  std::uint32_t* totaltime, std::uint32_t* activetime,
                                  std::uint32_t* execCount, std::uint32_t* minExecTime,
                                  std::uint32_t* maxExecTime, std::uint32_t* totalExecTime) {
    std::uint64_t active = 0;
    for (std::uint32_t slot = 0; slot < slotCount; ++slot) {
        PerfTraceRange range;
        if (slot < starts.size() && slot < ends.size())
            range = measurePerfTraceRange(trace, starts[slot], ends[slot]);
        active += range.inside;
        execCount[slot] = range.entries;
        prfAnlSetTicks(totalExecTime, slot, range.inside);
        prfAnlSetTicks(minExecTime, slot, range.shortest);
        prfAnlSetTicks(maxExecTime, slot, range.longest);
    }
    prfAnlSetTicks(totaltime, 0, trace.size());
    prfAnlSetTicks(activetime, 0, active);
}
