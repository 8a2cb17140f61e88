/*
 * Checks a set of address ranges with inclusive ends that stays sorted and joins what overlaps or
 * touches. A table of insertion sequences compares the whole content and the result of the last
 * insertion, so order and merging are checked together. A second test fills the set past one
 * growth step, empties it and fills it again from the top down.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "KivTrace/coverage/CvrRangeSet.h"

namespace {
using Ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Copies the ranges out in index order, so a single comparison checks their number, order and both
// ends.
Ranges contents(const CvrRangeSet& set) {
    Ranges out;
    for (std::int32_t i = 0; i < set.count(); ++i)
        out.emplace_back(set[i].start, set[i].end);
    return out;
}

struct InsertionCase {
    const char* name;
    Ranges added;
    Ranges expected;
    // In these cases the result is 1 when the start of the inserted range was not yet in the set
    // and 0 when it was. Thus 0x20 to 0x8F gives 1 although it swallows three entries, and 0x18 to
    // 0x55 gives 0 although it grows the first.
    int lastResult;
};

TEST(CvrRangeSet, InsertionMergesTouchingAndOverlappingRangesOnly) {
    const InsertionCase cases[] = {
        {"touching above joins", {{0x100, 0x1FF}, {0x200, 0x2FF}}, {{0x100, 0x2FF}}, 1},
        {"touching below joins", {{0x200, 0x2FF}, {0x100, 0x1FF}}, {{0x100, 0x2FF}}, 1},
        {"one address apart stays apart",
         {{0x100, 0x1FF}, {0x300, 0x3FF}},
         {{0x100, 0x1FF}, {0x300, 0x3FF}},
         1},
        {"end below start adds the start", {{5, 3}}, {{5, 5}}, 1},
        {"inside adds nothing", {{0x100, 0x1FF}, {0x120, 0x130}}, {{0x100, 0x1FF}}, 0},
        {"overlap only", {{0x100, 0x1FF}, {0x180, 0x220}}, {{0x100, 0x220}}, 0},
        {"inserted before the first", {{0x300, 0x3FF}, {0x100, 0x1FF}}, {{0x100, 0x1FF}, {0x300, 0x3FF}}, 1},
        {"merge across many entries",
         {{0x10, 0x1F}, {0x30, 0x3F}, {0x50, 0x5F}, {0x70, 0x7F}, {0x90, 0x9F}, {0x20, 0x8F}},
         {{0x10, 0x9F}},
         1},
        {"merge takes in an overlapping last entry",
         {{0x10, 0x1F}, {0x30, 0x3F}, {0x50, 0x5F}, {0x18, 0x55}},
         {{0x10, 0x5F}},
         0},
        {"merge stops before a gap",
         {{0x10, 0x1F}, {0x30, 0x3F}, {0x50, 0x5F}, {0x18, 0x35}},
         {{0x10, 0x3F}, {0x50, 0x5F}},
         0},
        {"top of the 32-bit space",
         {{0xFFFFFF00, 0xFFFFFFFF}, {0, 0xFF}, {0x100, 0xFFFFFEFF}},
         {{0, 0xFFFFFFFF}},
         1},
        {"repeat of the last touched", {{0x100, 0x1FF}, {0x1FF, 0x1FF}}, {{0x100, 0x1FF}}, 0},
    };
    for (const InsertionCase& c : cases) {
        CvrRangeSet set;
        // No insertion here is expected to give -1, so a case that inserted nothing would fail.
        int result = -1;
        for (auto [a, b] : c.added)
            result = set.insert(a, b);
        EXPECT_EQ(contents(set), c.expected) << c.name;
        EXPECT_EQ(result, c.lastResult) << c.name;
    }
}

TEST(CvrRangeSet, GrowsByWholeStepsAndKeepsItsArrayWhenEmptied) {
    CvrRangeSet set;
    EXPECT_EQ(set.capacity(), 0);
    // Single addresses two apart never touch, so each takes its own entry. The loop runs once more
    // than one step holds, which forces the second step.
    for (std::uint32_t i = 0; i <= CvrRangeSet::defaultCapacity; ++i)
        set.insert(i * 2, i * 2);
    EXPECT_EQ(set.count(), static_cast<std::int32_t>(CvrRangeSet::defaultCapacity) + 1);
    EXPECT_EQ(set.capacity(), 2 * static_cast<std::int32_t>(CvrRangeSet::defaultCapacity));
    EXPECT_EQ(set[0].start, 0u);
    EXPECT_EQ(set[set.count() - 1].start, 2 * CvrRangeSet::defaultCapacity);
    set.clear();
    EXPECT_EQ(set.count(), 0);
    EXPECT_EQ(set.capacity(), 2 * static_cast<std::int32_t>(CvrRangeSet::defaultCapacity));
    // A fill in reverse order exercises insertion in front with a stale last-touched entry.
    for (std::uint32_t i = 100; i-- > 0;)
        set.insert(i * 4, i * 4 + 1);
    ASSERT_EQ(set.count(), 100);
    for (std::int32_t i = 0; i < 100; ++i)
        EXPECT_EQ(set[i].start, static_cast<std::uint32_t>(i) * 4);
}
} // namespace
