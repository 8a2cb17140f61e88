/*
 * Checks the conversion of symbol table images to OXF text. A test fills TestTables by hand, the
 * tables are finished and converted into a temporary file, and the text read back is compared
 * either literally, where line ends and field order count, or as records taken apart by parseOxf.
 * The calls that open and close the output pass no handle to the converter, so the conversion has
 * to run between them. Table entries refer to one another by index, which makes the order of the
 * add calls part of a test's input.
 */
#include "FstTestTables.h"
#include "FstToOxf.h"
#include "OxfText.h"
#include "OxfWriter.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using namespace fst;

// The OXF text of a finished image, or of any image handed over as it is.
std::string oxfOf(const PagedBuffer& image, int* result = nullptr) {
    TempFolder folder;
    std::string path = folder.file("t.oxf");
    EXPECT_TRUE(OpenOxfOutput(path.c_str()));
    int r = ferrow::fst_to_oxf(image);
    if (result)
        *result = r;
    // The output is closed before it is read, so that buffered text is in the file. Binary mode
    // keeps the \r\n line ends that the tests compare, and the text is copied into the returned
    // string while folder still exists.
    EXPECT_TRUE(CloseOxfOutput());
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string oxfOf(TestTables& t) {
    // The tables have to be finished before their image is converted; entries added after this
    // call would miss the returned text.
    t.finish();
    return oxfOf(t.image);
}

// A location list as the readers store one: 16 bytes an entry.
uint32_t storeLocations(TestTables& t, const std::vector<std::array<uint32_t, 5>>& entries) {
    // An entry is passed as value, storage class, space, first address and last address. They go
    // to bytes 0, 4, 5, 8 and 12, and bytes 6 and 7 stay zero. For example {4, 3, 8, 0x100, 0x13F}
    // is register 4 in space 8, valid from 0x100 through 0x13F.
    std::vector<uint8_t> bytes(entries.size() * 16);
    for (size_t i = 0; i < entries.size(); ++i) {
        putU32(&bytes[i * 16], entries[i][0]);
        bytes[i * 16 + 4] = static_cast<uint8_t>(entries[i][1]);
        bytes[i * 16 + 5] = static_cast<uint8_t>(entries[i][2]);
        putU32(&bytes[i * 16 + 8], entries[i][3]);
        putU32(&bytes[i * 16 + 12], entries[i][4]);
    }
    // The size is narrowed to 16 bits, so a list may hold at most 4095 entries: 4096 * 16 is
    // 65536, which would wrap to 0. The returned value is what a symbol keeps in locations.
    return t.store_data(bytes.data(), static_cast<uint16_t>(bytes.size()));
}

// Takes the symbol by value, so a test can go on using its own object as a pattern for the next
// symbol.
void addSymbol(TestTables& t, const std::string& name, FstSymbol s) {
    std::string n = name;
    t.add_symbol(s, n);
}

TEST(FerrowOxfTest, EmptyImageWritesOnlyTheSymbolSections) {
    TestTables t;
    EXPECT_EQ(oxfOf(t), "// Public (global) symbols :\r\n// Static and local symbols :\r\n");

    PagedBuffer notAnImage;
    notAnImage.transfer(1, std::string(200, 'x').data(), 200, 0);
    // Starting from -1 makes sure that the 0 expected below was returned by the converter. Bytes
    // that are no image give no text at all, while a finished but empty image still gets both
    // symbol headings.
    int result = -1;
    EXPECT_EQ(oxfOf(notAnImage, &result), "");
    EXPECT_EQ(result, 0);
}

TEST(FerrowOxfTest, ModulesBlocksAndLines) {
    TestTables t;
    t.module("main");
    // The higher address is added first, yet the expected list starts with 0x100: lines are
    // written by address and not in the order of insertion.
    t.line(0x104, 7, 0);
    t.line(0x100, 5, 0);
    FstModule start;
    start.language = 1;
    std::string name = "start";
    t.add_module(start, name, nullptr);
    FstModule util;
    name = "util";
    t.add_module(util, name, "MAIN.C"); // the same path as main's, in another case
    // This line belongs to module 2, but its source is 0, because util shares main's path. Module
    // and source numbers therefore drift apart as soon as a path repeats.
    t.line(0x300, 2, 2);
    t.block(0x100, 0x10, -1, 0);
    // A block of length zero loses its start address: blkbegin becomes 0xffffffff, and the usual
    // start + length - 1 then gives 0xfffffffe. Its parent is left out as well, although 0 is
    // passed here. The block above shows the normal case, 0x100 + 0x10 - 1 = 0x10f.
    t.block(0x50, 0, 0, 0);
    OxfFile oxf = parseOxf(oxfOf(t));
    // main's path is written once, as its name with ".c".
    EXPECT_NE(
        oxf.text.find("Module.0{\r\nname=\"main\";\r\nlanguage=C;\r\n}\r\nSource.0{\r\npath=\"main.c\";"),
        std::string::npos);
    EXPECT_NE(
        oxf.text.find("Module.1{\r\nname=\"start\";\r\nlanguage=ASM;\r\n}\r\nSource.1{\r\npath=\"start\";"),
        std::string::npos);
    ASSERT_EQ(oxf.all("Source").size(), 2u) << "util's path is main's";
    std::vector<std::string> lines;
    for (const OxfRecord* r : oxf.all("Line"))
        lines.push_back(r->fields.at("address") + " " + r->fields.at("number") + " " +
                        r->fields.at("module") + " " + r->fields.at("source"));
    EXPECT_EQ(lines, (std::vector<std::string>{"0x100 5 @Module.0 @Source.0", "0x104 7 @Module.0 @Source.0",
                                               "0x300 2 @Module.2 @Source.0"}));
    auto blocks = oxf.all("Block");
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0]->fields.at("blkend"), "0x10f");
    EXPECT_EQ(blocks[1]->fields.at("blkbegin"), "0xffffffff");
    EXPECT_EQ(blocks[1]->fields.at("blkend"), "0xfffffffe");
    EXPECT_EQ(blocks[1]->fields.count("parent"), 0u);
}

