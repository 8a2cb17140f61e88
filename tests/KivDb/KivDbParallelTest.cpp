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

// Kept workers run every piece of a step once, and a step returns only when all its pieces are done,
// step after step, on any number of threads, and with pieces that take different times.
TEST(KivDbParallelTest, WorkersDoEveryPieceOfEveryStepOnce) {
    for (const unsigned threads : {1u, 2u, 5u}) {
        KivDbWorkers workers(threads);
        EXPECT_EQ(workers.threads(), threads);
        for (int step = 0; step < 200; ++step) {
            const std::size_t pieces = std::size_t(step % 37);
            std::vector<std::atomic<int>> runs(pieces);
            workers.forPieces(pieces, [&](std::size_t piece) {
                if (piece % 7 == 3)
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                ++runs[piece];
            });
            for (std::size_t p = 0; p < pieces; ++p)
                ASSERT_EQ(runs[p].load(), 1) << "step " << step << " piece " << p << " threads " << threads;
        }
        std::vector<std::atomic<int>> seen(1000);
        workers.forRanges(seen.size(), 64, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                ++seen[i];
        });
        EXPECT_TRUE(
            std::all_of(seen.begin(), seen.end(), [](const std::atomic<int>& s) { return s.load() == 1; }));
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
