// Source-level stepping in the program itself, on a Cortex-M3 target whose emulator executes the
// program's Thumb instructions: each line step, fast step and step out of a macro must leave the PC
// where the program's line table (as readelf decodes it) and its code (as objdump and nm list it) say.

#include <gtest/gtest.h>

#include "Regex.h"
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DemoMacroRun.h"
#include "SessionOutputs.h"
#include "ShellTestSupport.h"
#include "ToolOutput.h"

namespace {

namespace fs = std::filesystem;

// The line of the source file that holds the text, counted from 1; 0 when none does.
int lineHolding(const std::string& source, const std::string& text) {
    std::istringstream lines(source);
    int number = 1;
    for (std::string line; std::getline(lines, line); ++number)
        if (line.find(text) != std::string::npos)
            return number;
    return 0;
}

// Start address -> line of every record of the file in the program's line table.
std::map<std::uint32_t, int> lineTable(const std::string& elf, const std::string& file) {
    std::map<std::uint32_t, int> starts;
    const std::string table = captureOutput({"readelf", "--debug-dump=decodedline", elf});
    const Regex record("^" + file + "\\s+([0-9]+)\\s+0x([0-9a-f]+)");
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        RegexMatch match;
        if (regexSearch(line, match, record))
            starts.emplace(std::stoul(match[2], nullptr, 16), std::stoi(match[1]));
    }
    return starts;
}

struct Instruction {
    std::uint32_t address;
    std::string text;
};

std::vector<Instruction> disassembly(const std::string& elf) {
    std::vector<Instruction> code;
    const std::string listing = captureOutput({"arm-none-eabi-objdump", "-d", elf});
    const Regex instruction("^\\s*([0-9a-f]+):\\s+[0-9a-f ]+\\s+(.*)$");
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        RegexMatch match;
        if (regexSearch(line, match, instruction))
            code.push_back({static_cast<std::uint32_t>(std::stoul(match[1], nullptr, 16)), match[2]});
    }
    return code;
}

// The address of the instruction after the first call of the function.
std::uint32_t afterCallOf(const std::vector<Instruction>& code, const std::string& function) {
    for (std::size_t i = 0; i + 1 < code.size(); ++i)
        if (code[i].text.starts_with("bl\t") && code[i].text.ends_with("<" + function + ">"))
            return code[i + 1].address;
    return 0;
}

std::uint32_t nextInstruction(const std::vector<Instruction>& code, std::uint32_t address) {
    for (std::size_t i = 0; i + 1 < code.size(); ++i)
        if (code[i].address == address)
            return code[i + 1].address;
    return 0;
}

// Where the PC must be after a command.
struct Expected {
    enum Kind { LineStart, Function, AfterCall, NextInstruction } kind;
    // The text of the source line, the function's name, or the called function's name.
    std::string what;
};

struct Step {
    std::string command;
    Expected where;
};

fs::path stepProgram() {
    return fs::path(KIV_STEP_ELF);
}

// Runs the commands on the stepping program from main, each followed by REG; the PCs the REGs showed.
std::vector<long long> pcsAfter(const ShellTempDir& dir, const std::vector<std::string>& commands,
                                std::string& log) {
    const fs::path bin = KIV_BIN_DIR;
    const fs::path run = dir.file("run");
    fs::create_directories(run);
    writeDemoConfiguration(bin, run, dir.file("cache"));
    // Definitions are looked for in the working folder first: there the Cortex family's emulator is the
    // one that executes Thumb code.
    std::string config = readWholeFile(bin / "def" / "Config.def");
    const std::string dll = "Dll = \"Voidrel\";";
    if (config.find(dll) == std::string::npos) {
        ADD_FAILURE() << "the Cortex family's emulator is no longer Voidrel";
        return {};
    }
    config.replace(config.find(dll), dll.size(),
                   "Dll = \"" + std::string(KIV_TESTLIB_DIR) + "/ThumbStep.so\";");
    std::ofstream((run / "Config.def").string()) << config;

    std::vector<std::string> all = {"LOAD " + stepProgram().string(),
                                    "SP = 0x20001000",
                                    "BREAK SET main",
                                    "GO",
                                    "WTS 5s",
                                    "BREAK CLEAR",
                                    "REG"};
    for (const std::string& command : commands) {
        all.push_back(command);
        if (command.starts_with("STEPOUT"))
            all.push_back("WTS 5s");
        all.push_back("REG");
    }
    std::string macro = "LOG " + (run / "session.log").string() + "\n";
    for (const std::string& command : all)
        macro += command + "\n";
    macro += "LOG OFF\nQUIT\n";
    runDemoMacro(bin, run, macro);
    log = readWholeFile(run / "session.log");
    std::vector<long long> pcs;
    const std::vector<std::string> out = sessionOutputs(log, all);
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == "REG")
            pcs.push_back(hexAfter(out[i], "PC="));
    return pcs;
}

