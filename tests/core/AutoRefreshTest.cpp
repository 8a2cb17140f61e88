/*
 * Tests the periodic refresh of windows while a CPU may be running. A timer pass finds the windows
 * that are due, stops the CPU if their mode asks for it, sends each its update message and starts
 * the CPU again when the pass ends. The restart hangs on the timer service's busy hook, which
 * clients chain in front of the application's own hook. Fakes write what happens into one shared
 * log, so the tests can compare the order across CPU, windows and hook. Time moves only when a
 * test calls passAt.
 */
#include "core/AutoRefresh.h"

#include "core/KivMessages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// A CPU layer that records what the client asks of it; the status hold keeps isRunning true.
class FakeCpu : public AutoRefreshCpu, public AutoRefreshTarget {
public:
    FakeCpu(Log& log, std::string name) : log_(log), name_(std::move(name)) {}
    // Stays true while the status is held, even though stop() has cleared running. This is what
    // hides the short stop from whoever asks during a pass.
    bool isRunning() override { return running || held; }
    int query(int item) override {
        log_.push_back(name_ + " query " + std::to_string(item));
        // Real-time access is the one item with an answer; other items give -1.
        return item == queryRealTimeAccess ? realTimeAccess : -1;
    }
    void stop() override {
        log_.push_back(name_ + " stop");
        running = false;
    }
    void go(int flags) override {
        log_.push_back(name_ + " go " + std::to_string(flags));
        running = true;
    }
    void holdStatus(int hold) override {
        log_.push_back(name_ + " hold " + std::to_string(hold));
        held = hold != 0;
    }
    // The same object plays both the target and its CPU, so calls through either interface end up
    // in one log.
    AutoRefreshCpu* getLoCpu() override { return this; }

    bool running = true;
    bool held = false;
    int realTimeAccess = 1;

private:
    Log& log_;
    std::string name_;
};

class FakeWindow : public AutoRefreshWindow {
public:
    FakeWindow(Log& log, std::string name, FakeCpu* cpu = nullptr)
        : log_(log), name_(std::move(name)), cpu_(cpu) {}
    void sendMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override {
        // A wrong message ends the function here and leaves no log entry, so the comparison of the
        // log fails as well.
        ASSERT_EQ(message, KivUpdateMsg);
        EXPECT_EQ(lParam, 0);
        std::string text = name_ + " update " + std::to_string(wParam);
        if (cpu_)
            text += cpu_->running ? " (cpu running)" : " (cpu stopped)";
        log_.push_back(text);
    }

private:
    Log& log_;
    std::string name_;
    FakeCpu* cpu_;
};

class AutoRefreshTest : public ::testing::Test {
protected:
    void SetUp() override {
        KivUpdateMsg = 0xC123;
        // The driver only notes whether the timer should run. Its clock stays at 0, and passes are
        // triggered by hand.
        timerServiceSetDriver({[this](std::uint32_t) { timerRuns = true; }, [this] { timerRuns = false; },
                               [this] { return clock; }});
        timerServiceInit(10);
        timerServiceSetBusyHook(this, appHook, nullptr);
        timerServiceStart();
    }
    void TearDown() override {
        timerServiceExit();
        // The driver's functions capture this fixture, so they are removed before it is destroyed.
        timerServiceSetDriver({});
    }
    // Static, because the hook is a plain function pointer; the fixture comes back through the
    // context.
    static void appHook(void* context, int phase) {
        static_cast<AutoRefreshTest*>(context)->log.push_back("app hook " + std::to_string(phase));
    }
    void passAt(std::uint32_t ms) { timerServiceProc(ms); }

    std::uint32_t clock = 0;
    bool timerRuns = false;
    Log log;
};

TEST_F(AutoRefreshTest, TwoDueWindowsStopTheCpuOnceForThePass) {
    FakeCpu cpu(log, "cpu");
    FakeWindow a(log, "A", &cpu), b(log, "B", &cpu);
    AutoRefresh refresh;
    refresh.setOwner(&cpu);
    refresh.add(&a, 200, AutoRefreshClient::AlwaysStop);
    refresh.add(&b, 200, AutoRefreshClient::AlwaysStop);
    passAt(200);
    // The hold is set before the stop and released after the go, so the CPU counts as running
    // throughout, and the windows get 0 as their reason although it is stopped. The second window
    // causes no further stop.
    EXPECT_EQ(log, (Log{"app hook 0", "cpu hold 1", "cpu stop", "A update 0 (cpu stopped)",
                        "B update 0 (cpu stopped)", "cpu go 0", "cpu hold 0", "app hook 1"}));
    EXPECT_TRUE(cpu.running);
    EXPECT_FALSE(cpu.held);
}

