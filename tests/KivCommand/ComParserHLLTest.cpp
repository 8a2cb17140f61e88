// The high-level-language set on the cross-compiled program: displays, conditions, assignments, the
// radix, symbol information and the source path, and the commands' answers without their servers.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "HllRig.h"
#include "OracleTool.h"
#include "StubLoCpu.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "core/OrvAPILocator.h"
#include "platform/Profile.h"

namespace {

TEST(ComParserHLL, ExpressionCommands) {
    HllRig rig;
    if (!rig.load())
        KIV_TOOL_MISSING() << "the cross compiler or the converter is missing";
    rig.expectRows({
        {"? counter", "7\n", 1},
        {"EVAL counter + 1", "8\n", 1},
        {"IF counter == 7", "1\n", 1},
        {"WHILE counter - 7", "0\n", 1},
        // A structure has a value text but no number.
        {"IF item", "0\n", 1},
        {"counter = 12", "", 1},
        {"? counter", "12\n", 1},
        {"counter |= 3", "", 1},
        {"? counter", "15\n", 1},
        {"counter &= 6", "", 1},
        {"counter ^= 1", "", 1},
        {"? counter", "7\n", 1},
        {"RADIX", "Radix is 10\n", 1},
        {"RADIX hex", "Radix is 16\n", 1},
        // The number is read in ten whatever the default.
        {"RADIX 10", "Radix is 10\n", 1},
        {"RADIX 1", "Radix is 1\n", 1},
        {"RADIX 17", "radix cannot be greater than 16\n", -1},
        {"RADIX nosuchsymbol", "Invalid radix specified\n", -1},
        {"RADIX 0", "Invalid radix specified\n", -1},
        {"RADIX BIN", "Radix is 2\n", 1},
        {"RADIX dec", "Radix is 10\n", 1},
    });
    // A structure displays its text, which is not a number.
    EXPECT_NE(rig.run("? item"), "0\n");
    EXPECT_EQ(rig.result, 1);
    const std::string error = rig.run("? nosuchsymbol");
    EXPECT_EQ(rig.result, -1);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.back(), '\n');
    // An assignment the evaluator refuses is a failed command, said as one (a line meant for another
    // set that none takes, as EVT = 3, lands here).
    EXPECT_EQ(rig.run("nosuchsymbol = 3"), "ERROR: Unknown symbol\n");
    EXPECT_EQ(rig.result, -1);
    EXPECT_EQ(rig.run("EVT = 3"), "ERROR: Unknown symbol\n");
}

TEST(ComParserHLL, CheckStoresItsStatus) {
    HllRig rig;
    if (!rig.load())
        KIV_TOOL_MISSING() << "the cross compiler or the converter is missing";
    struct Case {
        const char* line;
        std::string output;
        std::uint32_t status;
    } cases[] = {
        {"CHECK counter == 7", "TRUE\n", 1},
        {"CHECK counter == 8", "FALSE\n", 0},
        {"CHECK item", "FALSE\n", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rig.run(c.line), c.output) << c.line;
        EXPECT_EQ(rig.result, 1);
        std::uint32_t status = 9;
        ASSERT_TRUE(rig.target.getPropertyUInt("__CHECK_STATUS__", &status));
        EXPECT_EQ(status, c.status) << c.line;
    }
    const std::string error = rig.run("CHECK nosuchsymbol");
    EXPECT_TRUE(error.starts_with("ERROR: ")) << error;
    EXPECT_EQ(rig.result, 1);
    std::uint32_t status = 9;
    ASSERT_TRUE(rig.target.getPropertyUInt("__CHECK_STATUS__", &status));
    EXPECT_EQ(status, 2u);
}

TEST(ComParserHLL, SymbolInformation) {
    HllRig rig;
    if (!rig.load())
        KIV_TOOL_MISSING() << "the cross compiler or the converter is missing";
    const std::string underlined = "\033[4mERROR: To deep sub-reference.\033[24m\n";
    EXPECT_EQ(rig.run("SYM INFO ***pp"), underlined);
    EXPECT_EQ(rig.result, 1);
    EXPECT_EQ(rig.run("SYMBOLS INFO **counter"), underlined);
    EXPECT_EQ(rig.run("SYM INFO nosuchsymbol"), "\033[4mERROR: Not found.\033[24m\n");
    EXPECT_EQ(rig.result, 1);
    // Types without bits: void and an incomplete structure.
    const std::string none = rig.run("SYM INFO *vp");
    EXPECT_NE(none.find("type = void\nsize = 0 bits \n"), std::string::npos) << none;
    const std::string opaque = rig.run("SYM INFO *op");
    EXPECT_NE(opaque.find("type = struct opaque\nsize = 0 bits \n"), std::string::npos) << opaque;
}

