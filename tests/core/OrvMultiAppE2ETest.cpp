// The instance registry across real processes: second instances are started as children.

#include "Eventually.h"
#include "core/OrvMultiApp.h"

#include "NamedObjectFolder.h"
#include "platform/ChildProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

class OrvMultiAppE2E : public ::testing::Test {
protected:
    void SetUp() override { useOwnNamedObjectFolder(); }

    // Waits until a child that serves has registered and said it is ready.
    static bool waitReady(OrvMultiApp& app, long number) {
        const std::string name = "ready" + std::to_string(number);
        return eventually([&] { return app.GetValue(name.c_str(), 0, 0) == 1; });
    }
    // Waits until the registry has handed out `number`.
    static bool waitRegistered(OrvMultiApp& app, long number) {
        (void)app;
        return eventually([&] { return OrvMultiApp::isAlive(number); });
    }
    static int ackOf(OrvMultiApp& app, long number) {
        return app.GetValue(("ack" + std::to_string(number)).c_str(), 0, 0);
    }
};

TEST_F(OrvMultiAppE2E, CommandsReachTheAddressedInstancesWhichAcknowledgeThem) {
    OrvMultiApp sender(1);
    ASSERT_TRUE(sender.hasBlock());
    platform::ChildProcess all, low;
    ASSERT_TRUE(all.start({KIV_INSTANCE_CHILD, "serve", "15"}));
    ASSERT_TRUE(waitReady(sender, sender.number() + 1));
    ASSERT_TRUE(low.start({KIV_INSTANCE_CHILD, "serve", "1"}));
    ASSERT_TRUE(waitReady(sender, sender.number() + 2));
    long allNumber = sender.number() + 1, lowNumber = sender.number() + 2;

    // A stop for every instance but this one, with the command mutex and a time-out as the command
    // language uses them.
    EXPECT_TRUE(sender.SendCommand(0, -15, OrvMultiApp::CommandStop, 500));
    EXPECT_EQ(ackOf(sender, allNumber), OrvMultiApp::CommandStop);
    EXPECT_EQ(ackOf(sender, lowNumber), OrvMultiApp::CommandStop);
    EXPECT_EQ(sender.GetOwnCommand(), 0);

    // Break propagation: only instances with group bit 3.
    EXPECT_TRUE(sender.SendCommand(0, -8, OrvMultiApp::CommandBreak, 0));
    EXPECT_EQ(ackOf(sender, allNumber), OrvMultiApp::CommandBreak);
    EXPECT_EQ(ackOf(sender, lowNumber), OrvMultiApp::CommandStop);

    sender.SetValue("quit", 1, 0);
    EXPECT_EQ(all.wait(10s), 0);
    EXPECT_EQ(low.wait(10s), 0);
    // Both ended cleanly: their records are free, so nobody is addressed any more.
    ASSERT_TRUE(sender.Lock(-1));
    EXPECT_EQ(sender.FindNext(OrvMultiApp::KindInstance, sender.ownOffset()), -1);
    sender.Unlock();
}

TEST_F(OrvMultiAppE2E, DeadInstancesAreStruckAndSilentOnesReportFailure) {
    OrvMultiApp sender(1);
    platform::ChildProcess crashed, silent;
    ASSERT_TRUE(crashed.start({KIV_INSTANCE_CHILD, "crash"}));
    EXPECT_EQ(crashed.wait(10s), 0);
    long crashedNumber = sender.number() + 1;
    EXPECT_FALSE(OrvMultiApp::isAlive(crashedNumber));

    // The crashed instance's record is still in use, but the sender does not wait for it.
    ASSERT_TRUE(sender.Lock(-1));
    EXPECT_GT(sender.FindNext(OrvMultiApp::KindInstance, sender.ownOffset()), 0);
    sender.Unlock();
    EXPECT_TRUE(sender.SendCommand(0, -8, OrvMultiApp::CommandBreak, 0));

    ASSERT_TRUE(silent.start({KIV_INSTANCE_CHILD, "silent"}));
    ASSERT_TRUE(waitRegistered(sender, sender.number() + 2));
    EXPECT_FALSE(sender.SendCommand(0, -8, OrvMultiApp::CommandBreak, 0));
    silent.kill();
    EXPECT_TRUE(sender.SendCommand(0, -8, OrvMultiApp::CommandBreak, 0));
}

TEST_F(OrvMultiAppE2E, ARegistryLeftByADeadInstanceDoesNotRefuseANewStart) {
    platform::ChildProcess crashed;
    ASSERT_TRUE(crashed.start({KIV_INSTANCE_CHILD, "crash"}));
    EXPECT_EQ(crashed.wait(10s), 0);
    // The crashed process was the registry's only holder: the next start makes it anew.
    OrvMultiApp next(1);
    ASSERT_TRUE(next.hasBlock());
    EXPECT_EQ(next.number(), 1);
    EXPECT_EQ(next.ownOffset(), OrvMultiApp::firstRecord);

    // Blocks, locks and events live in a folder and files only this user can reach.
    struct stat folder {};
    ASSERT_EQ(::stat(platform::namedObjectFolder().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 077, 0u);
    for (const auto& entry : std::filesystem::directory_iterator(platform::namedObjectFolder())) {
        struct stat file {};
        ASSERT_EQ(::stat(entry.path().c_str(), &file), 0);
        EXPECT_EQ(file.st_mode & 077, 0u) << entry.path();
    }
}

TEST_F(OrvMultiAppE2E, ALockHeldByADeadProcessDoesNotHangTheOthers) {
    OrvMultiApp app(1);
    ASSERT_TRUE(app.SetValue("kept", 5, 0));
    platform::ChildProcess holder;
    ASSERT_TRUE(holder.start({KIV_INSTANCE_CHILD, "lock-and-die"}));
    EXPECT_EQ(holder.wait(10s), 0);
    // Every operation that waits for the lock without limit gets it.
    EXPECT_EQ(app.GetValue("kept", 0, 0), 5);
    EXPECT_EQ(app.GetOwnCommand(), 0);
    EXPECT_TRUE(app.Lock(1000));
    app.Unlock();
    EXPECT_TRUE(app.SendCommand(0, -8, OrvMultiApp::CommandBreak, 0));
}

} // namespace
