#pragma once
// An ARM7 or ARM9 core's TAP as far as the EmbeddedICE logic goes: a 4-bit instruction register,
// SCAN_N (2) selecting a scan chain through a 4-bit (ARM7) or 5-bit (ARM9) register, and INTEST (12)
// on scan chain 2 reaching the EmbeddedICE registers through 38-bit scans (data, register number,
// write bit). A read scan names the register; the next capture holds its value. Faults: bits that a
// register holds stuck, and another instruction capture.

#include "TapChain.h"

#include <array>

namespace sim {

class EmbeddedIceDevice : public TapDevice {
public:
    static constexpr std::uint32_t SCAN_N = 2;
    static constexpr std::uint32_t INTEST = 12;

    // An ARM9 has the 5-bit scan-chain register.
    EmbeddedIceDevice(std::uint32_t idcode, bool arm9);

    std::uint32_t iceRegister(int number) const { return registers_ice_[std::size_t(number & 31)]; }
    std::uint32_t selectedChain() const { return chain_; }
    // Bits of this register that always read 0.
    void setStuckLow(int number, std::uint32_t bits) { stuck_[std::size_t(number & 31)] = bits; }
    void setCaptureIR(std::uint32_t value) { captureIr_ = value; }

protected:
    void captureDR(std::uint32_t instruction, Bits& shift) override;
    void updateDR(std::uint32_t instruction, const Bits& shift) override;
    Bits captureIR() const override { return bitsOf(captureIr_, irLength()); }

private:
    int chainWidth_;
    std::uint32_t chain_ = 0;
    int address_ = 0;
    std::uint32_t captureIr_ = 1;
    std::array<std::uint32_t, 32> registers_ice_{};
    std::array<std::uint32_t, 32> stuck_{};
};

} // namespace sim
