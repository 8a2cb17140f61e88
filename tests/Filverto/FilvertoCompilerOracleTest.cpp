// The converter program with the real ELF/DWARF scanner library on programs that arm-none-eabi-gcc
// compiles at test time, the way a user meets them.

#include "FilvertoTestSupport.h"
#include "OracleTool.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

const char* const Source = "int counter;\n"
                           "static int twice(int v) { return 2 * v; }\n"
                           "void _start(void) { for (;;) counter = twice(counter); }\n";

class FilvertoCompilerOracle : public testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(std::string(KIV_BIN_DIR) + "/Dwarvik.so") ||
            !fs::exists("/usr/bin/arm-none-eabi-gcc"))
            KIV_TOOL_MISSING() << "the scanner library or arm-none-eabi-gcc is missing";
    }

    // Compiles the source in the folder into prog.elf with the given debugging switches.
    std::string compile(const std::string& folder, const std::vector<std::string>& debug) {
        fs::create_directories(folder);
        writeText(folder + "/prog.c", Source);
        std::vector<std::string> argv = {"/usr/bin/arm-none-eabi-gcc", "-mthumb", "-nostdlib", "-O0"};
        argv.insert(argv.end(), debug.begin(), debug.end());
        argv.insert(argv.end(), {"-o", "prog.elf", "prog.c"});
        RunResult r = runProgram(argv, folder);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return folder + "/prog.elf";
    }

    RunResult convert(const std::vector<std::string>& args, const std::string& folder) {
        std::vector<std::string> argv = {std::string(KIV_BIN_DIR) + "/Filverto"};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv, folder);
    }

    WorkFolder work;
};

// Any byte a user may put into a folder name reaches the database through the OXF text.
TEST_F(FilvertoCompilerOracle, ProgramInAFolderWithAControlByteConverts) {
    const std::string folder = work.file("odd\x1b[1mname");
    compile(folder, {"-gdwarf-2", "-gstrict-dwarf"});
    RunResult r = convert({"-c", "prog.elf"}, folder);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("Error scanning"), std::string::npos) << r.out;
    EXPECT_TRUE(fileExists(folder + "/prog.kdb"));
    EXPECT_NE(readText(folder + "/prog.oxf").find("odd\\x1b[1mname"), std::string::npos);
}

// Units the scanner cannot read are named on the console with the way out; the run still succeeds.
TEST_F(FilvertoCompilerOracle, UnitsOfALaterDwarfVersionAreNamedOnTheConsole) {
    struct Case {
        const char* version;
        const char* unit;
    };
    for (const Case& c : {Case{"-gdwarf-4", "unit \"prog.c\" (DWARF 4) not read"},
                          Case{"-gdwarf-5", "unit at 0x0 (DWARF 5) not read"}}) {
        const std::string folder = work.file(std::string("v") + c.version);
        compile(folder, {c.version});
        RunResult r = convert({"-c", "prog.elf"}, folder);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find("Warning: " + std::string(c.unit)), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("compile with -gdwarf-2\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Warning: 1 of 1 compilation units not read"), std::string::npos) << r.out;
    }
    const std::string folder = work.file("v2");
    compile(folder, {"-gdwarf-2"});
    RunResult r = convert({"-c", "prog.elf"}, folder);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
}

// A conversion that fails leaves no partial OXF file under the output name, nor anything beside it.
TEST_F(FilvertoCompilerOracle, DamagedProgramLeavesNoPartialFiles) {
    const std::string folder = work.file("damaged");
    const std::string elf = compile(folder, {"-gdwarf-2"});
    fs::resize_file(elf, 200);
    RunResult r = convert({"-c", "prog.elf"}, folder);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("prog.elf: ERROR: damaged ELF file"), std::string::npos) << r.out;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"prog.c", "prog.elf"}));
}

// An ELF file whose sections all lie outside it: the scanner's notes reach the console, the run fails
// because nothing usable is left, and the good database and OXF text of the program stay as they were.
TEST_F(FilvertoCompilerOracle, ProgramWhoseSectionsLieOutsideTheFileKeepsTheGoodOutput) {
    const std::string folder = work.file("outside");
    const std::string elf = compile(folder, {"-gdwarf-2"});
    RunResult r = convert({"-c", "prog.elf"}, folder);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string kdb = readText(folder + "/prog.kdb"), oxf = readText(folder + "/prog.oxf");
    fs::copy_file(std::string(KIV_TEST_DATA_DIR) + "/Filverto/broken/elf-all-section-sizes-0xFFFFFFF0.elf",
                  elf, fs::copy_options::overwrite_existing);
    r = convert({"-c", "prog.elf"}, folder);
    EXPECT_EQ(r.exitCode, 1);
    for (const char* line : {"Warning: section .debug_info lies outside the file - ignored\n",
                             "Warning: code of section .text lies outside the file - not written\n",
                             "ERROR: prog.elf holds no symbols, lines or code - prog.kdb not written\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    EXPECT_EQ(r.out.find("Saving"), std::string::npos) << r.out;
    EXPECT_EQ(readText(folder + "/prog.kdb"), kdb);
    EXPECT_EQ(readText(folder + "/prog.oxf"), oxf);
}

} // namespace
