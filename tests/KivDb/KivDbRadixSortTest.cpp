#include "KivDb/KivDbRadixSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

struct Row {
    std::uint64_t key;
    std::uint32_t place;
};

// The order is that of a stable comparison sort, for keys that differ in any byte, share bytes, or
// are equal, for the lengths where a pass or the whole sort is skipped, and on any number of threads,
// with lists long enough to be cut into fewer, as many and more pieces than threads.
TEST(KivDbRadixSortTest, OrdersAsAStableSortDoes) {
    std::mt19937_64 random(7);
    const std::vector<std::uint64_t (*)(std::uint64_t)> shapes = {
        [](std::uint64_t r) { return r; },                          // every byte differs
        [](std::uint64_t r) { return r % 5; },                      // many equal keys
        [](std::uint64_t r) { return (r % 3) << 56 | (r & 0xFF); }, // bytes in between shared
        [](std::uint64_t) { return std::uint64_t(42); },            // all equal
    };
    for (const auto shape : shapes)
        for (const std::size_t n : {0u, 1u, 2u, 3u, 1000u, 70000u, 300001u})
            for (const unsigned threads : {1u, 2u, 3u, 8u}) {
                std::vector<Row> rows(n);
                for (std::uint32_t i = 0; i < n; ++i)
                    rows[i] = {shape(random()), i};
                std::vector<Row> expected = rows;
                std::stable_sort(expected.begin(), expected.end(),
                                 [](const Row& a, const Row& b) { return a.key < b.key; });
                kivDbRadixSort(
                    rows, [](const Row& row) { return row.key; }, threads);
                ASSERT_EQ(rows.size(), expected.size());
                for (std::size_t i = 0; i < n; ++i) {
                    ASSERT_EQ(rows[i].key, expected[i].key) << n << " at " << i << " on " << threads;
                    ASSERT_EQ(rows[i].place, expected[i].place) << n << " at " << i << " on " << threads;
                }
            }
}

} // namespace
