#include "OrvJtag/JtagTapPaths.h"
#include "ChainBench.h"
#include "OrvJtag/JtagAccess.h"

#include <gtest/gtest.h>

namespace {

using namespace jtagchain;

std::vector<int> pathBits(const JtagTapPaths& paths, int from, int to) {
    std::vector<int> bits;
    for (int i = 0; i < paths.length(from, to); ++i)
        bits.push_back(paths.bits(from, to) >> i & 1);
    return bits;
}

TEST(JtagTapPaths, AreTheShortestWithTmsZeroFirst) {
    const JtagTapPaths paths;
    EXPECT_EQ(pathBits(paths, JTAG_TEST_LOGIC_RESET, JTAG_SHIFT_IR), (std::vector<int>{0, 1, 1, 0, 0}));
    EXPECT_EQ(pathBits(paths, JTAG_RUN_TEST_IDLE, JTAG_TEST_LOGIC_RESET), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(pathBits(paths, JTAG_SHIFT_DR, JTAG_SHIFT_IR), (std::vector<int>{1, 1, 1, 1, 0, 0}));
    int longest = 0;
    for (int from = 0; from < 16; ++from)
        for (int to = 0; to < 16; ++to) {
            longest = std::max(longest, paths.length(from, to));
            int s = from;
            for (int bit : pathBits(paths, from, to))
                s = jtagNextState(s, bit != 0);
            EXPECT_EQ(s, to) << from << " -> " << to;
        }
    EXPECT_EQ(longest, 8);
}

TEST(JtagTapPaths, TheSimulatedChainEndsWhereAsked) {
    const int stable[] = {JTAG_TEST_LOGIC_RESET, JTAG_RUN_TEST_IDLE, JTAG_SHIFT_DR,
                          JTAG_PAUSE_DR,         JTAG_SHIFT_IR,      JTAG_PAUSE_IR};
    for (int from = 0; from < 16; ++from)
        for (int to : stable) {
            ChainBench b;
            b.addDevices({4});
            JtagSharedState shared;
            shared.set(JtagSharedState::CLOCK, 1000);
            JtagAccess access(&b.low, &shared, nullptr, "");
            b.low.Tms5(0x1F);
            access.SetState(JTAG_TEST_LOGIC_RESET);
            access.GotoState(from);
            access.GotoState(to);
            ASSERT_EQ(access.Flush(), 0);
            EXPECT_EQ(int(b.chain.state()), to) << from << " -> " << to;
            EXPECT_EQ(access.GetState(), to);
        }
}

} // namespace
