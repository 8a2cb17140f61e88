/*
 * Folds a stream of TAP clocks into a list of scans, waits and resets. clock() extends the newest
 * step while the clock continues it and opens another otherwise. rested_ carries the last stable
 * state into the next scan, and shifting_ tells whether the newest step is still taking bits.
 */
#include "ScanRecorder.h"

namespace sim {

namespace {

bool stable(TapState s) {
    return s == TapState::Reset || s == TapState::Idle || s == TapState::PauseDR || s == TapState::PauseIR;
}

std::string hexOf(const Bits& bits) {
    std::string text;
    // The highest digit comes first and absent bits count as zero: five bits holding 0x12 give
    // "12", and no bits give an empty text.
    for (std::size_t i = (bits.size() + 3) / 4; i-- > 0;) {
        int digit = 0;
        for (int b = 0; b < 4; ++b)
            if (i * 4 + b < bits.size() && bits[i * 4 + b])
                digit |= 1 << b;
        text += "0123456789abcdef"[digit];
    }
    return text;
}

} // namespace

void ScanRecorder::clock(TapState before, bool tdi, bool tdo, TapState after) {
    const bool shift = before == TapState::ShiftDR || before == TapState::ShiftIR;
    if (shift) {
        if (!shifting_) {
            ChainStep step;
            step.kind = ChainStep::Scan;
            step.ir = before == TapState::ShiftIR;
            step.state = rested_;
            steps_.push_back(step);
            shifting_ = true;
        }
        steps_.back().tdi.push_back(tdi);
        steps_.back().tdo.push_back(tdo);
        // The clock that leaves the shift state still carries a bit, so it is stored before the
        // step closes. A scan resumed after a pause becomes a new step with the pause as its
        // state.
        if (after != before)
            shifting_ = false;
        return;
    }
    // The clock that enters a state is not counted, and clocks spent in Reset leave no step.
    if (stable(before) && before == after && before != TapState::Reset) {
        if (steps_.empty() || steps_.back().kind != ChainStep::Wait || steps_.back().state != before) {
            ChainStep step;
            step.kind = ChainStep::Wait;
            step.state = before;
            steps_.push_back(step);
        }
        ++steps_.back().clocks;
    }
    if (stable(after))
        rested_ = after;
}

void ScanRecorder::trst() {
    ChainStep step;
    step.kind = ChainStep::Reset;
    steps_.push_back(step);
    // Without this, a shift after a TRST in mid-scan would add its bits to the Reset step.
    shifting_ = false;
    rested_ = TapState::Reset;
}

std::vector<ChainStep> ScanRecorder::scans() const {
    std::vector<ChainStep> out;
    for (const auto& step : steps_)
        if (step.kind == ChainStep::Scan)
            out.push_back(step);
    return out;
}

std::string ScanRecorder::describe(const ChainStep& step) {
    switch (step.kind) {
    case ChainStep::Scan:
        return std::string(step.ir ? "IR " : "DR ") + std::to_string(step.tdi.size()) + " in " +
               hexOf(step.tdi) + " out " + hexOf(step.tdo) + " from state " + std::to_string(int(step.state));
    case ChainStep::Wait:
        return "wait " + std::to_string(step.clocks) + " in state " + std::to_string(int(step.state));
    default:
        return "TRST";
    }
}

} // namespace sim
