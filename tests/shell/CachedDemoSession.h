#pragma once
// Sessions of Krestovan on the demo configuration with a symbol cache of the test's own, on programs the
// cross compiler builds for the demo's Cortex-M3 target, whose values gdb reads.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DemoMacroRun.h"
#include "OracleTool.h"
#include "SessionOutputs.h"
#include "ShellTestSupport.h"
#include "ToolOutput.h"

class CachedDemoSession : public testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/arm-none-eabi-gcc") ||
            !std::filesystem::exists("/usr/bin/gdb-multiarch"))
            KIV_TOOL_MISSING() << "arm-none-eabi-gcc or gdb-multiarch is missing";
        isolateProgramRuns(dir);
        std::filesystem::create_directories(run);
        writeDemoConfiguration(bin, run, cache);
    }

    // Builds the source, kept as the C file given (by default one of its own in the test's folder), into
    // an ELF program as the demo target runs it; the link switches replace the usual placement.
    void build(const std::string& source, const std::filesystem::path& elf,
               std::vector<std::string> link = {"-Wl,-Ttext=0x8000", "-Wl,-Tdata=0x20000000"},
               std::filesystem::path c = {}) {
        if (c.empty())
            c = std::filesystem::path(dir.path()) / (elf.stem().string() + std::to_string(builds++) + ".c");
        std::ofstream(c) << source;
        std::filesystem::create_directories(elf.parent_path());
        bool built = false;
        std::vector<std::string> argv = {
            "arm-none-eabi-gcc", "-mcpu=cortex-m3", "-mthumb", "-nostdlib", "-O0",
            "-gdwarf-2",         "-gstrict-dwarf"};
        argv.insert(argv.end(), link.begin(), link.end());
        argv.insert(argv.end(), {"-o", elf.string(), c.string()});
        captureOutput(argv, &built);
        ASSERT_TRUE(built) << source.substr(0, 2000);
    }

    // The macro of a session on the commands: a command that fails (a symbol the program does not have)
    // must not end it before QUIT.
    std::string sessionMacro(const std::vector<std::string>& commands) const {
        std::string macro = "onerror ignore\nLOG " + (run / "session.log").string() + "\n";
        for (const std::string& command : commands)
            macro += command + "\n";
        return macro + "LOG OFF\nQUIT\n";
    }

    // What each command of the last session wrote.
    std::vector<std::string> sessionOutputsOf(const std::vector<std::string>& commands) const {
        return sessionOutputs(readWholeFile(run / "session.log"), commands);
    }

    // One Krestovan session on the commands; the output of each. The caller checks with HasFatalFailure
    // whether the program ran to its end.
    std::vector<std::string> session(const std::vector<std::string>& commands) {
        runDemoMacro(bin, run, sessionMacro(commands));
        return sessionOutputsOf(commands);
    }

    ShellTempDir dir;
    const std::filesystem::path bin = KIV_BIN_DIR;
    const std::filesystem::path run = dir.file("run");
    const std::filesystem::path cache = dir.file("cache");
    int builds = 0;
};
