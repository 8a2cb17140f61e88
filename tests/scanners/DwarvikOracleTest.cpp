// The scanner library on programs that arm-none-eabi-gcc wrote, checked against binutils.

#include "OxfText.h"
#include "TempFolder.h"
#include "ToolOutput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

// Converts small ARM programs with the scanner library and compares the records it writes with
// what the GNU tools report about the same file. The helpers run readelf, objdump and objcopy and
// parse their text into maps, sets and rows. Before a parameterized test runs, the test class
// converts its program afresh, and the test then compares one kind of record. The last test stands
// apart and converts two programs as one list.
const char* const kOracleFixtures[] = {"thumb_le_O0", "thumb_le_O2", "arm_le_O0", "arm_be_O2", "thumb_be_O0"};

std::string fixture(const std::string& name) {
    return std::string(KIV_DWARVIK_FIXTURES) + "/" + name + ".elf";
}

// Splits at any run of blanks, so the padding of a tool's columns does not shift the indexes the
// callers use.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> result;
    for (std::string w; in >> w;)
        result.push_back(w);
    return result;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// Takes the last word of readelf's entry line. When that line is absent the result is 0xFFFFFFFF
// rather than 0, which would look like a real address.
uint32_t entryPoint(const std::string& elf) {
    for (const std::string& line : linesOf(captureOutput({"readelf", "-h", elf})))
        if (line.find("Entry point address:") != std::string::npos)
            return parseNumber(words(line).back());
    return 0xFFFFFFFF;
}

// The loadable image as objcopy writes it in Intel HEX.
std::map<uint32_t, uint8_t> hexImage(const std::string& elf) {
    TempFolder folder;
    std::string hex = folder.file("image.hex");
    bool ok = false;
    captureOutput({"arm-none-eabi-objcopy", "-O", "ihex", elf, hex}, &ok);
    EXPECT_TRUE(ok);
    std::map<uint32_t, uint8_t> memory;
    std::ifstream in(hex);
    uint32_t upper = 0;
    for (std::string line; std::getline(in, line);) {
        // The shortest record has 11 characters: the colon, two for the count, four for the
        // address, two for the type and two for the checksum. Shorter lines are dropped so that
        // the header bytes read below exist.
        if (line.size() < 11 || line[0] != ':')
            continue;
        // Byte i starts at character 1 + 2 * i, past the colon; the first data byte, number 4, is
        // at character 9.
        auto byteAt = [&](size_t i) {
            return static_cast<uint32_t>(std::stoul(line.substr(1 + 2 * i, 2), nullptr, 16));
        };
        uint32_t count = byteAt(0);
        uint32_t address = byteAt(1) << 8 | byteAt(2);
        uint32_t type = byteAt(3);
        // Data addresses have 16 bits, so the base in upper holds for the data records that follow
        // until another base record replaces it. A type 4 record with value 0x0001 and a type 2
        // record with value 0x1000 both give the base 0x10000. Other types carry no image bytes.
        if (type == 0)
            for (uint32_t i = 0; i < count; ++i)
                memory[upper + address + i] = static_cast<uint8_t>(byteAt(4 + i));
        else if (type == 4)
            upper = (byteAt(4) << 8 | byteAt(5)) << 16;
        else if (type == 2)
            upper = (byteAt(4) << 8 | byteAt(5)) << 4;
    }
    return memory;
}

struct Label {
    uint32_t address;
    bool global;
    bool operator==(const Label& o) const { return address == o.address && global == o.global; }
};

// Symbols that become labels, from readelf's reading of the symbol table.
std::map<std::string, Label> expectedLabels(const std::string& elf, std::set<uint32_t>* functions) {
    std::map<std::string, Label> labels;
    for (const std::string& line : linesOf(captureOutput({"readelf", "-s", "-W", elf}))) {
        std::vector<std::string> w = words(line);
        // A named symbol has eight columns, and one without a name has fewer. The heading also
        // ends its first word with a colon, so it is excluded by its text.
        if (w.size() != 8 || w[0].back() != ':' || w[0] == "Num:")
            continue;
        uint32_t value = static_cast<uint32_t>(std::stoul(w[1], nullptr, 16));
        const std::string &type = w[3], &bind = w[4], &ndx = w[6], &name = w[7];
        // Functions count whatever their section, while untyped symbols and objects count only
        // when they are not absolute. Section and file symbols drop out here.
        bool function = type == "FUNC";
        if (!(function || ((type == "NOTYPE" || type == "OBJECT") && ndx != "ABS")))
            continue;
        if (value == 0 || (bind != "LOCAL" && bind != "GLOBAL"))
            continue;
        // Drops ARM mapping symbols such as $a, $t and $d, and local names with a dot.
        if (name.find('.') != std::string::npos || name.find('$') != std::string::npos)
            continue;
        // Bit 0 of a Thumb function's value marks the instruction set and is not part of the
        // address: 0x8101 becomes 0x8100. An object may really lie at an odd address, so it keeps
        // its value.
        if (type != "OBJECT" && (value & 3) != 0)
            value &= ~1u;
        labels[name] = {value, bind == "GLOBAL"};
        if (function && functions)
            functions->insert(value);
    }
    return labels;
}

