// The coverage commands over a recording coverage server: the sub-command texts they build, the
// regular fill, the range scan, and reading the 80186 emulator's coverage memory through its map.

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <sstream>

#include "CommandFakes.h"
#include "CoverageServerStub.h"
#include "Ice186Serial.h"
#include "KivCommand/KivComParserCoverage.h"
#include "KivDrm/KivLoDrm.h"
#include "KivLoI186/KivLoDrmI186.h"
#include "MultiTargets.h"

namespace {

// Stands in for the coverage server. It records each command text and added range for the test to
// compare, and answers range searches from two fixed covered windows, so the expected results can
// be worked out by hand.
class RecordingCoverage : public CoverageServerStub {
public:
    // Writes its report before returning, so a failing command shows "report" first and the error
    // line after it. A null return means success; a text makes the command fail with -1 and is
    // printed after "ERROR: ".
    const char* execute(const char* command, std::ostream* out) override {
        commands.push_back(command);
        *out << "report\n";
        return error;
    }
    // start and end are both input and output: they bring the limits of the search and leave with
    // the first covered stretch, clipped to those limits. A search from 0x200 to 0xFFFFF skips the
    // first window, because 0x200 lies above 0x1FF, and gives 0x300 to 0x3FF. The test for start
    // <= end matters for 0x161 to 0x160, which would otherwise match the first window. On -1 both
    // values stay as they came.
    std::int32_t findRange(std::int32_t kind, std::uint32_t* start, std::uint32_t* end) override {
        searches.push_back({*start, *end});
        EXPECT_EQ(kind, -1);
        // Covered: every address from 0x100 to 0x1FF and from 0x300 to 0x3FF.
        for (auto [low, high] : {std::pair{0x100u, 0x1FFu}, std::pair{0x300u, 0x3FFu}})
            if (*start <= *end && *start <= high && *end >= low) {
                *start = std::max(*start, low);
                *end = std::min(*end, high);
                return 0;
            }
        return -1;
    }
    void addRange(std::uint32_t first, std::uint32_t last, std::uint32_t count) override {
        // SET and FADD both come through here, and each range must count as one execution.
        EXPECT_EQ(count, 1u);
        ranges.push_back({first, last});
    }
    std::vector<std::string> commands;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> searches, ranges;
    // Null lets execute succeed; a test sets a text to make the server refuse.
    const char* error = nullptr;
};

// Coverage memory in which chosen addresses are covered.
class FakeMap : public CvrMap186 {
public:
    bool init() override { return true; }
    // Builds the flags of one 64K page: 64 granules of 1K, one bit each, lowest bit first, in 8
    // bytes. Address 0x12345 lies in page 1 and granule 0x48; 0x48 % 64 is 8, so it sets bit 0 of
    // byte 1.
    bool scanPage(std::uint32_t page) override {
        flags_.fill(0);
        for (std::uint32_t address : covered)
            if (address / 0x10000 == page)
                flags_[address / 1024 % 64 / 8] |= static_cast<std::uint8_t>(1 << (address / 1024 % 8));
        log->pages.push_back(page);
        return true;
    }
    // The argument is ignored: the answer is the page scanned last, so scanPage has to come first
    // and the next scan overwrites what the pointer shows.
    const std::uint8_t* pageFlags(std::uint32_t) override { return flags_.data(); }
    // Builds the bits of one 1K granule, one per address, in 128 bytes. Address 0x12345 is offset
    // 0x345 (837) in granule 0x48, so it sets bit 5 of byte 104. As with the pages, granuleBits
    // then gives whatever was loaded last.
    bool loadGranule(std::uint32_t granule) override {
        bits_.fill(0);
        for (std::uint32_t address : covered)
            if (address / 1024 == granule)
                bits_[address % 1024 / 8] |= static_cast<std::uint8_t>(1 << (address % 8));
        log->granules.push_back(granule);
        return true;
    }
    const std::uint8_t* granuleBits(std::uint32_t) override { return bits_.data(); }