TEST(ComParserHLL, SourcePathAndRegisterFiles) {
    HllRig rig;
    rig.expectRows({
        // A register file that cannot be read is a failure a macro can see.
        {"LOADREG /no/such/registers.def", "\033[4mERROR: Cannot load the register file.\033[24m\n", -1},
        {"PATH", "Path is not set.\n", 1},
        {"PATH /src/a", "", 1},
        {"PATH", "Path is: /src/a\n", 1},
        {"PATH +  !/src/libs", "", 1},
        {"PATH", "Path is:\n  /src/a\n  !/src/libs\n", 1},
        {"PATH \"\"", "", 1},
        {"PATH", "Path is not set.\n", 1},
    });
}

TEST(ComParserHLL, MissingServersAreReported) {
    GateLocking locking;
    KivComParserHLL set{"Bare.KivComParserHLL"};
    struct Case {
        const char* line;
        std::string output;
        std::int32_t result;
    } cases[] = {
        {"? 1", "Cannot evaluate\n", -1},
        {"?? 1", "Cannot evaluate\n", -1},
        {"x = 1", "Cannot evaluate\n", -1},
        {"RADIX", "Cannot evaluate\n", -1},
        {"CHECK 1", "ERROR: cannot evaluate\n", 1},
        {"SYM INFO x", "", -1},
        {"PATH", "Cannot access I186state server\n", -1},
        {"VIO HELP", "\033[4mVIO command not allowed for this type of target.\033[24m\n", -1},
        {"LOADREG regs.def", "\033[4mERROR: Cannot load the register file.\033[24m\n", -1},
        {"BLOCK", "ERROR: No access to symbols\n", -1},
        {"SYM CLEAR", "", 1},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        EXPECT_EQ(set.execute(c.line, nullptr, &out), c.result) << c.line;
        EXPECT_EQ(out.str(), c.output) << c.line;
    }
}

// Blocks listed as trees: children by start and then end, and a parent chain that loops is cut.
TEST(ComParserHLL, BlockTrees) {
    using Block = KivComParserHLL::Block;
    std::vector<Block> blocks = {
        {0x100, 0x200, -1}, {0x180, 0x1A0, 0}, {0x120, 0x140, 0},
        {0x120, 0x130, 0},  {0x10, 0x20, 5},   {0x30, 0x40, 4},
    };
    KivComParserHLL::linkBlocks(blocks);
    std::ostringstream out;
    KivComParserHLL::printBlock(0, out, blocks, 0);
    EXPECT_EQ(out.str(), "blk(0, 0x100, 0x200)\n{\n  blk(3, 0x120, 0x130);\n  blk(2, 0x120, 0x140);\n"
                         "  blk(1, 0x180, 0x1A0);\n}\n\n");
    // Blocks 4 and 5 name each other: one of them is made a root and the listing ends.
    std::ostringstream loop;
    for (std::int32_t i = 4; i < 6; ++i)
        if (blocks[i].parent < 0)
            KivComParserHLL::printBlock(0, loop, blocks, i);
    EXPECT_FALSE(loop.str().empty());
}

} // namespace

