/*
 * Checks a coverage map of the address space up to 0xFFFFF, and then the progress texts reported
 * while coverage is scanned. The map tests fetch from an in-memory source that counts summary and
 * granule reads and can be made to fail, so they check what was asked for as well as what was
 * found. A summary tells which granules of a page hold coverage, and only those need their bits
 * read. The progress tests share one process-wide object whose clock and display are replaced by
 * fixture members, so time moves only when a test changes it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "KivTrace/coverage/CvrCoverageMap186.h"
#include "KivTrace/coverage/CvrProgress.h"

namespace {
// The emulator's coverage memory: a bit per address, with the page summaries made from it.
class EmulatorMemory : public CvrMapSource {
public:
    // Both ends are included, and the last address must stay at or below 0xFFFFF because the index
    // is not checked. Address 0x12345 sets bit 5 of byte 0x2468.
    void cover(std::uint32_t first, std::uint32_t last) {
        for (std::uint32_t a = first; a <= last; ++a)
            bits[a >> 3] |= static_cast<std::uint8_t>(1u << (a & 7));
    }
    // Makes one bit for each of the 64 granules of 1024 addresses from the given address on. With
    // the page at 0x10000, coverage at 0x12345 falls in granule 8 and so sets bit 0 of the second
    // byte.
    bool readSummary(std::uint32_t address, std::uint8_t* bytes) override {
        // Counted before the failure check, so a refused fetch counts as a request too.
        ++summaries;
        if (failing)
            return false;
        std::memset(bytes, 0, 8);
        for (std::uint32_t g = 0; g < 64; ++g) {
            // The base is an index into the bit array: 1024 addresses take 128 bytes, which is the
            // length of the inner loop.
            const std::uint32_t base = (address + g * 1024) >> 3;
            for (std::uint32_t i = 0; i < 128; ++i)
                if (bits[base + i] != 0)
                    bytes[g / 8] |= static_cast<std::uint8_t>(1u << (g % 8));
        }
        return true;
    }
    bool readGranule(std::uint32_t address, std::uint8_t* bytes) override {
        ++granules;
        if (failing) {
            // The buffer is filled with ones before the refusal, so a map that used it in spite of
            // the false result would report coverage and fail the test.
            std::memset(bytes, 0xFF, 128);
            return false;
        }
        std::memcpy(bytes, &bits[address >> 3], 128);
        return true;
    }

    // 0x20000 bytes of eight bits give one bit for each of the 0x100000 addresses.
    std::vector<std::uint8_t> bits = std::vector<std::uint8_t>(0x20000);
    int summaries = 0;
    int granules = 0;
    bool failing = false;
};

TEST(CvrCoverageMap186, RefreshWithoutCoverageReadsSixteenSummariesAndNoGranule) {
    EmulatorMemory memory;
    CvrCoverageMap186 map(&memory);
    map.refresh();
    // 16 summaries of 64 granules of 1024 addresses make up the whole space. A granule whose
    // summary bit is clear counts as loaded without its bits being read.
    EXPECT_EQ(memory.summaries, 16);
    EXPECT_EQ(memory.granules, 0);
    EXPECT_TRUE(map.isRangeLoaded(0, 0xFFFFF));
}

TEST(CvrCoverageMap186, RefreshReadsOnlyTheGranulesThatHoldCoverage) {
    EmulatorMemory memory;
    memory.cover(0x12345, 0x12345);
    memory.cover(0xF0000, 0xF07FF);
    CvrCoverageMap186 map(&memory);
    map.refresh();
    EXPECT_EQ(memory.summaries, 16);
    // One granule holds 0x12345, and 0xF0000 to 0xF07FF fills two more of 0x400 addresses each.
    EXPECT_EQ(memory.granules, 3);
    EXPECT_TRUE(map.isCovered(0x12345));
    EXPECT_FALSE(map.isCovered(0x12346));
    // State 2 belongs to a granule with coverage, state 1 to one the summary showed to be empty.
    EXPECT_EQ(map.granuleState(0x12345 / 1024), 2);
    EXPECT_EQ(map.granuleState(0), 1);
}

TEST(CvrCoverageMap186, AWalkScansAPageOnlyWhenMoreThanSixOfItsGranulesMayBeNeeded) {
    EmulatorMemory memory;
    memory.cover(0x3000, 0x3000);
    CvrCoverageMap186 map(&memory);
    std::uint32_t found = 0;
    // Six granules: read one by one.
    EXPECT_FALSE(map.findRange(true, 0x0, 0x17FF, &found));
    EXPECT_EQ(memory.summaries, 0);
    EXPECT_EQ(memory.granules, 6);
    // Seven granules of a page not scanned yet: the summary first, then only granules with coverage.
    CvrCoverageMap186 wide(&memory);
    // The second map starts with nothing loaded but shares the counters, so the six reads above
    // are cleared first.
    memory.granules = 0;
    ASSERT_TRUE(wide.findRange(true, 0x0, 0x33FF, &found));
    EXPECT_EQ(found, 0x3000u);
    EXPECT_EQ(memory.summaries, 1);
    // The walk spans 0x3400 / 0x400 = 13 granules, and the summary leaves only the one at 0x3000
    // to read.
    EXPECT_EQ(memory.granules, 1);
}

TEST(CvrCoverageMap186, FindsBothWaysClampedAtTheTopOfTheSpace) {
    EmulatorMemory memory;
    memory.cover(0x8, 0x8);
    memory.cover(0xFFFF0, 0xFFFFF);
    CvrCoverageMap186 map(&memory);
    std::uint32_t found = 0;
    // The order of the two addresses gives the direction: from 0x10 down to 0x5 the walk meets
    // 0x8. Both ends belong to the range.
    EXPECT_TRUE(map.findRange(true, 0x10, 0x5, &found));
    EXPECT_EQ(found, 0x8u);
    EXPECT_FALSE(map.findRange(true, 0x5, 0x5, &found));
    EXPECT_TRUE(map.findRange(true, 0x8, 0x8, &found));
    // The end is clamped to 0xFFFFF, and all from 0xFFFF0 up is covered, so there is no uncovered
    // address to find.
    EXPECT_TRUE(map.findRange(false, 0xFFFF0, 0xFFFFFFFF, &found) == false);
    EXPECT_TRUE(map.findRange(true, 0xFFF00, 0xFFFFFFFF, &found));
    EXPECT_EQ(found, 0xFFFF0u);
    EXPECT_TRUE(map.findRange(false, 0xFFFFFFFF, 0xFFF00, &found));
    EXPECT_EQ(found, 0xFFFEFu);
    // A range wholly past the top is not clamped onto 0xFFFFF, which is covered and would be
    // found.
    EXPECT_FALSE(map.findRange(true, 0x100000, 0x200000, &found));
    EXPECT_FALSE(map.isCovered(0x100000));
    EXPECT_FALSE(map.isRangeLoaded(0x100000, 0x100000));
    // Whole bytes are skipped, single bits are still found.
    memory.cover(0x20013, 0x20013);
    // The new bit is seen because no earlier walk loaded this granule. It is bit 3 of the third
    // byte, so two empty bytes come before it.
    EXPECT_TRUE(map.findRange(true, 0x20000, 0x200FF, &found));
    EXPECT_EQ(found, 0x20013u);
    EXPECT_TRUE(map.findRange(true, 0x200FF, 0x20000, &found));
    EXPECT_EQ(found, 0x20013u);
    EXPECT_TRUE(map.findRange(false, 0x20013, 0x20100, &found));
    EXPECT_EQ(found, 0x20014u);
}

TEST(CvrCoverageMap186, AFailedFetchLoadsNothingAndIsAskedAgain) {
    EmulatorMemory memory;
    memory.cover(0x400, 0x4FF);
    CvrCoverageMap186 map(&memory);
    memory.failing = true;
    EXPECT_FALSE(map.isCovered(0x400));
    std::uint32_t found = 0;
    EXPECT_FALSE(map.findRange(true, 0, 0x7FF, &found));
    EXPECT_FALSE(map.isRangeLoaded(0x400, 0x4FF));
    map.refresh();
    EXPECT_FALSE(map.isRangeLoaded(0, 0xFFFFF));
    memory.failing = false;
    // The same map asks the source again here without a new refresh, since the failed fetches left
    // nothing marked as loaded.
    EXPECT_TRUE(map.isCovered(0x400));
    EXPECT_TRUE(map.findRange(true, 0, 0x7FF, &found));
    EXPECT_EQ(found, 0x400u);
}

// The progress object outlives each test, so whatever is set on it here must be taken back in
// TearDown: the lambdas hold this fixture's address.
class CoverageProgress : public ::testing::Test {
protected:
    void SetUp() override {
        CvrProgress& progress = CvrProgress::instance();
        progress.setClock([this] { return now; });
        progress.setStatusDisplay([this](const std::string& text) { shown.push_back(text); },
                                  [this] { ++hidden; });
        progress.setCallback(nullptr);
    }
    void TearDown() override {
        CvrProgress& progress = CvrProgress::instance();
        // The activity ends while the display is still set, so a late hide still reaches live
        // members.
        progress.setActivity(nullptr);
        progress.setCallback(nullptr);
        progress.setClock(nullptr);
        progress.setStatusDisplay(nullptr, nullptr);
    }

    std::int64_t now = 1000;
    std::vector<std::string> shown;
    int hidden = 0;
};

TEST_F(CoverageProgress, ShownAfterTwoSecondsThenOnceASecondForTheCommandsThreadOnly) {
    CvrProgress& progress = CvrProgress::instance();
    progress.setActivity("refresh");
    progress.report(1, 0x10000);
    // At 1002 exactly two seconds have passed, which is not yet enough; the text first appears at
    // 1003.
    now += 2;
    progress.report(1, 0x10400);
    EXPECT_TRUE(shown.empty());
    std::thread([&] {
        // The clock value is a plain integer, and joining the thread before the next use keeps the
        // two threads from touching it at once.
        now += 1;
        progress.report(1, 0x20000);
    }).join();
    EXPECT_TRUE(shown.empty());
    progress.report(1, 0x10800);
    progress.report(2, 0x10800);
    // Both reports above fall in second 1003, so they give a single text. The next one waits for
    // 1004.
    EXPECT_EQ(shown, std::vector<std::string>{"Scanning coverage data at 0x10800 ..."});
    progress.report(1, 0x10C00);
    now += 1;
    progress.report(1, 0xF0000);
    EXPECT_EQ(shown.back(), "Scanning coverage data at 0xF0000 ...");
    EXPECT_EQ(shown.size(), 2u);
    progress.setActivity(nullptr);
    EXPECT_EQ(hidden, 1);
}

TEST_F(CoverageProgress, ACommandEndingWithinTwoSecondsShowsNothing) {
    CvrProgress& progress = CvrProgress::instance();
    progress.setActivity("stat");
    progress.report(1, 0);
    now += 2;
    progress.report(1, 0x400);
    progress.setActivity(nullptr);
    EXPECT_TRUE(shown.empty());
    // Nothing was shown, so there is nothing to hide.
    EXPECT_EQ(hidden, 0);
}

TEST_F(CoverageProgress, TheWindowsCallbackHearsEveryThreadEachNewSecond) {
    CvrProgress& progress = CvrProgress::instance();
    std::vector<std::string> heard;
    progress.setCallback([&](const std::string& text) { heard.push_back(text); });
    std::thread([&] {
        progress.report(1, 0x1000);
        now += 1;
        progress.report(1, 0x2000);
        progress.report(1, 0x3000);
    }).join();
    // The first report only sets the starting second, and the third falls in the same second as
    // the second, so one text is heard. No activity was set, so the status display stays silent.
    EXPECT_EQ(heard, std::vector<std::string>{"Scanning coverage data at 0x2000 ..."});
    EXPECT_TRUE(shown.empty());
}
} // namespace
