// The symbol and line services over a database that the converter made from a program the cross compiler
// built; addresses come from the cross tools' own symbol listing.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "KivManager/KivTargetOrvEmu.h"
#include "KivManager/KresOrvSym.h"
#include "KivSym/KivSymBase.h"
#include "KivTrace/coverage/KivCoverageParts.h"
#include "OracleTool.h"
#include "TempFolder.h"
#include "ToolOutput.h"
#include "orvemu/CvrgMon.h"
#include "orvemu/CvrgSrc.h"

namespace {

const KivTargetKind orvEmuKind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0};
const std::string fixtureElf = std::string(KIV_ORVEMU_FIXTURES) + "/le_O0.elf";
const std::string converter = std::string(KIV_BIN_DIR) + "/Filverto";

// Converts the fixture program anew for each test, opens the resulting database and connects it to
// the target that the service looks at. The expected addresses come from nm and not from the
// converter, so an error in the converter cannot confirm itself.
class SymbolServicesOracle : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(fixtureElf) || !std::filesystem::exists(converter))
            KIV_TOOL_MISSING() << "the cross compiler or the converter is missing";
        captureOutput({converter, fixtureElf, "-c" + folder.path().string()});
        ASSERT_EQ(server.open(folder.file("le_O0.kdb")), 0);
        // The server is connected only after the open succeeded; a failed ASSERT_EQ leaves SetUp()
        // at once and the test body does not run.
        target.symGate().connect(&server);
        std::istringstream lines(captureOutput({"arm-none-eabi-nm", fixtureElf}));
        std::string address, kind, name;
        // Each line gives three words, and the address is hexadecimal without a prefix: "00000010
        // T twice" stores 16 under twice.
        while (lines >> address >> kind >> name)
            symbols[name] = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
    }
    void TearDown() override { target.symGate().disconnect(); }

    // Members are destroyed in reverse order, so the service goes before the target it points to,
    // and the server goes before the folder that holds its database file.
    TempFolder folder;
    KivSymBase server{"SymbolServicesOracle.sym"};
    KivTargetOrvEmu target{"Sym", orvEmuKind};
    KresOrvSym service{&target};
    std::map<std::string, std::uint32_t> symbols;
};

TEST_F(SymbolServicesOracle, FunctionsByAddress) {
    const std::uint32_t twice = symbols.at("twice");
    char name[ORV_SYM_NAME_SIZE] = {};
    std::uint32_t start = 0;
    // The request with 0x1000 added succeeds at the exact start and comes back whole.
    EXPECT_EQ(service.FindSymbolName(twice, 0x1100, &start, 0, name), 0x1100u);
    EXPECT_STREQ(name, "twice");
    EXPECT_EQ(start, twice);
    // Inside the function: the exact-start request fails, a plain one moves to the start.
    EXPECT_EQ(service.FindSymbolName(twice + 4, 0x1100, &start, 0, name), 0u);
    // start still holds the right address from the first call, so it is cleared to prove that the
    // next call writes it.
    start = 0;
    EXPECT_EQ(service.FindSymbolName(twice + 4, 0x100, &start, 0, name), 0x100u);
    EXPECT_EQ(start, twice);
    EXPECT_STREQ(name, "twice");
    EXPECT_EQ(service.FindSymbolName(symbols.at("_start") + 2, 0x100, &start, 0, name), 0x100u);
    EXPECT_STREQ(name, "_start");
}

TEST_F(SymbolServicesOracle, DataByAddress) {
    char name[ORV_SYM_NAME_SIZE] = {};
    std::uint32_t start = 0;
    const std::uint32_t table = symbols.at("table");
    EXPECT_EQ(service.FindSymbolName(table, 0x200, &start, 0, name), 0x1000u);
    EXPECT_STREQ(name, "table[0]");
    EXPECT_EQ(service.FindSymbolName(table + 8, 0x200, &start, 0, name), 0x1000u);
    EXPECT_STREQ(name, "table[8]"); // the byte offset, not the element index
    EXPECT_EQ(start, table + 8);
    // Offset 4 lies in the second member, so the name carries the member. Offset 8 is the first
    // byte behind the variable and finds nothing.
    EXPECT_EQ(service.FindSymbolName(symbols.at("couple") + 4, 0x200, &start, 0, name), 0x1000u);
    EXPECT_STREQ(name, "couple.second");
    EXPECT_EQ(service.FindSymbolName(symbols.at("couple") + 8, 0x200, &start, 0, name), 0u); // past its end
}