TEST_F(AutoRefreshTest, ModeDecidesWhetherTheCpuIsStopped) {
    struct Case {
        int mode;
        int realTimeAccess;
        bool expectStop;
    } cases[] = {{AutoRefreshClient::NeverStop, 0, false},
                 {AutoRefreshClient::StopForNonRealTimeData, 1, false},
                 {AutoRefreshClient::StopForNonRealTimeData, 0, true},
                 {AutoRefreshClient::AlwaysStop, 1, true}};
    std::uint32_t at = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " access " + std::to_string(c.realTimeAccess));
        FakeCpu cpu(log, "cpu");
        cpu.realTimeAccess = c.realTimeAccess;
        FakeWindow w(log, "W", &cpu);
        // Declared last and therefore destroyed first, which frees its timer row while the window
        // and the CPU still exist.
        AutoRefresh refresh;
        refresh.setOwner(&cpu);
        refresh.add(&w, 100, c.mode);
        log.clear();
        // The timer service lives on across the cases, so the time has to keep rising; 1000 ms is
        // well beyond the interval of 100.
        at += 1000;
        passAt(at);
        bool stopped = std::find(log.begin(), log.end(), "cpu stop") != log.end();
        EXPECT_EQ(stopped, c.expectStop);
        EXPECT_EQ(std::count(log.begin(), log.end(), "cpu go 0"), c.expectStop ? 1 : 0);
        EXPECT_TRUE(cpu.running);
    }
}

TEST_F(AutoRefreshTest, AStoppedCpuIsNotStartedAndTheWindowLearnsItWasNotRunning) {
    FakeCpu cpu(log, "cpu");
    cpu.running = false;
    FakeWindow w(log, "W", &cpu);
    AutoRefresh refresh;
    refresh.setOwner(&cpu);
    refresh.add(&w, 100, AutoRefreshClient::AlwaysStop);
    passAt(100);
    // The reason is 5 here instead of 0, and there is no hold, stop or go: a CPU that was found
    // stopped must not be started by a refresh.
    EXPECT_EQ(log, (Log{"app hook 0", "W update 5 (cpu stopped)", "app hook 1"}));
}

TEST_F(AutoRefreshTest, WithoutAnOwnerWindowsRefreshWithReasonZeroAndNothingStops) {
    FakeWindow w(log, "W");
    AutoRefresh refresh;
    refresh.add(&w, 100, AutoRefreshClient::AlwaysStop);
    passAt(100);
    EXPECT_EQ(log, (Log{"app hook 0", "W update 0", "app hook 1"}));
}

TEST_F(AutoRefreshTest, SlotsAreReusedAsRegistered) {
    FakeWindow a(log, "A"), b(log, "B");
    AutoRefresh refresh;
    AutoRefreshClient& client = refresh.client();
    refresh.add(&a, 300, 0);
    refresh.add(&b, 300, 0);
    int row = client.slotTimerRow(0);
    // Adding a registered window again replaces its interval in the same slot.
    refresh.add(&a, 500, 0);
    EXPECT_EQ(client.slotWindow(0), &a);
    // A still sits in slot 0 and B in slot 1, so an empty slot 2 proves that adding A again took
    // no new slot.
    EXPECT_EQ(client.slotWindow(2), nullptr);
    EXPECT_EQ(client.slotTimerRow(0), row);

    // A free slot before a window's own slot is taken, and the older registration stays.
    refresh.remove(&a);
    EXPECT_EQ(client.slotTimerRow(0), -1);
    refresh.add(&b, 300, 0);
    EXPECT_EQ(client.slotWindow(0), &b);
    EXPECT_EQ(client.slotWindow(1), &b);
    // Both registrations of B are due at 300 and each sends its own update, hence the count of 2.
    passAt(300);
    EXPECT_EQ(std::count(log.begin(), log.end(), "B update 0"), 2);
    // One call clears both slots that hold B, not just the first one found.
    refresh.remove(&b);
    EXPECT_EQ(client.slotWindow(0), nullptr);
    EXPECT_EQ(client.slotWindow(1), nullptr);
    EXPECT_FALSE(timerRuns); // every row is free again
}

