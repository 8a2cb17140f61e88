/*
 * Checks how a sample cache behaves between its caller and a trace source in memory. A test calls
 * make() to build a source and a cache and connect the two, then reads through the cache with
 * read(), which compares the bytes. The source records the fetches it receives, so a test can tell
 * an answer out of the cache from one that went to the source. Other tests change, disconnect or
 * reconnect the source, or connect one far too large, and check what the cache still answers.
 */
#include "KivTrace/KivTraceSrcCache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "TraceMemSource.h"

namespace {

using Fetch = std::pair<KivTraceIndex, std::uint32_t>;
using Fetches = std::vector<Fetch>;

// Byte j of sample i: the low byte of i, then j, so a wrong offset shows in either.
std::uint8_t sampleByte(std::uint32_t i, std::uint16_t j) {
    return static_cast<std::uint8_t>(j == 0 ? i : i * 7 + j);
}

class KivTraceSrcCacheTest : public ::testing::Test {
protected:
    // Replaces both objects, so no sample held after an earlier call survives and one test can run
    // many cases.
    void make(const char* options, std::uint32_t count, std::uint16_t size = 4) {
        source = std::make_unique<TraceMemSource>("CacheTest.layer");
        source->setSamples(count, size, sampleByte);
        cache = std::make_unique<KivTraceSrcCache>("CacheTest.KivTraceSrcCache", options);
        cache->sourceGate().connect(source.get());
    }
    // Reads n samples at first and checks every byte against the source's.
    bool read(KivTraceIndex first, std::uint32_t n = 1) {
        const std::uint32_t size = cache->getSampleSize();
        // The spare byte keeps the vector from being empty, so data() is a real pointer even when
        // n or the sample size is 0.
        std::vector<std::uint8_t> buffer(std::size_t{n} * size + 1);
        if (!cache->getSamples(first, buffer.data(), n))
            return false;
        for (std::uint32_t i = 0; i < n; ++i)
            for (std::uint32_t j = 0; j < size; ++j)
                EXPECT_EQ(buffer[i * size + j], sampleByte(first + i, static_cast<std::uint16_t>(j)))
                    << "sample " << first + i << " byte " << j;
        return true;
    }

