#pragma once
// A TI ICEPICK-C TAP router as a 6-bit-IR TAP: IDCODE (4, the instruction a reset loads), ICEPICKCODE
// (5), CONNECT (7, 8 bits) and ROUTER (2, 32-bit words: bit 31 write, bits 28-30 block, 24-27 register,
// 0-23 data). Block 0 register 1 is CONTROL; block 2 holds the TAP registers SDTR0-15, of which the first
// `taps` are present. A read request answers in the next ROUTER scan; nothing answers unless connected.

#include "TapChain.h"

#include <cstdint>

namespace sim {

class IcePick : public TapDevice {
public:
    IcePick(std::uint32_t idcode = 0x0B98C02F, int taps = 4);

    bool connected() const { return (connect_ & 0xF) == 9; }
    std::uint32_t control() const { return control_; }
    std::uint32_t tapRegister(int n) const { return sdtr_[n & 15]; }

protected:
    void captureDR(std::uint32_t instruction, Bits& shift) override;
    void updateDR(std::uint32_t instruction, const Bits& shift) override;

private:
    std::uint32_t readBack(int block, int n) const;

    int taps_;
    std::uint32_t connect_ = 0;
    std::uint32_t control_ = 0;
    std::uint32_t sdtr_[16] = {};
    std::uint32_t answer_ = 0;
};

} // namespace sim
