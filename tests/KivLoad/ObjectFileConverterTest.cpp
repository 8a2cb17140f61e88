// The converter runner with the real converter on a cross-compiled fixture and with a stand-in that
// records how it was started.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "KivFiles/SymCache.h"
#include "KivLoad/ObjectFileConverter.h"
#include "OracleTool.h"
#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;

const std::string Conversion = "Conversion error (check file name and format)";

class ObjectFileConverterTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(temp.path() / "cache");
        ASSERT_EQ(cache.setDirectory(temp.file("cache").c_str()), nullptr);
        ::setenv("KIV_STANDIN_LOG", log.c_str(), 1);
        ::unsetenv("KIV_STANDIN_EXIT");
        ::unsetenv("KIV_STANDIN_SAY");
    }
    // The environment belongs to the whole process, so a variable left set would reach the tests
    // that follow.
    void TearDown() override {
        ::unsetenv("KIV_STANDIN_LOG");
        ::unsetenv("KIV_STANDIN_EXIT");
        ::unsetenv("KIV_STANDIN_SAY");
    }
    // The argument vectors the stand-in was started with since the last call.
    std::vector<std::vector<std::string>> runs() {
        // The log holds one argument per line and an empty line after each run: "a", "-cX", ""
        // gives the single run {a, -cX}. A run without its closing empty line is not returned.
        std::vector<std::vector<std::string>> result;
        std::ifstream in(log);
        std::string line;
        std::vector<std::string> run;
        while (std::getline(in, line)) {
            if (!line.empty()) {
                run.push_back(line);
                continue;
            }
            result.push_back(run);
            run.clear();
        }
        in.close();
        // Removing the log makes the next call see only later runs. When nothing ran there is no
        // file, which gives an empty result and no error.
        fs::remove(log);
        return result;
    }
    // The file is written only when absent, so repeated calls leave its modification time alone.
    std::string input(const std::string& name = "prog.elf") {
        const std::string path = temp.file(name);
        if (!fs::exists(path))
            std::ofstream(path) << "not an object file";
        return path;
    }

    TempFolder temp;
    // Built from temp, as standIn is from the address of cache, so the order of these members
    // matters.
    std::string log = temp.file("runs.txt");
    SymCache cache;
    ObjectFileConverter standIn{&cache, KIV_STANDIN_FOLDER};
    std::string kdb, error;
};

