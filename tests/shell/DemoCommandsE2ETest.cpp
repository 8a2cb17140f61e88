// What the demo's commands say in the program itself: each command of one macro, run on the demo
// program stopped at its breakpoint, against the exact text it must write into the session log. A
// command that fails says so; a window opened by a command opens no dialog nobody could answer; output
// redirected into a file is plain text.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DemoMacroRun.h"
#include "OracleTool.h"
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
         "ERROR: Cannot open window NoSuchWindow: the program has no window of that kind\nERROR: Command "
         "execution failed!\n"},
        {"WINOPEN Demo:nosuchkind",
         "ERROR: Cannot open window Demo:nosuchkind: the program has no window of that kind\nERROR: Command "
         "execution failed!\n"},
        {"WINCLOSE NoSuchWindow", "No window NoSuchWindow is open\n"},
        // An instance is a number from 1: anything else after the "." opens no window under that name.
        {"WINOPEN \"Demo:source.0\"",
         "ERROR: Cannot open window Demo:source.0: its instance must be a number "
         "of 1 or more\nERROR: Command execution failed!\n"},
        {"WINOPEN \"Demo:source.x\"",
         "ERROR: Cannot open window Demo:source.x: its instance must be a number "
         "of 1 or more\nERROR: Command execution failed!\n"},
        {"WINOPEN \"Demo:source.\"", "ERROR: Cannot open window Demo:source.: its instance must be a number "
                                     "of 1 or more\nERROR: Command execution failed!\n"},
        // The demo target's link and the target itself configure without a question (the emulator
        // without hardware has no parameters to ask for) and open no window.
        {"WINOPEN Demo:CONFIGCOMM", ""},
        {"WINOPEN Demo:CONFIGTARGET", ""},
        // A configuration is of the target the name gives: none named, or one that is not there, says so.
        {"WINOPEN :CONFIGCOMM", "ERROR: Cannot open window :CONFIGCOMM: the name gives no target\nERROR: "
                                "Command execution failed!\n"},
        {"WINOPEN Nobody:CONFIGTARGET",
         "ERROR: Cannot open window Nobody:CONFIGTARGET: Nobody is not an active "
         "target\nERROR: Command execution failed!\n"},
        // So is a target's error window: the current target's is not opened in its place.
        {"WINOPEN Nobody:ERROR",
         "ERROR: Cannot open window Nobody:ERROR: Nobody is not an active target\nERROR: "
         "Command execution failed!\n"},
        {"WINCLOSE Demo:ERROR", "No window Demo:ERROR is open\n"},
        // A symbol's address lies in the named memory, a typed number in the unnamed data space that
        // the same memory serves: only the first display names it.
        {"DB &channels L 4", "Memory memory\n" + row},
        {"DD &channels L 4", "Memory memory\n" + std::string(at) + "   00010001 \n"},
        {"DB " + std::string(at) + " L 4", row},
        {"DB " + std::string(at) + " L 4 @> " + dump, "DB " + std::string(at) + " L 4\n"},
        // A new register window opened by a command asks for nothing.
        {"WINOPEN Demo:REGISTERS", ""},
        // The 80186 family's own forms are refused on the emulator's target with the reason; the emulator
        // family's own status form opens by its name.
        {"WINOPEN Demo:STATUS186",
         "ERROR: Cannot open window Demo:STATUS186: the window is for WEX186 "
         "targets and Demo is of family OrvEmu\nERROR: Command execution failed!\n"},
        {"WINOPEN Demo:SETUP186", "ERROR: Cannot open window Demo:SETUP186: the window is for WEX186 "
                                  "targets and Demo is of family OrvEmu\nERROR: Command execution failed!\n"},
        {"WINOPEN Demo:STATUSORVEMU", ""},
        // A new profile holds no windows of the target: its status window opens as its initial window. The
        // window a command opened last stands on top, where the user sees it; the command window keeps the
        // keyboard.
        {"WINORDER",
         "|Demo:statusorvemu.1|\n|Demo:command.1|\n|Demo:registers.1|\n|Demo:status|\n|Syslog|\n"},
        {"WINCLOSE Demo:registers.1", ""},
        {"WINCLOSE Demo:statusorvemu.1", ""},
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
        {"R8 = 0x123456789", "ERROR: Value 0x123456789 does not fit in 32 bits\n" + failed},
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
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].output.front() != '<') {
            EXPECT_EQ(out[i], cases[i].output) << cases[i].command;
        }
    }
    // The filtered listing of 40 to 46 is the unfiltered listing of sample 45: its header and its row.
    const std::string filtered = out[4];
    EXPECT_EQ(filtered, out[6]);
    EXPECT_EQ(filtered.find("filtered out"), std::string::npos) << filtered;
    EXPECT_EQ(filtered.find("ERROR"), std::string::npos) << filtered;
    EXPECT_GE(std::count(filtered.begin(), filtered.end(), '\n'), 2) << "a header and a row:\n" << filtered;
    EXPECT_EQ(log.find(std::string(100, 'A')), std::string::npos) << "nothing of the long line ran";
}