TEST(SourceStepE2E, LineStepsFastStepsAndStepsOutStopWhereTheLineTableAndTheCodeSay) {
    ASSERT_TRUE(fs::exists(stepProgram()))
        << "the stepping program is built where arm-none-eabi-gcc is installed";
    const std::string elf = stepProgram().string();
    const std::string source = readWholeFile(fs::path(KIV_TEST_DATA_DIR) / "stepping" / "step.c");
    const std::map<std::uint32_t, int> lines = lineTable(elf, "step.c");
    const std::vector<Instruction> code = disassembly(elf);
    ASSERT_FALSE(lines.empty());
    ASSERT_FALSE(code.empty());

    // Back to the start of the line, to step into the call this time.
    const int callLine = lineHolding(source, "counter = work(3);");
    std::uint32_t callLineStart = 0;
    for (const auto& [address, line] : lines)
        if (line == callLine) {
            callLineStart = address;
            break;
        }
    ASSERT_NE(callLineStart, 0u);
    char rewind[32];
    std::snprintf(rewind, sizeof rewind, "PC = 0x%x", callLineStart);

    const std::vector<Step> steps = {
        // Straight-line code: one run to the next line.
        {"LSTEP", {Expected::LineStart, "counter = 1;"}},
        {"LSTEP", {Expected::LineStart, "counter = work(3);"}},
        // One instruction at a time; a call is completed.
        {"FSTEP", {Expected::NextInstruction, ""}},
        {"FSTEP", {Expected::AfterCall, "work"}},
        {rewind, {Expected::LineStart, "counter = work(3);"}},
        // A call into code with source is entered at the function's first instruction.
        {"LSTEP", {Expected::Function, "work"}},
        {"LSTEP", {Expected::LineStart, "int total = 0;"}},
        {"LSTEP", {Expected::LineStart, "while (n > 0) {"}},
        // The jump to the loop's test is single-stepped.
        {"LSTEP", {Expected::LineStart, "while (n > 0) {"}},
        {"LSTEP", {Expected::LineStart, "total = add(total, n);"}},
        // A fast line step passes over the call.
        {"FLSTEP", {Expected::LineStart, "--n;"}},
        {"LSTEP", {Expected::LineStart, "while (n > 0) {"}},
        {"LSTEP", {Expected::LineStart, "total = add(total, n);"}},
        {"LSTEP", {Expected::Function, "add"}},
        // Right after the call.
        {"STEPOUT", {Expected::AfterCall, "add"}},
        {"LSTEP", {Expected::LineStart, "--n;"}},
        {"LSTEP", {Expected::LineStart, "while (n > 0) {"}},
        {"LSTEP", {Expected::LineStart, "total = add(total, n);"}},
        {"LSTEP", {Expected::Function, "add"}},
        // On the caller's next line.
        {"FSTEPOUT", {Expected::LineStart, "--n;"}},
        {"LSTEP", {Expected::LineStart, "while (n > 0) {"}},
        {"LSTEP", {Expected::LineStart, "total = twice(total);"}},
        // twice has no line information: the step passes over it to the next line.
        {"LSTEP", {Expected::LineStart, "return total;"}},
    };
    std::vector<std::string> commands;
    for (const Step& step : steps)
        commands.push_back(step.command);
    ShellTempDir dir;
    isolateProgramRuns(dir);
    std::string log;
    const std::vector<long long> pcs = pcsAfter(dir, commands, log);
    ASSERT_FALSE(HasFatalFailure());
    SCOPED_TRACE(log);
    ASSERT_EQ(pcs.size(), steps.size() + 1);
    EXPECT_EQ(pcs[0], nmSymbolAddress(elf, "main"));

    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        const long long pc = pcs[i + 1];
        SCOPED_TRACE("step " + std::to_string(i) + ": " + step.command);
        switch (step.where.kind) {
        case Expected::LineStart: {
            const int line = lineHolding(source, step.where.what);
            ASSERT_GT(line, 0) << step.where.what;
            const auto record = lines.find(static_cast<std::uint32_t>(pc));
            ASSERT_NE(record, lines.end()) << "no line starts at " << std::hex << pc;
            EXPECT_EQ(record->second, line) << step.where.what;
            break;
        }
        case Expected::Function:
            EXPECT_EQ(pc, nmSymbolAddress(elf, step.where.what));
            break;
        case Expected::AfterCall:
            EXPECT_EQ(pc, afterCallOf(code, step.where.what));
            break;
        case Expected::NextInstruction:
            EXPECT_EQ(pc, nextInstruction(code, static_cast<std::uint32_t>(pcs[i])));
            break;
        }
    }
    // The steps write nothing of their own when they arrive.
    EXPECT_EQ(log.find("ERROR"), std::string::npos);
}

} // namespace