    struct Log {
        std::vector<std::uint32_t> pages, granules;
    };
    // Copied into the map each command gets, so it must be filled before the command runs. Order
    // doesn't matter, since the addresses only set bits.
    std::vector<std::uint32_t> covered;
    // Every map a command makes records here, so the test sees what the command read.
    std::shared_ptr<Log> log = std::make_shared<Log>();

private:
    std::array<std::uint8_t, 8> flags_{};
    std::array<std::uint8_t, 128> bits_{};
};

// The command set under test, with its server and its coverage memory replaced by the test's own.
// The pointers are not owned, and map must be set before a command asks for coverage memory.
class CoverageSet : public KivComParserCoverage {
public:
    using KivComParserCoverage::KivComParserCoverage;
    IOrvCvrgServer* server = nullptr;
    FakeMap* map = nullptr;

protected:
    IOrvCvrgServer* coverageServer(KivTarget&) override { return server; }
    // Hands out a copy of the test's map, because the command takes ownership of what it gets. The
    // copy shares the log through its shared_ptr, so the reads stay visible after the copy is
    // gone. Emptying the log first leaves only the reads of the latest command that made a map.
    std::unique_ptr<CvrMap186> coverageMap(KivLoDrm&) override {
        *map->log = {};
        return std::make_unique<FakeMap>(*map);
    }
};

class CoverageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The scan position is static and outlives each fixture; without this reset, an earlier
        // test's FSCAN would decide where the next one starts.
        KivComParserCoverage::setScanPosition(0, KivComParserCoverage::spaceTop);
        set.evalGate.connect(&eval);
        set.addrUnivGate.connect(&universe);
        set.targetGate.connect(&target);
        set.server = &server;
        set.map = &map;
    }
    std::int32_t run(const std::string& line) {
        // Empties the stream first, so that out holds the output of this one command and can be
        // compared whole.
        out.str("");
        return set.execute(line.c_str(), nullptr, &out);
    }

    // Members are destroyed in reverse order, so set, declared after the objects its gates connect
    // to, goes before them, and locking goes last.
    GateLocking locking;
    FakeEval eval;
    IdentityUniverse universe;
    StandInTarget target{nullptr, "Cov"};
    RecordingCoverage server;
    FakeMap map;
    CoverageSet set{"Cov.KivComParserCoverage"};
    std::ostringstream out;
};

// The options reach the server in a fixed order, whatever order they were typed in: /NEG /NOTIME
// becomes /NOTIME /NEG. Numbers and expressions are evaluated first and passed on as lower-case
// hex, so "16 ten" arrives as "0x10 0xa".
TEST_F(CoverageTest, SubCommandTextsForTheServer) {
    struct Case {
        const char* line;
        const char* text;
    } cases[] = {
        {"COVERAGE SAVE run.cvr /NEG /NOTIME", "save run.cvr /NOTIME /NEG"},
        {"COVERAGE SAVE run.cvr /SYM /OLDSTYLE /SPLIT /SOURCES /NOFILES /NOADDR",
         "save run.cvr /NOADDR /NOFILES /SOURCES /SPLIT /OLDSTYLE /SYM"},
        {"COVERAGE LOAD run.cvr /ADD", "load run.cvr /ADD"},
        {"COVERAGE LOAD run.cvr", "load run.cvr"},
        {"COVERAGE ENABLE /ADD", "enable /ADD"},
        {"COVERAGE REFRESH", "refresh"},
        {"COVERAGE DISABLE", "disable"},
        {"COVERAGE CLEAR", "clear"},
        {"COVERAGE FLUSH", "flush"},
        {"COVERAGE LIST", "list"},
        {"COVERAGE LIST 0x100", "list 0x100"},
        {"COVERAGE STAT 16 ten", "stat 0x10 0xa"},
        {"COVERAGE ADD 0x1000", "add 0x1000"},
        {"COVERAGE DELETE 0x10 0x1F", "delete 0x10 0x1f"},
    };
    for (const Case& c : cases) {
        server.commands.clear();
        EXPECT_EQ(run(c.line), 1) << c.line;
        EXPECT_EQ(server.commands, std::vector<std::string>{c.text}) << c.line;
        EXPECT_EQ(out.str(), "report\n") << "the server reports on the command's stream";
    }
}

