// The trace window in the program itself: Krestovan on the demo configuration stops the demo program at
// the demo's breakpoint in record and opens the demo target's trace window, as the View menu's Trace command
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
#include "ObjdumpInstructions.h"
#include "ToolOutput.h"

namespace {

namespace fs = std::filesystem;

TEST(KivTraceWindowE2E, TheDemoTargetsTraceWindowOpensOnTheStoppedProgram) {
    ShellTempDir dir;
    isolateProgramRuns(dir);
    const fs::path run = dir.file("run");
    const fs::path demo = fs::path(KIV_BIN_DIR) / "demo";
    const std::string elf = (demo / "demo.elf").string();
    ASSERT_TRUE(fs::exists(elf)) << "the demo program is built where arm-none-eabi-gcc is installed";
    // The demo's own stop: the line its kept state was read at, on the first line of record's loop.
    RegexMatch line;
    ASSERT_TRUE(
        regexSearch(readWholeFile(demo / "demo-state.mac"), line, Regex("\\(demo\\.c line ([0-9]+)\\)")));
    fs::create_directories(run);
    writeDemoConfiguration(KIV_BIN_DIR, run, dir.file("cache"));
    const std::string listing = "TRACE LIST 0 L 200";
    runDemoMacro(KIV_BIN_DIR, run,
                 "LOG " + (run / "session.log").string() + "\nLOAD " + elf + "\nBREAK SET {demo}@" +
                     line[1].str() + "\nGO\nWTS 5s\nREG\n" + listing +
                     "\nWINOPEN Demo:TRACE\nREFRESH\nWINUPDATE\nWINORDER\nWINCLOSE Demo:TRACE\nWINORDER\nLOG "
                     "OFF\nQUIT\n");
    ASSERT_FALSE(HasFatalFailure());
    const std::string log = readWholeFile(run / "session.log");
    SCOPED_TRACE(log);
    // The first stop shows the run that led to it: from the entry point through main's call of record to
    // the loop's branch back to the breakpoint. A fetch where a line's code starts shows the line in the
    // source column, a fetch within a line none, and every text shown is a line of the program's source.
    std::vector<std::string> source;
    {
        std::istringstream lines(readWholeFile(demo / "demo.c"));
        for (std::string text; std::getline(lines, text);)
            source.push_back(text);
    }
    const std::uint32_t entry = nmSymbolAddress(elf, "_start");
    const std::uint32_t record = nmSymbolAddress(elf, "record");
    RegexMatch pc;
    ASSERT_TRUE(regexSearch(sessionOutputs(log, {"REG", listing})[0], pc, Regex("PC=0x([0-9A-F]{8})")));
    const std::uint32_t stop = std::uint32_t(std::stoul(pc[1].str(), nullptr, 16));
    const std::string samples = sessionOutputs(log, {listing, "WINOPEN Demo:TRACE"})[0];
    std::vector<std::uint32_t> fetched;
    int shown = 0;
    bool recordShown = false;
    std::istringstream sampleLines(samples);
    for (std::string text; std::getline(sampleLines, text);) {
        RegexMatch row;
        if (!regexMatch(text, row, Regex(" *[0-9]+ +([0-9A-F]{8}) [0-9A-F]{8} (FETCH|READ) +[0-9]+ (.*)")))
            continue;
        if (row[2].str() != "FETCH")
            continue;
        const std::uint32_t address = std::uint32_t(std::stoul(row[1].str(), nullptr, 16));
        std::string shownLine = row[3];
        shownLine.erase(shownLine.find_last_not_of(' ') + 1);
        if (fetched.empty()) {
            EXPECT_EQ(address, entry) << "the run does not start at the entry point";
            EXPECT_EQ(shownLine, "void _start(void) { main(); }");
        }
        fetched.push_back(address);
        if (shownLine.empty())
            continue;
        ++shown;
        EXPECT_TRUE(std::any_of(source.begin(), source.end(), [&](const std::string& sourceLine) {
            return sourceLine.starts_with(shownLine);
        })) << shownLine;
        if (address == record) {
            recordShown = true;
            EXPECT_EQ(shownLine, "void record(Channel* channel, int value) {");
        }
    }
    ASSERT_GE(fetched.size(), 10u) << samples;
    EXPECT_TRUE(recordShown) << samples;
    EXPECT_GT(shown, 1) << samples;
    EXPECT_LT(shown, int(fetched.size())) << samples;
    // The breakpoint itself is not fetched: the run ends on the branch that goes there, as objdump lists it.
    EXPECT_EQ(std::count(fetched.begin(), fetched.end(), stop), 0) << samples;
    bool lastIsBranchToStop = false;
    for (const ObjdumpInstruction& instruction : objdumpInstructions(elf, {}))
        if (instruction.address == fetched.back()) {
            std::ostringstream target;
            target << std::hex << stop;
            lastIsBranchToStop =
                instruction.mnemonic.starts_with("b") && instruction.operands == target.str();
        }
    EXPECT_TRUE(lastIsBranchToStop) << "the last fetch, at " << std::hex << fetched.back()
                                    << ", is no branch to the breakpoint";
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