TEST_F(SymbolServicesOracle, CodeBlocks) {
    std::uint32_t count = 0;
    ASSERT_EQ(service.GetCodeBlockCount(&count), 0);
    ASSERT_GE(count, 1u);
    // The start values 9 and 0 differ from the expected 0 and 1, so the checks below prove that
    // both outputs were written.
    std::uint32_t zero = 9, start = 0, length = 0, one = 0;
    const std::uint8_t* bytes = service.GetCodeBlock(0, 0, &zero, &start, &length, &one);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(zero, 0u);
    EXPECT_EQ(one, 1u);
    // The reads below start at length - 10, which would wrap around for a shorter block because
    // the type is unsigned.
    ASSERT_GE(length, 20u);
    std::uint8_t buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    std::uint32_t blockLength = 0;
    // Sixteen bytes are requested with ten left, so ten are copied and the call still succeeds.
    // The length reported is that of the whole block, not the number of bytes copied.
    EXPECT_EQ(service.ReadCodeBlock(0, length - 10, 16, buffer, &zero, &start, &blockLength, &one), 0);
    EXPECT_EQ(blockLength, length);
    EXPECT_TRUE(std::equal(buffer, buffer + 10, bytes + length - 10));
    EXPECT_EQ(buffer[10], 0xEE); // nothing beyond the block
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    // An offset exactly at the end is still valid: the call returns 0 and copies nothing. The
    // outputs that are not wanted may be null.
    EXPECT_EQ(service.ReadCodeBlock(0, length, 16, buffer, nullptr, nullptr, &blockLength, nullptr), 0);
    EXPECT_EQ(buffer[0], 0xEE);
    // Valid indexes run from 0 to count - 1, so count itself is the first one refused, with 2 here
    // and a null pointer from GetCodeBlock().
    EXPECT_EQ(service.ReadCodeBlock(count, 0, 16, buffer, nullptr, nullptr, &blockLength, nullptr), 2);
    EXPECT_EQ(service.GetCodeBlock(count, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(SymbolServicesOracle, StartPcIsTheEntryPoint) {
    std::istringstream header(captureOutput({"arm-none-eabi-readelf", "-h", fixtureElf}));
    std::string line;
    std::uint32_t entry = 0;
    // Only the entry point line is parsed, from its 0x onwards; base 16 accepts that prefix.
    while (std::getline(header, line))
        if (line.find("Entry point address:") != std::string::npos)
            entry = static_cast<std::uint32_t>(std::stoul(line.substr(line.find("0x")), nullptr, 16));
    std::uint32_t pc = 0;
    ASSERT_EQ(service.GetStartPc(&pc), 0);
    EXPECT_EQ(pc, entry & ~1u); // the converter drops the Thumb bit
    EXPECT_EQ(service.GetStartPc(nullptr), 4);
}

class NumberedSources : public KivSourceFiles {
public:
    std::string fileName(std::uint32_t source) override { return "file" + std::to_string(source) + ".c"; }
    std::string lineText(std::uint32_t, std::uint32_t line) override {
        return "line " + std::to_string(line);
    }
};

// Line rows in address order, as objdump decodes them: the service walks the same addresses.
TEST_F(SymbolServicesOracle, LinesInAddressOrder) {
    std::istringstream rows(captureOutput({"objdump", "--dwarf=decodedline", fixtureElf}));
    std::vector<std::uint32_t> addresses;
    std::string row;
    while (std::getline(rows, row)) {
        std::istringstream words(row);
        std::string file, line, address;
        // Headings and blank rows are dropped: a row counts only if it has three words, the third
        // starts with 0x and the row mentions services.c.
        if (words >> file >> line >> address && address.rfind("0x", 0) == 0 &&
            row.find("services.c") != std::string::npos)
            addresses.push_back(static_cast<std::uint32_t>(std::stoul(address, nullptr, 16)));
    }
    ASSERT_GE(addresses.size(), 4u);
    // The rows need not come sorted, but front() must be the lowest address and binary_search()
    // below requires rising order.
    std::sort(addresses.begin(), addresses.end());
    NumberedSources sources;
    CvrgSrc lines(&server, &sources);
    // The walk starts at the index SeekLine() finds and follows NextLine() until it turns
    // negative, collecting the address of each line.
    int index = lines.SeekLine(addresses.front());
    std::vector<std::uint32_t> walked;
    while (index >= 0) {
        std::uint32_t source = 0, number = 0, address = 0;
        EXPECT_GT(lines.GetLine(index, &source, &number, &address), 0);
        walked.push_back(address);
        index = lines.NextLine(index);
    }
    // Every line the converter kept, in rising order, each one a row of the line table; the walk starts at
    // the first.
    ASSERT_GE(walked.size(), 4u);
    EXPECT_EQ(walked.front(), addresses.front());
    EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end()));
    for (std::uint32_t a : walked)
        EXPECT_TRUE(std::binary_search(addresses.begin(), addresses.end(), a)) << a;
    // Between two lines the next one is found; past the last there is none.
    std::uint32_t address = 0;
    // One byte before the second line, the search moves forward to that line instead of back to
    // the first.
    lines.GetLine(lines.SeekLine(walked[1] - 1), nullptr, nullptr, &address);
    EXPECT_EQ(address, walked[1]);
    EXPECT_EQ(lines.SeekLine(walked.back() + 1), -1);
    // A negative index comes back unchanged as the result, so a failed search can be passed on
    // without a check.
    EXPECT_EQ(lines.GetLine(-3, nullptr, nullptr, nullptr), -3);
    EXPECT_STREQ(lines.GetSourceName(2), "file2.c");
    EXPECT_STREQ(lines.GetLineText(0, 5), "line 4");
    EXPECT_EQ(lines.SeekFunction(0), -1);
    EXPECT_EQ(lines.NextLine(0), -1); // function mode offers no functions
}

// A coverage map over a set of covered addresses.
class SetMap : public KivCoverageMap {
public:
    void clear() override { ++clears; }
    void refresh() override { ++refreshes; }
    bool isRangeLoaded(std::uint32_t, std::uint32_t) override { return true; }
    // Both ends of a range count as covered: {0, 3} covers the four addresses 0 to 3.
    bool isCovered(std::uint32_t address) override {
        for (auto [first, last] : covered)
            if (first <= address && address <= last)
                return true;
        return false;
    }
    // Looks for the first address from from to to, both included, whose covered state equals
    // state. found is written only on success.
    bool findRange(bool state, std::uint32_t from, std::uint32_t to, std::uint32_t* found) override {
        // The counter has 64 bits so that the loop ends when to is 0xFFFFFFFF; a 32-bit counter
        // would wrap to 0 and never exceed it.
        for (std::uint64_t a = from; a <= to; ++a)
            if (isCovered(static_cast<std::uint32_t>(a)) == state) {
                *found = static_cast<std::uint32_t>(a);
                return true;
            }
        return false;
    }
    void setBus16(bool) override {}
    std::vector<std::pair<std::uint32_t, std::uint32_t>> covered;
    int clears = 0;
    int refreshes = 0;
};

// Collects the reported ranges in order of arrival and demands a count of 1 for each.
class RangeServer : public KivCoverageServer {
public:
    void addRange(std::uint32_t first, std::uint32_t last, std::uint32_t count) override {
        ranges.push_back({first, last});
        EXPECT_EQ(count, 1u);
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
};

// Logs both kinds of control call in one list, so their order relative to each other is kept.
// controlExt() puts 0 in the last two places, so an entry with a third value other than 0 came
// through control().
class ControlDrm : public KivCoverageDrm {
public:
    std::int32_t control(std::int32_t code, std::uint32_t a1, std::uint32_t sub, std::uint32_t a3) override {
        calls.push_back({static_cast<std::uint32_t>(code), a1, sub, a3});
        return 1;
    }
    std::int32_t controlExt(std::uint32_t code, std::uint32_t a1) override {
        calls.push_back({code, a1, 0, 0});
        return answer;
    }
    std::vector<std::array<std::uint32_t, 4>> calls;
    // Affects controlExt() only; control() returns 1 regardless.
    std::int32_t answer = 1;
};

TEST(CvrgMonTest, RefreshReportsEveryCoveredRunIncludingTheTop) {
    SetMap map;
    // One run starts at address 0 and another ends at 0xFFFFF, so a search that skips its first or
    // last address would show up in the reported ranges.
    map.covered = {{0, 3}, {0x100, 0x1FF}, {0xFFFF0, 0xFFFFF}};
    ControlDrm drm;
    CvrgMon monitor(&drm, nullptr, &map);
    RangeServer server;
    EXPECT_EQ(monitor.Refresh(), 1); // no server yet: nothing reported
    monitor.setServer(&server, &server);
    EXPECT_EQ(monitor.Refresh(), 1);
    EXPECT_EQ(server.ranges, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                                 {0, 3}, {0x100, 0x1FF}, {0xFFFF0, 0xFFFFF}}));
    // Both Refresh() calls refreshed the map, the one without a server included.
    EXPECT_EQ(map.refreshes, 2);
    EXPECT_EQ(monitor.Enable(), 1);
    // With the control call answering 0, Enable() must pass the failure on. Disable() and Clear()
    // are still expected to return 1.
    drm.answer = 0;
    EXPECT_EQ(monitor.Enable(), 0);
    EXPECT_EQ(monitor.Disable(), 1);
    EXPECT_EQ(monitor.Clear(), 1);
    EXPECT_EQ(drm.calls,
              (std::vector<std::array<std::uint32_t, 4>>{
                  {0x43565245, 1, 0, 0}, {0x43565245, 1, 0, 0}, {0x43565245, 0, 0, 0}, {2, 3, 1, 0}}));
    // 0x150 lies inside the run 0x100 to 0x1FF, and 0x200 is the first address after it.
    EXPECT_TRUE(monitor.IsCovered(0x150));
    EXPECT_FALSE(monitor.IsCovered(0x200));
    // With nothing connected, Enable() fails but Refresh() still returns 1.
    CvrgMon none(nullptr, nullptr, nullptr);
    EXPECT_EQ(none.Enable(), 0);
    EXPECT_EQ(none.Refresh(), 1);
    EXPECT_STREQ(none.InterfaceName(), "IOrvCvrgMon");
}

