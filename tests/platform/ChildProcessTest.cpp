/*
 * Starts real child processes from the helper program and checks how they are waited for, ended
 * and given arguments and output. The helper's exit code carries its verdict back, so most checks
 * come down to the number that wait, kill or terminate returns. An empty optional means there is
 * no result to give: the child still runs, or its end was already reported.
 */
#include "platform/ChildProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace platform;
using namespace std::chrono_literals;

TEST(ChildProcessTest, RunsBesideTheParentUntilWaitedFor) {
    ChildProcess child;
    ASSERT_TRUE(child.start({KIV_CHILD_PROGRAM, "sleep", "300"})) << child.error();
    EXPECT_TRUE(child.running());
    EXPECT_EQ(child.wait(10ms), std::nullopt); // still running: the parent was not held up
    EXPECT_TRUE(child.running());
    EXPECT_EQ(child.wait(10s), 0);
    EXPECT_FALSE(child.running());
    // The exit code was handed out by the wait before, so a second wait has nothing left to
    // report.
    EXPECT_EQ(child.wait(), std::nullopt);
}

TEST(ChildProcessTest, KillEndsARunningChildAndReportsTheSignal) {
    ChildProcess child;
    ASSERT_TRUE(child.start({KIV_CHILD_PROGRAM, "sleep", "100000"}));
    // A child ended by a signal reports 128 plus the signal's number, here 137 for SIGKILL;
    // terminate below gives 143 for SIGTERM.
    EXPECT_EQ(child.kill(), 128 + 9);
    EXPECT_FALSE(child.running());
    EXPECT_EQ(child.kill(), std::nullopt);
}

TEST(ChildProcessTest, TerminateAsksTheChildToEndAndWaitsForIt) {
    ChildProcess child;
    ASSERT_TRUE(child.start({KIV_CHILD_PROGRAM, "sleep", "100000"}));
    EXPECT_EQ(child.terminate(10s), 128 + 15);
    EXPECT_FALSE(child.running());
    EXPECT_EQ(child.terminate(10s), std::nullopt);
}

TEST(ChildProcessTest, ArgumentsArriveUnparsedAndExitCodesComeBack) {
    ChildProcess child;
    // The child compares each argument itself and ends with 9 on a difference; a shell in between
    // would split, unquote or expand them.
    ASSERT_TRUE(child.start({KIV_CHILD_PROGRAM, "args", "a b", "it's \"quoted\"", "$(no shell)"}));
    EXPECT_EQ(child.wait(), 0);
    // The same object can start another child once the first has been waited for.
    ASSERT_TRUE(child.start({KIV_CHILD_PROGRAM, "exit", "42"}));
    EXPECT_EQ(child.wait(), 42);
}

TEST(ChildProcessTest, AProgramThatCannotStartIsReported) {
    ChildProcess child;
    EXPECT_FALSE(child.start({}));
    EXPECT_FALSE(child.start({"/nonexistent/program"}));
    EXPECT_FALSE(child.error().empty());
    EXPECT_FALSE(child.running());
}

// A child that writes far more than a pipe holds runs to its end with nobody reading, and its output is
// all there afterwards.
TEST(ChildProcessTest, StandardOutputGoesIntoAnUnnamedFile) {
    UnnamedFile output;
    ASSERT_GE(output.descriptor(), 0);
    ChildProcess child;
    ASSERT_TRUE(child.start({KIV_CHILD_PROGRAM, "write", "100000"}, {}, output.descriptor()));
    EXPECT_EQ(child.wait(60s), 0);
    std::string text;
    EXPECT_TRUE(output.read([&](std::string_view chunk) { text += chunk; }, 4096));
    std::string expected;
    for (int i = 0; i < 100000; ++i)
        expected += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(text.size(), expected.size());
    // Compared as a truth value, so that a mismatch does not print both texts of 1,088,890 bytes
    // each.
    EXPECT_TRUE(text == expected);
}
