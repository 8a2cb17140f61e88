/*
 * Checks a map that stores attribute words as a sorted list of entries, each giving the first
 * address from which its word holds until the next entry. Changes must merge neighbours with equal
 * words, and the lookups must join adjacent runs that agree under a mask. Fixed tables cover the
 * edges of the address range and the area below the first entry, where no entry applies. A random
 * test then compares the map with a plain array holding one word per address.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "KivDataSrc/KivAttrMap.h"

namespace {

using Entries = std::vector<KivAttrMap::Entry>;

// The outputs are filled with other values first, so the checks show that they are written even
// when the result is 0. A failed range lookup gives the asked address as both ends.
TEST(KivAttrMapTest, EmptyMap) {
    KivAttrMap map;
    std::uint16_t words[3] = {9, 9, 9};
    EXPECT_EQ(map.getAttr(0x10, 3, words), 1);
    EXPECT_EQ(words[0] | words[1] | words[2], 0);
    std::uint32_t first = 1;
    std::uint32_t last = 1;
    EXPECT_EQ(map.findAttrRange(0x10, 0, 0, &first, &last), 0);
    EXPECT_EQ(first, 0x10u);
    EXPECT_EQ(last, 0x10u);
    EXPECT_EQ(map.getAttrBounds(0, 0, &first, &last), 0);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(last, 0u);
}

TEST(KivAttrMapTest, ChangesKeepOneEntryPerRun) {
    struct Step {
        enum { Set, Clr, Change } op;
        std::uint32_t first, last;
        std::uint16_t mask, bits;
        Entries after;
    };
    // The steps share one map, so each expected list builds on the step before. Setting 0x100 to
    // 0x1FF needs a closing entry at 0x200 to return to 0; clearing it makes three equal words,
    // which merge back into one entry.
    const Step table[] = {
        {Step::Change, 0, 0xFFFF, 0, 0, {{0, 0}}},
        {Step::Set, 0x100, 0x1FF, 0x20, 0, {{0, 0}, {0x100, 0x20}, {0x200, 0}}},
        {Step::Clr, 0x100, 0x1FF, 0x20, 0, {{0, 0}}},
    };
    KivAttrMap map;
    for (const Step& s : table) {
        if (s.op == Step::Set)
            map.setAttr(s.first, s.last, s.mask);
        else if (s.op == Step::Clr)
            map.clrAttr(s.first, s.last, s.mask);
        else
            map.changeAttr(s.first, s.last, s.mask, s.bits);
        EXPECT_EQ(map.entries(), s.after);
    }

    // Starting from an empty map there is no entry at 0. After the clear the entry at 0x200 merges
    // away, but the first one stays, although its word is 0.
    KivAttrMap fresh;
    EXPECT_EQ(fresh.setAttr(0x100, 0x1FF, 0x20), 1);
    EXPECT_EQ(fresh.entries(), (Entries{{0x100, 0x20}, {0x200, 0}}));
    EXPECT_EQ(fresh.clrAttr(0x100, 0x1FF, 0x20), 1);
    EXPECT_EQ(fresh.entries(), (Entries{{0x100, 0}}));
    std::uint16_t word = 9;
    fresh.getAttr(0x150, 1, &word);
    EXPECT_EQ(word, 0);

    KivAttrMap open;
    // The closing entry would belong at last + 1, which wraps to 0 for 0xFFFFFFFF, so the last run
    // simply stays open.
    open.setAttr(0x8000, 0xFFFFFFFF, 0x0C);
    EXPECT_EQ(open.entries(), (Entries{{0x8000, 0x0C}})) << "no entry after the last address";
    open.changeAttr(0x9000, 0x8FFF, 0xFF, 0x1); // an empty range changes nothing
    EXPECT_EQ(open.entries(), (Entries{{0x8000, 0x0C}}));
    // The new word is (old & ~mask) | bits: 0x0C without 0x04 is 0x08, and with 0x01 it is 0x09.
    // The bits need not lie inside the mask. From 0x9000 on the old word returns.
    open.changeAttr(0x8000, 0x8FFF, 0x04, 0x01);
    EXPECT_EQ(open.entries(), (Entries{{0x8000, 0x09}, {0x9000, 0x0C}}));
}

TEST(KivAttrMapTest, RangesAndBounds) {
    KivAttrMap map;
    map.setAttr(0x100, 0x1FF, 0x22);
    map.setAttr(0x200, 0x2FF, 0x06);
    map.setAttr(0x400, 0x4FF, 0x02);
    // {0x100,0x22} {0x200,0x06} {0x300,0} {0x400,0x02} {0x500,0}
    struct Case {
        std::uint32_t address;
        std::uint16_t mask, value;
        std::int32_t result;
        std::uint32_t first, last;
    } cases[] = {
        {0x250, 0x02, 0x02, 1, 0x100, 0x2FF}, // adjacent matching ranges give their union
        {0x150, 0x22, 0x22, 1, 0x100, 0x1FF},      {0x350, 0x02, 0x02, 0, 0x350, 0x350},
        {0x50, 0x02, 0x00, 0, 0x50, 0xFF}, // below the first entry
        {0x600, 0x02, 0x00, 1, 0x500, 0xFFFFFFFF}, {0x350, 0x02, 0x00, 1, 0x300, 0x3FF},
    };
    // With mask 0x02 the words 0x22 and 0x06 both match, so 0x250 gives 0x100 to 0x2FF. Below the
    // first entry the result is 0, yet last is still set to 0xFF, the address before that entry.
    for (const Case& c : cases) {
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        EXPECT_EQ(map.findAttrRange(c.address, c.mask, c.value, &first, &last), c.result)
            << std::hex << c.address;
        EXPECT_EQ(first, c.first) << std::hex << c.address;
        EXPECT_EQ(last, c.last) << std::hex << c.address;
    }
    // Bounds run from the first match to the last and may span gaps: for 0x02 they include 0x300
    // to 0x3FF, whose word is 0. Unlike the range lookup, addresses below the first entry count as
    // 0 here, so the search for a clear 0x02 starts at 0.
    struct Bounds {
        std::uint16_t mask, value;
        std::int32_t result;
        std::uint32_t first, last;
    } bounds[] = {
        {0x02, 0x02, 1, 0x100, 0x4FF},
        {0x20, 0x20, 1, 0x100, 0x1FF},
        {0x02, 0x00, 1, 0, 0xFFFFFFFF},
        {0x40, 0x40, 0, 0, 0}, // nothing matches
    };
    for (const Bounds& b : bounds) {
        std::uint32_t first = 7;
        std::uint32_t last = 7;
        EXPECT_EQ(map.getAttrBounds(b.mask, b.value, &first, &last), b.result) << b.mask;
        EXPECT_EQ(first, b.first) << b.mask;
        EXPECT_EQ(last, b.last) << b.mask;
    }
    // A map that starts at 0 with a word that does not match has no address of value 0.
    KivAttrMap full;
    full.setAttr(0, 0xFFFFFFFF, 0x20);
    std::uint32_t first = 7;
    std::uint32_t last = 7;
    EXPECT_EQ(full.getAttrBounds(0x20, 0, &first, &last), 0);
}

// Random changes over a small window against one word per address.
TEST(KivAttrMapTest, MatchesAPerAddressModel) {
    constexpr std::uint32_t window = 64;
    // A fixed seed makes each run repeat the same sequence, so the round and address in a failure
    // message can be reproduced.
    std::mt19937 random(22);
    for (int round = 0; round < 40; ++round) {
        KivAttrMap map;
        std::vector<std::uint16_t> model(window, 0);
        for (int change = 0; change < 30; ++change) {
            std::uint32_t first = random() % window;
            // The modulus is at least 1 and the sum at most 63, so the range is never empty and
            // never leaves the model. From first = 60 the last address is 60 to 63.
            std::uint32_t last = first + random() % (window - first);
            const std::uint16_t mask = static_cast<std::uint16_t>(random() & 0x7);
            // Drawn from within the mask, so a change touches no bit outside it.
            const std::uint16_t bits = static_cast<std::uint16_t>(random() & mask);
            map.changeAttr(first, last, mask, bits);
            for (std::uint32_t a = first; a <= last; ++a)
                model[a] = static_cast<std::uint16_t>((model[a] & ~mask) | bits);

            // Reads eight addresses past the window as well, to run beyond the last change; only
            // the window has a model to compare with.
            std::vector<std::uint16_t> words(window + 8);
            map.getAttr(0, window + 8, words.data());
            for (std::uint32_t a = 0; a < window; ++a)
                ASSERT_EQ(words[a], model[a]) << "round " << round << " address " << a;
            // Two neighbouring entries with the same word would mean that a change failed to merge
            // them.
            for (std::size_t i = 1; i < map.entries().size(); ++i)
                ASSERT_NE(map.entries()[i].attr, map.entries()[i - 1].attr);

            const std::uint32_t probe = random() % window;
            const std::uint16_t probeMask = static_cast<std::uint16_t>(random() & 0x7);
            // Taken from the model at the probe itself, so a lookup covered by an entry has to
            // succeed.
            const std::uint16_t value = model[probe] & probeMask;
            std::uint32_t from = 0;
            std::uint32_t to = 0;
            if (map.findAttrRange(probe, probeMask, value, &from, &to) == 1) {
                ASSERT_LE(from, probe);
                ASSERT_GE(to, probe);
                // The last run may reach 0xFFFFFFFF, so the walk is cut at the end of the model.
                for (std::uint32_t a = from; a <= std::min(to, window - 1); ++a)
                    ASSERT_EQ(model[a] & probeMask, value) << a;
                // The run ends at the first entry: below it nothing is known.
                if (from > 0 && from != map.entries().front().first) {
                    ASSERT_NE(model[from - 1] & probeMask, value);
                }
                if (to < window - 1) {
                    ASSERT_NE(model[to + 1] & probeMask, value);
                }
            } else {
                ASSERT_LT(probe, map.entries().front().first) << "only below the first entry";
            }
        }
    }
}

} // namespace
