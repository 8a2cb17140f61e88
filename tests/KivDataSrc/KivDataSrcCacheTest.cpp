/*
 * Checks a read cache that holds one contiguous window of units in front of a source, and a line
 * cache that takes over when units are single bytes. The tests drive the window through fetch and
 * readData, then compare its base, count and offset, and the reads that arrived at the source,
 * with worked-out values. They also fix when cached units may be used: while the data age of the
 * source stands still, and while the source is connected. Units inside the window can be invalid,
 * and these must fail a request instead of being served.
 */
#include <gtest/gtest.h>

#include <vector>

#include "KivDataSrc/KivDataSrcCache.h"
#include "ProgramLogCapture.h"
#include "RecordingDataSrc.h"

namespace {

using Read = RecordingDataSrc::Read;
using Reads = std::vector<Read>;

// A cache of 100 two-byte units in front of a recording source.
class KivDataSrcCacheTest : public ::testing::Test {
protected:
    KivDataSrcCacheTest() { cache.sourceGate().connect(&source); }
    ~KivDataSrcCacheTest() override { cache.sourceGate().disconnect(); }

    // The units as the source holds them.
    static std::vector<std::uint8_t> expected(std::uint32_t address, std::uint32_t count,
                                              std::uint32_t size = 2) {
        // Widened before multiplying, so neither the size nor the byte address below can wrap at
        // 32 bits. Unit 1003 of two bytes starts at byte 2006.
        std::vector<std::uint8_t> bytes(std::size_t(count) * size);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = RecordingDataSrc::byteAt(std::uint64_t(address) * size + i);
        return bytes;
    }
    // Reads two-byte units and returns the buffer even on failure; pass result to see whether the
    // call succeeded. With flags 0 the cache may prefetch around the request.
    std::vector<std::uint8_t> read(std::uint32_t address, std::uint32_t count, std::uint32_t flags = 0,
                                   std::int32_t* result = nullptr) {
        std::vector<std::uint8_t> bytes(std::size_t(count) * 2);
        const std::int32_t r = cache.readData(address, count, bytes.data(), flags);
        if (result != nullptr)
            *result = r;
        return bytes;
    }

