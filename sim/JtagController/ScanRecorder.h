#pragma once
// What a chain did, clock by clock, folded into the steps a test compares: each IR or DR scan with
// the bits shifted in and out and the stable state the chain last rested in before it, the clocks
// spent waiting in a stable state, and TRST resets.

#include "TapChain.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct ChainStep {
    enum Kind { Scan, Wait, Reset } kind = Scan;
    bool ir = false;
    Bits tdi, tdo;
    TapState state = TapState::Reset; // Scan: rested in before it; Wait: where the clocks ran
    std::uint64_t clocks = 0;
};

class ScanRecorder {
public:
    void clock(TapState before, bool tdi, bool tdo, TapState after);
    void trst();
    const std::vector<ChainStep>& steps() const { return steps_; }
    std::vector<ChainStep> scans() const;
    void clear() { steps_.clear(); }
    // One line a step, for messages.
    static std::string describe(const ChainStep& step);

private:
    std::vector<ChainStep> steps_;
    TapState rested_ = TapState::Reset;
    bool shifting_ = false;
};

} // namespace sim
