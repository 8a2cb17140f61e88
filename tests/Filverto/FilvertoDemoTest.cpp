// The whole road of the debugger's demo program: the converter in the program folder loads the real
// ELF/DWARF scanner library, converts into the symbol cache, and the database holds what the linker's
// symbol table says.

#include "KivFiles/SymCache.h"

#include "FilvertoTestSupport.h"

#include "KivDb/KivDb.h"
#include "OracleTool.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const std::string DemoProgram = std::string(KIV_BIN_DIR) + "/Filverto";
const std::string DemoElf = std::string(KIV_BIN_DIR) + "/demo/demo.elf";

// Symbol name → cpuAddr value, through the database reader.
std::map<std::string, std::uint32_t> symbols(const std::string& kdb) {
    std::map<std::string, std::uint32_t> result;
    KivDb db;
    if (db.open(kdb, true) != 0)
        return result;
    KivDbTable* table = db.getTable(1);
    for (std::uint32_t r = 0; r < table->header.nofRecords; ++r) {
        std::uint32_t row[11] = {}, handle = 0, length = 0;
        table->get(int(r), row);
        db.getTable(13)->get(int(row[1]), 0, &handle);
        char text[256] = {};
        db.getTable(12)->getVar(int(handle), text, sizeof text - 1, &length);
        result[text] = row[9];
    }
    return result;
}

// The demo program in a work folder of its own, converted into a cache folder of its own.
class DemoConversion : public testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(DemoElf) || !fs::exists(std::string(KIV_BIN_DIR) + "/Dwarvik.so"))
            KIV_TOOL_MISSING() << "the demo program or the scanner library is missing";
        fs::copy_file(DemoElf, input);
    }
    WorkFolder work, cacheDir;
    const std::string input = work.file("demo.elf");
};

class FilvertoDemoOracle : public DemoConversion {};
class FilvertoDemoE2E : public DemoConversion {};

TEST_F(FilvertoDemoOracle, DemoProgramSymbolsMatchTheLinkerSymbolTable) {
    if (!fs::exists("/usr/bin/arm-none-eabi-nm"))
        KIV_TOOL_MISSING() << "arm-none-eabi-nm is missing";
    RunResult run = runProgram({DemoProgram, input, "-c" + cacheDir.path}, work.path);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    SymCache cache;
    ASSERT_EQ(cache.setDirectory(cacheDir.path.c_str()), nullptr);
    EXPECT_EQ(cache.lookup(input), 0);
    const std::string kdb = cache.getKdbName(input);
    EXPECT_EQ(kdb, cacheDir.file("demo.kdb"));
    const std::map<std::string, std::uint32_t> converted = symbols(kdb);

    RunResult nm = runProgram({"/usr/bin/arm-none-eabi-nm", "-g", "--defined-only", input}, work.path);
    ASSERT_EQ(nm.exitCode, 0);
    std::istringstream lines(nm.out);
    std::string address, kind, name;
    int checked = 0;
    while (lines >> address >> kind >> name) {
        if (name[0] == '_' || (kind != "T" && kind != "D" && kind != "B"))
            continue; // linker-made bounds, not program symbols
        auto found = converted.find(name);
        ASSERT_NE(found, converted.end()) << name;
        EXPECT_EQ(found->second & ~1u, std::stoul(address, nullptr, 16) & ~1ul) << name;
        ++checked;
    }
    EXPECT_GE(checked, 5);
}

// Quiet means nothing on standard output but what the converter prints whatever the level; the scanner
// library's banner and progress lines included.
TEST_F(FilvertoDemoE2E, QuietRunPrintsNothingOfTheScannerEither) {
    RunResult loud = runProgram({DemoProgram, input, "-c" + cacheDir.path}, work.path);
    ASSERT_EQ(loud.exitCode, 0) << loud.out << loud.err;
    EXPECT_NE(loud.out.find("ELF/DWARF converter version 2.82 is running ...\n"), std::string::npos)
        << loud.out;

    fs::remove_all(cacheDir.path);
    fs::create_directory(cacheDir.path);
    RunResult quiet = runProgram({DemoProgram, "-q", input, "-c" + cacheDir.path}, work.path);
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
    EXPECT_TRUE(fs::exists(cacheDir.file("demo.kdb")));
}

} // namespace
