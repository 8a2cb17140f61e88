/*
 * Extends IcePick with router blocks 3, 6 and 7: an update prepares the answer and raises a flag,
 * and the next capture of instruction 2 shifts that answer out in place of the base class's.
 */
#include "IcePickD.h"

namespace sim {

IcePickD::IcePickD(int cores) : IcePick(0x0B98C02F), cores_(cores) {
    addRegister(5, 32, CODE);
    // Bit 0 of a core register says the core is there.
    for (int n = 0; n < cores && n < 16; ++n)
        njcr_[n] = 1;
}

void IcePickD::captureDR(std::uint32_t instruction, Bits& shift) {
    if (instruction == 2 && answering_)
        shift = bitsOf(answer_, 32);
    else
        IcePick::captureDR(instruction, shift);
}

void IcePickD::updateDR(std::uint32_t instruction, const Bits& shift) {
    const std::uint32_t word = std::uint32_t(valueOf(shift));
    const int block = int(word >> 28 & 7), n = int(word >> 24 & 15);
    answering_ = false;
    if (instruction != 2 || !connected() || (block != 3 && block != 6 && block != 7)) {
        IcePick::updateDR(instruction, shift);
        return;
    }
    answering_ = true;
    const bool present = block == 6 && n < cores_;
    if (word & 0x80000000) {
        if (present)
            njcr_[n] = (word & 0xFFFFFF) | 1;
        answer_ = 0;
    } else {
        // Register 1 of block 6 holding 1 reads as 0x61000001; a register that is not present
        // gives bit 31 alone.
        answer_ = present ? (0x60000000 | std::uint32_t(n) << 24 | (njcr_[n] & 0xFFFFFF)) : 0x80000000;
    }
}

} // namespace sim
