// What the converter leaves out of a program reaches the user in the program itself: a build with the
// cross compiler's default debugging switch, whose DWARF 5 units the converter does not read, loads with
// the converter's warning in the output of each LOAD, also when the second LOAD finds its database
// current and runs no converter; a program file cut short loads nothing, with the converter's reason.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DemoMacroRun.h"
#include "OracleTool.h"
#include "ScopedEnvironment.h"
#include "SessionOutputs.h"
#include "ShellTestSupport.h"
#include "ToolOutput.h"

namespace {

namespace fs = std::filesystem;

// The outputs of the commands in a session of the demo, whose macro goes on after a failed command.
std::vector<std::string> sessionOutputsOf(const fs::path& bin, const fs::path& run,
                                          const std::vector<std::string>& commands) {
    std::string macro = "onerror ignore\nLOG " + (run / "session.log").string() + "\n";
    for (const std::string& command : commands)
        macro += command + "\n";
    runDemoMacro(bin, run, macro + "LOG OFF\nQUIT\n");
    return sessionOutputs(readWholeFile(run / "session.log"), commands);
}

// A Cortex-M3 program of one C file, its code at 0x8000, with the given debugging switches.
bool compileArm(const std::string& source, const std::string& elf, const std::vector<std::string>& debug) {
    std::vector<std::string> argv = {"arm-none-eabi-gcc", "-mcpu=cortex-m3", "-mthumb", "-nostdlib", "-O0"};
    argv.insert(argv.end(), debug.begin(), debug.end());
    for (const char* more : {"-Wl,-Ttext=0x8000", "-Wl,-Tdata=0x20000000", "-o"})
        argv.push_back(more);
    argv.push_back(elf);
    argv.push_back(source);
    bool built = false;
    captureOutput(argv, &built);
    return built;
}

TEST(LoadMessagesE2E, EachLoadOfADwarf5BuildSaysWhatTheConverterLeftOut) {
    if (!fs::exists("/usr/bin/arm-none-eabi-gcc"))
        KIV_TOOL_MISSING() << "arm-none-eabi-gcc is missing";
    ShellTempDir dir;
    const fs::path run = dir.file("run");
    fs::create_directories(run);
    dir.write("prog.c", "int counter;\n"
                        "static int twice(int v) { return 2 * v; }\n"
                        "void _start(void) { for (;;) counter = twice(counter); }\n");
    const std::string elf = dir.file("prog.elf");
    ASSERT_TRUE(compileArm(dir.file("prog.c"), elf, {"-g"}));
    // The compiler's default is what makes the case: its units are of a version the converter skips.
    const std::string units = captureOutput({"arm-none-eabi-readelf", "--debug-dump=info", elf});
    ASSERT_NE(units.find("Version:       5"), std::string::npos) << units;

    const fs::path bin = KIV_BIN_DIR;
    writeDemoConfiguration(bin, run, dir.file("cache"));
    const std::vector<std::string> commands = {"LOAD " + elf, "LOAD " + elf};
    std::string macro = "LOG " + (run / "session.log").string() + "\n";
    for (const std::string& command : commands)
        macro += command + "\n";
    macro += "LOG OFF\nQUIT\n";
    runDemoMacro(bin, run, macro);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    const std::vector<std::string> outputs = sessionOutputs(readWholeFile(run / "session.log"), commands);
    const std::string warning =
        "Warning: unit at 0x0 (DWARF 5) not read: this version is not read - compile with -gdwarf-2\n";
    for (const std::string& output : outputs) {
        const std::size_t at = output.find(warning);
        ASSERT_NE(at, std::string::npos) << output;
        EXPECT_EQ(output.find(warning, at + 1), std::string::npos) << "said once a load: " << output;
        EXPECT_NE(output.find("Warning: 1 of 1 compilation units not read"), std::string::npos) << output;
        // Before the load's own lines, which end with the program loaded.
        const std::size_t loaded = output.find("KDB file ");
        ASSERT_NE(loaded, std::string::npos) << output;
        EXPECT_LT(at, loaded) << output;
        EXPECT_NE(output.find(" loaded\n", loaded), std::string::npos) << output;
    }
}

// An ARM COFF program that loaded once is cut short (as a copy that broke off): its LOAD says why the
// converter failed and loads nothing, where it used to load the database of the part it had read, and the
// cached database and text of the whole program stay as they were.
TEST(LoadMessagesE2E, AProgramCutShortLoadsNothingAndSaysWhy) {
    ShellTempDir dir;
    const fs::path run = dir.file("run"), cache = dir.file("cache");
    fs::create_directories(run);
    const std::string program = dir.file("prog.coff");
    const std::string whole = readWholeFile(fs::path(KIV_FUZZ_CORPUS) / "coff" / "arm_stabs");
    std::ofstream(program, std::ios::binary) << whole;
    const fs::path bin = KIV_BIN_DIR;
    writeDemoConfiguration(bin, run, cache);
    const std::vector<std::string> commands = {"LOAD " + program, "? &_main"};
    auto session = [&] { return sessionOutputsOf(bin, run, commands); };
    std::vector<std::string> outputs = session();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    ASSERT_NE(outputs[0].find("KDB file " + (cache / "prog.kdb").string() + " loaded\n"), std::string::npos)
        << outputs[0];
    EXPECT_EQ(outputs[1], "0x00008000\n");
    const std::string kdb = readWholeFile(cache / "prog.kdb");
    // The cache keeps the database, not the text it was made from.
    EXPECT_FALSE(std::filesystem::exists(cache / "prog.oxf"));

    std::ofstream(program, std::ios::binary | std::ios::trunc) << whole.substr(0, 204);
    outputs = session();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    EXPECT_NE(
        outputs[0].find(program + ": ERROR: damaged COFF file: its symbol table lies outside the file\n"),
        std::string::npos)
        << outputs[0];
    EXPECT_NE(outputs[0].find("Conversion error"), std::string::npos) << outputs[0];
    EXPECT_EQ(outputs[0].find("KDB file"), std::string::npos) << outputs[0];
    EXPECT_EQ(outputs[1].find("0x00008000"), std::string::npos) << outputs[1];
    EXPECT_TRUE(readWholeFile(cache / "prog.kdb") == kdb);
    EXPECT_FALSE(std::filesystem::exists(cache / "prog.oxf"));
}

// A program too large for a symbol database loads nothing and says its size and the limit, never a guess
// at the file's name or format; the database of an earlier load stays. The limit is lowered for the
// test: a program that reaches the database's own is gigabytes.
TEST(LoadMessagesE2E, AProgramTooLargeForADatabaseSaysItsSizeAndTheLimit) {
    if (!fs::exists("/usr/bin/arm-none-eabi-gcc"))
        KIV_TOOL_MISSING() << "arm-none-eabi-gcc is missing";
    ShellTempDir dir;
    const fs::path run = dir.file("run"), cache = dir.file("cache");
    fs::create_directories(run);
    dir.write("prog.c", "int counter;\n"
                        "static int twice(int v) { return 2 * v; }\n"
                        "void _start(void) { for (;;) counter = twice(counter); }\n");
    const std::string elf = dir.file("prog.elf");
    ASSERT_TRUE(compileArm(dir.file("prog.c"), elf, {"-gdwarf-2", "-gstrict-dwarf"}));
    const fs::path bin = KIV_BIN_DIR;
    writeDemoConfiguration(bin, run, cache);
    const std::vector<std::string> commands = {"LOAD " + elf, "? &counter"};
    auto session = [&] { return sessionOutputsOf(bin, run, commands); };
    std::vector<std::string> outputs = session();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    ASSERT_NE(outputs[0].find(" loaded\n"), std::string::npos) << outputs[0];
    const std::string kdb = readWholeFile(cache / "prog.kdb");

    // Changed, so that the cache converts it again.
    dir.write("prog.c", "int counter, other;\nvoid _start(void) { for (;;) counter = other; }\n");
    ASSERT_TRUE(compileArm(dir.file("prog.c"), elf, {"-gdwarf-2", "-gstrict-dwarf"}));
    {
        const ScopedEnvironment limit("FILVERTO_RECORD_LIMIT", "4");
        outputs = session();
    }
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    const std::string said =
        "(" + std::to_string(fs::file_size(elf)) + " bytes) does not fit a symbol database: its ";
    EXPECT_NE(outputs[0].find(said), std::string::npos) << outputs[0];
    EXPECT_NE(outputs[0].find(" take more than 4 records, the most a symbol database holds in one table\n"),
              std::string::npos)
        << outputs[0];
    EXPECT_EQ(outputs[0].find("check file name"), std::string::npos) << outputs[0];
    EXPECT_EQ(outputs[0].find("KDB file"), std::string::npos) << outputs[0];
    EXPECT_TRUE(readWholeFile(cache / "prog.kdb") == kdb);
}

} // namespace