struct Row {
    std::string file;
    int line;
    uint32_t address;
    bool operator==(const Row& o) const { return file == o.file && line == o.line && address == o.address; }
};

// Lets a failed comparison print rows readably. The stream goes back to decimal because the next
// row's line number would otherwise come out in hexadecimal.
std::ostream& operator<<(std::ostream& out, const Row& r) {
    return out << r.file << ":" << r.line << "@0x" << std::hex << r.address << std::dec;
}

// The first row of every run of rows with the same file and line, per sequence.
std::vector<Row> expectedLineRuns(const std::string& elf) {
    std::vector<Row> runs;
    // Set at the start of a unit or sequence, so that its first row begins a run even if it
    // repeats the file and line before it.
    bool fresh = true;
    Row last{"", 0, 0};
    for (const std::string& line : linesOf(captureOutput({"objdump", "--dwarf=decodedline", elf}))) {
        if (line.rfind("CU:", 0) == 0) {
            fresh = true;
            continue;
        }
        std::vector<std::string> w = words(line);
        if (w.size() < 3 || w[2].rfind("0x", 0) != 0)
            continue;
        // A dash in place of the line number marks the end of a sequence; its address lies past
        // the code and is no row.
        if (w[1] == "-") {
            fresh = true;
            continue;
        }
        Row row{w[0], std::stoi(w[1]), parseNumber(w[2])};
        if (fresh || row.file != last.file || row.line != last.line)
            runs.push_back(row);
        last = row;
        fresh = false;
    }
    return runs;
}

class DwarvikOracle : public ::testing::TestWithParam<const char*> {
protected:
    // A failed assertion here keeps the test body from running, so the tests can rely on a
    // conversion that loaded and reported no error.
    void SetUp() override {
        elf = fixture(GetParam());
        ASSERT_TRUE(std::filesystem::exists(elf)) << elf;
        conversion = convertWithDwarvik(elf);
        ASSERT_TRUE(conversion.loaded);
        ASSERT_EQ(conversion.error, "");
    }
    std::string elf;
    Conversion conversion;
};

TEST_P(DwarvikOracle, StartAddressIsTheEntryWithoutThumbBit) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", entryPoint(elf) & ~1u);
    EXPECT_EQ(conversion.oxf.attrib("STARTPC"), text);
    EXPECT_EQ(conversion.oxf.attrib("CPU"), "ARM");
    EXPECT_EQ(conversion.oxf.attrib("COMPILER"), "GNU");
    EXPECT_EQ(conversion.oxf.attrib("MULTI_CNT"), "1");
}