TEST_F(CoverageTest, ErrorsBeforeAndFromTheServer) {
    // An address that cannot be evaluated ends the command before the server is asked, so no
    // "report" appears in the output.
    EXPECT_EQ(run("COVERAGE LIST nosuch"), -1);
    EXPECT_EQ(out.str(), "ERROR: Unknown address nosuch\n");
    server.error = "No coverage data";
    EXPECT_EQ(run("COVERAGE STAT"), -1);
    EXPECT_EQ(out.str(), "report\nERROR: No coverage data\n");
    set.server = nullptr;
    EXPECT_EQ(run("COVERAGE STAT"), -1);
    EXPECT_EQ(out.str(), "ERROR: COVERAGE command is not available for this target.\n");
    // The server is still null here, so getting the universe's message shows that the address
    // universe is checked before the server.
    set.addrUnivGate.disconnect();
    EXPECT_EQ(run("COVERAGE STAT"), -1);
    EXPECT_EQ(out.str(), "ERROR: No access to address universe\n");
}

TEST_F(CoverageTest, SetFillsTheMapInChunks) {
    // Four addresses covered and twelve left out make a period of 16, so the 1M space takes
    // 0x100000 / 16 = 65536 ranges, the last one starting at 0xFFFF0. The size is asserted, not
    // just expected, because the lines below index into the list.
    EXPECT_EQ(run("COVERAGE SET 4 12"), 1);
    ASSERT_EQ(server.ranges.size(), 0x100000u / 16);
    EXPECT_EQ(server.ranges[0], std::pair(0u, 3u));
    EXPECT_EQ(server.ranges[1], std::pair(16u, 19u));
    EXPECT_EQ(server.ranges[2], std::pair(32u, 35u));
    EXPECT_EQ(server.ranges.back(), std::pair(0xFFFF0u, 0xFFFF3u));

    server.ranges.clear();
    // Without sizes both default to one address, a period of 2 and so half of 0x100000 ranges.
    EXPECT_EQ(run("COVERAGE SET"), 1);
    EXPECT_EQ(server.ranges.size(), 0x80000u) << "every other address";

    server.ranges.clear();
    for (const char* line : {"COVERAGE SET 0", "COVERAGE SET 0 0", "COVERAGE SET 0 5"}) {
        EXPECT_EQ(run(line), -1) << line;
        EXPECT_EQ(out.str(), "ERROR: Size of chunk must not be 0\n");
    }
    EXPECT_EQ(run("COVERAGE SET 4 bogus"), -1);
    EXPECT_EQ(out.str(), "ERROR: Unknown size bogus\n");
    // Sizes are checked before the fill begins, so none of the refused commands left a partly
    // filled map.
    EXPECT_TRUE(server.ranges.empty());
}

TEST_F(CoverageTest, ScanGoesOnAfterThePreviousRange) {
    // Without arguments the search starts one past the end of the last range found: 0x1FF leads to
    // 0x200, and 0x3FF to 0x400. A search that finds nothing prints FAILED but still returns 1.
    EXPECT_EQ(run("COVERAGE FSCAN"), 1);
    EXPECT_EQ(out.str(), "FSCAN 0x0 to 0xfffff = 0x100 to 0x1ff\n");
    EXPECT_EQ(run("COVERAGE FSCAN"), 1);
    EXPECT_EQ(out.str(), "FSCAN 0x200 to 0xfffff = 0x300 to 0x3ff\n");
    EXPECT_EQ(run("COVERAGE FSCAN"), 1);
    EXPECT_EQ(out.str(), "FSCAN 0x400 to 0xfffff = FAILED\n");
    EXPECT_EQ(run("COVERAGE FSCAN 0x150 0x160"), 1);
    EXPECT_EQ(out.str(), "FSCAN 0x150 to 0x160 = 0x150 to 0x160\n");
    EXPECT_EQ(run("COVERAGE FSCAN"), 1);
    EXPECT_EQ(out.str(), "FSCAN 0x161 to 0x160 = FAILED\n") << "the last end is remembered too";

    // A second command set, with no scan of its own, starts at the position set through the static
    // function, which shows that the position does not belong to one instance.
    CoverageSet other("Other.KivComParserCoverage");
    other.addrUnivGate.connect(&universe);
    other.targetGate.connect(&target);
    other.server = &server;
    std::ostringstream otherOut;
    KivComParserCoverage::setScanPosition(0x1A0, 0xFFFFF);
    EXPECT_EQ(other.execute("COVERAGE FSCAN", nullptr, &otherOut), 1);
    EXPECT_EQ(otherOut.str(), "FSCAN 0x1a0 to 0xfffff = 0x1a0 to 0x1ff\n") << "one position for the process";
}

