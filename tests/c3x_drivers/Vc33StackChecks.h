#pragma once
// What a VC33 command layer over any scan-controller stack must do with the simulated VC33 at the end
// of its chain: a block written and read back, a breakpoint, a run that stops on it, the PC read.

#include "ScTestSupport.h"
#include "Vc33EmulationLayer.h"
#include "Vc33TapDevice.h"
#include "Vc33Target.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// An emulation layer over the controller whose clock goes on a second at each look and which never
// pauses, so that time-outs come at once.
inline std::unique_ptr<Vc33EmulationLayer> quickVc33Layer(ScInterfaceController& controller) {
    auto layer = std::make_unique<Vc33EmulationLayer>(controller);
    layer->seconds = [clock = 0L]() mutable { return clock++; };
    layer->pause = [](int) {};
    return layer;
}

// The configuration of one VC33: a node with an 8-bit instruction register, at 9600.
inline std::vector<unsigned char> oneVc33Image() {
    sctest::NodeLayout node;
    node.irLength = 8;
    return sctest::buildImage({node}, {{0, 9600}});
}

inline void checkVc33Stack(TargetContext& target, sim::Vc33TapDevice& vc33) {
    target.setMode(MODE_MAP_CHECK, false);
    std::uint32_t words[3] = {0x11, 0x22, 0x33};
    TargetCommand w;
    w.address = 0x809800;
    w.bitLength = 96;
    w.data = words;
    ASSERT_EQ(target.call(1, &w), 0);
    EXPECT_EQ(vc33.model.memory[0x809802], 0x33u);
    std::uint32_t back[3] = {};
    w.data = back;
    ASSERT_EQ(target.call(0, &w), 0);
    EXPECT_EQ(back[1], 0x22u);

    vc33.model.regs[36] = 0x1000;
    TargetCommand bp;
    bp.address = 0x1003;
    bp.flags = 1;
    ASSERT_EQ(target.call(7, &bp), 0);
    TargetCommand run;
    ASSERT_EQ(target.call(13, &run), 0);
    std::uint32_t status = 0;
    TargetCommand stat;
    stat.data = &status;
    ASSERT_EQ(target.call(16, &stat), 0);
    EXPECT_EQ(status, 66u);
    std::uint32_t pc[2] = {};
    TargetCommand reg;
    reg.regNumber = 36;
    reg.data = pc;
    ASSERT_EQ(target.call(5, &reg), 0);
    EXPECT_EQ(pc[0], 0x1003u);
}
