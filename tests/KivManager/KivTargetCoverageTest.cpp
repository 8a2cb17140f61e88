// Coverage on the module-family road: a target on the emulator without hardware whose trace module hands
// the coverage server the ranges a run of the cross-compiled program executed. The target's server lists
// them, and a saved report names each covered range's source lines as arm-none-eabi-addr2line does.

#include <gtest/gtest.h>

#include "Regex.h"
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "ConvertedProgram.h"
#include "KivManager/KivTargetActivation.h"
#include "KivSym/KivSymBase.h"
#include "ModuleTargetRig.h"
#include "OracleTool.h"
#include "TempFolder.h"
#include "ToolOutput.h"
#include "XTraceModule.h"
#include "interfaces/IOrvCvrgServer.h"

namespace {

// An address line of a listing.
std::string hexPair(std::uint32_t first, std::uint32_t last) {
    std::ostringstream line;
    line << std::uppercase << std::hex << "0x" << first << ",0x" << last << "\n";
    return line.str();
}

std::string baseName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// "file(line)" of every halfword of the ranges, as addr2line names them.
std::set<std::string> addr2lineLines(const std::string& elf, const std::vector<CodeSymbol>& ranges) {
    std::vector<std::string> argv = {"arm-none-eabi-addr2line", "-e", elf};
    for (const CodeSymbol& range : ranges)
        for (std::uint32_t address = range.first; address <= range.last; address += 2) {
            std::ostringstream hex;
            hex << "0x" << std::hex << address;
            argv.push_back(hex.str());
        }
    std::set<std::string> lines;
    std::istringstream out(captureOutput(argv));
    const Regex place("^(.*):(\\d+)");
    for (std::string line; std::getline(out, line);) {
        RegexMatch match;
        if (regexSearch(line, match, place) && match[2] != "0")
            lines.insert(baseName(match[1]) + "(" + std::string(match[2]) + ")");
    }
    return lines;
}

class KivTargetCoverageTest : public ModuleTargetTest {
protected:
    void SetUp() override {
        if (!ConvertedProgram::available())
            KIV_TOOL_MISSING() << "the cross compiler or the converter is missing";
        program.convert(folder.path());
        external.arm(true);
    }

