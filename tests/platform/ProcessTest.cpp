/*
 * Runs a helper program and checks how runProcess reports an exit code, a time-out or a failed
 * start.
 */
#include "platform/Process.h"

#include <gtest/gtest.h>

using namespace platform;
using namespace std::chrono_literals;

TEST(ProcessTest, ReportsTheChildsExitCode) {
    for (int code : {0, 1, 2, 77}) {
        ProcessResult result = runProcess({KIV_CHILD_PROGRAM, "exit", std::to_string(code)});
        // A non-zero exit code is still a successful start.
        ASSERT_TRUE(result.started) << result.error;
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, code);
    }
}

TEST(ProcessTest, ArgumentsArriveUnparsed) {
    // A shell would split, unquote or expand these texts.
    ProcessResult result = runProcess({KIV_CHILD_PROGRAM, "args", "a b", "it's \"quoted\"", "$(no shell)"});
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(result.exitCode, 0);
}

TEST(ProcessTest, AChildThatOverrunsItsTimeOutIsEnded) {
    ProcessResult result = runProcess({KIV_CHILD_PROGRAM, "sleep", "10000"}, 100ms);
    ASSERT_TRUE(result.started);
    EXPECT_TRUE(result.timedOut);
    // A caller that looks at the exit code alone must not take an ended child for a success.
    EXPECT_NE(result.exitCode, 0);

    ProcessResult quick = runProcess({KIV_CHILD_PROGRAM, "sleep", "1"}, 10s);
    EXPECT_FALSE(quick.timedOut);
    EXPECT_EQ(quick.exitCode, 0);
}

TEST(ProcessTest, AProgramThatDoesNotExistIsNotStarted) {
    ProcessResult result = runProcess({"/nonexistent/program"});
    EXPECT_FALSE(result.started);
    EXPECT_NE(result.error.find("/nonexistent/program"), std::string::npos);
    // An empty argument list names no program and is refused too.
    EXPECT_FALSE(runProcess({}).started);
}