    std::unique_ptr<TraceMemSource> source;
    // Declared after the source, so at the end of a test it is destroyed before the source it is
    // connected to.
    std::unique_ptr<KivTraceSrcCache> cache;
};

TEST_F(KivTraceSrcCacheTest, FetchWindowsGrowOverSamplesNotHeldAndStopAtTheCount) {
    struct Case {
        const char* what;
        const char* options;
        std::uint32_t count;
        // Done in this order on one cache: a read finds the groups that the earlier ones left
        // there.
        std::vector<Fetch> reads;
        // First sample and number of each request to the source; a read answered from the cache
        // adds none.
        Fetches fetches;
    };
    // Fetches start on a multiple of 8. With chunk=0, reading 10 to 29 touches the groups at 8, 16
    // and 24, so 24 samples are fetched from 8. With chunk=512 and 1000 samples, 700 lies too near
    // the end for a full window, which is therefore extended down to 496: 496 to 999 is 504
    // samples, or 63 groups. In 2000 samples, 1495 lies just below the held 1496 to 1999, so its
    // window runs down to 984.
    const Case cases[] = {
        {"forward to the count, then backward to one chunk", "chunk=512", 1000, {{700, 1}}, {{496, 504}}},
        {"stepping backwards: chunks end at the sample wanted",
         "chunk=512",
         2000,
         {{1999, 1}, {1998, 1}, {1495, 1}, {1000, 1}, {983, 1}},
         {{1496, 504}, {984, 512}, {472, 512}}},
        {"a chunk is rounded up to whole groups", "chunk=5", 100, {{50, 1}}, {{48, 8}}},
        {"chunk 0 fetches only the groups asked for",
         "chunk=0",
         100,
         {{50, 1}, {10, 20}},
         {{48, 8}, {8, 24}}},
        {"without options 512", nullptr, 100, {{0, 1}, {99, 1}}, {{0, 100}}},
        {"other options 512", "mode=3", 1000, {{0, 1}}, {{0, 512}}},
        {"a read across a held group fetches from the first missing group to the last",
         "chunk=0",
         100,
         {{16, 8}, {8, 24}, {0, 16}},
         {{16, 8}, {8, 24}, {0, 8}}},
        {"the last group cut short by the count", "chunk=16", 21, {{20, 1}, {19, 2}}, {{8, 13}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make(c.options, c.count);
        for (const auto& [first, n] : c.reads)
            EXPECT_TRUE(read(first, n)) << first << "+" << n;
        // The lists must be equal, so a needless fetch fails the case just as a missing one does.
        EXPECT_EQ(source->fetches, c.fetches);
    }
}

TEST_F(KivTraceSrcCacheTest, ChunkOptionsOfTargetsAndWindows) {
    EXPECT_STREQ(KivTraceSrcCache::targetOptions("Z8"), "chunk=32");
    // Z8E begins with Z8 but does not share its chunk as a target; as a window it gets 32.
    EXPECT_STREQ(KivTraceSrcCache::targetOptions("Z8E"), "chunk=512");
    EXPECT_STREQ(KivTraceSrcCache::targetOptions("Cortex"), "chunk=512");
    EXPECT_STREQ(KivTraceSrcCache::windowOptions("WEX186"), "chunk=16");
    EXPECT_STREQ(KivTraceSrcCache::windowOptions("Z8E"), "chunk=32");
    EXPECT_STREQ(KivTraceSrcCache::windowOptions("Cortex"), "chunk=512");
    EXPECT_EQ(KivTraceSrcCache("a", "x chunk=24 y").chunk(), 24u);
    // The number does not fit in 32 bits and ends at a limit that is a multiple of 8. Rounding
    // 0xFFFFFFFF up to a whole group would wrap to 0.
    EXPECT_EQ(KivTraceSrcCache("b", "chunk=99999999999").chunk(), 0xFFFFFFF0u);
}

TEST_F(KivTraceSrcCacheTest, EmptyAndZeroLengthReads) {
    make("chunk=16", 0);
    std::uint8_t byte = 0;
    EXPECT_FALSE(cache->getSamples(0, &byte, 1));
    // Zero samples succeed even in an empty trace. One byte is enough as a buffer because neither
    // call copies a sample.
    EXPECT_TRUE(cache->getSamples(0, &byte, 0));
    EXPECT_TRUE(source->fetches.empty());
}

TEST_F(KivTraceSrcCacheTest, AReadPastTheLastSampleIsRefused) {
    make("chunk=16", 10);
    std::vector<std::uint8_t> buffer(64);
    // 8 + 3 = 11 exceeds the count of 10, and the whole read is refused instead of being cut to
    // two samples.
    EXPECT_FALSE(cache->getSamples(8, buffer.data(), 3));
    // Here first + n wraps round to 0x10 in 32 bits.
    EXPECT_FALSE(cache->getSamples(0xFFFFFFF0u, buffer.data(), 0x20));
    EXPECT_TRUE(source->fetches.empty());
    EXPECT_TRUE(read(8, 2));
}

TEST_F(KivTraceSrcCacheTest, ANewAgeOrAReconnectionForgetsTheSamplesHeld) {
    make("chunk=16", 40);
    ASSERT_TRUE(read(3));
    ASSERT_TRUE(read(4));
    EXPECT_EQ(source->fetches, (Fetches{{0, 16}}));

    // New samples arrive: same count, other bytes.
    source->setSamples(40, 4, [](std::uint32_t i, std::uint16_t j) { return sampleByte(i + 1, j); });
    std::uint8_t sample[4];
    // Not done with read(), which would compare with the old bytes. Byte 0 of sample 3 is now 3 +
    // 1 = 4.
    ASSERT_TRUE(cache->getSamples(3, sample, 1));
    EXPECT_EQ(sample[0], 4);
    EXPECT_EQ(source->fetches.size(), 2u);

    // Same source, same samples: connecting alone has to drop what is held.
    cache->sourceGate().connect(source.get());
    ASSERT_TRUE(cache->getSamples(3, sample, 1));
    EXPECT_EQ(source->fetches.size(), 3u);

    // More samples than the buffer holds: it is made again.
    const std::uint32_t before = cache->reallocations();
    source->setSamples(500, 4, sampleByte);
    EXPECT_TRUE(read(450));
    EXPECT_EQ(cache->reallocations(), before + 1);
}

TEST_F(KivTraceSrcCacheTest, FindFromAHeldSampleAnswersWithoutTheSource) {
    make("chunk=16", 40);
    KivTraceIndex found = 0;
    ASSERT_TRUE(read(20));
    // Reading 20 left 16 to 31 in the cache. For a held start the cache returns that same index
    // with NotSure, so the caller still has to test the sample. 33 is not held, and the source's
    // own search gives 34.
    EXPECT_EQ(cache->find(17, true, nullptr, found), KivTraceSrc::NotSure);
    EXPECT_EQ(found, 17u);
    EXPECT_EQ(source->finds, 0);
    EXPECT_EQ(cache->find(33, true, nullptr, found), KivTraceSrc::Found);
    EXPECT_EQ(found, 34u);
    EXPECT_EQ(source->finds, 1);
}

TEST_F(KivTraceSrcCacheTest, WithoutASourceTheTraceIsEmptyAndEveryOperationAnswers0) {
    make("chunk=16", 40);
    ASSERT_TRUE(read(20));
    cache->sourceGate().disconnect();
    // Starting at 7 shows that getCount() really writes the 0.
    KivTraceIndex count = 7, found = 7;
    EXPECT_EQ(cache->getCount(count), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(cache->getAge(), 0u);
    EXPECT_EQ(cache->getSampleSize(), 0u);
    std::uint8_t sample[4];
    EXPECT_FALSE(cache->getSamples(0, sample, 1));
    EXPECT_EQ(cache->find(0, true, nullptr, found), KivTraceSrc::NotFound);
    EXPECT_FALSE(cache->isRecording());
    EXPECT_FALSE(cache->setRecording(true));
    EXPECT_EQ(cache->getOption(2), 0);
    char error[8] = {};
    EXPECT_FALSE(cache->save("x", error, sizeof error));
    EXPECT_FALSE(cache->load("x", error, sizeof error));
    std::string name;
    EXPECT_FALSE(cache->getSourceName(0, name));
    EXPECT_EQ(cache->escape(1, 2, nullptr), 0);

    // Connected again, everything is forwarded; escape never is.
    cache->sourceGate().connect(source.get());
    EXPECT_EQ(cache->getOption(2), 1);
    EXPECT_TRUE(cache->setRecording(true));
    EXPECT_TRUE(source->recording);
    EXPECT_TRUE(read(20));
}

// A source that announces more than any buffer can hold.
class BoastingSource final : public KivTraceSrc {
public:
    BoastingSource() : KivTraceSrc("CacheTest.boast") {}
    // Called here because the overrides of this class still exist; in the base destructor they
    // would be gone.
    ~BoastingSource() { shutdown(); }
    std::uint32_t getAge() override { return 5; }
    // 65535 bytes times 0xFFFFFFFF samples is almost 2^48 bytes.
    std::uint32_t getSampleSize() override { return 0xFFFF; }
    std::uint32_t getCount(KivTraceIndex& count) override { return count = 0xFFFFFFFFu; }
    // Claims success, so the refusal seen below is the cache's own decision.
    bool getSamples(KivTraceIndex, void*, std::uint32_t) override { return true; }
    bool isRecording() override { return false; }
    bool setRecording(bool) override { return false; }
    bool save(const char*, char*, std::size_t) override { return false; }
    bool load(const char*, char*, std::size_t) override { return false; }
};

TEST_F(KivTraceSrcCacheTest, ASourceTooLargeToHoldGivesAnEmptyTrace) {
    BoastingSource boast;
    KivTraceSrcCache big("CacheTest.big", nullptr);
    big.sourceGate().connect(&boast);
    KivTraceIndex count = 1;
    EXPECT_EQ(big.getCount(count), 0u);
    std::uint8_t sample[8];
    EXPECT_FALSE(big.getSamples(0, sample, 1));
    KivTraceIndex found = 0;
    EXPECT_EQ(big.find(0, true, nullptr, found), KivTraceSrc::NotFound);
}

} // namespace
