/*
 * Checks a cache that hands out pointers into its own pages and fills them from a linked source in
 * lines of 128 bytes. The fixture creates the cache and links it to a source that records its
 * reads. The tests compare pointers and valid lengths with those reads to tell what came from the
 * cache and what was fetched.
 */
#include <gtest/gtest.h>

#include "KivDataSrc/OrvMemCache.h"
#include "RecordingDataSrc.h"

namespace {

class OrvMemCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        cache = OrvMemCacheDataSrc::create();
        ASSERT_NE(cache, nullptr);
        ASSERT_TRUE(cache->link("kivdatasrc", &source));
    }
    // Runs before the members are destroyed, so the cache goes while its source still exists.
    void TearDown() override { OrvMemCacheDataSrc::destroy(cache); }

    RecordingDataSrc source{"mem", 1};
    OrvMemCacheDataSrc* cache = nullptr;
};

TEST_F(OrvMemCacheTest, Identity) {
    EXPECT_STREQ(cache->InterfaceName(), "IOrvMemCache");
    EXPECT_EQ(cache->InterfaceVersion(), 100);
    EXPECT_STREQ(cache->Name(), "OrvMemCache");
    EXPECT_FALSE(cache->link("IOrvEmu", &source));
    EXPECT_EQ(cache->reserved17(nullptr), -1);
    OrvMemCacheDataSrc::destroy(nullptr);
}

TEST_F(OrvMemCacheTest, PointerReadsItsWholeLineOnce) {
    std::uint8_t* p = cache->getPointer(0x1000007F, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(source.reads, (std::vector<RecordingDataSrc::Read>{{0x10000000, 128, 0}}));
    EXPECT_EQ(*p, RecordingDataSrc::byteAt(0x1000007F));
    // The valid length runs from the address to the end of the loaded bytes.
    EXPECT_EQ(cache->getValidLength(0x1000007F), 1u);
    EXPECT_EQ(cache->getValidLength(0x10000000), 128u);
    EXPECT_EQ(cache->getValidLength(0x10000080), 0u);
    // Both addresses share a page, and 0x7F - 0x10 = 0x6F.
    EXPECT_EQ(cache->getPointer(0x10000010, 1), p - 0x6F);
    EXPECT_EQ(source.reads.size(), 1u);
    cache->getPointer(0x10000080, 1);
    // Two adjoining lines count as one stretch: 0x100 - 0x10 = 240.
    EXPECT_EQ(cache->getValidLength(0x10000010), 240u);
}

TEST_F(OrvMemCacheTest, LastLineOfTheAddressSpace) {
    std::uint8_t* p = cache->getPointer(0xFFFFFF80, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(source.reads, (std::vector<RecordingDataSrc::Read>{{0xFFFFFF80, 128, 0}}));
    EXPECT_EQ(p[127], RecordingDataSrc::byteAt(0xFFFFFFFF));
    // The end of this line, 0x100000000, does not fit in 32 bits, yet the length must come out as
    // 1.
    EXPECT_EQ(cache->getValidLength(0xFFFFFFFF), 1u);
}

TEST_F(OrvMemCacheTest, FailedLineMakesThePageUnreadableUntilCleared) {
    source.unreadable.insert(0x2010);
    EXPECT_EQ(cache->getPointer(0x2000, 1), nullptr);
    // The source can be read again from here on, so the next failures come from what the cache
    // remembers.
    source.unreadable.clear();
    EXPECT_EQ(cache->getPointer(0x2FFF, 1), nullptr);
    EXPECT_EQ(cache->getPointer(0x2800, 1), nullptr);
    EXPECT_EQ(source.reads.size(), 1u) << "the page is not asked for again";
    EXPECT_NE(cache->getPointer(0x3000, 1), nullptr) << "the next page is another";
    cache->clear(nullptr, 0);
    EXPECT_NE(cache->getPointer(0x2FFF, 1), nullptr);
}

TEST_F(OrvMemCacheTest, KeepKeepsPagesButReadsAgain) {
    std::uint8_t* p = cache->getPointer(0x4000, 1);
    EXPECT_EQ(cache->clear("keep", 0), 0);
    // The bytes no longer count as valid, though the page keeps its place in memory.
    EXPECT_EQ(cache->getValidLength(0x4000), 0u);
    EXPECT_EQ(cache->getPointer(0x4000, 1), p) << "same page";
    EXPECT_EQ(source.reads.size(), 2u);
}

// Without a source the line is unreadable; a zeroed page is never served as data.
TEST_F(OrvMemCacheTest, WithoutSourceNothingIsServed) {
    OrvMemCacheDataSrc* alone = OrvMemCacheDataSrc::create();
    EXPECT_EQ(alone->getPointer(0x100, 1), nullptr);
    OrvMemCacheDataSrc::destroy(alone);
}

} // namespace
