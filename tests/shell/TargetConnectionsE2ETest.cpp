// What the program's own start-up connects, seen in the program itself: the demo configuration in a copy
// of the program folder, the demo program stopped at its breakpoint, and the commands' answers.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "DemoMacroRun.h"
#include "ProgramFolderCopy.h"
#include "RunningKrestovan.h"
#include "SessionOutputs.h"
#include "ShellTestSupport.h"
#include "ToolOutput.h"

namespace {

namespace fs = std::filesystem;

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

// The test plug-in beside a user's definition of it, in the folder the session runs in; its words answer
// the command "TA".
void writeTestPlugInDefinition(const fs::path& run) {
    fs::create_directories(run);
    fs::copy_file(std::string(KIV_TESTLIB_DIR) + "/testplugin_a.so", run / "testplugin_a.so");
    std::ofstream((run / "TestA.def").string())
        << "Ident = \"DefPlugIn\";\nName = \"TestA\";\nDll = \"testplugin_a.dll\";\nCommand = \"ta\";\n";
}

// A plug-in a user's definition names evaluates through the target's own evaluator and reads the
// program's start address from the target's symbols.
TEST(TargetConnectionsE2E, APlugInEvaluatesAndReadsSymbolsThroughTheTarget) {
    ShellTempDir dir;
    isolateProgramRuns(dir);
    const fs::path bin = KIV_BIN_DIR;
    const fs::path run = dir.file("run");
    writeTestPlugInDefinition(run);
    const std::string elf = (bin / "demo" / "demo.elf").string();
    char channels[16];
    std::snprintf(channels, sizeof channels, "0:0x%08x", nmSymbolAddress(elf, "channels"));
    // The entry point readelf reads is the start address the converter kept with the symbols, without the
    // Thumb bit.
    const std::string header = captureOutput({"readelf", "-h", elf});
    const std::size_t entry = header.find("Entry point address:");
    ASSERT_NE(entry, std::string::npos) << header;
    char start[32];
    std::snprintf(start, sizeof start, "0:0x%08lx",
                  std::stoul(header.substr(entry + 20), nullptr, 16) & ~1ul);
    const std::vector<Answer> cases = {
        {"TA startpc", start},
        {"TA eval 2+3*4", "0:0x0000000e"},
        {"TA eval &channels", channels},
        {"TA evaladdr &channels", channels},
        {"TA eval nosuchsymbol", "4:0x00000000"},
        {"TA syminfo nosuchsymbol", "1:"},
        {"TA symdata -1", "2:"},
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

// What nm lists of the demo: each global's address and size in bytes.
std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> nmSymbols(const std::string& elf) {
    std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> symbols;
    std::istringstream lines(captureOutput({"arm-none-eabi-nm", "-S", elf}));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
        if (w.size() == 4)
            symbols[w[3]] = {std::stoul(w[0], nullptr, 16), std::stoul(w[1], nullptr, 16)};
        else if (w.size() == 3)
            symbols[w[2]] = {std::stoul(w[0], nullptr, 16), 0};
    }
    return symbols;
}

// GetSymInfo, the symbol-data calls and GetSysVar answer from the target's own symbols and system
// variables: the symbol table's rows are the symbols nm lists, each with its address, and a name found
// by the evaluator has nm's address and size.
TEST(TargetConnectionsE2E, APlugInReadsTheSymbolTableAndSystemVariables) {
    ShellTempDir dir;
    isolateProgramRuns(dir);
    const fs::path bin = KIV_BIN_DIR;
    const fs::path run = dir.file("run");
    writeTestPlugInDefinition(run);
    const std::string elf = (bin / "demo" / "demo.elf").string();
    const auto nm = nmSymbols(elf);
    ASSERT_TRUE(nm.count("stopAfter") && nm.count("tickCount")) << captureOutput({"arm-none-eabi-nm", elf});
    constexpr int rows = 40; // more than the demo has, so the first index past the table is read too
    std::vector<std::string> commands = {"PLUGIN INSTALL \"" + (run / "TestA.def").string() + "\"",
                                         "TA symcount", "TA syminfo stopAfter", "TA syminfo tickCount",
                                         "TA sysvar __EMULATOR__"};
    for (int i = 0; i < rows; ++i)
        commands.push_back("TA symdata " + std::to_string(i));
    std::string macro = "ONERROR IGNORE\n";
    for (const std::string& c : commands)
        macro += c + "\n";
    std::string log;
    runStoppedDemo(bin, run, dir.file("cache"), macro, log);
    ASSERT_FALSE(HasFatalFailure());
    SCOPED_TRACE(log);
    const std::vector<std::string> out = sessionOutputs(log, commands);
    ASSERT_EQ(out.size(), commands.size());

    // Integers in the accessor's size are bits; the ARM target has one memory space, number 0.
    for (const auto& [line, name] : {std::pair{out[2], "stopAfter"}, std::pair{out[3], "tickCount"}}) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "0:2:0:%u:0x%08x", nm.at(name).second * 8,
                      nm.at(name).first);
        EXPECT_EQ(line, expected) << name;
    }
    // The emulator the demo's configuration selects.
    const std::string ini = readWholeFile(run / "demo.ini");
    const std::string key = "Target0.SelectedEmulator=";
    const std::size_t at = ini.find(key);
    ASSERT_NE(at, std::string::npos) << ini;
    EXPECT_EQ(out[4], "0:" + ini.substr(at + key.size(), ini.find_first_of("\r\n", at) - at - key.size()));