TEST(FerrowOxfTest, SymbolAddresses) {
    // The address text depends on family, space, storage class, value and type together. For
    // family 3, register 4 of type 6 becomes 4 + 0x10 = 0x14, while type 2 leaves it at 4 and
    // register 16 stays 0x10. A code value above 0xFFFF splits into bank and offset, so 0x23456
    // gives bank 0x2 and 0x3456; the same value in xdata stays whole.
    struct {
        const char* what;
        uint8_t family, storageClass, space;
        uint32_t value, type;
        std::string address;
    } cases[] = {
        {"Z8 register pair", 3, 3, 8, 4, 6, "reg 0x14"},
        {"8051 register", 1, 3, 8, 4, 6, "reg 0x4"},
        {"Z8 byte register", 3, 3, 8, 4, 2, "reg 0x4"},
        {"Z8 high register", 3, 3, 8, 16, 6, "reg 0x10"},
        {"banked code", 3, 0, 0, 0x23456, 1, "code bank 0x2 0x3456"},
        {"plain code", 3, 0, 0, 0xFFFF, 1, "code 0xffff"},
        // A frame offset below zero and a large register number of a code-space symbol are no banks.
        {"negative frame offset", 3, 2, 0, 0xFFFFFFF9, 6, "stack 0xfffffff9"},
        {"register past 16 bits", 1, 3, 0, 0x26D5F69, 6, "reg 0x26d5f69"},
        {"xdata", 1, 1, 1, 0x23456, 1, "xdata 0x23456"},
        {"undetermined", 3, 0, 6, 0x20, 0, "0x20"},
    };
    for (const auto& c : cases) {
        TestTables t;
        t.header.family = c.family;
        t.module("m");
        FstSymbol s;
        s.value = c.value;
        s.type = c.type;
        s.storageClass = c.storageClass;
        s.space = c.space;
        s.module = 0;
        // Stack and register symbols (classes 2 and 3) are placed in block 0, which must then
        // exist for the index to mean something; the other cases use -1, for no block.
        s.block = c.storageClass >= 2 ? 0 : -1;
        if (s.block == 0)
            t.block(0x100, 0x10, -1, 0);
        addSymbol(t, "v", s);
        OxfFile oxf = parseOxf(oxfOf(t));
        ASSERT_EQ(oxf.all("Symbol").size(), 1u) << c.what;
        EXPECT_EQ(oxf.all("Symbol")[0]->fields.at("address"), c.address) << c.what;
    }
}

