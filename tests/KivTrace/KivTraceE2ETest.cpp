// The trace window in the program itself: Krestovan on the demo configuration stops the demo program at
// its breakpoint on record and opens the demo target's trace window, as the View menu's Trace command
// does; the window reads the trace the emulator without hardware recorded and keeps its columns in the
// configuration's profile when it closes.

#include <gtest/gtest.h>

#include "Regex.h"
#include <algorithm>
#include <filesystem>

#include "../shell/DemoMacroRun.h"
#include "../shell/ShellTestSupport.h"

namespace {

namespace fs = std::filesystem;

TEST(KivTraceWindowE2E, TheDemoTargetsTraceWindowOpensOnTheStoppedProgram) {
    ShellTempDir dir;
    isolateProgramRuns(dir);
    const fs::path run = dir.file("run");
    std::string log;
    runStoppedDemo(KIV_BIN_DIR, run, dir.file("cache"),
                   "WINOPEN Demo:TRACE\nREFRESH\nWINUPDATE\nWINORDER\nWINCLOSE Demo:TRACE\nWINORDER\n", log);
    ASSERT_FALSE(HasFatalFailure());
    SCOPED_TRACE(log);
    const auto orders = windowOrders(log);
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(std::count(orders[0].begin(), orders[0].end(), "Demo:trace"), 1);
    EXPECT_EQ(std::count(orders[1].begin(), orders[1].end(), "Demo:trace"), 0);
    // What the window wrote when it closed: a column for each field of the shipped bus description
    // (the sample number, address, data, cycle, time stamp and source line) and the focus links on.
    const std::string stored = readWholeFile(run / "demo.ini");
    for (const char* setting :
         {"Column#=6", "Column1=1", "Column5=5", "CodeFocus=1", "TraceFocus=1", "AutoCodeFocus=1"})
        EXPECT_TRUE(regexSearch(stored, Regex(std::string("\\ntrace\\.") + setting))) << setting;
    // A search and a filter condition for every field but the sample number and the time stamp, all "any".
    for (const char* setting :
         {"QueryTypeAddress=0", "QueryTypeCycle=0", "FilterTypeData=0", "FilterTypeSource=0"})
        EXPECT_TRUE(regexSearch(stored, Regex(std::string("\\ntrace\\.") + setting))) << setting;
    EXPECT_FALSE(regexSearch(stored, Regex("\\ntrace\\.QueryTypeTime=")));
}

} // namespace
