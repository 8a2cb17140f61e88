/*
 * Keeps the EmbeddedICE registers behind two-step scans: updateDR stores the register number in
 * address_, and the next captureDR returns that register. Other scans go to TapDevice.
 */
#include "EmbeddedIce.h"

namespace sim {

EmbeddedIceDevice::EmbeddedIceDevice(std::uint32_t idcode, bool arm9)
    : TapDevice(4, idcode), chainWidth_(arm9 ? 5 : 4) {
    addRegister(SCAN_N, chainWidth_);
}

void EmbeddedIceDevice::captureDR(std::uint32_t instruction, Bits& shift) {
    if (instruction == INTEST && chain_ == 2) {
        shift = bitsOf(registers_ice_[std::size_t(address_)] | std::uint64_t(address_) << 32, 38);
        return;
    }
    TapDevice::captureDR(instruction, shift);
}

void EmbeddedIceDevice::updateDR(std::uint32_t instruction, const Bits& shift) {
    if (instruction == SCAN_N) {
        chain_ = std::uint32_t(valueOf(shift));
        return;
    }
    if (instruction == INTEST && chain_ == 2 && shift.size() == 38) {
        const std::uint64_t scan = valueOf(shift);
        // The number is kept for reads and writes alike. Top bits 0x28 select register 8 and,
        // through bit 37, write it.
        address_ = int(scan >> 32) & 31;
        if (scan >> 37 & 1)
            registers_ice_[std::size_t(address_)] = std::uint32_t(scan) & ~stuck_[std::size_t(address_)];
        return;
    }
    TapDevice::updateDR(instruction, shift);
}

} // namespace sim
