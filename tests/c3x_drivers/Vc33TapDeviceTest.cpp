// The simulated VC33 on a chain of test access ports: instruction captures report its state and the
// control path runs and halts it.

#include "Vc33TapDevice.h"

#include <gtest/gtest.h>

namespace {

struct Chain {
    sim::TapChain chain;
    sim::Vc33TapDevice* vc33;
    Chain() {
        auto device = std::make_unique<sim::Vc33TapDevice>();
        vc33 = device.get();
        chain.add(std::move(device));
        for (int i = 0; i < 5; ++i)
            chain.clock(true, false);
        chain.clock(false, false); // Run-Test/Idle
    }
    // From Run-Test/Idle through a shift of `bits` back to Run-Test/Idle; the bits that came out.
    sim::Bits shift(bool ir, const sim::Bits& bits) {
        chain.clock(true, false); // Select-DR
        if (ir)
            chain.clock(true, false); // Select-IR
        chain.clock(false, false);    // Capture
        chain.clock(false, false);    // Shift
        sim::Bits out;
        for (std::size_t i = 0; i < bits.size(); ++i)
            out.push_back(chain.clock(i + 1 == bits.size(), bits[i]));
        chain.clock(true, false);  // Update
        chain.clock(false, false); // Run-Test/Idle
        return out;
    }
    std::uint64_t ir(std::uint16_t code) { return sim::valueOf(shift(true, sim::bitsOf(code, 8))); }
};

TEST(Vc33TapDevice, CapturesReportTheStateAndControlRunsTheTarget) {
    Chain c;
    c.vc33->model.regs[36] = 0x100;
    c.vc33->model.memory[0x103] = sim::Vc33ScanModel::TRAP_WORD;
    EXPECT_EQ(c.ir(255), 0x80u) << "halted";
    EXPECT_EQ(c.ir(36), 0x80u) << "halted";
    c.shift(false, sim::bitsOf(0x100CA, 17)); // free run
    EXPECT_EQ(c.ir(255), 0xC0u) << "halted on the trap word";
    EXPECT_EQ(c.vc33->model.regs[36], 0x104u);
    EXPECT_EQ(c.ir(40), 0xC0u);
    EXPECT_EQ(c.ir(41), 0x10u) << "silicon revision 1";
    EXPECT_EQ(c.ir(36), 0x24u) << "then its two lower digits";
    c.ir(112);
    const sim::Bits die = c.shift(false, sim::Bits(64, false));
    EXPECT_EQ(sim::valueOf(die) & 0xFFFFFFFFu, 0x1E6A2C48u) << "0x12345678 bit-reversed";
}

} // namespace
