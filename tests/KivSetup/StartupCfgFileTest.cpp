// The start-up configuration file: loading rules and their messages, the written form, the editor's
// moves and generators, the windows it offers and the macro paths it keeps.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "StartupCfgFile.h"

namespace {

std::tm clockAt() {
    std::tm now{};
    now.tm_year = 2026 - 1900;
    now.tm_mon = 11;
    now.tm_mday = 5;
    now.tm_hour = 9;
    now.tm_min = 7;
    now.tm_sec = 3;
    return now;
}

std::vector<int> kinds(const StartupCfgFile& file) {
    std::vector<int> result;
    for (const StartupCfgSection& section : file.sections)
        result.push_back(section.kind);
    return result;
}

class StartupCfgFileTest : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = (folder / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("startup_cfg_" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::create_directories(folder); }
    void TearDown() override { std::filesystem::remove_all(folder); }
};

TEST_F(StartupCfgFileTest, LoadErrorsNameTheFileAndLeaveNothing) {
    struct Case {
        const char* text;
        const char* message; // %s stands for the path
    };
    const Case cases[] = {
        {"", "File %s is empty\n"},
        {"\n   \n", "File %s is empty\n"},
        {"; an ordinary comment\n", "File %s\nNo header in first line.\nProbably wrong file format"},
        {";@@CfgFile@@: A\n;@@Reset@@:\n;@@CfgFile@@: B\n", "File %s\nHeader can appear only in first line"},
        {";@@CfgFile@@: A\n;@@Reset@@:\nreset\n;@@RegDef@@:\n",
         "File %s\nLoad DEF file with registers must be first in a file"},
        {";@@CfgFile@@: A\nreset\n", "File %s\nOnly comments are allowed in header section"},
    };
    for (const Case& c : cases) {
        const std::string path = write("bad.cfg", c.text);
        StartupCfgFile file;
        std::string expected = c.message;
        expected.replace(expected.find("%s"), 2, path);
        EXPECT_EQ(file.load(path), expected) << c.text;
        EXPECT_TRUE(file.empty());
        EXPECT_EQ(file.title, "");
    }
    StartupCfgFile file;
    const std::string missing = (folder / "none.cfg").string();
    EXPECT_EQ(file.load(missing), "File " + missing + " - cannot open the file.");
}

TEST_F(StartupCfgFileTest, MyBoardLoadsAndSavesWithRenewedHeaderComments) {
    const std::string path = write("board.cfg", ";@@CfgFile@@:   My board\r\n;@@Reset@@:\r\n   reset\r\n");
    StartupCfgFile file;
    ASSERT_EQ(file.load(path), "");
    EXPECT_EQ(file.title, "My board");
    EXPECT_EQ(kinds(file), (std::vector<int>{StartupCfgFile::Header, StartupCfgFile::Reset}));
    EXPECT_EQ(file.sections[1].lines, (std::vector<std::string>{"reset"}));
    EXPECT_FALSE(file.modified);

    const std::string saved = (folder / "saved.cfg").string();
    ASSERT_EQ(file.save(saved, clockAt()), "");
    std::ifstream in(saved, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text, ";@@CfgFile@@: My board\n"
                    "; Automatically generated - do not edit\n"
                    "; File generated on 12/05/2026 09:07:03\n"
                    ";@@Reset@@:\n"
                    "reset\n");
    // What was saved loads again as the same sections.
    StartupCfgFile again;
    ASSERT_EQ(again.load(saved), "");
    EXPECT_EQ(kinds(again), kinds(file));
}

TEST_F(StartupCfgFileTest, UnknownMarkersAreCommentsAndLongLinesStayWhole) {
    const std::string longCommand = "echo " + std::string(1500, 'x');
    StartupCfgFile file;
    ASSERT_EQ(
        file.loadText(";@@CfgFile@@: T\n; note\n;@@Cmd@@:\n;@@Other@@: x\n;@@cmd@@:\n" + longCommand + "\n",
                      "f.cfg"),
        "");
    ASSERT_EQ(kinds(file), (std::vector<int>{StartupCfgFile::Header, StartupCfgFile::Cmd}));
    EXPECT_EQ(file.sections[0].lines, (std::vector<std::string>{"; note"}));
    EXPECT_EQ(file.sections[1].lines, (std::vector<std::string>{";@@Other@@: x", ";@@cmd@@:", longCommand}));
    // Two RegDef sections one after another: the second does not follow the header.
    EXPECT_NE(file.loadText(";@@CfgFile@@: T\n;@@RegDef@@:\n;@@RegDef@@:\n", "f.cfg"), "");
    EXPECT_EQ(file.loadText(";@@CfgFile@@: T\n;@@RegDef@@:\nregdef a.def\n;@@Reset@@:\n", "f.cfg"), "");
}

TEST_F(StartupCfgFileTest, SavingRefusesAnEmptyFileAndReportsAFolderItCannotWrite) {
    StartupCfgFile file;
    EXPECT_EQ(file.save((folder / "x.cfg").string(), clockAt()), "No data to save");
    file.makeNew(clockAt());
    const std::string target = (folder / "missing" / "x.cfg").string();
    EXPECT_EQ(file.save(target, clockAt()), "File " + target + "\nCannot create file: No such file or directory");
}

TEST_F(StartupCfgFileTest, GeneratorsKeepKindOrder) {
    StartupCfgFile file;
    file.setMacro("boot.mac");
    EXPECT_EQ(kinds(file), (std::vector<int>{StartupCfgFile::Cmd})); // no header yet: Reset makes it
    file.setReset(true, clockAt());
    file.addDefFile("board.def");
    file.setWindows({"source.1", "memory"});
    file.setReset(true, clockAt());
    EXPECT_EQ(kinds(file),
              (std::vector<int>{StartupCfgFile::Header, StartupCfgFile::RegDef, StartupCfgFile::Reset,
                                StartupCfgFile::Cmd, StartupCfgFile::Window}));
    EXPECT_EQ(file.sections[1].lines,
              (std::vector<std::string>{"; Commands to be executed:", "regdef board.def"}));
    EXPECT_EQ(file.sections[2].lines, (std::vector<std::string>{"; Commands to be executed:", "reset"}));
    EXPECT_EQ(file.sections[4].lines,
              (std::vector<std::string>{"; Commands to be executed:", "winopen source.1", "winopen memory"}));
    EXPECT_EQ(file.currentMacro(), "boot.mac");
    file.setMacro("other.mac");
    EXPECT_EQ(file.find(StartupCfgFile::Cmd), 3);
    EXPECT_EQ(file.currentMacro(), "other.mac");
    file.setReset(false, clockAt());
    EXPECT_EQ(file.find(StartupCfgFile::Reset), -1);
    EXPECT_TRUE(file.modified);

    StartupCfgFile none;
    EXPECT_EQ(none.currentMacro(), "*.mac");
    none.makeNew(clockAt());
    EXPECT_EQ(none.sections[0].lines, (std::vector<std::string>{"; Automatically generated - do not edit",
                                                                "; File generated on 12/05/2026 09:07:03"}));
}

TEST_F(StartupCfgFileTest, InsertingFollowsTheSectionRules) {
    StartupCfgFile file;
    ASSERT_EQ(file.loadText(";@@CfgFile@@: T\n;@@Reset@@:\n; c\nreset\n;@@Cmd@@:\n; c\ndo a.mac\n", "f"), "");
    EXPECT_EQ(file.insertSection(StartupCfgFile::Map, {1, 1}), "Only commands can be inserted");
    EXPECT_EQ(file.insertSection(StartupCfgFile::RegDef, {1, -1}), "DEF file loading must follow the header");
    EXPECT_EQ(file.insertSection(StartupCfgFile::Map, {2, 1}), "");
    EXPECT_EQ(file.sections[2].lines, (std::vector<std::string>{"; c", "do a.mac", ""}));
    int index = -1;
    EXPECT_EQ(file.insertSection(StartupCfgFile::Map, {1, -1}, &index), "");
    EXPECT_EQ(index, 2);
    EXPECT_EQ(file.sections[2].lines,
              (std::vector<std::string>{"; Commands to be executed:", "map all none", "map all user"}));
    EXPECT_EQ(file.insertSection(StartupCfgFile::RegDef, {0, -1}), "");
    EXPECT_EQ(file.sections[1].kind, StartupCfgFile::RegDef);
}

TEST_F(StartupCfgFileTest, MovesAndDeletionsFollowTheirRules) {
    StartupCfgFile file;
    ASSERT_EQ(file.loadText(
                  ";@@CfgFile@@: T\n; h\n;@@Cmd@@:\n; first\nA\nB\nC\n;@@Reset@@:\n; first\nreset\n", "f"),
              "");
    struct Case {
        const char* operation;
        StartupCfgItem item;
        const char* message;
        bool allowed;
    };
    const Case cases[] = {
        {"up", {}, "Item in file not selected", false},
        {"up", {1, 0}, "First line cannot be moved up", false},
        {"up", {1, 1}, "First line cannot be moved up", false},
        {"up", {1, 2}, "", true},
        {"down", {1, 0}, "Cannot move this comment down", false},
        {"down", {1, 3}, "Cannot move last item down", false},
        {"down", {1, 1}, "", true},
        {"del", {1, 0}, "This command cannot be deleted", false},
        {"del", {0, -1}, "Header cannot be deleted", false},
        {"del", {0, 0}, "Header cannot be deleted", false},
        {"del", {1, 2}, "", true},
        {"del", {}, "Item in file not selected", false},
    };
    for (const Case& c : cases) {
        StartupCfgFile copy = file;
        StartupCfgItem item = c.item;
        const std::string op = c.operation;
        const bool allowed = op == "up"     ? copy.canMoveUp(item)
                             : op == "down" ? copy.canMoveDown(item)
                                            : copy.canRemove(item);
        EXPECT_EQ(allowed, c.allowed) << op << " " << item.section << "/" << item.line;
        const std::string message = op == "up"     ? copy.moveUp(item)
                                    : op == "down" ? copy.moveDown(item)
                                                   : copy.remove(item);
        EXPECT_EQ(message, c.message) << op << " " << c.item.section << "/" << c.item.line;
        if (!message.empty()) {
            EXPECT_EQ(copy.sections[1].lines, file.sections[1].lines);
            EXPECT_FALSE(copy.modified);
        }
    }
    StartupCfgItem item{1, 2};
    ASSERT_EQ(file.moveUp(item), "");
    EXPECT_EQ(file.sections[1].lines, (std::vector<std::string>{"; first", "B", "A", "C"}));
    EXPECT_EQ(item.line, 1);
    // The only line behind a section's first line stays; the section itself may go.
    EXPECT_FALSE(file.canRemove({2, 1}));
    EXPECT_FALSE(file.canMoveUp({2, -1}));
    ASSERT_EQ(file.remove({2, -1}), "");
    EXPECT_EQ(kinds(file), (std::vector<int>{StartupCfgFile::Header, StartupCfgFile::Cmd}));
}

TEST(StartupWindowEntriesTest, NumberedKindsListTheirSavedPlacements) {
    const std::set<std::string> saved{"T:source.1", "T:source.2", "T:command.1", "T:registers.2"};
    const auto entries =
        startupWindowEntries("T", [&](const std::string& object) { return saved.count(object) != 0; });
    EXPECT_EQ(entries, (std::vector<std::string>{"source.1", "source.2", "memory", "status", "setup",
                                                 "command.1", "codescope", "trace", "registers", "callstack",
                                                 "stack", "locals", "watch", "symbols"}));
}

TEST(StartupMacroPathTest, ChosenPathsAreKeptRelativeWhereTheyCanBe) {
    struct Case {
        const char* chosen;
        const char* expected;
    };
    const Case cases[] = {
        {"/opt/Kiv/bin/Cortex/boot.mac", "Cortex/boot.mac"},
        {"/OPT/kiv/BIN/x.mac", "x.mac"},
        {"/home/u/work/a/b.mac", "a/b.mac"},
        {"/elsewhere/c.mac", "/elsewhere/c.mac"},
        {"C:\\Kiv\\d.mac", "C:\\Kiv\\d.mac"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(startupMacroPath(c.chosen, "/opt/Kiv/bin", "/home/u/work"), c.expected) << c.chosen;
}

} // namespace
