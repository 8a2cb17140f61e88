/*
 * Checks that SharedMutex admits readers together, keeps a writer alone and holds back new readers
 * once a writer waits. The first test probes held locks with calls that do not block. The second
 * needs a blocked writer thread and another that polls.
 */
#include "platform/SharedMutex.h"
#include "Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace {

TEST(SharedMutexTest, ReadersShareAndAWriterIsAlone) {
    platform::SharedMutex mutex;
    {
        std::shared_lock first(mutex);
        std::shared_lock second(mutex, std::try_to_lock);
        EXPECT_TRUE(second.owns_lock());
        EXPECT_FALSE(mutex.try_lock());
    }
    {
        std::unique_lock writer(mutex);
        EXPECT_FALSE(mutex.try_lock_shared());
        EXPECT_FALSE(mutex.try_lock());
    }
    EXPECT_TRUE(mutex.try_lock());
    mutex.unlock();
}

// While a writer waits for a reader to leave, a reader that comes later is not let in before it.
TEST(SharedMutexTest, AWaitingWriterGoesBeforeNewReaders) {
    platform::SharedMutex mutex;
    std::shared_lock reading(mutex);
    std::atomic<bool> written{false};
    std::thread writer([&] {
        std::unique_lock lock(mutex);
        written = true;
    });
    auto refused = std::async(std::launch::async, [&] {
        return eventually(
            [&] {
                if (!mutex.try_lock_shared())
                    return true;
                // The writer is not waiting yet, so the lock is given back at once and tried
                // again.
                mutex.unlock_shared();
                return false;
            },
            kStateLimit, std::chrono::milliseconds(1));
    });
    EXPECT_TRUE(refused.get());
    // The first reader still holds its lock, so the refusal came from a waiting writer, not an
    // active one.
    EXPECT_FALSE(written.load());
    reading.unlock();
    writer.join();
    EXPECT_TRUE(written.load());
}

} // namespace