    ASSERT_EQ(out[1].substr(0, 2), "0:");
    const int count = std::stoi(out[1].substr(2));
    ASSERT_GT(count, 0);
    ASSERT_LT(count, rows);
    std::set<std::string> seen;
    for (int i = 0; i < rows; ++i) {
        const std::string& line = out[static_cast<std::size_t>(5 + i)];
        if (i >= count) {
            EXPECT_EQ(line.substr(0, 2), "2:") << i;
            continue;
        }
        // result:zero:one:length:first word:text:text from offset 1
        std::vector<std::string> f;
        std::istringstream fields(line + ":"); // so that an empty last field is read too
        for (std::string field; std::getline(fields, field, ':');)
            f.push_back(field);
        ASSERT_EQ(f.size(), 7u) << line;
        EXPECT_EQ(f[0] + f[1] + f[2], "001") << line;
        const std::string& name = f[5];
        EXPECT_EQ(std::stoul(f[3]), name.size()) << line;
        EXPECT_EQ(f[6], name.substr(1)) << line;
        if (nm.count(name) != 0) {
            EXPECT_EQ(std::stoul(f[4], nullptr, 16), nm.at(name).first) << line;
            seen.insert(name);
        }
    }
    for (const auto& [name, where] : nm)
        EXPECT_TRUE(seen.count(name)) << name << " is not among the symbol table's rows";
}

// The hexadecimal number that follows `key` in the text from `at` on, -1 when the key is not there.
long hexAfter(const std::string& text, const std::string& key, std::size_t at = 0) {
    const std::size_t found = text.find(key, at);
    return found == std::string::npos ? -1 : std::stol(text.substr(found + key.size()), nullptr, 16);
}

// The trace window's cache reads the demo's trace in the Cortex family's long chunks: the window's first
// read, as the communication log shows the emulator's calls, asks for the whole trace at once, where a
// chunk of sixteen would begin with a read of sixteen samples near its end.
TEST(TargetConnectionsE2E, TheDemosTraceWindowReadsItsTraceInLongChunks) {
    ShellTempDir dir;
    isolateProgramRuns(dir);
    const fs::path bin = dir.file("bin"); // the link log is written beside the program
    copyProgramFolder(KIV_BIN_DIR, bin);
    const fs::path run = dir.file("run");
    fs::create_directories(run);
    writeDemoConfiguration(bin, run, dir.file("cache"), "Commlog.Mode=all\n");
    std::ofstream((run / "main.mac").string()) << "LOAD " << (bin / "demo" / "demo.elf").string()
                                               << "\nBREAK SET record\nGO\nWTS 5s\nWINOPEN Demo:TRACE\n";
    RunningKrestovan program({"-config=demo", "-nohello", "main.mac"}, run.string(),
                             (bin / "Krestovan").string());
    ASSERT_GT(program.pid(), 0);
    const fs::path commLog = run / "Krestovan.log";
    const std::string read = "Demo:  TraceGetSamples ";
    std::string calls;
    EXPECT_TRUE(
        eventually([&] { return (calls = readWholeFile(commLog)).find(read) != std::string::npos; }, 60000))
        << "the trace window read no samples";
    EXPECT_EQ(program.terminate(), 0);
    const std::size_t first = calls.find(read);
    ASSERT_NE(first, std::string::npos);
    // The number of samples the emulator's trace status reported last before the read.
    const std::size_t status = calls.rfind("~TraceStatus ", first);
    ASSERT_NE(status, std::string::npos) << calls.substr(0, first);
    const long samples = hexAfter(calls, " size=0x", status);
    EXPECT_GT(samples, 16);
    EXPECT_LT(samples, 512);
    EXPECT_EQ(hexAfter(calls, "index=0x", first), 0);
    EXPECT_EQ(hexAfter(calls, "count=0x", first), samples);
}

} // namespace
