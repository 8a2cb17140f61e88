#include "core/TimerService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// A fake window-layer timer and clock: the test moves the clock and runs the passes itself.
class TimerServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        timerServiceSetDriver({[this](std::uint32_t periodMs) { timerPeriods.push_back(periodMs); },
                               [this] { ++timerStops; }, [this] { return clock; }});
        timerServiceInit(10);
    }
    void TearDown() override {
        timerServiceExit();
        timerServiceSetDriver({});
    }
    // Runs the pass of the tick that fires `ms` after the start.
    void passAt(std::uint32_t ms) { timerServiceProc(startClock + ms); }

    static void record(void* context, std::int32_t tag, std::uint32_t elapsed) {
        static_cast<TimerServiceTest*>(context)->calls.push_back({tag, elapsed});
    }
    static void hook(void* context, int phase) {
        static_cast<TimerServiceTest*>(context)->calls.push_back({-1 - phase, 0});
    }

    std::uint32_t clock = 5000;
    std::uint32_t startClock = 5000;
    std::vector<std::uint32_t> timerPeriods;
    int timerStops = 0;
    std::vector<std::pair<std::int32_t, std::uint32_t>> calls; // (tag, elapsed); hook phases as -1, -2
};

using Calls = std::vector<std::pair<std::int32_t, std::uint32_t>>;

TEST_F(TimerServiceTest, PeriodIsTheInitialisedOneOrAHundredForZero) {
    EXPECT_EQ(timerServicePeriod(), 10u);
    timerServiceInit(0);
    EXPECT_EQ(timerServicePeriod(), 100u);
    EXPECT_FALSE(timerServiceRunning());
}

TEST_F(TimerServiceTest, PassesRunOnlyWhileRunningAndAfterTheFirstPeriod) {
    timerServiceInit(100);
    ASSERT_EQ(timerServiceAdd(50, this, 7, record), 0);
    // The timer exists as soon as a row does, even before the service is started; its passes do nothing.
    EXPECT_EQ(timerPeriods, std::vector<std::uint32_t>{100});
    passAt(500);
    EXPECT_TRUE(calls.empty());

    clock = startClock = 9000;
    timerServiceStart();
    EXPECT_TRUE(timerServiceRunning());
    passAt(60); // due, but within the first period
    passAt(99);
    EXPECT_TRUE(calls.empty());
    passAt(100);
    EXPECT_EQ(calls, (Calls{{7, 100}}));
}

TEST_F(TimerServiceTest, HookBracketsOnlyPassesWithADueRow) {
    timerServiceSetBusyHook(this, hook, nullptr);
    timerServiceStart();
    timerServiceAdd(30, this, 1, record);
    timerServiceAdd(20, this, 2, record);
    passAt(10); // nothing due: no hook either
    EXPECT_TRUE(calls.empty());
    passAt(20);
    passAt(30);
    EXPECT_EQ(calls, (Calls{{-1, 0}, {2, 20}, {-2, 0}, {-1, 0}, {1, 30}, {-2, 0}}));
}

TEST_F(TimerServiceTest, BusyHookSwapReturnsThePreviousHookAndContext) {
    int a = 0, b = 0;
    void* previousContext = &b;
    TimerServiceBusyHook defaultHook = timerServiceSetBusyHook(&a, hook, &previousContext);
    EXPECT_NE(defaultHook, nullptr);
    EXPECT_EQ(previousContext, nullptr);
    EXPECT_EQ(timerServiceSetBusyHook(&b, nullptr, &previousContext), hook);
    EXPECT_EQ(previousContext, &a);
    void* context = nullptr;
    EXPECT_EQ(timerServiceGetBusyHook(&context), defaultHook); // null installs the default hook
    EXPECT_EQ(context, &b);
}

TEST_F(TimerServiceTest, RemovingRowsTrimsTheCountByOneAndStopsTheTimerWithTheLastRow) {
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(timerServiceAdd(100, this, i, record), i);
    EXPECT_EQ(timerPeriods.size(), 1u);
    timerServiceRemove(1);
    EXPECT_EQ(timerServiceCount(), 3);
    timerServiceRemove(2);
    EXPECT_EQ(timerServiceCount(), 2);
    EXPECT_TRUE(timerServiceHasTimer());
    timerServiceRemove(-1);
    timerServiceRemove(2);
    EXPECT_EQ(timerServiceCount(), 2);
    timerServiceRemove(0);
    EXPECT_EQ(timerServiceCount(), 2);
    EXPECT_FALSE(timerServiceHasTimer());
    EXPECT_EQ(timerStops, 1);
    // The first free row is reused before the table grows.
    EXPECT_EQ(timerServiceAdd(100, this, 9, record), 0);
    EXPECT_EQ(timerServiceAdd(100, this, 9, record), 1);
    EXPECT_EQ(timerServiceAdd(100, this, 9, record), 2);
}

