// What the demo's commands say in the program itself: each command of one macro, run on the demo
// program stopped at its breakpoint, against the exact text it must write into the session log. A
// command that fails says so; a window opened by a command opens no dialog nobody could answer; output
// redirected into a file is plain text.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "DemoMacroRun.h"
#include "SessionOutputs.h"
#include "ShellTestSupport.h"
#include "ToolOutput.h"

namespace {

namespace fs = std::filesystem;

struct Case {
    std::string command;
    std::string output;
};

TEST(DemoCommandsE2E, EachCommandSaysWhatHappened) {
    ShellTempDir dir;
    isolateProgramRuns(dir);
    const fs::path bin = KIV_BIN_DIR;
    const fs::path run = dir.file("run");
    const std::string dump = (run / "dump.txt").string();
    // channels[0] begins with its id 1 and its flags 1, each in a halfword.
    char at[16];
    std::snprintf(at, sizeof at, "0x%08X", nmSymbolAddress((bin / "demo" / "demo.elf").string(), "channels"));
    const std::string row = std::string(at) + "  01 00 01 00 \n";
    const std::vector<Case> cases = {
        // The emulator without hardware cannot run to an address.
        {"GO TILL record", "ERROR: CPU execution not started\nERROR: Command execution failed!\n"},
        // The last byte of the address space is written like any other.
        {"SB 0xFFFFFFFF = 1", ""},
        {"DB 0xFFFFFFFF L 1", "0xFFFFFFFF  01 \n"},
        // The stepping commands cannot move a program that nothing executes, and say so.
        {"LSTEP", "ERROR: CPU execution not started\nERROR: Command execution failed!\n"},
        {"FSTEP", "ERROR: CPU execution not started\nERROR: Command execution failed!\n"},
        {"STEPOUT", "Cannot unpack stack\nERROR: Command execution failed!\n"},
        {"BREAK CLEAR # 9", "No breakpoint with index 9.\n"},
        {"WINOPEN NoSuchWindow",
         "ERROR: Cannot open window NoSuchWindow\nERROR: Command execution failed!\n"},
        {"WINCLOSE NoSuchWindow", "No window NoSuchWindow is open\n"},
        // The demo target's link and the target itself configure without a question (the emulator
        // without hardware has no parameters to ask for) and open no window.
        {"WINOPEN Demo:CONFIGCOMM", ""},
        {"WINOPEN Demo:CONFIGTARGET", ""},
        // A symbol's address lies in the named memory, a typed number in the unnamed data space that
        // the same memory serves: only the first display names it.
        {"DB &channels L 4", "Memory memory\n" + row},
        {"DD &channels L 4", "Memory memory\n" + std::string(at) + "   00010001 \n"},
        {"DB " + std::string(at) + " L 4", row},
        {"DB " + std::string(at) + " L 4 @> " + dump, "DB " + std::string(at) + " L 4\n"},
        // A new register window opened by a command asks for nothing.
        {"WINOPEN Demo:REGISTERS", ""},
        // A new profile holds no windows of the target: its status window opens as its initial window. The
        // command window that opened the register window stays the active one, on top.
        {"WINORDER", "|Demo:command.1|\n|Demo:registers.1|\n|Demo:status|\n|Syslog|\n"},
        {"WINCLOSE Demo:registers.1", ""},
    };
    std::vector<std::string> commands;
    // The failing commands must not end the macro.
    std::string macro = "ONERROR IGNORE\n";
    for (const Case& c : cases) {
        commands.push_back(c.command);
        macro += c.command + "\n";
    }
    std::string log;
    runStoppedDemo(bin, run, dir.file("cache"), macro, log);
    ASSERT_FALSE(HasFatalFailure());
    SCOPED_TRACE(log);
    const std::vector<std::string> out = sessionOutputs(log, commands);
    ASSERT_EQ(out.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(out[i], cases[i].output) << cases[i].command;
    // The file holds what the terminal shows (the line read, then its output), without its attributes.
    EXPECT_EQ(readWholeFile(dump), "DB " + std::string(at) + " L 4\n" + row);
}

// What used to go wrong without a word on the stopped demo: a line over the limit ended the start-up
// macro, a breakpoint type the emulator cannot give left GO running without its breakpoints, numbers too
// big for their place wrapped, and a filtered listing showed samples outside its range. Each is refused
// or reported with what was wrong, and the macro goes on to its QUIT.
TEST(DemoCommandsE2E, LongLinesBreakpointTypesWideNumbersAndFilteredRangesAreReported) {
    ShellTempDir dir;
    isolateProgramRuns(dir);
    const fs::path bin = KIV_BIN_DIR;
    const fs::path run = dir.file("run");
    char at[16];
    std::snprintf(at, sizeof at, "0x%08X", nmSymbolAddress((bin / "demo" / "demo.elf").string(), "channels"));
    const std::string address = at;
    const std::string failed = "ERROR: Command execution failed!\n";
    const std::vector<Case> cases = {
        // A filtered listing of the run to the breakpoint shows only the passing samples inside its range.
        {"TRACE FILTER Address = 0x13C", "Filtering field Address with value 0x13C\n"},
        {"LT 40 TO 45", "All samples from 40 to 45 filtered out\n"},
        {"TRACE FILTER Address = 0xB2", "Filtering field Address with value 0xB2\n"},
        {"LT 0 TO 3", "All samples from 0 to 3 filtered out\n"},
        {"LT 40 TO 46", "<the listing of sample 45 alone>"},
        {"TRACE FILTER OFF", "Clearing filter\n"},
        {"LT 45 TO 45", "<the listing of sample 45 alone>"},
        // The over-long line between these two is refused as a failed line; the macro goes on.
        {"ONERROR CLEAR", ""},
        {"ECHO before", "before\nERROR: Line too long - more than 1999 characters\n"},
        {"ECHO after=[$$cmderror]", "after=[1]\n"},
        // The emulator without hardware offers no breakpoint type: the refused type changes nothing, and
        // a run stops at its breakpoints.
        {"BREAK SET {demo}@28", ""},
        {"BREAK TYPE hw", "ERROR: Breakpoint type HW is not available on this target\n" + failed},
        {"BREAK TYPE auto", "ERROR: Breakpoint type AUTO is not available on this target\n" + failed},
        {"BREAK TYPE", "BREAK TYPE SW\n"},
        {"GO", ""},
        {"WTS 3s", ""},
        {"STOP", "CPU is not running - command ignored\n"},
        {"BREAK SET main", ""},
        {"BREAK CLEAR main", ""},
        // Numbers that do not fit where they go are refused with their text.
        {"DB 0x300000000", "ERROR: Address 0x300000000 out of range\n" + failed},
        {"? 99999999999999999999999", "Too large number 99999999999999999999999\n" + failed},
        {"R8 = 0x55", ""},
        {"R8 = 0x123456789", "Value 0x123456789 does not fit in 32 bits\n" + failed},
        {"? R8", "0x55\n"},
        {"R8 = -1", ""},
        {"? R8", "0xFFFFFFFF\n"},
        {"SD " + address + " = 0x100000000", "value 0x100000000 out of range\n" + failed},
        {"DD " + address + " L 4", address + "   00010001 \n"},
        {"? 1 << 31", "2147483648\n"},
        {"? 1 << 40", "0\n"},
        {"? 1 << -1", "0\n"},
    };
    std::vector<std::string> commands;
    std::string macro = "ONERROR IGNORE\n";
    for (const Case& c : cases) {
        commands.push_back(c.command);
        macro += c.command + "\n";
        if (c.command == "ECHO before")
            macro += "ECHO " + std::string(2100, 'A') + "\n";
    }
    std::string log;
    runStoppedDemo(bin, run, dir.file("cache"), macro, log);
    ASSERT_FALSE(HasFatalFailure()) << "the macro reached its QUIT";
    SCOPED_TRACE(log);
    const std::vector<std::string> out = sessionOutputs(log, commands);
    ASSERT_EQ(out.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        if (cases[i].output.front() != '<')
            EXPECT_EQ(out[i], cases[i].output) << cases[i].command;
    // The filtered listing of 40 to 46 is the unfiltered listing of sample 45: its header and its row.
    const std::string filtered = out[4];
    EXPECT_EQ(filtered, out[6]);
    EXPECT_EQ(filtered.find("filtered out"), std::string::npos) << filtered;
    EXPECT_EQ(filtered.find("ERROR"), std::string::npos) << filtered;
    EXPECT_GE(std::count(filtered.begin(), filtered.end(), '\n'), 2) << "a header and a row:\n" << filtered;
    EXPECT_EQ(log.find(std::string(100, 'A')), std::string::npos) << "nothing of the long line ran";
}

} // namespace
