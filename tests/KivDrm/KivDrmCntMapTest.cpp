// The program-counter sample map against a plain array of counts, and its edge cases.

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "KivDrm/KivDrmCntMap.h"

namespace {

// What the map should answer, worked out the slow way from every sample.
struct Reference {
    std::map<std::uint32_t, std::uint32_t> counts;

    // The range is [a, a + l), with its end worked out in 64 bits. In 32 bits, a = 0xFFFFFFF0 and
    // l = 0x100 would wrap to an end of 0xF0 and count nothing.
    std::uint32_t sum(std::uint32_t a, std::uint32_t l) const {
        std::uint32_t hits = 0;
        for (auto i = counts.lower_bound(a);
             i != counts.end() && std::uint64_t{i->first} < std::uint64_t{a} + l; ++i)
            hits += i->second;
        return hits;
    }
    // The map is ordered, so the first fit from either side is the lowest or highest address.
    // Entries exist only for sampled addresses, so a count of 0 is not found even when low is 0.
    // When nothing fits, *address is left as it was.
    bool find(std::uint32_t low, std::uint32_t high, bool fromTop, std::uint32_t* address) const {
        auto fits = [&](const auto& entry) { return entry.second >= low && entry.second <= high; };
        if (fromTop) {
            for (auto i = counts.rbegin(); i != counts.rend(); ++i)
                if (fits(*i))
                    return *address = i->first, true;
        } else {
            for (const auto& entry : counts)
                if (fits(entry))
                    return *address = entry.first, true;
        }
        return false;
    }
};

// Seeded sample sets: clusters of code the way a program spends its time, spread over the address space.
TEST(KivDrmCntMapTest, AnswersAsAPlainArrayOfCountsOnRandomSamples) {
    for (std::uint32_t draw : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(draw);
        std::mt19937 random(draw);
        KivDrmCntMap map;
        Reference reference;
        for (int cluster = 0; cluster < 12; ++cluster) {
            const std::uint32_t base = static_cast<std::uint32_t>(random());
            // Widths run from 1 to 2^19: a width of 1 piles up to 399 samples on one address, a
            // large one scatters them over many leaves.
            const std::uint32_t width = 1u << (random() % 20);
            for (int n = static_cast<int>(random() % 400); n > 0; --n) {
                // The sum may pass 0xFFFFFFFF and wrap to low addresses; both sides get the same
                // wrapped address.
                const std::uint32_t address = base + static_cast<std::uint32_t>(random() % width);
                map.add(address);
                ++reference.counts[address];
            }
        }
        std::uint32_t samples = 0, largest = 0;
        for (const auto& [address, count] : reference.counts) {
            samples += count;
            largest = std::max(largest, count);
        }
        EXPECT_EQ(map.total(), samples);
        EXPECT_EQ(map.max(), largest);
        for (int n = 0; n < 300; ++n) {
            const std::uint32_t a = static_cast<std::uint32_t>(random());
            // The random shift of 0 to 31 bits gives lengths of every magnitude, where plain
            // 32-bit draws would nearly all be huge.
            const std::uint32_t l = static_cast<std::uint32_t>(random() >> (random() % 32));
            // The length is cut to what is left above a: for a = 0xFFFFFFF0 at most 0x10. A range
            // past the top is tried in EdgeCases.
            const std::uint32_t length =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(l, 0x100000000ull - a));
            ASSERT_EQ(map.sum(a, length), reference.sum(a, length)) << std::hex << a << " " << length;
        }
        for (std::uint32_t low : {1u, 2u, 5u}) {
            for (bool fromTop : {false, true}) {
                std::uint32_t found = 0, expected = 0;
                const bool answered = map.find(low, low + 3, fromTop, &found);
                ASSERT_EQ(answered, reference.find(low, low + 3, fromTop, &expected));
                if (answered) {
                    EXPECT_EQ(found, expected);
                }
            }
        }
        map.clear();
        EXPECT_EQ(map.sum(0, 0xFFFFFFFF), 0u);
    }
}

