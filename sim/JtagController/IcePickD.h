#pragma once
// A TI ICEPICK-D: an ICEPICK-C whose ICEPICKCODE says kind D, with further router blocks: SDTR16-31
// (block 3, none present) and the non-JTAG core registers NJCR0-15 (block 6, the first `cores`
// present) and NJCR16-31 (block 7, none present).

#include "IcePick.h"

namespace sim {

class IcePickD : public IcePick {
public:
    // Major version 2, one test TAP, two emulation TAPs, one non-JTAG TAP.
    static constexpr std::uint32_t CODE = 0x200441D0;

    explicit IcePickD(int cores = 2);

    std::uint32_t coreRegister(int n) const { return njcr_[n & 15]; }

protected:
    void captureDR(std::uint32_t instruction, Bits& shift) override;
    void updateDR(std::uint32_t instruction, const Bits& shift) override;

private:
    int cores_;
    std::uint32_t njcr_[16] = {};
    // A read of blocks 3, 6 and 7 answers here; other blocks answer as on the ICEPICK-C.
    bool answering_ = false;
    std::uint32_t answer_ = 0;
};

} // namespace sim