    TempFolder folder;
    ConvertedProgram program;
    XTraceModule external;
};

TEST_F(KivTargetCoverageTest, TheTraceModulesRangesAreListedAndSavedWithTheirSourceLines) {
    KivTargetOrvEmu target("CV1", orvEmuKind);
    target.setProperty("SelectedTarget", "Cortex");
    target.setProperty("SelectedEmulator", "Voidrel");
    target.setProperty("SelectedInterface", "None");
    ASSERT_EQ(target.connect(false), 1);
    ASSERT_EQ(target.activate(true), 1);
    ASSERT_NE(target.traceModule(), nullptr);
    ASSERT_EQ(target.activation()->symbols->open(folder.file("le_O0.kdb")), 0);
    IOrvCvrgServer* coverage = target.getCoverage();
    ASSERT_NE(coverage, nullptr);
    EXPECT_FALSE(external.replay({0x100, 0x101})) << "no server attached before coverage is enabled";
    ASSERT_EQ(coverage->execute("enable", nullptr), nullptr);

    // The run: _start up to its call, all of twice, the rest of _start; twice in two pieces out of order.
    const std::map<std::string, CodeSymbol> functions = nmCodeSymbols(ConvertedProgram::elf);
    ASSERT_EQ(functions.count("twice"), 1u);
    ASSERT_EQ(functions.count("_start"), 1u);
    const CodeSymbol twice = functions.at("twice"), start = functions.at("_start");
    ASSERT_TRUE(external.replay({start.first, start.first + 5, twice.first + 8, twice.last, twice.first,
                                 twice.first + 9, start.first + 6, start.last}));
    std::vector<CodeSymbol> expected = {twice, start};
    std::sort(expected.begin(), expected.end(), [](auto a, auto b) { return a.first < b.first; });
    if (expected[0].last + 1 == expected[1].first)
        expected = {{expected[0].first, expected[1].last}};
    std::string listing;
    for (const CodeSymbol& range : expected)
        listing += hexPair(range.first, range.last);
    std::ostringstream listed;
    ASSERT_EQ(coverage->execute("list", &listed), nullptr);
    EXPECT_EQ(listed.str(), listing);

    // A default save: each address line followed by the lines of the code it covers.
    const std::string report = folder.file("run one.cvr");
    ASSERT_EQ(coverage->execute(("save \"" + report + "\"").c_str(), nullptr), nullptr);
    std::ifstream in(report);
    std::set<std::string> saved;
    const Regex place("^(.*)\\((\\d+)\\):");
    int addressLines = 0;
    for (std::string line; std::getline(in, line);) {
        RegexMatch match;
        if (line.starts_with("0x"))
            ++addressLines;
        else if (regexSearch(line, match, place))
            saved.insert(baseName(match[1]) + "(" + std::string(match[2]) + ")");
    }
    EXPECT_EQ(addressLines, int(expected.size()));
    EXPECT_EQ(saved, addr2lineLines(ConvertedProgram::elf, expected));

    // "/split" cuts the ranges where readelf's decoded line table moves to another line (a line that
    // goes on in a second row is one line).
    std::set<std::uint32_t> lineStarts;
    {
        std::istringstream rows(
            captureOutput({"readelf", "--debug-dump=decodedline", ConvertedProgram::elf}));
        const Regex row("^(\\S+)\\s+(\\d+)\\s+0x([0-9a-f]+)");
        std::string lastLine;
        for (std::string line; std::getline(rows, line);) {
            RegexMatch match;
            if (!regexSearch(line, match, row))
                continue;
            const std::string fileLine = std::string(match[1]) + ":" + std::string(match[2]);
            if (fileLine != lastLine)
                lineStarts.insert(std::uint32_t(std::stoul(match[3], nullptr, 16)));
            lastLine = fileLine;
        }
    }
    std::string pieces;
    for (const CodeSymbol& range : expected) {
        std::uint32_t piece = range.first;
        for (std::uint32_t cut : lineStarts)
            if (cut > piece && cut <= range.last) {
                pieces += hexPair(piece, cut - 1);
                piece = cut;
            }
        pieces += hexPair(piece, range.last);
    }
    const std::string split = folder.file("split.cvr");
    ASSERT_EQ(coverage->execute(("save \"" + split + "\" /split /notime").c_str(), nullptr), nullptr);
    std::ifstream splitIn(split);
    std::string splitLines;
    for (std::string line; std::getline(splitIn, line);)
        if (line.starts_with("0x"))
            splitLines += line + "\n";
    EXPECT_EQ(splitLines, pieces);

    // "/neg": the holes of the space around the covered code.
    const std::string holes = folder.file("holes.cvr");
    ASSERT_EQ(coverage->execute(("save \"" + holes + "\" /neg /notime /nofiles").c_str(), nullptr), nullptr);
    std::string holeLines = "-" + hexPair(0, expected.front().first - 1);
    for (std::size_t i = 1; i < expected.size(); ++i)
        holeLines += "-" + hexPair(expected[i - 1].last + 1, expected[i].first - 1);
    holeLines += "-" + hexPair(expected.back().last + 1, 0xFFFFF);
    std::ifstream holesIn(holes);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(holesIn), {}), holeLines);

    // Reloaded, the report gives the same ranges.
    ASSERT_EQ(coverage->execute("clear", nullptr), nullptr);
    ASSERT_EQ(coverage->execute(("load \"" + report + "\"").c_str(), nullptr), nullptr);
    std::ostringstream reloaded;
    ASSERT_EQ(coverage->execute("list", &reloaded), nullptr);
    EXPECT_EQ(reloaded.str(), listing);

    ASSERT_EQ(coverage->execute("disable", nullptr), nullptr);
    EXPECT_FALSE(external.replay({0x100, 0x101})) << "detached when coverage is disabled";
    EXPECT_EQ(target.activate(false), 1);
}

} // namespace
