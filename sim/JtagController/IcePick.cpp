/*
 * Models a router for test access ports through its data registers: instruction 7 holds the
 * connect value, and instruction 2 carries read and write requests to the control and TAP
 * registers. The result of a request waits in answer_ for the next capture under instruction 2, so
 * a read takes two scans.
 */
#include "IcePick.h"

namespace sim {

IcePick::IcePick(std::uint32_t idcode, int taps) : TapDevice(6), taps_(taps) {
    // Bit 0 of a TAP register says the TAP is there.
    for (int n = 0; n < taps && n < 16; ++n)
        sdtr_[n] = 1;
    addRegister(4, 32, idcode);
    addRegister(5, 32, 0x10101CC1); // major 1, minor 0, one test TAP, no emulation TAPs, reduced TCK
    setResetInstruction(4);
    setReadOnly(4);
    setReadOnly(5);
}

std::uint32_t IcePick::readBack(int block, int n) const {
    if (block == 0)
        return n == 1 ? (0x01000000 | (control_ & 0xFFFFFF)) : std::uint32_t(n) << 24;
    if (block == 2)
        return n < taps_ ? (0x20000000 | std::uint32_t(n) << 24 | (sdtr_[n] & 0xFFFFFF)) : 0x80000000;
    return 0x80000000;
}

void IcePick::captureDR(std::uint32_t instruction, Bits& shift) {
    if (instruction == 7)
        shift = bitsOf(connect_, 8);
    else if (instruction == 2)
        shift = bitsOf(answer_, 32);
    else
        TapDevice::captureDR(instruction, shift);
}

void IcePick::updateDR(std::uint32_t instruction, const Bits& shift) {
    const std::uint32_t word = std::uint32_t(valueOf(shift));
    if (instruction == 7) {
        // Bit 7 enables the write and is not stored: 0x89 leaves 0x09, while 0x09 changes nothing.
        if (word & 0x80)
            connect_ = word & 0x7F;
        return;
    }
    if (instruction != 2) {
        TapDevice::updateDR(instruction, shift);
        return;
    }
    if (!connected()) {
        answer_ = 0;
        return;
    }
    const int block = int(word >> 28 & 7), n = int(word >> 24 & 15);
    if (word & 0x80000000) {
        if (block == 0 && n == 1)
            control_ = word & 0xFFFFFF;
        else if (block == 2 && n < taps_)
            sdtr_[n] = (word & 0xFFFFFF) | 1;
        answer_ = 0;
    } else
        answer_ = readBack(block, n);
}

} // namespace sim
