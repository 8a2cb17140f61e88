// The link lock across processes: another process that holds the emulator's lock is waited for without a
// time limit, and one that dies holding it does not keep it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "FramedPeer.h"
#include "NamedObjectFolder.h"
#include "core/ComProtocolDummy.h"
#include "core/KivIfaceLock.h"
#include "platform/ChildProcess.h"
#include "platform/NamedEvent.h"

namespace {

using namespace std::chrono_literals;

TEST(IfaceLockE2E, WaitsForAnotherHolderAndTakesTheLockItLeavesBehindWhenItDies) {
    useOwnNamedObjectFolder();
    const std::string product = "Swo " + std::to_string(::getpid());
    const std::string eventName = "SwoLockHeld-" + std::to_string(::getpid());
    platform::NamedEvent held;
    ASSERT_TRUE(held.create(eventName, true, false));
    sim::FramedPeer link;
    link.setProduct(product);
    ComProtocolDummy protocol;
    protocol.Attach(link.asInterface());

    platform::ChildProcess holder;
    ASSERT_TRUE(holder.start({KIV_SYNC_HOLDER, product, eventName, "60000"}));
    ASSERT_TRUE(held.wait(10000));
    std::atomic<bool> taken{false};
    std::thread waiter([&] {
        KivIfaceLock lock(&protocol);
        taken = lock.isHeld();
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(taken.load()) << "the lock is still the other process's";
    holder.kill();
    waiter.join();
    EXPECT_TRUE(taken.load());
}

} // namespace
