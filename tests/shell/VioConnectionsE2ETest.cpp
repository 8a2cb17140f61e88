// What the program connects by itself, shown in Krestovan started as a process of its own: the target's
// virtual I/O on an emulator that offers it (the scriptable test emulator, named by a Config.def in the
// run folder as a user's configuration names an emulator library), and the source server's messages in
// the target's system log.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DemoMacroRun.h"
#include "OracleTool.h"
#include "RunningKrestovan.h"
#include "SessionOutputs.h"
#include "ShellTestSupport.h"
#include "ToolOutput.h"
#include "WindowProbe.h"

namespace {

namespace fs = std::filesystem;

// A Thumb program with a routine of the name the virtual I/O looks for when it detects its style.
constexpr const char* vioProgram = "void orvprint(const char* text) { (void)text; }\n"
                                   "int main(void) {\n"
                                   "    orvprint(\"hello\");\n"
                                   "    for (;;) {\n"
                                   "    }\n"
                                   "}\n";

class ProgramConnections : public ::testing::Test {
protected:
    void SetUp() override {
        isolateProgramRuns(dir);
        fs::create_directories(run);
        fs::create_directories(dir.file("cache"));
        // The user's configuration: one Cortex family whose emulator is the test library, told to offer
        // virtual I/O, without a link.
        std::ofstream((run / "Config.def").string())
            << "Ident = \"DefConfig\";\n"
               "CpuFamily {\n"
               "    Name = \"Cortex\";\n"
               "    Target = \"Cortex\";\n"
               "    Emulator {\n"
               "        Name = \"VioEmu\";\n"
               "        Dll = \""
            << KIV_TESTLIB_DIR
            << "/VioEmu\";\n"
               "        Param { Name = \"OffersVio\"; Value = \"1\"; }\n"
               "        Param { Name = \"OffersDx\"; Value = \"0\"; }\n"
               "        Interface { Name = \"None\"; }\n"
               "    }\n"
               "    Processor {\n"
               "        Name = \"CortexM3\";\n"
               "        Defcpu = \"CortexM3\";\n"
               "    }\n"
               "}\n";
        std::ofstream((run / "vio.ini").string()) << "[GLOBAL]\n"
                                                     "Global.Version=200\n"
                                                     "Global.SymCache="
                                                  << dir.file("cache")
                                                  << "\n"
                                                     "Target0.Configured=1\n"
                                                     "Target0.Name=Vio\n"
                                                     "Target0.Config=OrvEmu\n"
                                                     "Target0.Active=1\n"
                                                     "Target0.SelectedTarget=Cortex\n"
                                                     "Target0.SelectedEmulator=VioEmu\n"
                                                     "Target0.SelectedInterface=None\n";
    }

    // The program compiled from its source in the run folder; the address of orvprint as nm has it
    // (without the Thumb bit), or 0 when the cross tools are missing.
    std::uint32_t compile(const std::string& name) {
        std::ofstream((run / (name + ".c")).string()) << vioProgram;
        bool built = false;
        captureOutput({"arm-none-eabi-gcc", "-mcpu=cortex-m3", "-mthumb", "-O0", "-gdwarf-2",
                       "-gstrict-dwarf", "-nostdlib", "-Wl,-Ttext=0x8000", "-Wl,-emain", "-o",
                       (run / (name + ".elf")).string(), (run / (name + ".c")).string()},
                      &built);
        if (!built)
            return 0;
        bool listed = false;
        std::istringstream symbols(
            captureOutput({"arm-none-eabi-nm", (run / (name + ".elf")).string()}, &listed));
        for (std::string value, kind, symbol; symbols >> value >> kind >> symbol;)
            if (symbol == "orvprint")
                return static_cast<std::uint32_t>(std::stoul(value, nullptr, 16)) & ~1u;
        return 0;
    }

