// The sector cache's state map: runs of one state found across state words, state bytes and single
// bytes, at every alignment, checked against a byte-by-byte search.

#include <gtest/gtest.h>

#include <random>

#include "tools/Quorra/SectorCache.h"

namespace {

std::uint32_t slowFind(const SectorCache& cache, std::uint32_t from, std::uint32_t end,
                       SectorCache::State state, bool equal) {
    for (std::uint32_t at = from; at < end; ++at)
        if ((cache.stateAt(at) == state) == equal)
            return at;
    return end;
}

TEST(SectorCacheTest, RunSearchAgreesWithAByteByByteSearch) {
    SectorCache cache;
    cache.allocate(256);
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        cache.clear();
        // A few runs of every state, of lengths that cross word and byte edges.
        for (int run = 0; run < 6; ++run) {
            const std::uint32_t at = random() % 256;
            const std::uint32_t length = std::min<std::uint32_t>(random() % 40 + 1, 256 - at);
            cache.setState(at, length, static_cast<SectorCache::State>(random() % 4));
        }
        for (int probe = 0; probe < 20; ++probe) {
            const std::uint32_t from = random() % 256;
            const std::uint32_t end = from + random() % (257 - from);
            const auto state = static_cast<SectorCache::State>(random() % 4);
            for (bool equal : {true, false})
                ASSERT_EQ(cache.find(from, end, state, equal), slowFind(cache, from, end, state, equal))
                    << "round " << round << " from " << from << " end " << end << " state " << int(state)
                    << " equal " << equal;
        }
    }
}

TEST(SectorCacheTest, PutMarksExactlyTheBytesWritten) {
    SectorCache cache;
    cache.allocate(64);
    const std::uint8_t bytes[5] = {1, 2, 3, 4, 5};
    cache.put(3, bytes, 5);
    EXPECT_EQ(cache.find(0, 64, SectorCache::Written, true), 3u);
    EXPECT_EQ(cache.find(3, 64, SectorCache::Written, false), 8u);
    EXPECT_EQ(cache.data()[7], 5);
    cache.clear();
    EXPECT_EQ(cache.find(0, 64, SectorCache::Untouched, false), 64u);
    EXPECT_EQ(cache.flags, 0);
}

} // namespace
