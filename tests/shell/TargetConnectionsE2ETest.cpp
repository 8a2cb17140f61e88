// What the program's own start-up connects, seen in the program itself: the demo configuration in a copy
// of the program folder, the demo program stopped at its breakpoint, and the commands' answers.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DemoMacroRun.h"
#include "ProgramFolderCopy.h"
#include "SessionOutputs.h"
#include "ShellTestSupport.h"
#include "ToolOutput.h"

namespace {

namespace fs = std::filesystem;

// A target property as the profile keeps it at the end, "<none>" when it is not there.
std::string storedProperty(const std::string& ini, const std::string& target, const std::string& name) {
    const std::string key = target + ".PropertyName#";
    for (std::size_t at = ini.find(key); at != std::string::npos; at = ini.find(key, at + 1)) {
        const std::size_t equals = ini.find('=', at);
        const std::size_t end = ini.find('\n', equals);
        if (equals == std::string::npos || ini.compare(equals + 1, end - equals - 1, name) != 0)
            continue;
        const std::string valueKey =
            target + ".PropertyValue#" + ini.substr(at + key.size(), equals - at - key.size()) + "=";
        const std::size_t value = ini.find(valueKey);
        if (value == std::string::npos)
            return "<none>";
        return ini.substr(value + valueKey.size(), ini.find('\n', value) - value - valueKey.size());
    }
    return "<none>";
}

struct Answer {
    std::string command;
    std::string output;
};

// The trace definition's clock becomes the target's trace clock at activation; the stop cause and the
// breakpoint it names are the CPU layer's state words, which the emulator without hardware does not
// report (it has no extended status): the layer's own "none" answers, not the target's defaults.
TEST(TargetConnectionsE2E, ActivationReadsTheTraceClockAndTheStopCauseComesFromTheCpuLayer) {
    ShellTempDir dir;
    isolateProgramRuns(dir);
    const fs::path bin = dir.file("bin");
    copyProgramFolder(KIV_BIN_DIR, bin);
    const fs::path traceDef = bin / "def" / "Cortex" / "CortexM3trace.def";
    ASSERT_TRUE(fs::exists(traceDef));
    std::string definition = readWholeFile(traceDef);
    fs::remove(traceDef); // a copy of its own, not the build's file behind a link
    std::ofstream(traceDef.string()) << definition << "TraceClockMHz = 33.3333;\n";

    const std::vector<Answer> cases = {
        {"? __CPU_STOP_CAUSE__", "Unknown\n"},
        // The layer's second state word before any extended status; the target alone would say 0.
        {"? __CPU_STOP_ON__", "-1\n"},
    };
    std::vector<std::string> commands;
    std::string macro = "ONERROR IGNORE\n";
    for (const Answer& c : cases) {
        commands.push_back(c.command);
        macro += c.command + "\n";
    }
    std::string log;
    runStoppedDemo(bin, dir.file("run"), dir.file("cache"), macro, log);
    ASSERT_FALSE(HasFatalFailure());
    SCOPED_TRACE(log);
    const std::vector<std::string> out = sessionOutputs(log, commands);
    ASSERT_EQ(out.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(out[i], cases[i].output) << cases[i].command;
    // 33.3333 MHz, truncated to kHz.
    EXPECT_EQ(storedProperty(readWholeFile(fs::path(dir.file("run")) / "demo.ini"), "Demo", "TRCFREQ"),
              "33333");
}

// A plug-in a user's definition names evaluates through the target's own evaluator and reads the
// program's start address from the target's symbols.
TEST(TargetConnectionsE2E, APlugInEvaluatesAndReadsSymbolsThroughTheTarget) {
    ShellTempDir dir;
    isolateProgramRuns(dir);
    const fs::path bin = KIV_BIN_DIR;
    const fs::path run = dir.file("run");
    fs::create_directories(run);
    fs::copy_file(std::string(KIV_TESTLIB_DIR) + "/testplugin_a.so", run / "testplugin_a.so");
    std::ofstream((run / "TestA.def").string())
        << "Ident = \"DefPlugIn\";\nName = \"TestA\";\nDll = \"testplugin_a.dll\";\nCommand = \"ta\";\n";
    const std::string elf = (bin / "demo" / "demo.elf").string();
    char channels[16];
    std::snprintf(channels, sizeof channels, "0:0x%08x", nmSymbolAddress(elf, "channels"));
    // The entry point readelf reads is the start address the converter kept with the symbols, without the
    // Thumb bit.
    const std::string header = captureOutput({"readelf", "-h", elf});
    const std::size_t entry = header.find("Entry point address:");
    ASSERT_NE(entry, std::string::npos) << header;
    char start[16];
    std::snprintf(start, sizeof start, "0:0x%08lx",
                  std::stoul(header.substr(entry + 20), nullptr, 16) & ~1ul);
    const std::vector<Answer> cases = {
        {"TA startpc", start},
        {"TA eval 2+3*4", "0:0x0000000e"},
        {"TA eval &channels", channels},
        {"TA evaladdr &channels", channels},
        {"TA eval nosuchsymbol", "4:0x00000000"},
    };
    std::vector<std::string> commands = {"PLUGIN INSTALL \"" + (run / "TestA.def").string() + "\""};
    std::string macro = "ONERROR IGNORE\n" + commands[0] + "\n";
    for (const Answer& c : cases) {
        commands.push_back(c.command);
        macro += c.command + "\n";
    }
    std::string log;
    runStoppedDemo(bin, run, dir.file("cache"), macro, log);
    ASSERT_FALSE(HasFatalFailure());
    SCOPED_TRACE(log);
    const std::vector<std::string> out = sessionOutputs(log, commands);
    ASSERT_EQ(out.size(), cases.size() + 1);
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(out[i + 1].substr(0, cases[i].output.size()), cases[i].output) << cases[i].command;
}

} // namespace