TEST(FerrowOxfTest, LocationListsBecomeRanges) {
    TestTables t;
    t.header.family = 3;
    t.module("m");
    t.block(0x100, 0x40, -1, 0);
    FstSymbol one;
    // The symbol itself says class 2, but its single location says class 3. The output is expected
    // to follow the location: the address is the entry's register 4 as 0x14, the class reads
    // "register", and no Range record is referred to.
    one.storageClass = 2;
    one.module = 0;
    one.block = 0;
    one.type = 6;
    one.space = 8;
    one.flags = 0x1000;
    one.locationCount = 1;
    one.locations = storeLocations(t, {{{4, 3, 8, 0x100, 0x13F}}});
    addSymbol(t, "one", one);
    // With more than one location the symbol points at its first Range record and gives the count.
    // Each range is converted by its own class: register 2 becomes 0x12, the stack offset stays
    // 0xfffffff8, and register 20 stays 0x14.
    FstSymbol three = one;
    three.locationCount = 3;
    three.locations = storeLocations(
        t, {{{2, 3, 8, 0x100, 0x10F}, {0xFFFFFFF8, 2, 2, 0x110, 0x11F}, {20, 3, 8, 0x120, 0x13F}}});
    addSymbol(t, "three", three);
    FstSymbol gone;
    // Class 4 stands for a variable without a place. It leaves a comment in the text and no Symbol
    // record, hence two symbols from three additions.
    gone.storageClass = 4;
    gone.module = 0;
    gone.block = 0;
    addSymbol(t, "gone", gone);
    OxfFile oxf = parseOxf(oxfOf(t));
    auto symbols = oxf.all("Symbol");
    ASSERT_EQ(symbols.size(), 2u);
    EXPECT_EQ(symbols[0]->fields.at("address"), "reg 0x14") << "the entry's register, as a Z8 pair";
    EXPECT_EQ(symbols[0]->fields.at("storageClass"), "register");
    EXPECT_EQ(symbols[0]->fields.count("location"), 0u);
    EXPECT_EQ(symbols[1]->fields.at("location"), "@Range.0");
    EXPECT_EQ(symbols[1]->fields.at("locationCount"), "3");
    auto ranges = oxf.all("Range");
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[0]->fields.at("value"), "0x12");
    EXPECT_EQ(ranges[0]->fields.at("info"), "register");
    EXPECT_EQ(ranges[1]->fields.at("value"), "0xfffffff8");
    EXPECT_EQ(ranges[1]->fields.at("info"), "auto");
    EXPECT_EQ(ranges[2]->fields.at("value"), "0x14");
    EXPECT_NE(oxf.text.find("// Symbol \"gone\" optimized out -- ignored\r\n"), std::string::npos);
}

