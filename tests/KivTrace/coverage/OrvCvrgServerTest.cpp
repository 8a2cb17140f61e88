/*
 * Tests the server's range searches, hole counts, states and change count by calling its methods
 * directly. The scripted monitor plays the emulator: a query makes the server load the covered
 * addresses it lacks from it and store them as ranges, which later queries reuse. With the trace
 * module attached, or with no monitor, answers come from the stored ranges alone. Run starts and
 * stops may arrive on another thread, which the last test exercises.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "KivTrace/coverage/OrvCvrgServer.h"
#include "ScriptedMonitor.h"

namespace {
// The whole answer of one search: the index, or -1 for nothing found, and both ends as the server
// left them.
struct Found {
    std::int32_t index;
    std::uint32_t start;
    std::uint32_t end;
    bool operator==(const Found&) const = default;
};

// Lets a failed comparison print readable values. The index goes out before std::hex, so it stays
// decimal.
std::ostream& operator<<(std::ostream& os, const Found& f) {
    return os << f.index << " [0x" << std::hex << f.start << ", 0x" << f.end << "]";
}

// FindRange overwrites the window it is given with the range it found. Taking the ends by value
// lets callers pass constants.
Found find(OrvCvrgServer& server, std::int32_t index, std::uint32_t start, std::uint32_t end) {
    const std::int32_t found = server.FindRange(index, start, end);
    return {found, start, end};
}

class CoverageServer : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(server.LinkAttach("mon", static_cast<IOrvCvrgMon*>(&monitor)), 0); }
    // A failed ASSERT in here leaves only this helper, and the calling test goes on.
    void enable(const char* command = "enable") { ASSERT_EQ(server.Execute(command, nullptr), nullptr); }

    ScriptedMonitor monitor;
    OrvCvrgServer server;
};

// A known name is accepted with 0 even when the pointer is null; an unknown one is refused with 1.
TEST(CoverageServerLinks, NamesAreKnownWithoutRegardToCaseAndOthersRefused) {
    OrvCvrgServer server;
    int dummy = 0;
    EXPECT_EQ(server.LinkAttach("SRC", &dummy), 0);
    EXPECT_EQ(server.LinkAttach("Mon", nullptr), 0);
    EXPECT_EQ(server.LinkAttach("iorvxtrace", &dummy), 0);
    EXPECT_EQ(server.LinkAttach("Trace", &dummy), 1);
    EXPECT_STREQ(server.InterfaceName(), "IOrvCvrgServer");
    EXPECT_STREQ(server.Name(), "OrvCvrgServer");
}

TEST_F(CoverageServer, FindsUpwardsClippedAndDownwardsUnclippedOverLoadedGranules) {
    monitor.cover(0x100, 0x1FF);
    monitor.cover(0x1800, 0x18FF);
    // Lazy loading enters the nearest range first: the downward search never needs [0x100, 0x1FF].
    EXPECT_EQ(find(server, -1, 0x2000, 0x1000), (Found{0, 0x1800, 0x18FF}));
    // Counting over the whole space loads the lower range too. It enters at index 0 and moves
    // 0x1800 to index 1, so an index holds only until the next load or addition.
    EXPECT_EQ(server.HoleCount(0, 0xFFFFF), 3);
    EXPECT_EQ(find(server, -1, 0x2000, 0x1000), (Found{1, 0x1800, 0x18FF}));
    // Searching upwards, a start inside a range is kept as the start of the answer.
    EXPECT_EQ(find(server, -1, 0x1880, 0x2000), (Found{1, 0x1880, 0x18FF}));
    EXPECT_EQ(find(server, -1, 0, 0x2000), (Found{0, 0x100, 0x1FF}));
    // Continuing from a range goes to its neighbour in the direction asked, and only within the window.
    EXPECT_EQ(find(server, 0, 0, 0x2000).index, 1);
    EXPECT_EQ(find(server, 1, 0x2000, 0).index, 0);
    // The window ends one address short of the next range at 0x1800.
    EXPECT_EQ(find(server, 0, 0, 0x17FF).index, -1);
    EXPECT_EQ(find(server, -1, 0x200, 0x17FF).index, -1);
}

TEST_F(CoverageServer, LoadsOnlyTheGranulesAQueryTouches) {
    monitor.cover(0x10000, 0x100FF);
    monitor.cover(0x80000, 0x800FF);
    // Both ends of the answer are clipped to the window, as the range is wider than what is asked.
    EXPECT_EQ(find(server, -1, 0x10080, 0x10090), (Found{0, 0x10080, 0x10090}));
    EXPECT_EQ(monitor.loads, 1);
    EXPECT_TRUE(monitor.granuleLoaded(0x10000));
    EXPECT_FALSE(monitor.granuleLoaded(0x80000));
    // A second query of the same granule is answered from the stored ranges.
    EXPECT_EQ(find(server, -1, 0x10000, 0x103FF), (Found{0, 0x10000, 0x100FF}));
    // The answer reached beyond the first window without a new load, so the first query had stored
    // the whole granule.
    EXPECT_EQ(monitor.loads, 1);
    EXPECT_EQ(server.HoleCount(0x10000, 0x100FF), 0);
    EXPECT_EQ(monitor.loads, 1);
}

TEST_F(CoverageServer, HoleCountCountsGapsAndTheOpenEnds) {
    monitor.cover(0x100, 0x1FF);
    monitor.cover(0x300, 0x3FF);
    monitor.cover(0x500, 0x5FF);
    // Two gaps between the ranges, plus the open ends below 0x100 and above 0x5FF.
    EXPECT_EQ(server.HoleCount(0, 0x7FF), 4);
    EXPECT_EQ(server.HoleCount(0x100, 0x5FF), 2);
    // An end of 0 asks about the start address alone: 0 if it is covered, -1 if not. A window with
    // no coverage at all also gives -1, which keeps it apart from one with a single hole.
    EXPECT_EQ(server.HoleCount(0x100, 0), 0);
    EXPECT_EQ(server.HoleCount(0x200, 0), -1);
    EXPECT_EQ(server.HoleCount(0x200, 0x2FF), -1);
    EXPECT_EQ(server.HoleCount(0x180, 0x1A0), 0);
}

// The space ends at 0xFFFFF: a run that reaches its top ends there whatever window is asked, and nothing
// above it is covered, loaded lazily or walked upwards or downwards.
TEST_F(CoverageServer, NothingAboveTheSpaceIsCovered) {
    monitor.cover(0x400, 0x4FF);
    monitor.cover(0xFFFF0, 0xFFFFF);
    EXPECT_EQ(server.HoleCount(0x100000, 0x200000), -1);
    EXPECT_EQ(find(server, -1, 0xFFFFFFFF, 0x100000).index, -1);
    EXPECT_EQ(find(server, -1, 0xFFFF8, 0xFFFFFFFF), (Found{0, 0xFFFF8, 0xFFFFF}));
    // The holes are 0-0x3FF, 0x500-0xFFFEF and what lies above 0xFFFFF.
    EXPECT_EQ(server.HoleCount(0, 0xFFFFFFFF), 3);
    EXPECT_EQ(server.HoleCount(0xFFFF0, 0xFFFFFFFF), 1);
    EXPECT_EQ(server.HoleCount(0xFFFF0, 0xFFFFF), 0);
    EXPECT_EQ(find(server, -1, 0xFFFFFFFF, 0), (Found{1, 0xFFFF0, 0xFFFFF}));
    ASSERT_EQ(server.ranges().count(), 2);
    EXPECT_EQ(server.ranges()[1].end, 0xFFFFFu);
}

TEST_F(CoverageServer, ARunEndingInTheNextGranuleLeavesNothingOfThatGranuleOut) {
    // The run crosses into the granule at 0x400 and stops at 0x40F. If that granule then counted
    // as done, the range at 0x500 would be missed and the count would be wrong.
    monitor.cover(0x300, 0x40F);
    monitor.cover(0x500, 0x5FF);
    EXPECT_EQ(server.HoleCount(0, 0x7FF), 3);
    EXPECT_EQ(find(server, -1, 0x7FF, 0).start, 0x500u);
}

TEST_F(CoverageServer, SuccessiveSearchesStartAtTheLastAnswer) {
    // Two free addresses between neighbours keep the ranges from merging, so the index equals i.
    for (std::uint32_t i = 0; i < 1000; ++i)
        server.AddRange(i * 4, i * 4 + 1, 0);
    // From here on the searches read the added ranges and do not load from the monitor.
    server.LinkAttach("IOrvXTrace", &monitor);
    std::uint32_t a = 0;
    for (std::int32_t i = 0; i < 1000; ++i) {
        const Found f = find(server, -1, a, 0xFFFFFFFF);
        ASSERT_EQ(f, (Found{i, static_cast<std::uint32_t>(i) * 4, static_cast<std::uint32_t>(i) * 4 + 1}));
        a = f.end + 1;
    }
    EXPECT_EQ(find(server, -1, a, 0xFFFFFFFF).index, -1);
    EXPECT_EQ(find(server, -1, 0xFFFFFFFF, 0x10).index, 999);
}

TEST_F(CoverageServer, WithTheTraceModuleAttachedAnswersFromAddedRangesAlone) {
    monitor.cover(0, 0xFFF);
    ASSERT_EQ(server.LinkAttach("IOrvXTrace", &monitor), 0);
    // An end of 0 adds the single address 0x2000. The next range starts right after it, so the two
    // merge into one.
    server.AddRange(0x2000, 0, 0);
    server.AddRange(0x2001, 0x20FF, 0);
    EXPECT_EQ(find(server, -1, 0, 0x3000), (Found{0, 0x2000, 0x20FF}));
    // The monitor covers all of this window, but it is not asked.
    EXPECT_EQ(server.HoleCount(0, 0xFFF), -1);
    EXPECT_EQ(monitor.loads, 0);
}

TEST(CoverageServerWithoutMonitor, QueriesAnswerFromTheStoredRanges) {
    OrvCvrgServer server;
    EXPECT_EQ(server.HoleCount(0, 0xFFFFF), -1);
    server.AddRange(0x100, 0x1FF, 0);
    EXPECT_EQ(server.HoleCount(0, 0xFFFFF), 2);
    std::uint32_t start = 0;
    std::uint32_t end = 0xFFFFF;
    EXPECT_EQ(server.FindRange(-1, start, end), 0);
    EXPECT_EQ(start, 0x100u);
    EXPECT_EQ(server.State(), 'D');
    EXPECT_STREQ(server.Execute("enable", nullptr), "Action not possible (INTERNAL CONFIGURATION ERROR)");
}

TEST_F(CoverageServer, StatesFollowEnableAndRuns) {
    EXPECT_STREQ(server.StateText(), "Disabled");
    // A run reported while coverage is disabled does not change the state.
    server.RunStarted();
    EXPECT_EQ(server.State(), 'D');
    server.RunStopped();
    const std::uint32_t before = server.ChangeCount();
    enable();
    EXPECT_EQ(server.ChangeCount(), before + 1);
    server.AddRange(0x10, 0x20, 0);
    EXPECT_STREQ(server.StateText(), "Enabled (1 range)");
    server.AddRange(0x40, 0x50, 0);
    EXPECT_STREQ(server.StateText(), "Enabled (2 ranges)");
    server.RunStarted();
    EXPECT_EQ(server.State(), 'A');
    EXPECT_STREQ(server.StateText(), "Active");
    EXPECT_EQ(server.ranges().count(), 0);
    EXPECT_EQ(monitor.calls.back(), "ResetData");
    // Added while the run is active, so the stop has something to drop.
    server.AddRange(0x10, 0x20, 0);
    server.RunStopped();
    EXPECT_EQ(server.ranges().count(), 0);
    EXPECT_EQ(monitor.calls.back(), "ClearCache");
    // One change each for enable, start and stop; the added ranges do not count.
    EXPECT_EQ(server.ChangeCount(), before + 3);
    EXPECT_EQ(server.BumpChangeCount(5), before + 8);
}

// With /add a start resets nothing and the ranges stay. The stop still clears the monitor's cache.
TEST_F(CoverageServer, AccumulatingRunsKeepTheRangesAndTheEmulatorsData) {
    enable("enable /add");
    server.AddRange(0x10, 0x20, 0);
    monitor.calls.clear();
    server.RunStarted();
    EXPECT_TRUE(monitor.calls.empty());
    server.RunStopped();
    EXPECT_EQ(server.ranges().count(), 1);
    EXPECT_EQ(monitor.calls, std::vector<std::string>{"ClearCache"});
}

TEST_F(CoverageServer, RunStatesFromTheStatusThreadMeetViewsAndCommandsSafely) {
    // Must come before the thread starts, since runs reported while disabled would not switch
    // states.
    enable();
    monitor.cover(0x2000, 0x2FFF);
    std::atomic<bool> done{false};
    std::atomic<int> runs{0};
    // The emulator's status thread reports every start and stop of the target.
    std::thread status([&] {
        for (; runs.load() < 2000; ++runs) {
            server.RunStarted();
            server.RunStopped();
        }
        done = true;
    });
    // The code views search the coverage and the command thread adds to it and counts its holes.
    for (std::uint32_t round = 0; !done.load() || round < 200; ++round) {
        // Cycles through 64 blocks, adding the lower half of each: round 65 sends "add 256 383".
        const std::string add =
            "add " + std::to_string(0x100 * (round % 64)) + " " + std::to_string(0x100 * (round % 64) + 0x7F);
        server.Execute(add.c_str(), nullptr);
        std::ostringstream out;
        server.Execute("stat", &out);
        server.HoleCount(0, 0xFFFFF);
        std::uint32_t start = 0x1000;
        std::uint32_t end = 0x3000;
        const std::int32_t found = server.FindRange(-1, start, end);
        // The index and contents depend on the moment, so only the order of the two ends can be
        // checked.
        if (found >= 0) {
            EXPECT_LE(start, end);
        }
        EXPECT_NE(server.StateText(), nullptr);
    }
    // The final state and count are fixed only once the other thread has ended.
    status.join();
    EXPECT_EQ(server.State(), 'E');
    // 2000 runs with one change for the start and one for the stop of each.
    EXPECT_GE(server.ChangeCount(), 4000u);
}

} // namespace
