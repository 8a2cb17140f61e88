// The source-file locator on cross-compiled programs: line starts as objdump decodes them, and source
// paths as readelf records them, found again after the source tree was moved.

#include <gtest/gtest.h>

#include "Regex.h"
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "KivSymSourceServer/KivSymSourceServer.h"
#include "OracleTool.h"
#include "TempFolder.h"
#include "ToolOutput.h"
#include "core/KivGateManager.h"
#include "platform/Paths.h"

namespace {

namespace fs = std::filesystem;

const std::string Fixtures = KIV_SYM_FIXTURES;
const std::string SourceRoot = KIV_SOURCE_ROOT;
const std::string Converter = std::string(KIV_BIN_DIR) + "/Filverto";

class KivSymSourceServerOracle : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override { KivGateManager::setLocking(true); }
    void TearDown() override {
        // The server lets go of the symbols while locking is still on; both objects are destroyed
        // only after this method.
        server.symbolGate().disconnect();
        KivGateManager::setLocking(false);
    }
    // Converts the fixture and loads it; false when the tools are missing.
    bool load() {
        elf = Fixtures + "/" + GetParam() + ".elf";
        if (!fs::exists(elf) || !fs::exists(Converter))
            return false;
        // The converter leaves its database in the temporary folder under the fixture's name,
        // which the open below relies on. Its exit status is not looked at here; a failed
        // conversion shows up as a failed open.
        captureOutput({Converter, elf, "-c" + temp.path().string()});
        EXPECT_EQ(symbols.open(temp.file(std::string(GetParam()) + ".kdb")), 0);
        server.symbolGate().connect(&symbols);
        return true;
    }
    // Members are destroyed in reverse order, so the server goes before the symbols it reads, and
    // the folder holding the database goes last.
    TempFolder temp;
    std::string elf;
    KivSymBase symbols{std::string("KivSymSourceServerOracle.kivSym.") + GetParam()};
    KivSymSourceServer server{std::string("KivSymSourceServerOracle.") + GetParam()};
};

// Takes objdump's decoded line table as the truth and asks the server for both ends of each
// address range that the table yields.
TEST_P(KivSymSourceServerOracle, FindSourceGivesTheDecodedLineStart) {
    if (!load())
        KIV_TOOL_MISSING() << "the cross compiler or the converter is missing";
    // Address → the lines objdump starts there; a row that repeats the line before starts nothing new.
    std::map<std::uint32_t, std::set<std::uint32_t>> starts;
    bool ok = false;
    std::istringstream rows(captureOutput({"objdump", "--dwarf=decodedline", elf}, &ok));
    ASSERT_TRUE(ok);
    // Captures file name, decimal line number and hexadecimal address; headings and blank lines do
    // not match and are skipped.
    static const Regex row(R"(^(\S+)\s+(\d+)\s+(0x[0-9a-f]+))");
    std::string text, previous;
    RegexMatch m;
    while (std::getline(rows, text)) {
        // A new unit starts afresh: its first row counts as a line start even if it equals the
        // last row of the unit before.
        if (text.starts_with("CU:"))
            previous.clear();
        if (!regexSearch(text, m, row))
            continue;
        // Rows a.c 5 at 0x10, a.c 5 at 0x14 and a.c 6 at 0x18 give starts at 0x10 and 0x18 only.
        if (m[1].str() + ":" + m[2].str() != previous)
            starts[std::uint32_t(std::stoul(m[3], nullptr, 16))].insert(std::uint32_t(std::stoul(m[2])));
        previous = m[1].str() + ":" + m[2].str();
    }
    ASSERT_FALSE(starts.empty());

    std::uint32_t file = 0, line = 0, start = 0;
    // One byte below the lowest start there is no line to report.
    EXPECT_EQ(server.findSource(starts.begin()->first - 1, &file, &line, &start), 0);
    for (auto at = starts.begin(); at != starts.end(); ++at) {
        const auto next = std::next(at);
        // For starts at 0x100 and 0x108 this asks for 0x100 and 0x107, and both must report 0x100.
        // The last start has no successor to bound it, so just its own address is tried.
        for (std::uint32_t address : {at->first, next == starts.end() ? at->first : next->first - 1}) {
            ASSERT_EQ(server.findSource(address, &file, &line, &start), 1) << std::hex << address;
            EXPECT_EQ(start, at->first) << std::hex << address;
            // The server counts lines from 0 and objdump from 1. Several lines may start at one
            // address, so any of them is accepted.
            EXPECT_TRUE(at->second.contains(line + 1)) << std::hex << address << " line " << std::dec << line;
        }
    }
}

TEST_P(KivSymSourceServerOracle, MovedTreeIsFoundThroughThePathMap) {
    if (!load())
        KIV_TOOL_MISSING() << "the cross compiler or the converter is missing";
    // Each compilation unit's path, as its folder and name record it.
    std::set<std::string> recorded;
    bool ok = false;
    std::istringstream info(captureOutput({"readelf", "--debug-dump=info", elf}, &ok));
    ASSERT_TRUE(ok);
    // The value is the last run of characters without a blank or colon, which skips the text
    // readelf may print before an indirect string.
    static const Regex attribute(R"(DW_AT_(name|comp_dir)\s*:.*?([^ :]+)$)");
    std::string text, name;
    RegexMatch m;
    while (std::getline(info, text)) {
        // A name counts only if the folder attribute is on the very next line. Any other line
        // drops it, so names of variables or functions are not paired with a folder.
        if (!regexSearch(text, m, attribute)) {
            name.clear();
            continue;
        }
        if (m[1] == "name")
            name = m[2];
        else if (!name.empty())
            recorded.insert(m[2].str() + "/" + name);
    }
    ASSERT_FALSE(recorded.empty());

    // The build tree is gone; a copy of it lives elsewhere, and the path names a folder beside the sources.
    const fs::path copy = temp.path() / "copy";
    std::set<std::string> expected;
    for (const std::string& path : recorded) {
        ASSERT_TRUE(path.starts_with(SourceRoot + "/")) << path;
        // Keeps the path relative to the source root, so the copy has the same folder structure as
        // the original.
        const fs::path moved = copy / path.substr(SourceRoot.size() + 1);
        fs::create_directories(moved.parent_path());
        fs::copy_file(path, moved, fs::copy_options::overwrite_existing);
        expected.insert(moved.string());
    }
    // Refusing candidates below the original root makes that tree look deleted, although the files
    // are still there. Other candidates are looked up on disk.
    server.setResolver([](const std::string& candidate) -> std::optional<std::string> {
        const std::string path = platform::toHostPath(candidate);
        if (path.starts_with(SourceRoot + "/"))
            return std::nullopt;
        return platform::findExisting(path);
    });
    // For a first file copy/x/y/a.c this is copy/x/elsewhere, a folder that is not created. The
    // sources therefore cannot be found directly in it, only by relating the recorded folders to
    // their neighbours.
    const fs::path sibling = fs::path(*expected.begin()).parent_path().parent_path() / "elsewhere";
    server.setSourcePath(sibling.string().c_str());

    std::set<std::string> found;
    // Files that were not located report a negative line count and are left out, since getFilePath
    // would return their recorded name.
    for (int file = 0; file < server.getFileCount(); ++file)
        if (server.getLineCount(file) > 0)
            found.insert(*server.getFilePath(file));
    // Checks in one direction only: the program may list further files, such as headers, beyond
    // the compilation units.
    for (const std::string& path : expected)
        EXPECT_TRUE(found.contains(path)) << path;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, KivSymSourceServerOracle, testing::Values("le_O0", "le_O2", "be_O2"));

} // namespace
