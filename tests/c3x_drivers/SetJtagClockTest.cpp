/*
 * Checks how a JTAG clock request becomes a divider, a clock mode and a returned clock, once
 * through the free function SetJtagClock and once through the accessor WiglerJtagAcc. The bench
 * gives the simulated controller a version, the call under test asks for a clock, and the
 * controller's recorded parameter writes, clock modes and status queries are compared with the
 * row. A new bench is built for each row, so no version or remembered clock carries over.
 */
#include "JtagBench.h"

#include "QvtEmulator.h"
#include "SetJtagClock.h"
#include "WiglerJtagAcc.h"
#include "WiglerPacketLow.h"

#include <gtest/gtest.h>

namespace {

using namespace jtagtest;
using Writes = std::vector<std::pair<int, int>>;

struct ClockBench : RawBench {
    QvtEmulator emulator;
    WiglerPacketLow low{true};
    explicit ClockBench(int version) {
        // The version is set before the emulator opens, and the emulator is open on the protocol
        // before the packet object attaches to it.
        controller.setVersion(version);
        emulator.Open(&protocol);
        low.Attach(&emulator);
    }
};

struct ClockCase {
    int version, kHz, result;
    Writes writes;
    std::vector<int> modes;
};

TEST(SetJtagClock, ChoosesDividerAndModeByControllerVersion) {
    // The version 1 rows fit 40000 / (2n + 3) rounded up for a written value n: n = 3 gives 40000
    // / 9, so 4445. The values 7 and 2 under versions 3 and 5 fit 30000 / (n + 1), so 3750 and
    // 10000. A request of 0 only asks and writes nothing.
    const std::vector<ClockCase> cases = {
        {0, 0, 8000, {}, {}},
        {2, 0, 8000, {}, {}},
        {3, 0, 10000, {}, {}},
        {14, 0, 10000, {}, {}},
        {15, 0, 300, {}, {}},
        {5, 10000, 10000, {{0, 2}}, {32}},
        {5, 25000, 20000, {{0, 0x80}}, {32}},
        {5, 100, 77, {{0, 0x83}}, {32}},
        {1, 5000, 4445, {{0, 3}}, {}},
        {1, 50000, 13334, {{0, 0}}, {}},
        {1, 10, 79, {{0, 254}}, {}},
        {2, 155, 155, {{0, 0x81}}, {}},
        {15, 1000, 300, {{0, 0}}, {}},
        {6, -1, 1, {{0, 0xFF}}, {96}},
        {5, -1, 1, {{0, 0xFF}}, {64}},
        {3, -1, 3750, {{0, 7}}, {}},
    };
    for (const auto& c : cases) {
        ClockBench b(c.version);
        EXPECT_EQ(SetJtagClock(&b.low, c.kHz), c.result)
            << "version " << c.version << ", " << c.kHz << " kHz";
        EXPECT_EQ(b.controller.parameterWrites(), c.writes) << "version " << c.version << ", " << c.kHz;
        EXPECT_EQ(b.controller.clockModes(), c.modes) << "version " << c.version << ", " << c.kHz;
        EXPECT_EQ(b.controller.statusQueries(), 1);
        if (c.kHz == 0) {
            EXPECT_EQ(b.link.stream(), Bytes{0x10}) << "only the version query";
        }
    }
    EXPECT_EQ(SetJtagClock(nullptr, 1000), 0);
}

TEST(WiglerJtagAccClock, HasNoShortcutsAndRemembersTheClock) {
    // For 25000 kHz under version 5 the accessor takes divider 1 and 15000, where SetJtagClock
    // takes 0x80 and 20000.
    const std::vector<ClockCase> cases = {
        {5, 10000, 10000, {{0, 2}}, {}}, {5, 25000, 15000, {{0, 1}}, {}}, {5, 100, 77, {{0, 0x83}}, {}},
        {1, 5000, 4445, {{0, 3}}, {}},   {15, 100, 100, {{0, 2}}, {}},
    };
    for (const auto& c : cases) {
        ClockBench b(c.version);
        WiglerJtagAcc acc(&b.low);
        EXPECT_EQ(acc.SetClock(c.kHz), c.result) << "version " << c.version << ", " << c.kHz;
        b.low.Execute();
        EXPECT_EQ(b.controller.parameterWrites(), c.writes) << "version " << c.version << ", " << c.kHz;
        EXPECT_TRUE(b.controller.clockModes().empty());
        EXPECT_EQ(acc.SetClock(0), c.result) << "a known clock is answered without asking";
        b.low.Execute();
        EXPECT_EQ(b.controller.statusQueries(), 1);
    }
    for (const auto& [version, clock] :
         std::vector<std::pair<int, int>>{{0, 8000}, {1, 8000}, {5, 15000}, {15, 300}}) {
        ClockBench b(version);
        WiglerJtagAcc acc(&b.low);
        EXPECT_EQ(acc.SetClock(0), clock) << "version " << version;
        b.low.Execute();
        EXPECT_EQ(b.link.stream(), Bytes{0x10});
    }
}

} // namespace