TEST_P(DwarvikOracle, CodeRecordsHoldTheLoadableImage) {
    std::map<uint32_t, uint8_t> expected = hexImage(elf);
    // Gathering bytes by address makes the comparison independent of how the image is divided into
    // records, yet a missing or additional byte still fails.
    std::map<uint32_t, uint8_t> written;
    for (const OxfRecord* r : conversion.oxf.all("Code")) {
        std::vector<std::string> address = words(r->fields.at("address"));
        uint32_t start = parseNumber(address.back());
        EXPECT_EQ(r->body.size(), parseNumber(r->fields.at("body")));
        for (size_t i = 0; i < r->body.size(); ++i)
            written[start + static_cast<uint32_t>(i)] = r->body[i];
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(written == expected);
}

TEST_P(DwarvikOracle, LabelsAreTheSymbolTable) {
    std::set<uint32_t> functions;
    std::map<std::string, Label> expected = expectedLabels(elf, &functions);
    std::map<std::string, Label> written;
    for (const OxfRecord* r : conversion.oxf.all("Symbol")) {
        if (r->fields.at("type") != "label")
            continue; // functions and variables of the debugging information
        // A global symbol has no storageClass field at all; one that is present must say static.
        bool global = r->fields.count("storageClass") == 0;
        if (!global) {
            EXPECT_EQ(r->fields.at("storageClass"), "static");
        }
        written[unquote(r->fields.at("name"))] = {parseNumber(r->fields.at("address")), global};
    }
    EXPECT_TRUE(written == expected);
    ASSERT_FALSE(functions.empty());
    // nm names the same functions at the same addresses.
    for (const std::string& line : linesOf(captureOutput({"arm-none-eabi-nm", elf}))) {
        std::vector<std::string> w = words(line);
        // Undefined symbols have no address and so only two words. The lookup by count comes first
        // because the [] below would insert a missing name.
        if (w.size() == 3 && (w[1] == "T" || w[1] == "t") && written.count(w[2])) {
            EXPECT_EQ(written[w[2]].address, parseNumber("0x" + w[0])) << w[2];
        }
    }
}

TEST_P(DwarvikOracle, FunctionsLieInCodeOfTheirInstructionSet) {
    std::set<uint32_t> functions;
    expectedLabels(elf, &functions);
    // The expected attribute is 2 for Thumb and 1 for ARM, told by the start of the fixture's
    // name.
    uint32_t expected = std::string(GetParam()).rfind("thumb", 0) == 0 ? 2 : 1;
    std::vector<const OxfRecord*> ranges = conversion.oxf.all("CodeAttr");
    ASSERT_FALSE(ranges.empty());
    for (uint32_t f : functions) {
        // Stays 0xFF when no range holds the function, which matches neither instruction set. Both
        // ends of a range belong to it.
        uint32_t attr = 0xFF;
        for (const OxfRecord* r : ranges)
            if (parseNumber(r->fields.at("minAddr")) <= f && f <= parseNumber(r->fields.at("maxAddr")))
                attr = parseNumber(r->fields.at("attr"));
        EXPECT_EQ(attr, expected) << std::hex << f;
    }
}

TEST_P(DwarvikOracle, LineRecordsAreTheFirstAddressOfEachLineRun) {
    // Line records refer to a source by index, and objdump's rows give file names, so each path is
    // cut to its last part: /fixtures/main.c becomes main.c.
    std::map<int, std::string> sources;
    for (const OxfRecord* r : conversion.oxf.all("Source"))
        sources[r->index] = std::filesystem::path(unquote(r->fields.at("path"))).filename().string();
    std::vector<Row> written;
    for (const OxfRecord* r : conversion.oxf.all("Line")) {
        std::string source = r->fields.at("source");
        int index = std::stoi(source.substr(source.find('.') + 1));
        written.push_back(
            {sources[index], std::stoi(r->fields.at("number")), parseNumber(r->fields.at("address"))});
    }
    std::vector<Row> expected = expectedLineRuns(elf);
    ASSERT_FALSE(expected.empty());
    // Compares vectors, so order and repeated rows count as well.
    EXPECT_EQ(written, expected);
}

TEST_P(DwarvikOracle, UnitsBecomeModulesAndSources) {
    std::vector<std::string> modules;
    for (const OxfRecord* r : conversion.oxf.all("Module")) {
        modules.push_back(unquote(r->fields.at("name")));
        EXPECT_EQ(r->fields.at("language"), "c");
    }
    EXPECT_EQ(modules, (std::vector<std::string>{"main", "util"}));
    // The fixtures are compiled with their folder written as /fixtures.
    EXPECT_EQ(unquote(conversion.oxf.all("Source").at(0)->fields.at("path")), "/fixtures/main.c");
    EXPECT_TRUE(conversion.oxf.hasComment("Scan_finished without warnings"));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DwarvikOracle, ::testing::ValuesIn(kOracleFixtures));

// Two files of one list: the second one's addresses move by its offset, the start address stays.
TEST(DwarvikListOracle, SecondFileMovesByItsOffset) {
    // The list joins files with a plus sign, and a file's offset follows it in parentheses;
    // 0x1_0000 is read as 0x10000.
    std::string a = fixture("thumb_le_O0"), b = fixture("arm_le_O0");
    Conversion single = convertWithDwarvik(b);
    Conversion both = convertWithDwarvik(a + "+" + b + "(0x1_0000)");
    ASSERT_EQ(both.error, "");
    EXPECT_EQ(both.oxf.attrib("MULTI_CNT"), "2");
    EXPECT_EQ(both.oxf.attrib("MULTI_NAME1"), b);
    EXPECT_EQ(both.oxf.attrib("MULTI_OFFSET0"), "0x0");
    EXPECT_EQ(both.oxf.attrib("MULTI_OFFSET1"), "0x10000");
    char start[16];
    std::snprintf(start, sizeof start, "0x%08x", entryPoint(a) & ~1u);
    EXPECT_EQ(both.oxf.attrib("STARTPC"), start);
    EXPECT_TRUE(both.oxf.hasComment("Converting file"));

    std::vector<const OxfRecord*> alone = single.oxf.all("Line");
    std::vector<const OxfRecord*> all = both.oxf.all("Line");
    // Without this check the start of the tail could be computed before the beginning of the
    // vector.
    ASSERT_GE(all.size(), alone.size());
    // The second file's lines come last. With 50 lines in all and 20 from the second file alone,
    // the tail starts at index 30, and a line at 0x8010 alone must be at 0x18010 there.
    std::vector<const OxfRecord*> tail(all.end() - static_cast<long>(alone.size()), all.end());
    for (size_t i = 0; i < alone.size(); ++i)
        EXPECT_EQ(parseNumber(tail[i]->fields.at("address")),
                  parseNumber(alone[i]->fields.at("address")) + 0x10000);
}

} // namespace
