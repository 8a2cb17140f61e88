#pragma once
// A TMS320C30, C31 or C32 as its emulation scan logic shows it: an instruction register whose capture
// tells the family, an identification register that tells the model while the instruction is anything
// but the halt, and under the halt the emulation chain with the register fields and the injected load
// and store packet. Behind it a memory, the register file, the trap word that stops a run with the
// stop bits of register 38, and run, step and halt by the pod's pins. The field positions are read
// here with code of this model's own.

#include "TapChain.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace sim {

class C3xScanModel {
public:
    // Models 2-9 by their identification; the family follows from the model.
    explicit C3xScanModel(int model = 4);

    int model() const { return model_; }
    int irLength() const;
    Bits captureIr() const;
    void updateIr(std::uint32_t instruction);
    Bits captureDr() const;
    void updateDr(const Bits& shifted);

    // The pod's pins: 0x05 halts, 0x06 runs; the high-bit forms only prepare the edge.
    void pins(std::uint8_t value);
    void step();
    // What the pod's pin-state query answers: busy while the target runs, ready while it is halted.
    std::uint8_t pinState() const { return running ? 142 : 133; }

    std::map<std::uint32_t, std::uint32_t> memory;
    std::uint32_t regs[44] = {};
    bool running = false;
    int maxRunSteps = 1000;

    // What the driver did, for the tests.
    std::vector<std::uint32_t> instructions;
    // Every store a packet made, address and word, in order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stores;
    int packets = 0, resets = 0, steps = 0;

    static constexpr std::uint32_t TRAP_WORD = 0x66000000u;

private:
    bool selectsChain() const;
    std::uint32_t width(int n) const;

    int model_;
    int family_;
    std::uint32_t instruction_ = 0;
    std::uint32_t results_[2] = {};
    // A reset image was the last scan: the next cycle leaves reset rather than running an instruction.
    bool leavingReset_ = false;
};

// The model as a device on a chain of test access ports. The long data registers shift through a ring,
// so a scan of the 1900-bit chain costs one step per clock.
class C3xTapDevice : public TapDevice {
public:
    explicit C3xTapDevice(int which = 4) : TapDevice(C3xScanModel(which).irLength()), model(which) {}
    C3xScanModel model;

protected:
    Bits captureIR() const override { return model.captureIr(); }
    void updateIR(std::uint32_t instruction) override { model.updateIr(instruction); }
    void captureDR(std::uint32_t, Bits&) override {
        ring_ = model.captureDr();
        head_ = 0;
    }
    void updateDR(std::uint32_t, const Bits&) override {
        Bits value(ring_.size());
        for (std::size_t i = 0; i < ring_.size(); ++i)
            value[i] = ring_[(head_ + i) % ring_.size()];
        model.updateDr(value);
    }
    bool streams(std::uint32_t) const override { return true; }
    bool streamTdo() const override { return !ring_.empty() && ring_[head_]; }
    void streamShift(bool tdi) override {
        if (ring_.empty())
            return;
        ring_[head_] = tdi;
        head_ = (head_ + 1) % ring_.size();
    }

private:
    Bits ring_;
    std::size_t head_ = 0;
};

} // namespace sim
