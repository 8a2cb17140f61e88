#pragma once
// A TMS320C621x/C71x TAP as its emulation test sees it: a 46-bit instruction register whose bits 38 to
// 45 hold the instruction code (bits 0 to 37 are ones), code 0x25 reading the 32-bit identification and
// 0x24 the 20-bit status word, every other code BYPASS. Its EMU0 and EMU1 lines follow what the
// controller drives after a number of the controller's samples each, or never (stuck).

#include "JtagController.h"
#include "TapChain.h"

namespace sim {

class C6xTap : public TapDevice {
public:
    static constexpr int IrLength = 46;
    static constexpr std::uint8_t IdCode = 0x25;
    static constexpr std::uint8_t StatusCode = 0x24;

    C6xTap(std::uint32_t identification, std::uint32_t status);

    void setStatus(std::uint32_t status) { status_ = status & 0xFFFFF; }
    // Samples until EMU0 (line 0) or EMU1 (line 1) shows a driven change; -1: it never does.
    void setEmuDelay(int line, int samples) { delay_[line & 1] = samples; }
    std::uint8_t code() const { return code_; }
    // Lets the controller's extra pin samples see the EMU lines.
    void attach(JtagController& controller);
    // The EMU lines (bits 0 and 1) at one sample, given the driven extra pins.
    std::uint8_t sampleEmu(std::uint8_t driven);

protected:
    void captureDR(std::uint32_t instruction, Bits& shift) override;
    void updateDR(std::uint32_t, const Bits&) override {}
    void updateIR(std::uint32_t instruction) override;

private:
    std::uint32_t identification_;
    std::uint32_t status_;
    std::uint8_t code_ = 0xFF;
    std::uint8_t levels_ = 0;
    int delay_[2] = {0, 0};
    int waited_[2] = {0, 0};
};

} // namespace sim