TEST_F(ObjectFileConverterTest, StartsTheConverterWithAnArgumentVector) {
    const std::string list = input();
    const std::string cacheSwitch = "-c" + temp.file("cache");
    // The third case shows that quotes group words and nothing is expanded by a shell: its
    // switches become four arguments, with "$(id)" arriving literally.
    struct Case {
        const char* switches;
        std::vector<std::string> added;
    } cases[] = {
        {"", {}},
        {"-nodebug", {"-nodebug"}},
        {R"(-o "a b" "; rm -rf x" $(id))", {"-o", "a b", "; rm -rf x", "$(id)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switches);
        // Forced, so that a cached database cannot stand in for the run.
        EXPECT_EQ(standIn.run(list, kdb, error, true, c.switches), 1);
        EXPECT_EQ(error, "");
        std::vector<std::string> expected = {list, cacheSwitch};
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        EXPECT_EQ(runs(), std::vector<std::vector<std::string>>{expected});
    }
}

TEST_F(ObjectFileConverterTest, FailuresAreReportedAsTexts) {
    ObjectFileConverter noCache(nullptr, KIV_STANDIN_FOLDER);
    // A leftover text shows that the run replaces the error.
    error = "old";
    EXPECT_EQ(noCache.run(input(), kdb, error, false, ""), 0);
    EXPECT_EQ(error, "FATAL ERROR: No SymCache available");

    ObjectFileConverter nowhere(&cache, temp.file("nowhere"));
    EXPECT_EQ(nowhere.run(input(), kdb, error, true, ""), 0);
    EXPECT_EQ(error, "Could not execute the object file converter " + temp.file("nowhere") + "/Filverto. " +
                         Conversion);

    ::setenv("KIV_STANDIN_EXIT", "3", 1);
    EXPECT_EQ(standIn.run(input(), kdb, error, true, ""), 0);
    EXPECT_EQ(error, Conversion);
    EXPECT_EQ(runs().size(), 1u);
}

// The converter's warnings and errors are taken from its output, however much more it writes (far more
// than a pipe holds), up to a number of them; a failed run keeps its errors as well.
TEST_F(ObjectFileConverterTest, WarningsAndErrorsOfTheConvertersOutputAreKept) {
    std::string said = "ELF/DWARF converter version 2.82 is running ...\r\n"
                       "Warning: unit at 0x0 (DWARF 5) not read\r\n";
    // About 900 KB in all. A runner that waited for the exit before reading would hang, with the
    // converter blocked on a full pipe.
    for (int i = 0; i < 20000; ++i)
        said += "Converting unit " + std::to_string(i) + " of a talkative converter\n";
    said += "prog.elf: ERROR: damaged ELF file: its symbol table cannot be read\n";
    const std::size_t more = 150;
    for (std::size_t i = 0; i < more; ++i)
        said += "Warning: " + std::to_string(i) + "\n";
    // Counts as a message although no line end follows it, which makes 153 messages: 2 + 150 + 1.
    said += "A last line without its end: ERROR";
    std::ofstream(temp.file("said.txt"), std::ios::binary) << said;
    ::setenv("KIV_STANDIN_SAY", temp.file("said.txt").c_str(), 1);

    // The same output is judged by the exit code alone: with 0 the run succeeds despite the ERROR
    // lines.
    for (const char* exitCode : {"0", "1"}) {
        ::setenv("KIV_STANDIN_EXIT", exitCode, 1);
        EXPECT_EQ(standIn.run(input(), kdb, error, true, ""), exitCode[0] == '0' ? 1 : 0);
        // The converter said why: no guess at the file name or format beside its words.
        EXPECT_EQ(error, exitCode[0] == '0' ? "" : "Conversion error") << exitCode;
        const std::vector<std::string>& kept = standIn.messages();
        ASSERT_EQ(kept.size(), ObjectFileConverter::keptMessages + 1) << exitCode;
        EXPECT_EQ(kept[0], "Warning: unit at 0x0 (DWARF 5) not read");
        EXPECT_EQ(kept[1], "prog.elf: ERROR: damaged ELF file: its symbol table cannot be read");
        EXPECT_EQ(kept[2], "Warning: 0");
        // Two places go to the first warning and the error. With a limit of 100, for instance, 98
        // numbered warnings fit, the last being "Warning: 97", and 150 - 98 + 1 = 53 are left
        // over, the 1 being the unterminated line.
        const std::size_t shown = ObjectFileConverter::keptMessages - 2;
        EXPECT_EQ(kept[ObjectFileConverter::keptMessages - 1], "Warning: " + std::to_string(shown - 1));
        EXPECT_EQ(kept.back(), "Warning: " + std::to_string(more - shown + 1) +
                                   " more messages of the converter not shown");
    }
    ::unsetenv("KIV_STANDIN_SAY");
    // Still fails, because the exit code stays at 1 from the loop's last pass.
    EXPECT_EQ(standIn.run(input(), kdb, error, true, ""), 0);
    EXPECT_TRUE(standIn.messages().empty()) << "a run keeps only its own messages";
}

TEST_F(ObjectFileConverterTest, CachedDatabaseIsUsedUntilItsInputChanges) {
    const std::string fixture = std::string(KIV_SYM_FIXTURES) + "/le_O0.elf";
    if (!fs::exists(fixture))
        KIV_TOOL_MISSING() << "the cross compiler is missing";
    const std::string list = temp.file("prog.elf");
    // A copy, so that its time can be changed without touching the shared fixture.
    fs::copy_file(fixture, list);
    ObjectFileConverter real(&cache, KIV_BIN_DIR);
    ASSERT_EQ(real.run(list, kdb, error, false, ""), 1) << error;
    EXPECT_TRUE(fs::exists(kdb));
    const std::string first = kdb;

    EXPECT_EQ(standIn.run(list, kdb, error, false, ""), 1);
    EXPECT_EQ(kdb, first);
    EXPECT_TRUE(runs().empty()) << "a current database needs no run";

    EXPECT_EQ(standIn.run(list, kdb, error, true, ""), 1);
    EXPECT_EQ(runs().size(), 1u) << "forced";

    // A whole hour puts the input clearly after the database, however coarse the file times are.
    fs::last_write_time(list, fs::last_write_time(list) + std::chrono::hours(1));
    EXPECT_EQ(standIn.run(list, kdb, error, false, ""), 1);
    EXPECT_EQ(runs().size(), 1u) << "touched";

    fs::remove(first);
    EXPECT_EQ(standIn.run(list, kdb, error, false, ""), 1);
    EXPECT_EQ(runs().size(), 1u) << "database deleted";

    // The cache refuses a list naming a missing file, and the list's own check says why.
    EXPECT_EQ(real.run(temp.file("missing.elf"), kdb, error, false, ""), 0);
    EXPECT_EQ(error, temp.file("missing.elf") + " - no such file");
}

} // namespace