namespace {

// A CPU that records its runs and stops, and whether its status still read running when it was
// started again.
class RecordingCpu : public StubLoCpuOf<KivLoCpu> {
public:
    using StubLoCpuOf<KivLoCpu>::StubLoCpuOf;
    std::int32_t go(std::uint32_t mode) override {
        events.push_back("go " + std::to_string(mode));
        seenRunning.push_back((getCpuStatus(nullptr) & STATUS_RUNNING) != 0);
        setStatus(STATUS_POWER | STATUS_RUNNING);
        return 1;
    }
    std::int32_t stop() override {
        events.push_back("stop");
        setStatus(STATUS_POWER);
        seenRunning.push_back((getCpuStatus(nullptr) & STATUS_RUNNING) != 0);
        return 0;
    }
    std::vector<std::string> events;
    std::vector<bool> seenRunning;
};

TEST(ComParserHLL, RunningDisplayStopsAndRestartsUnseen) {
    HllRig rig;
    if (!rig.load())
        KIV_TOOL_MISSING() << "the cross compiler or the converter is missing";
    RecordingCpu cpu("Hll.cpu");
    rig.set.cpuGate.connect(&cpu);
    cpu.setStatus(KivLoCpu::STATUS_POWER);
    EXPECT_EQ(rig.run("?? counter"), "7\n");
    EXPECT_TRUE(cpu.events.empty());
    cpu.setStatus(KivLoCpu::STATUS_POWER | KivLoCpu::STATUS_RUNNING);
    EXPECT_EQ(rig.run("XDISP counter + 1"), "8\n");
    EXPECT_EQ(rig.result, 1);
    EXPECT_EQ(cpu.events, (std::vector<std::string>{"stop", "go 0"}));
    EXPECT_EQ(cpu.seenRunning, (std::vector<bool>{true, true}));
    EXPECT_TRUE(cpu.isRunning());
    // Every hold was given back.
    EXPECT_EQ(cpu.holdStatus(KivLoCpu::Hold), 1);
    cpu.holdStatus(KivLoCpu::ReleaseSilently);
    cpu.events.clear();
    EXPECT_FALSE(rig.run("XEVAL nosuchsymbol").empty());
    EXPECT_EQ(rig.result, -1);
    EXPECT_EQ(cpu.events, (std::vector<std::string>{"stop", "go 0"}));
    rig.set.cpuGate.disconnect();
    KivComParserHLL bare{"Bare.KivComParserHLL"};
    bare.evalGate.connect(&rig.eval);
    std::ostringstream out;
    EXPECT_EQ(bare.execute("?? 1", nullptr, &out), -1);
    EXPECT_EQ(out.str(), "No access to CPU\n");
    bare.evalGate.disconnect();
}

TEST(ComParserHLL, ClearSymbolsEmptiesTheServer) {
    HllRig rig;
    if (!rig.load())
        KIV_TOOL_MISSING() << "the cross compiler or the converter is missing";
    rig.expectRows({{"CLEAR SYMBOLS", "", 1}});
    EXPECT_EQ(rig.run("SYM INFO counter"), "\033[4mERROR: Not found.\033[24m\n");
}

// An input that keeps a folder of its own, as a shell does.
class FolderInput : public KivCommandInput {
public:
    std::string currentFolder() override { return folder; }
    bool setCurrentFolder(const std::string& wanted) override {
        folder = wanted;
        return true;
    }
    std::string folder;
};

TEST(ComParserHLL, WorkingFolderIsTheShells) {
    HllRig rig;
    const std::filesystem::path before = std::filesystem::current_path();
    const std::string folder = std::filesystem::canonical(rig.temp.path()).string();
    std::filesystem::create_directory(rig.temp.file("sub"));
    FolderInput shell;
    const struct {
        std::string line, output;
        std::int32_t result;
    } rows[] = {
        {"CD", before.string() + "\n", 1},
        {"CHDIR " + folder, folder + "\n", 1},
        {"CD /no/such/folder", "Cannot change directory to /no/such/folder\n", -1},
        {"CD", folder + "\n", 1},
        // Relative to the shell's folder, not to the process's.
        {"CD sub", folder + "/sub\n", 1},
        {"CD ..", folder + "\n", 1},
        {"CD settings.ini", "Cannot change directory to settings.ini\n", -1},
    };
    { std::ofstream(rig.temp.file("settings.ini")) << "a file, not a folder\n"; }
    for (const auto& row : rows) {
        EXPECT_EQ(rig.run(row.line, &shell), row.output) << row.line;
        EXPECT_EQ(rig.result, row.result) << row.line;
    }
    EXPECT_EQ(shell.folder, folder);
    // The process's folder, which every other shell shares, never moved.
    EXPECT_EQ(std::filesystem::current_path(), before);
    // A command without a shell has no folder to change.
    rig.expectRows({{("CD " + folder).c_str(), "Cannot change directory to " + folder + "\n", -1},
                    {"CD", before.string() + "\n", 1}});
    EXPECT_EQ(std::filesystem::current_path(), before);
}

std::size_t filesIn(const std::filesystem::path& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

TEST(ComParserHLL, SymbolCache) {
    HllRig rig;
    platform::Profile profile{rig.temp.file("settings.ini")};
    KivConfig config{"KivConfig", nullptr, profile};
    kivConfigGate.connect(&config);
    const std::filesystem::path first = rig.temp.path() / "first", second = rig.temp.path() / "second";
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(second);
    // The cache is set up from the setting, never from the program folder of the build.
    config.writeString(0, "Global", "SymCache", first.string());
    rig.expectRows({{("SYM CACHE DIR " + first.string()).c_str(), "", 1}});
    SymCache& cache = *KivComParserHLL::getSymCache();
    ASSERT_STREQ(cache.getDirectory(), first.c_str());
    for (const char* input : {"one.elf", "two.elf"}) {
        std::ofstream(cache.getKdbName(input)) << "kdb";
        std::ofstream(cache.getOxfName(input)) << "oxf";
    }
    cache.writeIndex();
    const std::size_t files = filesIn(first);
    // Two databases, two texts, the index and the lock its changes are made under.
    ASSERT_EQ(files, 6u);

    // A folder that cannot be used leaves the cache and its files as they were.
    rig.expectRows({{"SYM CACHE DIR /no/such/folder", "ERROR: Invalid directory\n", 1}});
    EXPECT_EQ(filesIn(first), files);
    EXPECT_STREQ(cache.getDirectory(), first.c_str());
    EXPECT_EQ(cache.entries().size(), 2u);
    const std::string listing = rig.run("SYM CACHE");
    EXPECT_TRUE(listing.starts_with("SymCache in " + first.string() + " (2 entries):\n")) << listing;

    rig.expectRows({
        {"SYM CACHE CLEAR 7", "", 1},
        {"SYM CACHE CLEAR soon", "ERROR: Number expected.\n", -1},
    });
    EXPECT_EQ(cache.clearDays(), 7);
    rig.expectRows({{"SYM CACHE CLEAR 0", "", 1}});
    EXPECT_EQ(cache.clearDays(), 0);
    EXPECT_EQ(filesIn(first), files);
    rig.expectRows({{"SYMBOLS CACHE CLEAR NOW", "", 1}});
    // The index and its lock stay.
    EXPECT_EQ(filesIn(first), 2u);
    EXPECT_TRUE(cache.entries().empty());

    rig.expectRows({{("SYM CACHE DIR " + second.string()).c_str(), "", 1}});
    EXPECT_STREQ(cache.getDirectory(), second.c_str());
    std::string stored;
    EXPECT_TRUE(config.readString(0, "Global", "SymCache", stored));
    EXPECT_EQ(stored, second.string());
    kivConfigGate.disconnect();
}

} // namespace

namespace {

TEST(ComParserHLL, ModuleHandsTheProgramToTheSourceFileModule) {
    HllRig rig;
    EXPECT_EQ(rig.run("MODULE"), "Module sub-commands\n");
    EXPECT_EQ(rig.result, 1);
    if (!rig.load())
        KIV_TOOL_MISSING() << "the cross compiler or the converter is missing";
    setOrvAPIFolder(KIV_BIN_DIR);
    const auto count = [&](kivdb::Content content) {
        return rig.server.getTable(content)->header.nofRecords;
    };
    const std::string expected = "Adding " + std::to_string(count(kivdb::MODU)) + " modules ...\nAdding " +
                                 std::to_string(count(kivdb::SORC)) + " sources ...\nAdding " +
                                 std::to_string(count(kivdb::LINE)) + " lines ...\nDone\n";
    ASSERT_GT(count(kivdb::LINE), 0u);
    // The second run starts the module afresh, so the positions are those of the records again.
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(rig.run("MODULE load"), expected);
        EXPECT_EQ(rig.result, 1);
    }
    rig.set.symGate.disconnect();
    EXPECT_EQ(rig.run("MODULE load"), "ERROR: No access to symbols\n");
    EXPECT_EQ(rig.result, -1);
}

} // namespace
