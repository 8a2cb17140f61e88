#include "KivDb/KivDbRadixSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace {

// The order is that of a stable comparison sort by the two keys, for keys that differ in any byte, share
// bytes, or are equal, for the lengths where a pass or the whole sort is skipped, and on any number of
// threads, with lists long enough to be cut into fewer, as many and more pieces than threads.
TEST(KivDbRadixSortTest, OrdersAsAStableSortDoes) {
    std::mt19937_64 random(7);
    const std::vector<std::uint64_t (*)(std::uint64_t)> shapes = {
        [](std::uint64_t r) { return r; },                          // every byte differs
        [](std::uint64_t r) { return r % 5; },                      // many equal keys
        [](std::uint64_t r) { return (r % 3) << 56 | (r & 0xFF); }, // bytes in between shared
        [](std::uint64_t) { return std::uint64_t(42); },            // all equal
    };
    for (const auto shape : shapes)
        for (const std::uint32_t n : {0u, 1u, 2u, 3u, 1000u, 70000u, 300001u})
            for (const unsigned threads : {1u, 2u, 3u, 8u}) {
                std::vector<std::uint64_t> keys(n);
                for (std::uint64_t& key : keys)
                    key = shape(random());
                std::vector<std::uint32_t> expected(n);
                for (std::uint32_t i = 0; i < n; ++i)
                    expected[i] = i;
                std::stable_sort(expected.begin(), expected.end(),
                                 [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
                std::vector<std::uint32_t> order(n, 0xFFFFFFFF);
                kivDbOrderByTwoKeys(
                    n, threads,
                    [&](std::uint32_t row) {
                        return std::pair{std::uint32_t(keys[row] >> 32), std::uint32_t(keys[row])};
                    },
                    [&](std::uint32_t i, std::uint32_t row) { order[i] = row; });
                for (std::uint32_t i = 0; i < n; ++i)
                    ASSERT_EQ(order[i], expected[i]) << n << " at " << i << " on " << threads;
            }
}

} // namespace