TEST_F(CoverageTest, FaddTurnsCoveredBitsIntoRangesAndReadsOnlyMarkedGranules) {
    MultiJournal journal;
    JournalDrm drm("Cov", journal);
    EXPECT_EQ(run("COVERAGE FADD"), -1);
    EXPECT_EQ(out.str(), "ERROR: No access to KivLoDrm\n");
    // The command insists on a debug-resource layer even though this set's coverageMap ignores it
    // and answers from the fake map.
    target.parts().loDrm = &drm;

    map.covered = {};
    EXPECT_EQ(run("COVERAGE FADD 0 0x1FFFF"), 1);
    EXPECT_NE(out.str().find("\n0 ranges added\n"), std::string::npos) << out.str();
    // With no flag set in either page, no granule is loaded: the page flags decide which granules
    // are worth reading. The range 0 to 0x1FFFF touches just pages 0 and 1.
    EXPECT_TRUE(map.log->granules.empty());
    EXPECT_EQ(map.log->pages, (std::vector<std::uint32_t>{0, 1}));

    map.covered = {0x10, 0x11, 0x12, 0x14, 0x3FF, 0x400, 0x12345};
    EXPECT_EQ(run("COVERAGE FADD"), 1);
    // 0x3FF and 0x400 are neighbours but come out as two ranges, because a range ends with its 1K
    // granule. The earlier FADD added nothing, so the list needs no clearing first.
    EXPECT_EQ(server.ranges,
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                  {0x10, 0x12}, {0x14, 0x14}, {0x3FF, 0x3FF}, {0x400, 0x400}, {0x12345, 0x12345}}));
    EXPECT_EQ(map.log->granules, (std::vector<std::uint32_t>{0, 1, 0x48}));
    // Without limits the whole 1M space is scanned, 16 pages of 64K, though just three granules
    // are loaded.
    EXPECT_EQ(map.log->pages.size(), 16u);
    EXPECT_NE(out.str().find("SCANNING 64K block #0x1 ...DONE, \033[5m ("), std::string::npos);
    EXPECT_NE(out.str().find("SCANNING  1K block #0x48 ...DONE, "), std::string::npos);
    EXPECT_NE(out.str().find("5 ranges added\nTotal time = \033[5m"), std::string::npos);
    // drm is local to this test while target belongs to the fixture and outlives it, so the
    // pointer must not stay behind.
    target.parts().loDrm = nullptr;
}

TEST_F(CoverageTest, FreadDumpsEveryGranuleItReads) {
    MultiJournal journal;
    JournalDrm drm("Cov", journal);
    target.parts().loDrm = &drm;
    map.covered = {0x401, 0x402, 0x40F};
    EXPECT_EQ(run("COVERAGE FREAD 0x400"), 1);
    EXPECT_EQ(map.log->granules, (std::vector<std::uint32_t>{1}));
    EXPECT_TRUE(server.ranges.empty());
    const std::string text = out.str();
    // Bits print lowest address first, with set ones underlined. Granule 1 is marked, so the
    // second digit is the underlined one.
    EXPECT_NE(text.find("0x00000: 0\033[4m1\033[24m000000 00000000 "), std::string::npos) << "page flags";
    // Addresses 0x401 and 0x402 are the second and third digits, and 0x40F the last of the second
    // byte. The underline ends just before the next clear bit, which puts the space between bytes
    // inside it.
    EXPECT_NE(text.find("0x00400: 0\033[4m11\033[24m00000 0000000\033[4m1 \033[24m00000000"),
              std::string::npos)
        << text;
    // A line covers 64 addresses, so the granule at 0x400 ends with the line at 0x400 + 15 * 0x40
    // = 0x7C0.
    EXPECT_NE(text.find("\n0x007C0: "), std::string::npos) << "sixteen lines of eight bytes";
    target.parts().loDrm = nullptr;
}

