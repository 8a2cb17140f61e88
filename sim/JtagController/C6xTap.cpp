/*
 * Answers data scans according to the code taken from the last instruction scan, and separately
 * plays the EMU lines, whose levels and wait counts are kept from one sample to the next.
 */
#include "C6xTap.h"

namespace sim {

C6xTap::C6xTap(std::uint32_t identification, std::uint32_t status)
    : TapDevice(IrLength), identification_(identification), status_(status & 0xFFFFF) {}

void C6xTap::attach(JtagController& controller) {
    controller.setExtraPinFollower([this](std::uint8_t driven) { return sampleEmu(driven); });
}

std::uint8_t C6xTap::sampleEmu(std::uint8_t driven) {
    for (int line = 0; line < 2; ++line) {
        const std::uint8_t mask = std::uint8_t(1 << line);
        if ((levels_ & mask) == (driven & mask)) {
            waited_[line] = 0;
            continue;
        }
        // With a delay of 2, two samples still show the old level and the third shows the new one;
        // 0 follows at once.
        if (delay_[line] < 0 || waited_[line]++ < delay_[line])
            continue;
        levels_ = std::uint8_t((levels_ & ~mask) | (driven & mask));
        waited_[line] = 0;
    }
    return levels_;
}

void C6xTap::updateIR(std::uint32_t) {
    code_ = std::uint8_t(valueOf(shiftedBits()) >> 38);
}

void C6xTap::captureDR(std::uint32_t, Bits& shift) {
    if (code_ == IdCode)
        shift = bitsOf(identification_, 32);
    else if (code_ == StatusCode)
        shift = bitsOf(status_, 20);
    else
        shift = Bits{false};
}

} // namespace sim
