#pragma once
// Follows the TAP controller through the TMS command bytes the driver sends, with the standard
// 4-bit state codes of IEEE 1149.1.

#include <cstdint>

enum TapCode : int {
    TAP_EXIT2_DR = 0,
    TAP_EXIT1_DR,
    TAP_SHIFT_DR,
    TAP_PAUSE_DR,
    TAP_SELECT_IR,
    TAP_UPDATE_DR,
    TAP_CAPTURE_DR,
    TAP_SELECT_DR,
    TAP_EXIT2_IR,
    TAP_EXIT1_IR,
    TAP_SHIFT_IR,
    TAP_PAUSE_IR,
    TAP_IDLE,
    TAP_UPDATE_IR,
    TAP_CAPTURE_IR,
    TAP_RESET
};

// The state after one TMS bit.
int tapNext(int state, bool tms);

class TapStateTracker {
public:
    // One TMS command byte: 0x40 | count << 4 | bits (count 0 meaning 4), else five bits. Returns
    // the TMS bits left over after the count was applied.
    int TapStateTrack(int byte);
    void TapStateReset(int state) { state_ = state & 15; }
    int state() const { return state_; }

private:
    int state_ = 15; // all ones until the controller sets one
};
