/*
 * Tests a fixed table of threads addressed by slot number. A thread is created suspended, then
 * started, asked to stop, waited for and killed, and the kill frees its slot. Stopping is
 * cooperative: a body has to poll threadStopRequested and return by itself. The table is shared by
 * all tests of the process and some expect exact slot numbers, so each test has to give back what
 * it took.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/KivThreadTable.h"

namespace {

void pollUntilStopped(int slot, void* argument) {
    auto* runs = static_cast<std::atomic<int>*>(argument);
    // Counted before the first poll, so the run is recorded even if the stop request came first.
    ++*runs;
    while (threadStopRequested(slot) == 0)
        std::this_thread::yield();
}

void returnAtOnce(int, void* argument) {
    ++*static_cast<std::atomic<int>*>(argument);
}

// Atomic because the test sets it while the thread is reading it; it is the only way to end that
// thread.
std::atomic<bool> releaseStubborn{false};
void ignoreStop(int, void*) {
    while (!releaseStubborn)
        std::this_thread::yield();
}

TEST(KivThreadTableTest, ThreadsStartSuspendedStopOnRequestAndFreeTheirSlots) {
    std::atomic<int> runs{0};
    const int slot = threadCreate(pollUntilStopped, &runs);
    ASSERT_GE(slot, 0);
    // A wait returns 1 when the time runs out and 0 once the thread has ended.
    EXPECT_EQ(threadWait(slot, 20), 1); // created suspended: nothing runs yet
    EXPECT_EQ(runs.load(), 0);
    EXPECT_EQ(threadIsFinished(slot), 0);
    EXPECT_EQ(threadStart(slot), 0);
    EXPECT_EQ(threadStopRequested(slot), 0);
    EXPECT_EQ(threadRequestStop(slot), 0);
    EXPECT_EQ(threadWait(slot, 10000), 0);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(threadIsFinished(slot), 1);
    EXPECT_EQ(threadKill(slot), 0);
    // After the kill the slot is empty, and calls on it give -1, as do the numbers just outside
    // the table, -1 and kivThreadSlots.
    EXPECT_EQ(threadStart(slot), -1);
    EXPECT_EQ(threadKill(slot), -1);
    EXPECT_EQ(threadStopRequested(-1), -1);
    EXPECT_EQ(threadWait(kivThreadSlots, 0), -1);
}

TEST(KivThreadTableTest, FortySlotsAtMostAndFreedSlotsAreReused) {
    std::atomic<int> runs{0};
    int slots[kivThreadSlots];
    for (int i = 0; i < kivThreadSlots; ++i) {
        slots[i] = threadCreate(returnAtOnce, &runs);
        // The lowest free slot is handed out first, so in an empty table creation number i gets
        // slot i.
        ASSERT_EQ(slots[i], i);
    }
    EXPECT_EQ(threadCreate(returnAtOnce, &runs), -1);
    EXPECT_EQ(threadKill(3), 0); // never started: ends without running its body
    EXPECT_EQ(threadCreate(returnAtOnce, &runs), 3);
    for (int i = kivThreadSlots - 1; i >= 0; --i)
        EXPECT_EQ(threadKill(i), 0);
    // None of the threads was started, so killing them must not have run a single body.
    EXPECT_EQ(runs.load(), 0);
    EXPECT_EQ(threadCreate(returnAtOnce, &runs), 0);
    threadKill(0);
}

TEST(KivThreadTableTest, AThreadThatWillNotStopIsDetachedAndItsSlotHeldUntilItEnds) {
    // A repeated run in the same process would find the flag still true, and the thread would end
    // at once.
    releaseStubborn = false;
    const int slot = threadCreate(ignoreStop, nullptr);
    ASSERT_EQ(slot, 0);
    threadStart(slot);
    threadRequestStop(slot);
    EXPECT_EQ(threadWait(slot, 10), 1);
    EXPECT_EQ(threadKill(slot), 0);
    EXPECT_EQ(threadStopRequested(slot), -1); // a body polling its slot sees a stop
    std::atomic<int> runs{0};
    EXPECT_EQ(threadCreate(returnAtOnce, &runs), 1); // slot 0 is still held by the old thread
    threadKill(1);
    releaseStubborn = true;
    // Once the old thread has ended its slot is free again.
    int reused = -1;
    // The released thread ends in its own time, so creation is retried until slot 0 comes back.
    // Any other slot is freed at once to keep the table from filling up, and the limit keeps a
    // failure from looping forever.
    for (int attempt = 0; attempt < 10000 && reused != 0; ++attempt) {
        reused = threadCreate(returnAtOnce, &runs);
        if (reused != 0) {
            threadKill(reused);
            std::this_thread::yield();
        }
    }
    EXPECT_EQ(reused, 0);
    threadKill(0);
}

TEST(KivThreadTableTest, PriorityLevelsMapOntoTheHostsNiceness) {
    struct Case {
        int level;
        KivThreadPriority priority;
    } cases[] = {
        {-7, KivThreadPriority::Lowest},   {-3, KivThreadPriority::Lowest},
        {-2, KivThreadPriority::Idle},     {-1, KivThreadPriority::BelowNormal},
        {0, KivThreadPriority::Normal},    {1, KivThreadPriority::AboveNormal},
        {2, KivThreadPriority::Highest},   {5, KivThreadPriority::Highest},
        {998, KivThreadPriority::Highest}, {1000, KivThreadPriority::TimeCritical},
    };
    // The levels lie on both sides of the steps, such as -3 and -2, or 998 and 1000.
    for (const Case& c : cases)
        EXPECT_EQ(threadPriorityOfLevel(c.level), c.priority) << c.level;

    std::atomic<int> runs{0};
    const int slot = threadCreate(pollUntilStopped, &runs);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(threadSetPriority(slot, -1), 0); // lowering is always allowed
    threadStart(slot);
    threadRequestStop(slot);
    threadWait(slot, 10000);
    threadKill(slot);
    EXPECT_EQ(threadSetPriority(slot, 0), -1);
}

} // namespace