    ProgramLogCapture log;
    RecordingDataSrc source{"mem", 2};
    KivDataSrcCache cache{"mem.cache", 100, 2, 0};
};

TEST_F(KivDataSrcCacheTest, FetchGeometry) {
    // The window holds at most 100 units. Going backwards it drops units at its end: 980 to 1089
    // would be 110, so it stops at 1079. Going forwards it drops units at its start: a request
    // ending at 1110 moves the base to 1010 and the offset to 70. If the old and new units do not
    // fit together in 100, the window starts over at the request.
    struct Case {
        const char* what;
        std::uint32_t initial; // units at base 1000 before the fetch
        std::uint32_t start, length;
        std::int32_t result;
        std::uint32_t base, count, offset;
        Reads reads;
    } cases[] = {
        {"overlaps the start", 90, 980, 50, 0, 980, 100, 0, {{980, 20, 0}}},
        {"overlaps the start, room", 50, 990, 80, 0, 990, 80, 0, {{990, 10, 0}, {1050, 20, 0}}},
        {"just before", 90, 950, 20, 0, 950, 100, 0, {{950, 20, 0}}},
        {"far before", 90, 800, 20, 0, 800, 20, 0, {{800, 20, 0}}},
        {"inside", 90, 1010, 20, 0, 1000, 90, 10, {}},
        {"past the end", 90, 1080, 15, 0, 1000, 95, 80, {{1090, 5, 0}}},
        {"past the end, full", 90, 1080, 30, 0, 1010, 100, 70, {{1090, 20, 0}}},
        {"just after", 90, 1095, 5, 0, 1000, 100, 95, {{1095, 5, 0}}},
        {"after, shifted", 90, 1100, 20, 0, 1020, 100, 80, {{1100, 20, 0}}},
        {"far after", 90, 1200, 20, 0, 1200, 20, 0, {{1200, 20, 0}}},
        {"empty window", 0, 500, 30, 0, 500, 30, 0, {{500, 30, 0}}},
        {"larger than the window", 90, 0, 101, 1, 1000, 90, 0, {}},
    };
    for (const Case& c : cases) {
        cache.invalidate();
        // An initial count of 0 leaves the window empty after the invalidate.
        if (c.initial != 0) {
            ASSERT_EQ(cache.fetch(1000, c.initial, 0), 0);
        }
        // Forgets the read that filled the window, so only the fetch under test is compared.
        source.reads.clear();
        EXPECT_EQ(cache.fetch(c.start, c.length, 0), c.result) << c.what;
        EXPECT_EQ(cache.windowBase(), c.base) << c.what;
        EXPECT_EQ(cache.windowCount(), c.count) << c.what;
        EXPECT_EQ(cache.requestOffset(), c.offset) << c.what;
        EXPECT_EQ(source.reads, c.reads) << c.what;
        // A request larger than the window returns 1 and leaves the window alone, so there are no
        // requested units to check.
        if (c.result == 0) {
            for (std::uint32_t i = 0; i < c.length; ++i)
                ASSERT_TRUE(cache.windowUnitValid(c.offset + i)) << c.what << " unit " << i;
        }
    }
}

TEST_F(KivDataSrcCacheTest, ServedDataIsTheSources) {
    std::int32_t result = -1;
    // The order matters, because each read meets the window left by the one before. The last
    // request, 1021 to 1027, runs across 1024, a border that prefetching does not cross.
    for (std::uint32_t address : {1000u, 1003u, 990u, 1100u, 17u, 1021u}) {
        EXPECT_EQ(read(address, 7, 0, &result), expected(address, 7)) << address;
        EXPECT_EQ(result, 0);
    }
}

TEST_F(KivDataSrcCacheTest, AgesNotWritesInvalidate) {
    EXPECT_EQ(read(0x100, 8), expected(0x100, 8));
    EXPECT_EQ(source.reads.size(), 1u);
    EXPECT_EQ(cache.writeData(0x100, 2, "ab", 0, 0, 0), 0);
    // A write goes through to the source without touching the window; only a new age from the
    // source makes the cache read again.
    EXPECT_EQ(read(0x100, 8), expected(0x100, 8));
    EXPECT_EQ(source.reads.size(), 1u) << "the age did not move";
    source.age = 2;
    read(0x100, 8);
    EXPECT_EQ(source.reads.size(), 2u);
    const KivDataSrcCache::Statistics statistics = cache.statistics();
    EXPECT_EQ(statistics.readRequests, 3u);
    // Three requests of 8 units count as 24, whether they came from the window or from the source.
    EXPECT_EQ(statistics.unitsRequested, 24u);
}

TEST_F(KivDataSrcCacheTest, PrefetchStaysInsideItsBlock) {
    // From 0x100 back 16 is 0xF0, and from 0x107 on 32 is 0x127, which makes 56 units. Near the
    // border the read runs from 1004 only to 1023, which makes 20.
    read(0x100, 8);
    // 16 before, aligned to 4; 32 after, ending at 3 modulo 4.
    EXPECT_EQ(source.reads, (Reads{{0xF0, 56, 0}}));
    source.reads.clear();
    cache.invalidate();
    read(1020, 2); // 32 after would cross the 1024 block
    EXPECT_EQ(source.reads, (Reads{{1004, 20, 0}}));
}

TEST_F(KivDataSrcCacheTest, CountZeroAndNoPrefetch) {
    std::uint8_t byte = 0;
    EXPECT_EQ(cache.readData(0x40, 0, &byte, 0), 0);
    EXPECT_TRUE(source.reads.empty());
    // An empty request returns before it is counted.
    EXPECT_EQ(cache.statistics().readRequests, 0u);
    // Bit 0x80 turns prefetching off and is meant for the cache alone; the remaining 0x01 is
    // handed on to the source.
    EXPECT_EQ(read(0x40, 3, 0x81), expected(0x40, 3));
    EXPECT_EQ(source.reads, (Reads{{0x40, 3, 0x01}}));
}

TEST_F(KivDataSrcCacheTest, RequestsLargerThanTheWindowGoStraightThrough) {
    // One unit more than the window holds. The source is read once for exactly the request, and
    // the units are counted as having passed the cache.
    EXPECT_EQ(read(0x40, 101, 0x80), expected(0x40, 101));
    EXPECT_EQ(source.reads, (Reads{{0x40, 101, 0}}));
    const KivDataSrcCache::Statistics statistics = cache.statistics();
    EXPECT_EQ(statistics.unitsPastCache, 101u);
    EXPECT_EQ(statistics.requestsPastCache, 1u);
}

TEST_F(KivDataSrcCacheTest, InvalidEndsFailOnlyRequestsThatNeedAnInvalidUnit) {
    // Builds a window of 1000 to 1059 in which only 1040 to 1049 are valid. Both failed fetches
    // still widen it, and the gap from 1005 to 1039 was never read.
    read(1040, 10, KivDataSrcCache::noPrefetch);
    source.unreadable = {1000, 1055};
    EXPECT_EQ(cache.fetch(1000, 5, 0), -1);
    EXPECT_EQ(cache.fetch(1050, 10, 0), -1);
    ASSERT_EQ(cache.windowBase(), 1000u);
    ASSERT_EQ(cache.windowCount(), 60u);
    ASSERT_FALSE(cache.windowUnitValid(0));
    ASSERT_FALSE(cache.windowUnitValid(59));
    source.unreadable.clear();
    source.reads.clear();

    std::int32_t result = -1;
    EXPECT_EQ(read(1042, 4, 0, &result), expected(1042, 4));
    EXPECT_EQ(result, 0);
    // 1030 to 1033 lie inside the window but in the unread gap. The request fails without a new
    // try, even though the source is readable again, until the age changes.
    read(1030, 4, 0, &result);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(source.reads.empty()) << "no target access";
    source.age = 5;
    EXPECT_EQ(read(1030, 4, 0, &result), expected(1030, 4));
    EXPECT_EQ(result, 0);
}

TEST_F(KivDataSrcCacheTest, ByteSourcesUseTheLineCache) {
    RecordingDataSrc bytes{"bytes", 1};
    KivDataSrcCache byteCache{"bytes.cache", 100, 1, 0};
    byteCache.sourceGate().connect(&bytes);
    ASSERT_TRUE(byteCache.hasLineCache());
    std::vector<std::uint8_t> buffer(200);
    // 0x17F to 0x246 touches three lines of 128 bytes, each read whole. The 200 units exceed the
    // window size of 100, but that limit does not apply to the line cache, and the window stays
    // empty.
    EXPECT_EQ(byteCache.readData(0x17F, 200, buffer.data(), 0), 0);
    EXPECT_EQ(buffer, expected(0x17F, 200, 1));
    EXPECT_EQ(bytes.reads, (Reads{{0x100, 128, 0}, {0x180, 128, 0}, {0x200, 128, 0}}));
    EXPECT_EQ(byteCache.windowCount(), 0u);
    EXPECT_EQ(byteCache.readData(0x180, 100, buffer.data(), 0), 0);
    EXPECT_EQ(bytes.reads.size(), 3u);
    bytes.unreadable = {0x5000};
    // The request spans the lines at 0x4F80 and 0x5000; one unreadable line fails all of it.
    EXPECT_EQ(byteCache.readData(0x4FF0, 0x20, buffer.data(), 0), -1);
    byteCache.sourceGate().disconnect();
}

TEST_F(KivDataSrcCacheTest, PassThroughAndLostSource) {
    // Only 0x10 units remain up to the end of the 32-bit address range, so the count is cut to
    // that before the source sees it.
    EXPECT_EQ(cache.writeData(0xFFFFFFF0, 0x100, "x", 0, 0, 0), 0);
    EXPECT_EQ(source.writes, (Reads{{0xFFFFFFF0, 0x10, 0}}));
    EXPECT_EQ(cache.getServicedMapping(), 0);
    EXPECT_EQ(cache.getDataKivAsk(0, 4), 1u);
    std::uint32_t found = 0;
    EXPECT_EQ(cache.findData(0, 1, "x", 1, 0, &found), -1);
    EXPECT_TRUE(log.contains("KivDataSrcCache::findData\n"));

    // Fills the window first, so the failure after the disconnect shows that cached units are not
    // served without a source.
    read(0x10, 4);
    cache.sourceGate().disconnect();
    std::int32_t result = 0;
    read(0x10, 4, 0, &result);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(cache.windowCount(), 0u) << "dropped";
    // Without a source the attribute calls report 0, while the data calls report -1.
    EXPECT_EQ(cache.getAttrMask(8), 0);
    std::uint16_t word = 0;
    EXPECT_EQ(cache.getAttr(0, 1, &word), 0);
    EXPECT_EQ(cache.fillData(0, 1, "x", 1, 0, 0), -1);
    for (const char* text : {"KivDataSrcCache::readData - cannot get key to KivDataSrc server",
                             "KivDataSrcCache::getAttrMask - cannot get key to KivDataSrc server",
                             "KivDataSrcCache - cannot get key to KivDataSrc server",
                             "KivDataSrcCache::fillData - cannot get key to KivDataSrc server"})
        EXPECT_TRUE(log.contains(text)) << text;
}

} // namespace