// Reads the coverage memory the simulated emulator holds, through the 80186 debug-resource layer.
class EmulatorCoverageSet : public KivComParserCoverage {
public:
    using KivComParserCoverage::KivComParserCoverage;
    IOrvCvrgServer* server = nullptr;

protected:
    // Only the server is replaced; coverageMap stays the base class's, so the reads go through the
    // real layer to the simulator.
    IOrvCvrgServer* coverageServer(KivTarget&) override { return server; }
};

TEST(CoverageE2E, FaddAndFreadOverTheSimulatedEmulatorsCoverageMemory) {
    GateLocking locking;
    // Each --covered takes a first and a last address, both included. The second pair crosses the
    // granule border at 0x400 on purpose, so three pairs give four ranges.
    Ice186Serial emulator(
        10, {"--covered", "0x10", "0x12", "--covered", "0x3FE", "0x401", "--covered", "0x12345", "0x12345"},
        "CovE2E.rsp");
    ASSERT_TRUE(emulator.ready()) << "the simulator did not start";
    KivLoDrmI186 drm("CovE2E.I186drm");
    drm.rspGate().connect(&emulator.rsp);
    FakeEval eval;
    IdentityUniverse universe;
    StandInTarget target(nullptr, "CovE2E");
    target.parts().loDrm = &drm;
    RecordingCoverage server;
    EmulatorCoverageSet set("CovE2E.KivComParserCoverage");
    set.evalGate.connect(&eval);
    set.addrUnivGate.connect(&universe);
    set.targetGate.connect(&target);
    set.server = &server;

    std::ostringstream out;
    EXPECT_EQ(set.execute("COVERAGE FADD", nullptr, &out), 1);
    EXPECT_EQ(server.ranges, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                                 {0x10, 0x12}, {0x3FE, 0x3FF}, {0x400, 0x401}, {0x12345, 0x12345}}));
    EXPECT_NE(out.str().find("4 ranges added\n"), std::string::npos) << out.str();

    server.ranges.clear();
    out.str("");
    EXPECT_EQ(set.execute("COVERAGE FADD 0x20000 0x2FFFF", nullptr, &out), 1);
    EXPECT_TRUE(server.ranges.empty());
    EXPECT_NE(out.str().find("0 ranges added\n"), std::string::npos) << out.str();
    out.str("");
    // The limits lie inside a page and leave out the other covered addresses, so just 0x12345 is
    // found; a single range is also reported in the singular.
    EXPECT_EQ(set.execute("COVERAGE FADD 0x12000 0x12FFF", nullptr, &out), 1);
    EXPECT_EQ(server.ranges.size(), 1u);
    EXPECT_NE(out.str().find("\n1 range added\n"), std::string::npos) << out.str();
    server.ranges.clear();

    out.str("");
    EXPECT_EQ(set.execute("COVERAGE FREAD 0x10", nullptr, &out), 1);
    EXPECT_NE(out.str().find("0x00000: \033[4m11\033[24m000000 00000000 "), std::string::npos)
        << "page flags: granules 0 and 1";
    // 0x10 to 0x12 are bits 16 to 18 of the granule, the first three digits of the third byte.
    EXPECT_NE(out.str().find("0x00000: 00000000 00000000 \033[4m111\033[24m00000 "), std::string::npos)
        << out.str();
    EXPECT_TRUE(server.ranges.empty());

    // Takes the link away from under the connected layer, so the very first read, at address 0,
    // fails and the command reports it instead of counting zero ranges.
    emulator.rsp.setComm(nullptr);
    out.str("");
    EXPECT_EQ(set.execute("COVERAGE FADD", nullptr, &out), -1) << "a link that fails reads nothing";
    EXPECT_NE(out.str().find("ERROR: Cannot read coverage memory at 0x0\n"), std::string::npos) << out.str();
    target.parts().loDrm = nullptr;
}

} // namespace
