/*
 * Steps a model of the TAP controller through TMS bits, one table lookup for each bit.
 */
#include "TapStateTrack.h"

// The column is the TMS bit: from TAP_IDLE a 0 stays there and a 1 goes to TAP_SELECT_DR.
int tapNext(int state, bool tms) {
    static constexpr std::uint8_t next[16][2] = {
        {TAP_SHIFT_DR, TAP_UPDATE_DR}, {TAP_PAUSE_DR, TAP_UPDATE_DR},   {TAP_SHIFT_DR, TAP_EXIT1_DR},
        {TAP_PAUSE_DR, TAP_EXIT2_DR},  {TAP_CAPTURE_IR, TAP_RESET},     {TAP_IDLE, TAP_SELECT_DR},
        {TAP_SHIFT_DR, TAP_EXIT1_DR},  {TAP_CAPTURE_DR, TAP_SELECT_IR}, {TAP_SHIFT_IR, TAP_UPDATE_IR},
        {TAP_PAUSE_IR, TAP_UPDATE_IR}, {TAP_SHIFT_IR, TAP_EXIT1_IR},    {TAP_PAUSE_IR, TAP_EXIT2_IR},
        {TAP_IDLE, TAP_SELECT_DR},     {TAP_IDLE, TAP_SELECT_DR},       {TAP_SHIFT_IR, TAP_EXIT1_IR},
        {TAP_IDLE, TAP_RESET}};
    return next[state & 15][tms ? 1 : 0];
}

int TapStateTracker::TapStateTrack(int byte) {
    int count = 5;
    int bits = byte & 0x1F;
    // Bits are used lowest first: 0x42 has count 0, so four bits 0, 1, 0, 0, which lead from reset
    // to shift-DR.
    if ((byte & 0xC0) == 0x40) {
        count = (byte >> 4) & 3;
        if (count == 0)
            count = 4;
        bits = byte & 0x0F;
    }
    int state = state_ & 15;
    for (int i = 0; i < count; ++i) {
        state = tapNext(state, bits & 1);
        bits >>= 1;
    }
    state_ = state;
    return bits;
}