TEST(KivDrmCntMapTest, EdgeCases) {
    KivDrmCntMap map;
    std::uint32_t found = 7;
    EXPECT_EQ(map.sum(0, 0xFFFFFFFF), 0u);
    EXPECT_EQ(map.sum(0x1234, 10), 0u);
    EXPECT_FALSE(map.find(1, 99999, false, &found));
    EXPECT_FALSE(map.find(0, 99999, true, &found));

    map.add(0x00012345);
    EXPECT_EQ(map.total(), 1u);
    EXPECT_EQ(map.sum(0x00012345, 1), 1u);
    EXPECT_EQ(map.sum(0x00012344, 1), 0u);
    for (bool fromTop : {false, true}) {
        ASSERT_TRUE(map.find(1, 99999, fromTop, &found));
        EXPECT_EQ(found, 0x00012345u);
    }

    KivDrmCntMap ends;
    ends.add(0x00000010);
    ends.add(0xFFFFFFF0);
    ASSERT_TRUE(ends.find(1, 99999, false, &found));
    EXPECT_EQ(found, 0x00000010u);
    ASSERT_TRUE(ends.find(1, 99999, true, &found));
    EXPECT_EQ(found, 0xFFFFFFF0u);
    EXPECT_EQ(ends.sum(0, 0x80000000), 1u);
    // This range ends exactly at 2^32, which as a 32-bit end would be 0.
    EXPECT_EQ(ends.sum(0xFFFFFFF0, 0x10), 1u);
    EXPECT_EQ(ends.sum(0xFFFFFFF0, 0x100), 1u) << "a range past the top ends there";

    // Across a leaf boundary: the last 16 counters of one leaf and the first 16 of the next.
    KivDrmCntMap leaves;
    // One sample on each of 0xE0 to 0x11F, so the sum over a range in there equals its length.
    for (std::uint32_t a = 0xE0; a < 0x120; ++a)
        leaves.add(a);
    EXPECT_EQ(leaves.sum(0xF0, 0x20), 0x20u);
    EXPECT_EQ(leaves.sum(0xF8, 0x10), 0x10u);

    KivDrmCntMap big;
    for (int i = 0; i < 100000; ++i)
        big.add(0x4000);
    EXPECT_FALSE(big.find(1, 99999, false, &found)) << "a counter of 100000 is out of range";
    // The largest count stays 100000, above the range, yet 0x4001 with its count of 1 has to be
    // found: a maximum over the limit does not rule a page out.
    big.add(0x4001);
    ASSERT_TRUE(big.find(1, 99999, true, &found));
    EXPECT_EQ(found, 0x4001u);
    EXPECT_EQ(big.max(), 100000u);
}

// A page lying wholly in the range is read from its total; a shorter range walks into it.
TEST(KivDrmCntMapTest, WholePagesAreReadFromTheirTotals) {
    KivDrmCntMap map;
    // The last address of every leaf of one 64K page.
    for (std::uint32_t a = 0x001200FF; a < 0x00130000; a += 0x100)
        map.add(a);
    // Each level takes one byte of the address from the top: 0x0012xxxx lies under child 0x00 of
    // the root and child 0x12 below it. page2 spans 2^24 addresses and page1 2^16.
    const KivDrmCntMap::Node& page2 = *map.root().child[0x00];
    const KivDrmCntMap::Node& page1 = *page2.child[0x12];
    // The visits include the starting node. In the last case the range stops just before
    // 0x0012FFFF, so page2, page1 and the last leaf are walked and that leaf's one sample is left
    // out: 3 visits, 255 hits.
    struct Case {
        const KivDrmCntMap::Node* page;
        int level;
        std::uint64_t length;
        std::uint32_t hits, visits;
    } cases[] = {
        {&page1, 1, 0x10000, 256, 1},
        {&page1, 1, 0xFFFF, 255, 2}, // every leaf but the last read whole, the last walked
        {&page2, 2, 0x1000000, 256, 1},
        {&page2, 2, 0xFFFFFF, 256, 1}, // the one present child is whole; the absent ones are stepped over
        {&page2, 2, 0x12FFFF, 255, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::uint32_t visits = 0;
        EXPECT_EQ(KivDrmCntMap::sum(*c.page, c.level, 0, c.length, &visits), c.hits);
        EXPECT_EQ(visits, c.visits);
    }
}

TEST(KivDrmCntMapTest, ClearKeepsThePagesForTheNextSamples) {
    KivDrmCntMap map;
    map.add(0x12345678);
    map.add(0x12345678);
    // The bare pointer is kept to compare with the leaf reached after clear() and a new sample.
    const KivDrmCntMap::Node* leaf = map.root().child[0x12]->child[0x34]->child[0x56].get();
    map.clear();
    EXPECT_EQ(map.total(), 0u);
    EXPECT_EQ(map.max(), 0u);
    EXPECT_EQ(map.sum(0x12345600, 0x100), 0u);
    EXPECT_EQ(map.root().child[0x12]->total, 0u);
    std::uint32_t found = 0;
    EXPECT_FALSE(map.find(1, 99999, false, &found));
    // A neighbour in the same leaf: a sum of 1 over its 256 addresses shows that the two earlier
    // samples are gone.
    map.add(0x12345679);
    EXPECT_EQ(map.root().child[0x12]->child[0x34]->child[0x56].get(), leaf);
    EXPECT_EQ(map.sum(0x12345600, 0x100), 1u);
}

} // namespace