    ShellTempDir dir;
    const fs::path run = dir.file("run");
};

std::string hexText(const char* format, std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

using VioConnectionsE2E = ProgramConnections;

// VIO alone shows the status; a refused sub-command says why in the plug-in's words; BREAK TYPE reaches
// the plug-in; and after a LOAD "Auto" looks at the new program again and sets its handler breakpoint, of
// the type chosen, where the program's orvprint is.
TEST_F(VioConnectionsE2E, TheTargetsVirtualIoHearsOfLoadsAndBreakpointTypes) {
    const std::uint32_t orvprint = compile("vio");
    if (orvprint == 0)
        KIV_TOOL_MISSING() << "arm-none-eabi-gcc and arm-none-eabi-nm build the program (tools/setup.sh)";
    const std::vector<std::string> commands = {
        "VIO", "VIO ENABLE NOSUCH", "VIO ENABLE AUTO",
        "VIO", "BREAK TYPE SW",     "LOAD " + (run / "vio.elf").string(),
        "VIO", "EMU EXEC lastbreak"};
    // A refused command must not end the macro.
    std::string macro = "LOG " + (run / "session.log").string() + "\nONERROR IGNORE\n";
    for (const std::string& command : commands)
        macro += command + "\n";
    macro += "LOG OFF\nQUIT\n";
    std::ofstream((run / "main.mac").string()) << macro;
    const platform::ProcessResult result =
        platform::runProcess({std::string(KIV_BIN_DIR) + "/Krestovan", "-config=vio", "-nohello", "main.mac"},
                             std::chrono::seconds(120), run.string());
    ASSERT_TRUE(result.started) << result.error;
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0);

    const std::string log = readWholeFile(run / "session.log");
    const std::vector<std::string> outputs = sessionOutputs(log, commands);
    ASSERT_EQ(outputs.size(), commands.size());
    EXPECT_EQ(outputs[0], "Disabled.\n") << log;
    EXPECT_EQ(outputs[1], "ERROR: Unknown style specified (use VIO ENABLE command for list of styles)\n"
                          "ERROR: Command execution failed!\n")
        << log;
    EXPECT_EQ(outputs[3], "Auto (not active).\n") << log;
    EXPECT_EQ(outputs[4], "") << log;
    EXPECT_EQ(outputs[6], "Auto orvprint (at 0x" + hexText("%08X", orvprint) + ").\n") << log;
    // Software breakpoints (4) with the handler's own bits.
    EXPECT_EQ(outputs[7], "BreakSetAttr 0x" + hexText("%X", orvprint) + " 0x145\n") << log;
}

// The input and output files of the virtual I/O are files: a FIFO or a folder is refused at once, the
// open never waits on a FIFO nobody writes or reads, and it stays what it was; a request to end ends
// the program after them.
TEST_F(VioConnectionsE2E, VirtualIoFilesThatAreNoFilesAreRefusedAtOnce) {
    ASSERT_EQ(::mkfifo((run / "vio.fifo").c_str(), 0600), 0);
    fs::create_directories(run / "folder");
    const std::vector<std::string> commands = {"VIO INPUT FILE vio.fifo",   "VIO OUTPUT FILE vio.fifo",
                                               "VIO OUTPUT FILE +vio.fifo", "VIO INPUT FILE folder",
                                               "VIO OUTPUT FILE folder",    "VIO OUTPUT FILE out.txt"};
    std::string macro = "LOG " + (run / "session.log").string() + "\nONERROR IGNORE\n";
    for (const std::string& command : commands)
        macro += command + "\n";
    std::ofstream((run / "main.mac").string()) << macro << "LOG OFF\nECHO done\n";
    RunningKrestovan program({"-config=vio", "-nohello", "main.mac"}, run.string());
    EXPECT_TRUE(eventually(
        [&] { return readWholeFile(run / "session.log").find(" closed at ") != std::string::npos; }, 60000));
    EXPECT_EQ(program.terminate(), 0);

    const std::string log = readWholeFile(run / "session.log");
    const std::vector<std::string> outputs = sessionOutputs(log, commands);
    ASSERT_EQ(outputs.size(), commands.size());
    const std::string failed = "\nERROR: Command execution failed!\n";
    for (std::size_t i : {0u, 3u})
        EXPECT_EQ(outputs[i], "ERROR: Cannot open input file" + failed) << commands[i];
    for (std::size_t i : {1u, 2u, 4u})
        EXPECT_EQ(outputs[i], "ERROR: Cannot create output file" + failed) << commands[i];
    EXPECT_EQ(outputs[5], "");
    EXPECT_EQ(fs::status(run / "vio.fifo").type(), fs::file_type::fifo);
    EXPECT_TRUE(fs::is_empty(run / "folder"));
    EXPECT_TRUE(fs::is_regular_file(run / "out.txt"));
}

using SourceLogE2E = ProgramConnections;

// A source file the program's debug information names but that is gone is reported in the system log
// window.
TEST_F(SourceLogE2E, ASourceNotFoundIsInTheSystemLog) {
    if (compile("lost") == 0)
        KIV_TOOL_MISSING() << "arm-none-eabi-gcc and arm-none-eabi-nm build the program (tools/setup.sh)";
    fs::remove(run / "lost.c");
    std::ofstream((run / "main.mac").string())
        << "LOAD " << (run / "lost.elf").string() << "\nLLINES main L 2\n";
    WindowProbe probe(dir.file("probe"));
    probe.environment();
    RunningKrestovan program({"-config=vio", "-nohello", "main.mac"}, run.string());
    ASSERT_GT(program.pid(), 0);
    const std::string wanted = "WARNING - source not found: " + (run / "lost.c").string();
    std::string shown;
    EXPECT_TRUE(systemLogShows(probe, wanted, shown)) << wanted << "\nnot in the system log:\n" << shown;
    EXPECT_EQ(program.terminate(), 0);
}

} // namespace
