#pragma once
// The shortest TMS sequence from every TAP state to every other one, found once per access.

#include "interfaces/IOrvJtagLow.h"

#include <cstdint>

int jtagNextState(int state, bool tms);

class JtagTapPaths {
public:
    JtagTapPaths();

    // TMS bits from `from` to `to`, bit 0 first, and their number (0 for a move to the same state).
    int length(int from, int to) const { return paths_[from & 15][to & 15] >> 8; }
    int bits(int from, int to) const { return paths_[from & 15][to & 15] & 0xFF; }
    // Queues the move: up to four bits as one TMS command, five as one TMS5, more as a TMS5 and the rest.
    void queue(IOrvJtagLow& low, int from, int to) const;

private:
    // The number of bits in the high byte, the bits in the low byte.
    std::uint16_t paths_[16][16];
};
