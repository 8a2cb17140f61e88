// What the demo's commands say in the program itself: each command of one macro, run on the demo
// program stopped at its breakpoint, against the exact text it must write into the session log. A
// command that fails says so; a window opened by a command opens no dialog nobody could answer; output
// redirected into a file is plain text.

#include <gtest/gtest.h>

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
        {"WINORDER", "|Demo:registers.1|\n|Demo:command.1|\n|Syslog|\n"},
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

} // namespace