TEST(FerrowOxfTest, TypesAreWrittenUnderTheirNumbers) {
    TestTables t;
    const char member[] = "x";
    uint32_t memberName = t.store_data(member, 2);
    // Two member entries of 12 bytes: offset at 0, name at 4, type number at 8. The first is "x"
    // at offset 2 with built-in type 4, written as short; the second has name 0, written as an
    // empty name, and refers to type 101 before that type is added.
    uint8_t entries[24] = {};
    putU32(entries, 2);
    putU32(entries + 4, memberName);
    putU16(entries + 8, 4);
    putU32(entries + 12, 0);
    putU32(entries + 16, 0);
    putU16(entries + 20, 101);
    uint32_t list = t.store_data(entries, 24);
    std::string tagText = "pair";
    uint32_t tag = t.store_name(tagText);
    t.add_type(
        FstType{.number = 100, .kind = kStruct, .size = 6, .count = 2, .tagName = tag, .members = list});
    t.add_type(FstType{.number = 101, .kind = kPointer, .target = 100, .pointerSize = 2});
    // A string literal gets no record, but its number stays taken: the records go from 101 to 103,
    // so references by number remain right.
    t.add_type(FstType{.number = 102, .kind = kStringLiteral});
    t.add_type(FstType{.number = 103, .kind = kEnumeration, .count = 1, .elementType = 100, .members = list});
    // An enumeration's size comes from its element type. Type 100 is a user type and gives 0 even
    // though that structure has size 6; built-in type 4 in the next line gives 2.
    t.add_type(FstType{.number = 104, .kind = kEnumeration, .count = 1, .elementType = 4, .members = list});
    t.add_type(FstType{.number = 105, .kind = kArray, .size = 20, .count = 10, .elementType = 3});
    // The record's count field carries the bit position 3 here, not a number of elements.
    t.add_type(FstType{.number = 106, .kind = kBitfield, .target = 5, .bitPosition = 3, .bitCount = 2});
    // For a function, count is taken from parameterCount, type from the result type (32 is void),
    // and info leads to the parameters in the member list.
    t.add_type(
        FstType{.number = 107, .kind = kFunction, .elementType = 32, .members = list, .parameterCount = 1});
    t.add_type(FstType{.number = 108, .kind = kAttribute, .target = 1, .space = 0x30});
    OxfFile oxf = parseOxf(oxfOf(t));
    std::vector<int> numbers;
    for (const OxfRecord* r : oxf.all("Type"))
        numbers.push_back(r->index);
    EXPECT_EQ(numbers, (std::vector<int>{100, 101, 103, 104, 105, 106, 107, 108})) << "no record for 102";
    // Returns the text from the record's opening to the end of the output; callers cut it at the
    // first closing brace. The brace in the search string keeps references such as "@Type.100;"
    // from matching. A missing record makes substr throw, which fails the test.
    auto type = [&](int n) { return oxf.text.substr(oxf.text.find("Type." + std::to_string(n) + "{")); };
    EXPECT_EQ(type(100).substr(0, type(100).find('}') + 1),
              "Type.100{\r\nkind=struct;\r\nname=\"pair\";\r\nsize=6;\r\ncount=2;\r\ninfo=@Member.0;\r\n}");
    EXPECT_NE(oxf.text.find("Member.0{\r\nname=\"x\";\r\nvalue=2;\r\ntype=short;\r\n}"), std::string::npos);
    EXPECT_NE(oxf.text.find("Member.1{\r\nname=\"\";\r\nvalue=0;\r\ntype=@Type.101;\r\n}"),
              std::string::npos);
    EXPECT_EQ(type(101).substr(0, type(101).find('}') + 1),
              "Type.101{\r\nkind=pointer;\r\nsize=2;\r\ntype=@Type.100;\r\n}");
    EXPECT_NE(type(103).find("size=0;"), std::string::npos) << "an enumeration over a user type";
    EXPECT_NE(type(104).find("size=2;"), std::string::npos);
    EXPECT_EQ(type(105).substr(0, type(105).find('}') + 1),
              "Type.105{\r\nkind=array;\r\nsize=20;\r\ncount=10;\r\ntype=ushort;\r\n}");
    EXPECT_EQ(type(106).substr(0, type(106).find('}') + 1),
              "Type.106{\r\nkind=bitfield;\r\nsize=2;\r\ncount=3;\r\ntype=uint;\r\n}");
    EXPECT_NE(type(107).find("count=1;\r\ntype=void;\r\ninfo=@Member."), std::string::npos);
    EXPECT_EQ(type(108).substr(0, type(108).find('}') + 1), "Type.108{\r\nkind=attribute;\r\n}");
}

TEST(FerrowOxfTest, CodeRecordsAndSymbolsByName) {
    TestTables t;
    t.module("m");
    // Globals are expected by name and ahead of the local symbol, so Alpha comes before zeta
    // although it is added later.
    t.symbol("zeta", 0x10, 1, 0, -1, -1, 0);
    t.symbol("Alpha", 0x20, 1, 0, -1, -1, 0);
    t.symbol("local", 0x30, 1, 1, 0);
    // The first two pieces touch, 0x100 + 4 = 0x104, and come out as one record of 8 bytes.
    // 0x23000 is written as bank 0x802 with offset 0x3000, unlike a symbol's address, whose bank
    // is the plain upper half. The last argument 1 puts the final piece in data.
    t.code(0x100, 4, 0);
    t.code(0x104, 4, 0);
    t.code(0x23000, 2, 0);
    t.code(0x40, 2, 0, 1);
    OxfFile oxf = parseOxf(oxfOf(t));
    std::vector<std::string> names;
    for (const OxfRecord* r : oxf.all("Symbol"))
        names.push_back(unquote(r->fields.at("name")));
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "zeta", "local"}));
    std::vector<std::string> code;
    for (const OxfRecord* r : oxf.all("Code"))
        code.push_back(r->fields.at("address") + " " + std::to_string(r->body.size()));
    EXPECT_EQ(code, (std::vector<std::string>{"0x100 8", "code bank 0x802 0x3000 2", "data 0x40 2"}));
    EXPECT_TRUE(oxf.hasComment("Object code :"));
}

} // namespace