TEST_F(TimerServiceTest, TableHoldsAHundredRows) {
    for (int i = 0; i < timerServiceRows; ++i)
        ASSERT_EQ(timerServiceAdd(100, this, i, record), i);
    EXPECT_EQ(timerServiceAdd(100, this, 100, record), -1);
    timerServiceRemove(42);
    EXPECT_EQ(timerServiceAdd(100, this, 100, record), 42);
}

TEST_F(TimerServiceTest, ALateRowFiresOnceAndSkipsMissedPeriods) {
    timerServiceStart();
    timerServiceAdd(100, this, 0, record);
    passAt(350);
    passAt(390);
    passAt(400);
    EXPECT_EQ(calls, (Calls{{0, 350}, {0, 400}}));
}

TEST_F(TimerServiceTest, RowAddedLateFiresAtTheNextTick) {
    timerServiceStart();
    passAt(5000);
    timerServiceAdd(200, this, 3, record);
    passAt(5010);
    passAt(5100);
    passAt(5200);
    EXPECT_EQ(calls, (Calls{{3, 5010}, {3, 5200}}));
}

TEST_F(TimerServiceTest, AnIntervalOfZeroFiresOncePerPass) {
    timerServiceStart();
    timerServiceAdd(0, this, 0, record);
    passAt(10);
    passAt(20);
    passAt(20);
    EXPECT_EQ(calls, (Calls{{0, 10}, {0, 20}}));
}

// A callback that changes the table while the pass walks it.
struct Editing {
    std::vector<std::string> log;
    int removeRow = -1;
    bool addDuringPass = false;
    static void callback(void* context, std::int32_t tag, std::uint32_t) {
        auto* self = static_cast<Editing*>(context);
        self->log.push_back("row" + std::to_string(tag));
        if (tag == 0 && self->removeRow >= 0)
            timerServiceRemove(self->removeRow);
        if (tag == 0 && self->addDuringPass) {
            self->addDuringPass = false;
            timerServiceAdd(10, self, 9, callback);
        }
    }
};

TEST_F(TimerServiceTest, CallbacksMayRemoveAndAddRowsDuringAPass) {
    timerServiceStart();
    Editing editing;
    for (int i = 0; i < 3; ++i)
        timerServiceAdd(10, &editing, i, Editing::callback);
    editing.removeRow = 2;
    passAt(10);
    EXPECT_EQ(editing.log, (std::vector<std::string>{"row0", "row1"}));

    // Row 0 frees row 1, then adds a row that lands in it and so runs in the same pass.
    editing.log.clear();
    editing.removeRow = 1;
    editing.addDuringPass = true;
    passAt(20);
    EXPECT_EQ(editing.log, (std::vector<std::string>{"row0", "row9"}));

    // A row that removes itself does not disturb the rows after it.
    editing.log.clear();
    editing.removeRow = 0;
    passAt(30);
    EXPECT_EQ(editing.log, (std::vector<std::string>{"row0", "row9"}));
}

// Without a clock of its own the service reads the host's monotonic clock.
TEST(TimerServiceClockTest, TicksAgainstTheHostClock) {
    timerServiceSetDriver({});
    timerServiceInit(10);
    int fired = 0;
    std::uint32_t lastElapsed = 0;
    struct Ctx {
        int* fired;
        std::uint32_t* last;
    } ctx{&fired, &lastElapsed};
    timerServiceAdd(100, &ctx, 0, [](void* c, std::int32_t, std::uint32_t elapsed) {
        auto* p = static_cast<Ctx*>(c);
        ++*p->fired;
        *p->last = elapsed;
    });
    timerServiceStart();
    auto begin = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - begin < std::chrono::milliseconds(250)) {
        timerServiceTick();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    timerServiceTick();
    timerServiceExit();
    EXPECT_GE(fired, 1);
    EXPECT_GE(lastElapsed, 100u);
}

} // namespace