// A trace file of the demo's series that does not read (the file of the first stop cut to its header) is
// said in the command output, and its samples are not stood in for by another run's.
TEST(DemoCommandsE2E, ATraceFileThatDoesNotReadIsSaid) {
    ShellTempDir dir;
    isolateProgramRuns(dir);
    const fs::path bin = KIV_BIN_DIR;
    const fs::path run = dir.file("run");
    ASSERT_TRUE(fs::exists(bin / "demo" / "demo.elf"))
        << "the demo program is built where arm-none-eabi-gcc is installed";
    std::string log;
    // The working folder's trace files come before the shipped ones: the loop turn as it ships, and the
    // first run's file with its header only.
    fs::create_directories(run / "demo");
    fs::copy_file(bin / "demo" / "demotrace_0.trc", run / "demo" / "demotrace_0.trc");
    const std::string whole = readWholeFile(bin / "demo" / "demotrace_1.trc");
    ASSERT_GT(whole.size(), 256u);
    std::ofstream((run / "demo" / "demotrace_1.trc").string(), std::ios::binary) << whole.substr(0, 256);
    runStoppedDemo(bin, run, dir.file("cache"), "ONERROR IGNORE\nTRACE\nTRACE LIST\n", log);
    ASSERT_FALSE(HasFatalFailure());
    const std::string damaged =
        "ERROR: Trace file demo/demotrace_1.trc: TraceFileIO::Read: Cannot read file\n";
    EXPECT_NE(log.find("  Trace is empty.\n" + damaged), std::string::npos) << log;
    EXPECT_NE(log.find("** Trace empty **\n" + damaged), std::string::npos) << log;
}

// The core registers qemu's Cortex-M3 board model has at reset with the demo program loaded, as gdb reads
// them before the first instruction: name in upper case to value.
std::map<std::string, std::uint32_t> qemuResetRegisters(const std::string& elf) {
    // gdb's kill ends the board at once; the time limit ends one that misses it (on a loaded machine qemu
    // once outlived gdb's end and held the test until the test runner's own limit).
    const std::string qemu =
        "timeout 60 qemu-system-arm -M lm3s6965evb -nographic -monitor none -serial none "
        "-S -gdb stdio -kernel " +
        elf;
    std::istringstream lines(
        captureOutput({"gdb-multiarch", "-batch", "-nx", "-ex", "target remote | " + qemu, "-ex",
                       "info registers", "-ex", "kill", elf}));
    std::map<std::string, std::uint32_t> registers;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string name, value;
        if (fields >> name >> value && value.starts_with("0x")) {
            std::transform(name.begin(), name.end(), name.begin(), ::toupper);
            registers[name] = static_cast<std::uint32_t>(std::stoul(value, nullptr, 16));
        }
    }
    return registers;
}

