// The target manager's lock object: named, unnamed and owned locks, waits of every length, ownership by
// thread, and a holder that died.

#include "tools/OrvTManager/OrvSync.h"

#include "TManagerTestFolders.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <thread>

using orvtm::OrvSync;

namespace {

// Whether another thread of this process can take the lock within the time.
bool otherThreadTakes(OrvSync& sync, int timeoutMs) {
    return std::async(std::launch::async,
                      [&] {
                          const bool taken = sync.Lock(timeoutMs) != 0;
                          if (taken)
                              sync.Unlock();
                          return taken;
                      })
        .get();
}

} // namespace

TEST(OrvSyncTest, IdentityAndTheAnswersWithoutAMutex) {
    OrvSync sync;
    EXPECT_STREQ(sync.InterfaceName(), "IOrvSync");
    EXPECT_EQ(sync.InterfaceVersion(), 100);
    EXPECT_STREQ(sync.Name(), "OrvSync");
    EXPECT_EQ(sync.Version(), 100);
    EXPECT_EQ(sync.AcquireInterface("IOrvSync"), nullptr);
    EXPECT_EQ(sync.Reserved8(), 0);
    EXPECT_EQ(sync.Close(), 0);
    EXPECT_EQ(sync.Lock(0), 1) << "no mutex: nothing to wait for";
    EXPECT_EQ(sync.Unlock(), 1);
    ASSERT_EQ(sync.Create("OrvSyncTest-identity", 0), 1);
    EXPECT_EQ(sync.Close(), 1);
    EXPECT_EQ(sync.Close(), 0);
}

// Named and unnamed alike: the owning thread takes again and must give back each take; another thread
// waits, without limit until the owner lets go.
TEST(OrvSyncTest, TheOwningThreadTakesAgainAndOthersWait) {
    for (const char* name : {"OrvSyncTest-thread", ""}) {
        SCOPED_TRACE(*name ? name : "unnamed");
        OrvSync sync;
        ASSERT_EQ(sync.Create(name, 0), 1);
        ASSERT_EQ(sync.Lock(0), 1);
        EXPECT_EQ(sync.Lock(-1), 1);
        EXPECT_FALSE(otherThreadTakes(sync, 0));
        EXPECT_FALSE(otherThreadTakes(sync, 50));
        sync.Unlock();
        EXPECT_FALSE(otherThreadTakes(sync, 0)) << "one release of two takes";
        auto waiter = std::async(std::launch::async, [&] {
            const int taken = sync.Lock(-1);
            sync.Unlock();
            return taken;
        });
        sync.Unlock();
        EXPECT_EQ(waiter.get(), 1);
        EXPECT_TRUE(otherThreadTakes(sync, 0));
        EXPECT_EQ(sync.Unlock(), 1) << "a release without a take changes nothing";
        EXPECT_TRUE(otherThreadTakes(sync, 0));
    }
}

TEST(OrvSyncTest, CreatedOwnedBelongsToTheCreatingThread) {
    for (const char* name : {"OrvSyncTest-owned", ""}) {
        SCOPED_TRACE(*name ? name : "unnamed");
        OrvSync sync;
        ASSERT_EQ(sync.Create(name, 1), 1);
        EXPECT_FALSE(otherThreadTakes(sync, 0));
        sync.Unlock();
        EXPECT_TRUE(otherThreadTakes(sync, 0));
    }
}

// Two objects of one name are one mutex, owned by the thread, not by the object: the manager program's
// thread reads its table and asks for its state through objects other than the one that took the lock.
TEST(OrvSyncTest, ObjectsOfOneNameShareTheThreadsOwnership) {
    OrvSync first;
    OrvSync second;
    ASSERT_EQ(first.Create("OrvSyncTest-shared", 1), 1);
    ASSERT_EQ(second.Create("OrvSyncTest-shared", 1), 1) << "opened, not owned a second time";
    EXPECT_EQ(second.Lock(0), 1);
    second.Unlock();
    EXPECT_FALSE(otherThreadTakes(second, 0));
    first.Unlock();
    EXPECT_TRUE(otherThreadTakes(second, 0));
    // Unnamed objects are each their own.
    OrvSync one;
    OrvSync other;
    one.Create("", 1);
    other.Create("", 0);
    EXPECT_TRUE(otherThreadTakes(other, 0));
}

// A process that dies holding the lock blocks the next one no longer than its life: the lock is taken
// and reported as abandoned.
TEST(OrvSyncTest, AHolderThatDiedLeavesAnAbandonedLockThatIsTaken) {
    int taken[2], release[2];
    ASSERT_EQ(::pipe(taken), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(release[1]);
        OrvSync holder;
        const char ok = holder.Create("OrvSyncTest-died", 0) && holder.Lock(-1) ? '1' : '0';
        (void)!::write(taken[1], &ok, 1);
        char ignored;
        (void)!::read(release[0], &ignored, 1);
        ::_exit(0); // without Unlock or Close
    }
    char ok = '0';
    ASSERT_EQ(::read(taken[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');
    OrvSync next;
    ASSERT_EQ(next.Create("OrvSyncTest-died", 0), 1);
    EXPECT_EQ(next.Lock(0), 0);
    EXPECT_EQ(next.Lock(20), 0);
    ::close(release[1]);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(next.Lock(1000), 1);
    EXPECT_TRUE(next.lastLockAbandoned());
    next.Unlock();
    EXPECT_EQ(next.Lock(0), 1);
    EXPECT_FALSE(next.lastLockAbandoned()) << "released properly this time";
    next.Unlock();
    for (int fd : {taken[0], taken[1], release[0]})
        ::close(fd);
}
