/*
 * Checks timers that are known by a number and report to one callback. Starting a number that is
 * already running replaces its interval, and stopping it says whether it was running. The callback
 * runs from the event loop, so nothing fires until waitFor or runEventsFor lets events through.
 */
#include "ui/WindowTimers.h"

#include "WaitFor.h"

#include <QAbstractEventDispatcher>
#include <QWidget>
#include <gtest/gtest.h>

#include <map>

TEST(WindowTimersTest, TimersFireWithTheirIdentifiersAndStop) {
    QWidget window;
    std::map<unsigned, int> fired;
    ui::WindowTimers timers(&window, [&fired](unsigned id) { ++fired[id]; });

    timers.start(7, 5);
    timers.start(1001, 5);
    EXPECT_TRUE(timers.isActive(7));
    ASSERT_TRUE(waitFor([&] { return fired[7] >= 3 && fired[1001] >= 3; }));
    // Reading fired[7] creates an entry by itself, so a size of 2 shows that no other identifier
    // was reported.
    EXPECT_EQ(fired.size(), 2u);

    EXPECT_TRUE(timers.stop(7));
    EXPECT_FALSE(timers.stop(7));
    EXPECT_FALSE(timers.isActive(7));
    const int stoppedAt = fired[7];
    const int otherAt = fired[1001];
    // The timer still running serves as the clock: three more of its ticks leave a stopped timer 7
    // ample time to show itself.
    ASSERT_TRUE(waitFor([&] { return fired[1001] >= otherAt + 3; }));
    EXPECT_EQ(fired[7], stoppedAt);

    EXPECT_TRUE(timers.stop(1001));
    EXPECT_TRUE(QAbstractEventDispatcher::instance()->registeredTimers(&timers).isEmpty());
}

TEST(WindowTimersTest, StartingAgainReplacesTheInterval) {
    QWidget window;
    int fired = 0;
    ui::WindowTimers timers(&window, [&fired](unsigned) { ++fired; });
    timers.start(3, 5);
    timers.start(3, 3600 * 1000);
    // At 5 ms the first interval would fire several times within these 50 ms, while the new one
    // needs an hour.
    runEventsFor(50);
    EXPECT_EQ(fired, 0) << "the first interval is still running";
    timers.start(3, 5);
    EXPECT_TRUE(waitFor([&] { return fired >= 2; }));
}

TEST(WindowTimersTest, ACallbackMayStopItsOwnTimer) {
    QWidget window;
    int fired = 0;
    // Declared ahead of the object, so that the callback can capture the pointer by reference and
    // find it set by the time the timer fires.
    ui::WindowTimers* timers = nullptr;
    timers = new ui::WindowTimers(&window, [&](unsigned id) {
        ++fired;
        timers->stop(id);
    });
    timers->start(2, 1);
    ASSERT_TRUE(waitFor([&] { return fired == 1; }));
    runEventsFor(30);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timers->isActive(2));
}