// RESET, and a LOAD that initializes the CPU, leave the core as a Cortex-M reset does: SP and PC from the
// program's vector table, LR at the value that ends the call stack, the other registers cleared, so the
// call stack is the reset handler alone, however much of an earlier stop the registers held. qemu's board
// model, reset with the same program, says what the core then holds.
TEST(DemoCommandsE2E, ResetAndLoadTakeStackAndStartFromTheVectorTable) {
    const fs::path bin = KIV_BIN_DIR;
    const std::string elf = (bin / "demo" / "demo.elf").string();
    for (const char* tool : {"/usr/bin/qemu-system-arm", "/usr/bin/gdb-multiarch"})
        if (!fs::exists(tool))
            KIV_TOOL_MISSING() << tool << " is not installed";
    const std::map<std::string, std::uint32_t> qemu = qemuResetRegisters(elf);
    ASSERT_EQ(qemu.size(), 17u) << "gdb read qemu's registers at reset";
    // The vector table's first words, as the ELF file holds them.
    bool ok = false;
    const std::string table =
        captureOutput({"gdb-multiarch", "-batch", "-nx", "-ex", "x/2xw &vectors", elf}, &ok);
    ASSERT_TRUE(ok);
    const std::uint32_t stack = static_cast<std::uint32_t>(hexAfter(table, ":\t"));
    ASSERT_EQ(qemu.at("SP"), stack) << table;
    ASSERT_EQ(qemu.at("PC"), nmSymbolAddress(elf, "_start"));
    const std::string lineInfo =
        captureOutput({"gdb-multiarch", "-batch", "-nx", "-ex", "info line _start", elf});
    ASSERT_EQ(lineInfo.rfind("Line ", 0), 0u) << lineInfo;
    const int line = std::stoi(lineInfo.substr(5));

    ShellTempDir dir;
    isolateProgramRuns(dir);
    const fs::path run = dir.file("run");
    const std::vector<std::string> names = {"R0", "R1",  "R2",  "R3",  "R4", "R5", "R6", "R7",  "R8",
                                            "R9", "R10", "R11", "R12", "SP", "LR", "PC", "XPSR"};
    // Each of the two ways first finds the registers of the stop in record, as the demo writes them.
    const std::string state = "DO " + (bin / "demo" / "demo-state.mac").string();
    std::vector<std::string> commands;
    for (const std::string& way : {std::string("RESET"), "LOAD " + elf}) {
        commands.push_back(state);
        commands.push_back(way);
        for (const std::string& name : names)
            commands.push_back("? " + name);
        commands.push_back("WHERE");
    }
    std::string macro;
    for (const std::string& command : commands)
        macro += command + "\n";
    std::string log;
    runStoppedDemo(bin, run, dir.file("cache"), macro, log);
    ASSERT_FALSE(HasFatalFailure());
    SCOPED_TRACE(log);
    const std::vector<std::string> out = sessionOutputs(log, commands);
    char start[16];
    std::snprintf(start, sizeof start, "0x%08X", qemu.at("PC"));
    const std::size_t perWay = names.size() + 3;
    for (std::size_t way = 0; way < 2; ++way) {
        const std::size_t first = way * perWay + 2;
        SCOPED_TRACE(commands[first - 1]);
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::uint32_t value = static_cast<std::uint32_t>(std::stoul(out[first + i], nullptr, 0));
            // The condition flags are unknown after a reset (qemu leaves Z set): the Thumb bit and the
            // exception number are what the core defines.
            const std::uint32_t defined = names[i] == "XPSR" ? 0x0FFFFFFFu : 0xFFFFFFFFu;
            EXPECT_EQ(value & defined, qemu.at(names[i]) & defined) << names[i] << ": " << out[first + i];
        }
        // One frame, the reset handler's, on the line gdb gives its first address.
        const std::string where = out[first + names.size()];
        EXPECT_EQ(where.rfind(std::string(start) + " = _start = {", 0), 0u) << where;
        EXPECT_TRUE(where.ends_with("demo.c\"}@" + std::to_string(line) + "\n")) << where;
        EXPECT_EQ(std::count(where.begin(), where.end(), '\n'), 1) << where;
    }
}

} // namespace