TEST_F(AutoRefreshTest, TwentyWindowsPerClientAndAFullTimerTableLeavesTheWindowUnrefreshed) {
    std::vector<std::unique_ptr<FakeWindow>> windows;
    AutoRefresh refresh;
    for (int i = 0; i < 21; ++i)
        windows.push_back(std::make_unique<FakeWindow>(log, "W" + std::to_string(i)));
    for (int i = 0; i < 20; ++i)
        EXPECT_GE(refresh.add(windows[i].get(), 100, 0), 0);
    // A client has 20 slots. With no slot left, the window is refused with -1 and, as the loop
    // below checks, is not stored anywhere.
    EXPECT_EQ(refresh.add(windows[20].get(), 100, 0), -1);
    for (int i = 0; i < 20; ++i)
        EXPECT_NE(refresh.client().slotWindow(i), windows[20].get());

    refresh.remove(nullptr);
    // Asks for as many rows as the table has, so none is free afterwards, whatever was in use
    // before. Their interval of 1000 keeps them quiet at the pass below.
    for (int i = 0; i < timerServiceRows; ++i)
        timerServiceAdd(1000, nullptr, 0, [](void*, std::int32_t, std::uint32_t) {});
    // The same -1 as for a full client, but here a slot was available: the window is entered in it
    // and just gets no timer row, so it is never updated.
    EXPECT_EQ(refresh.add(windows[0].get(), 100, 0), -1);
    EXPECT_EQ(refresh.client().slotWindow(0), windows[0].get());
    passAt(100);
    EXPECT_EQ(std::count(log.begin(), log.end(), "W0 update 0"), 0);
}

TEST_F(AutoRefreshTest, HookChainSurvivesClientsDestroyedInAnyOrder) {
    FakeCpu cpu1(log, "cpu1"), cpu2(log, "cpu2"), cpu3(log, "cpu3");
    FakeWindow w1(log, "W1", &cpu1), w2(log, "W2", &cpu2), w3(log, "W3", &cpu3);
    auto r1 = std::make_unique<AutoRefresh>();
    auto r2 = std::make_unique<AutoRefresh>();
    auto r3 = std::make_unique<AutoRefresh>();
    r1->setOwner(&cpu1);
    r2->setOwner(&cpu2);
    r3->setOwner(&cpu3);
    r1->add(&w1, 100, AutoRefreshClient::AlwaysStop);
    r2->add(&w2, 100, AutoRefreshClient::AlwaysStop);
    r3->add(&w3, 100, AutoRefreshClient::AlwaysStop);

    passAt(100);
    // Counts instead of a full comparison, since what matters is that each CPU is restarted
    // exactly once by its own client.
    for (const char* cpu : {"cpu1", "cpu2", "cpu3"})
        EXPECT_EQ(std::count(log.begin(), log.end(), std::string(cpu) + " go 0"), 1) << cpu;
    EXPECT_EQ(log.back(), "app hook 1");

    // The middle client goes first, then the oldest: the newest still restarts its CPU and the chain
    // still ends in the application's hook.
    r2.reset();
    r1.reset();
    log.clear();
    passAt(200);
    // Nothing from cpu1 or cpu2 may appear: their clients are gone and took their hooks and timer
    // rows with them.
    EXPECT_EQ(log, (Log{"app hook 0", "cpu3 hold 1", "cpu3 stop", "W3 update 0 (cpu stopped)", "cpu3 go 0",
                        "cpu3 hold 0", "app hook 1"}));
    r3.reset();
    void* context = nullptr;
    // With the last client gone, the function and its context must both be back as SetUp installed
    // them.
    EXPECT_EQ(timerServiceGetBusyHook(&context), &AutoRefreshTest::appHook);
    EXPECT_EQ(context, this);
    EXPECT_FALSE(timerRuns); // every row is free again
}

} // namespace
