#pragma once
// The simulated VC33 as a device on a chain of test access ports: its instruction captures and data
// paths come from the scan model.

#include "TapChain.h"
#include "Vc33ScanModel.h"

namespace sim {

class Vc33TapDevice : public TapDevice {
public:
    Vc33TapDevice() : TapDevice(8) {}
    Vc33ScanModel model;

protected:
    Bits captureIR() const override { return bitsOf(model.captureIr(), 8); }
    void updateIR(std::uint32_t instruction) override { model.updateIr(std::uint16_t(instruction & 0xFF)); }
    void captureDR(std::uint32_t, Bits& shift) override { shift = model.captureDr(); }
    void updateDR(std::uint32_t, const Bits& shift) override { model.updateDr(shift); }
};

} // namespace sim
