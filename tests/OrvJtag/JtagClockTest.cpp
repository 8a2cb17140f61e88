#include "ChainBench.h"
#include "OrvJtag/JtagAccess.h"

#include <gtest/gtest.h>

namespace {

using namespace jtagchain;

struct ClockCase {
    const char* name;
    int version, request, result;
    int divider;            // the value written to parameter 0, -1 when none
    std::vector<int> modes; // the adaptive-clock operands sent
    int stored;             // the clock word in the auxiliary memory afterwards, -1 when not kept
};

TEST(JtagClock, ProgramsTheDividerOfEveryControllerVersion) {
    const ClockCase cases[] = {
        {"family C 10000", 5, 10000, 10000, 2, {0x20}, -1},
        {"family C 7000: too fast, corrected", 5, 7000, 6000, 4, {0x20}, -1},
        {"family C 100: prescaler", 5, 100, 77, 0x83, {0x20}, -1},
        {"family C 40000: fastest", 5, 40000, 30000, 0, {0x20}, -1},
        {"version 5, 25000", 5, 25000, 20000, 0x80, {0x20}, -1},
        {"version 4, 25000", 4, 25000, 15000, 1, {0x20}, -1},
        {"family A 8000", 0, 8000, 8000, 1, {}, -1},
        {"family A' 300", 15, 300, 300, 0, {0x20}, 300},
        {"family B 8000", 2, 8000, 6666, 2, {}, -1},
        {"adaptive on version 3 is 3750", 3, 0, 3750, 7, {}, -1},
        {"adaptive on version 6", 6, 0, 0, 0xFF, {0x60}, -1},
        {"adaptive on version 5", 5, 0, 0, 0xFF, {0x40}, -1},
        {"adaptive on version 9 is stored as FFFE", 9, 0, 0, 0xFF, {0x60}, 0xFFFE},
        {"version 9 keeps the clock", 9, 7000, 6000, 4, {0x20}, 6000},
        {"version 20 does not", 20, 7000, 6000, 4, {0x20}, -1},
        {"query: default", 5, -2, 10000, -1, {}, -1},
        {"query: lowest of family C", 5, -3, 1, -1, {}, -1},
        {"query: highest of family C", 5, -4, 30000, -1, {}, -1},
        {"query: lowest of family A", 1, -3, 79, -1, {}, -1},
        {"query: highest of family A", 1, -4, 13334, -1, {}, -1},
        {"query: lowest of family A'", 15, -3, 2, -1, {}, -1},
        {"query: highest of family B", 2, -4, 20000, -1, {}, -1},
    };
    for (const auto& c : cases) {
        ChainBench b(c.version);
        b.controller.setAuxWord(0x300, 0x1234); // so that a store shows
        JtagAccess access(&b.low, nullptr, nullptr, "");
        const std::size_t writes = b.controller.parameterWrites().size();
        const std::size_t modes = b.controller.clockModes().size();
        b.link.clearCalls();
        EXPECT_EQ(access.SetClock(c.request), c.result) << c.name;
        const auto& w = b.controller.parameterWrites();
        if (c.divider < 0) {
            EXPECT_EQ(w.size(), writes) << c.name;
            EXPECT_TRUE(b.link.calls().empty()) << c.name << ": queries send nothing";
        } else {
            ASSERT_EQ(w.size(), writes + 1) << c.name;
            EXPECT_EQ(w.back(), std::make_pair(0, c.divider)) << c.name;
        }
        const std::vector<int> sentModes(b.controller.clockModes().begin() + long(modes),
                                         b.controller.clockModes().end());
        EXPECT_EQ(sentModes, c.modes) << c.name;
        if (c.stored >= 0) {
            EXPECT_EQ(b.controller.auxWord(0x300), c.stored) << c.name;
        } else if (c.divider >= 0) {
            EXPECT_EQ(b.controller.auxWord(0x300), 0x1234) << c.name;
        }
    }
}

TEST(JtagClock, ANewAccessTakesTheStoredOrSharedClock) {
    {
        ChainBench b(9);
        b.controller.setAuxWord(0x300, 5000);
        JtagSharedState shared;
        JtagAccess access(&b.low, &shared, nullptr, "");
        EXPECT_EQ(shared.get(JtagSharedState::CLOCK), 5000);
        EXPECT_EQ(b.controller.parameter(0), 5);
        EXPECT_EQ(access.SetClock(-5), 5000);
    }
    for (int never : {0, 0xFFFF}) {
        ChainBench b(9);
        b.controller.setAuxWord(0x300, never);
        JtagAccess access(&b.low, nullptr, nullptr, "");
        EXPECT_EQ(access.SetClock(-1), 10000) << never;
    }
    {
        ChainBench b(5);
        JtagSharedState shared;
        shared.set(JtagSharedState::CLOCK, 1000);
        JtagAccess access(&b.low, &shared, nullptr, "");
        EXPECT_TRUE(b.controller.parameterWrites().empty()) << "the shared clock is not programmed again";
        EXPECT_EQ(access.chunkBits(), 8184);
        shared.set(JtagSharedState::CLOCK, 1);
        access.GotoState(JTAG_RUN_TEST_IDLE);
        EXPECT_EQ(access.chunkBits(), 1000) << "adopted on the next move";
        EXPECT_EQ(access.SetClock(-5), 1);
    }
    JtagAccess noPacket(nullptr, nullptr, nullptr, "");
    EXPECT_EQ(noPacket.SetClock(1000), -1);
}

TEST(JtagClock, TheFullVersionIsReadAboveTwelve) {
    ChainBench b(17);
    JtagAccess access(&b.low, nullptr, nullptr, "");
    EXPECT_EQ(access.GetParam(10), 17);
    EXPECT_EQ(b.controller.auxWord(0x300), 10000) << "version 17 keeps its clock";
}

} // namespace
