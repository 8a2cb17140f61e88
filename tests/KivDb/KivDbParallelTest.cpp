#include "KivDb/KivDbParallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Every index is worked on once, by pieces that together cover the range, for lengths below, at and
// above what is worth a thread.
TEST(KivDbParallelTest, PiecesCoverTheRangeOnce) {
    for (const unsigned threads : {1u, 2u, 3u, 7u})
        for (const std::size_t n : {0u, 1u, 5u, 99u, 100u, 101u, 1000u, 12345u}) {
            std::vector<std::atomic<int>> seen(n);
            kivDbParallelFor(n, threads, 100, [&seen](std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i)
                    ++seen[i];
            });
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_EQ(seen[i].load(), 1) << "n " << n << " threads " << threads << " at " << i;
        }
}

// Every task runs once, on any number of threads; tasks side by side never hold more than the budget
// together, except one that would need more alone.
TEST(KivDbParallelTest, TasksRunOnceWithinTheMemoryBudget) {
    for (const unsigned threads : {1u, 2u, 3u, 7u})
        for (const std::size_t count : {0u, 1u, 5u, 40u}) {
            std::vector<std::atomic<int>> runs(count);
            std::atomic<std::size_t> inUse{0};
            std::atomic<bool> overBudget{false};
            const std::size_t budget = 10;
            const auto bytes = [](std::size_t task) { return task % 7 == 3 ? std::size_t(12) : task % 4; };
            kivDbParallelTasks(count, threads, budget, bytes, [&](std::size_t task) {
                const std::size_t now = inUse += bytes(task);
                if (now > budget && now != bytes(task))
                    overBudget = true;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                ++runs[task];
                inUse -= bytes(task);
            });
            for (std::size_t task = 0; task < count; ++task)
                ASSERT_EQ(runs[task].load(), 1)
                    << "count " << count << " threads " << threads << " task " << task;
            EXPECT_FALSE(overBudget) << "count " << count << " threads " << threads;
        }
}

// With a key that tells any two elements apart, the order is the one a single std::sort gives, on any
// number of threads, for lengths where the range is and is not split, and for keys with many equal heads.
TEST(KivDbParallelTest, SortGivesTheOneSortedOrder) {
    std::mt19937 random(11);
    using Item = std::pair<std::uint32_t, std::uint32_t>; // key, row
    const auto less = [](const Item& a, const Item& b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    };
    for (const std::size_t n : {0u, 1u, 1000u, 65535u, 65536u, 200001u})
        for (const std::uint32_t spread : {3u, 1000000u}) {
            std::vector<Item> items(n);
            for (std::uint32_t i = 0; i < n; ++i)
                items[i] = {std::uint32_t(random() % spread), i};
            std::vector<Item> expected = items;
            std::sort(expected.begin(), expected.end(), less);
            for (const unsigned threads : {1u, 2u, 3u, 6u}) {
                std::vector<Item> sorted = items;
                kivDbParallelSort(sorted.begin(), sorted.end(), less, threads);
                ASSERT_TRUE(sorted == expected)
                    << "n " << n << " spread " << spread << " threads " << threads;
            }
        }
}

} // namespace
