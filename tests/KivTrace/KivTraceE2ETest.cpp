// The trace window in the program itself: Krestovan on the demo configuration stops the demo program at
// its breakpoint on record and opens the demo target's trace window, as the View menu's Trace command
// does; the window reads the trace the emulator without hardware recorded and keeps its columns in the
// configuration's profile when it closes.

#include <gtest/gtest.h>

#include "Regex.h"
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../shell/DemoMacroRun.h"
#include "../shell/SessionOutputs.h"
#include "../shell/ShellTestSupport.h"
#include "ToolOutput.h"

namespace {

namespace fs = std::filesystem;

TEST(KivTraceWindowE2E, TheDemoTargetsTraceWindowOpensOnTheStoppedProgram) {
    ShellTempDir dir;
    isolateProgramRuns(dir);
    const fs::path run = dir.file("run");
    std::string log;
    const std::string listing = "TRACE LIST 0 L 12";
    runStoppedDemo(
        KIV_BIN_DIR, run, dir.file("cache"),
        listing + "\nWINOPEN Demo:TRACE\nREFRESH\nWINUPDATE\nWINORDER\nWINCLOSE Demo:TRACE\nWINORDER\n", log);
    ASSERT_FALSE(HasFatalFailure());
    SCOPED_TRACE(log);
    // The run to the breakpoint begins where record begins: its fetch shows record's first line in the
    // source column, a fetch within a line none, and every text shown is a line of the program's source.
    std::vector<std::string> source;
    {
        std::istringstream lines(readWholeFile(fs::path(KIV_BIN_DIR) / "demo" / "demo.c"));
        for (std::string line; std::getline(lines, line);)
            source.push_back(line);
    }
    const std::uint32_t record =
        nmSymbolAddress((fs::path(KIV_BIN_DIR) / "demo" / "demo.elf").string(), "record");
    const std::string samples = sessionOutputs(log, {listing, "WINOPEN Demo:TRACE"})[0];
    int rows = 0, shown = 0;
    bool recordShown = false;
    std::istringstream sampleLines(samples);
    for (std::string line; std::getline(sampleLines, line);) {
        RegexMatch row;
        if (!regexMatch(line, row, Regex(" *[0-9]+ +([0-9A-F]{8}) [0-9A-F]{8} FETCH +[0-9]+ (.*)")))
            continue;
        ++rows;
        std::string text = row[2];
        text.erase(text.find_last_not_of(' ') + 1);
        if (text.empty())
            continue;
        ++shown;
        EXPECT_TRUE(std::any_of(source.begin(), source.end(), [&](const std::string& sourceLine) {
            return sourceLine.starts_with(text);
        })) << text;
        if (std::stoul(row[1].str(), nullptr, 16) == record) {
            recordShown = true;
            EXPECT_EQ(text, "void record(Channel* channel, int value) {");
        }
    }
    EXPECT_GE(rows, 10) << samples;
    EXPECT_TRUE(recordShown) << samples;
    EXPECT_GT(shown, 1) << samples;
    EXPECT_LT(shown, rows) << samples;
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