TEST(KresOrvSymTest, WithoutSymbolServerEverythingFails) {
    // The symbol gate of this target is never connected.
    KivTargetOrvEmu target("NoSym", orvEmuKind);
    KresOrvSym service(&target);
    EXPECT_STREQ(service.InterfaceName(), "IOrvSym");
    EXPECT_EQ(service.InterfaceVersion(), 112);
    EXPECT_STREQ(service.Name(), "OrvSym");
    EXPECT_EQ(service.Version(), 100);
    // The name and the value 7 are preset to tell an untouched output from a written one: the
    // failed search leaves the name alone, while GetCodeBlockCount() returns 0 and sets the value
    // to 0.
    char name[ORV_SYM_NAME_SIZE] = "kept";
    std::uint32_t value = 7;
    EXPECT_EQ(service.FindSymbolName(0x100, 0x300, &value, 0, name), 0u);
    EXPECT_STREQ(name, "kept");
    EXPECT_EQ(service.GetStartPc(&value), 4);
    EXPECT_EQ(service.GetCodeBlockCount(&value), 0);
    EXPECT_EQ(value, 0u);
    // Without any blocks even index 0 is out of range and gives 2, the same answer as an index
    // past the last block.
    EXPECT_EQ(service.ReadCodeBlock(0, 0, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(service.LoadProgram("x", 0, nullptr), 1);
}

} // namespace
