/*
 * Checks the text of timeStamp for a fixed and the current time, and that Stopwatch counts and
 * restarts.
 */
#include "platform/Time.h"

#include <gtest/gtest.h>

#include "Regex.h"
#include <thread>

using namespace platform;

TEST(TimeTest, StampIsDateAndTimeInTheCLocaleForm) {
    std::tm when{};
    // Years count from 1900 and months from 0, so 126 and 0 mean January 2026, stamped 01/02/26.
    when.tm_year = 126;
    when.tm_mon = 0;
    when.tm_mday = 2;
    when.tm_hour = 3;
    when.tm_min = 4;
    when.tm_sec = 5;
    when.tm_isdst = -1;
    auto point = std::chrono::system_clock::from_time_t(std::mktime(&when));
    EXPECT_EQ(timeStamp(point), "01/02/26 03:04:05");
    EXPECT_TRUE(regexMatch(timeStamp(), Regex(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d)")));
}

TEST(TimeTest, StopwatchCountsMicroseconds) {
    Stopwatch watch;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::int64_t elapsed = watch.elapsedMicroseconds();
    EXPECT_GE(elapsed, 20000);
    watch.restart();
    EXPECT_LT(watch.elapsedMicroseconds(), elapsed);
}
