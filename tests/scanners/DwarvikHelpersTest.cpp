// The services every debugging-information reader of the ELF scanner shares, called on bytes of an input
// image of the test's own: frame ranges, the block stack, languages, attribute sizes, LEB128 numbers,
// fundamental types and the headers of a big-endian file.

#include "Dwarf2Units.h"
#include "DwarfHelpers.h"
#include "ElfBuilder.h"
#include "ElfImage.h"
#include "ElfReader.h"
#include "ElfSymbols.h"
#include "NameMap.h"
#include "OxfText.h"
#include "OxfWriter.h"
#include "PathMap.h"
#include "TempFolder.h"
#include "TypeMaps.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// An OXF output and an input image of the test's own; the scanner's run state is put back afterwards.
class DwarvikHelpers : public ::testing::Test {
protected:
    void SetUp() override {
        warnings_ = dwarvik().warnings;
        notes_ = dwarvik().notes;
        ASSERT_TRUE(OpenOxfOutput(path_.c_str()));
        open_ = true;
    }
    void TearDown() override {
        if (open_)
            CloseOxfOutput();
        DwarvikState& s = dwarvik();
        s.image.clear();
        s.imageSize = 0;
        s.bigEndian = false;
        s.addressUnitFactor = 0;
        s.warnings = warnings_;
        s.notes = notes_;
        ResetBlockStack();
    }
    // The bytes become the input image; the readers take nothing from outside it.
    const uint8_t* load(const std::vector<uint8_t>& bytes) {
        DwarvikState& s = dwarvik();
        const std::string file = writeTempFile(folder_.path().string(), "input.bin", bytes);
        EXPECT_EQ(s.image.load(file), nullptr);
        s.imageSize = s.image.size();
        return s.image.data();
    }
    OxfFile output() {
        CloseOxfOutput();
        open_ = false;
        std::ifstream in(path_, std::ios::binary);
        return parseOxf(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    uint32_t warnings() const { return dwarvik().warnings - warnings_; }
    uint32_t notes() const { return dwarvik().notes - notes_; }

private:
    TempFolder folder_;
    std::string path_ = folder_.file("helpers.oxf");
    bool open_ = false;
    uint32_t warnings_ = 0, notes_ = 0;
};

// The frame word: the offset in the low 24 bits, 0xC0 | register in the top byte, 0xD0 | the negated
// register for a negative one (13 when the negation does not fit); the range ends one before `to`.
TEST_F(DwarvikHelpers, FrameRangesCarryTheRegisterAndOffset) {
    struct Case {
        uint32_t from, to;
        int32_t reg, offset;
        uint32_t word;
    };
    const Case cases[] = {
        {0x100, 0x180, -13, 8, 0xDD000008},           {0x100, 0x180, 13, 8, 0xCD000008},
        {0x200, 0x204, -1, -4, 0xD1FFFFFC},           {0x200, 0x204, 0, 0, 0xC0000000},
        {0x200, 0x204, 0x1F, 0x12345678, 0xCF345678}, {0x200, 0x204, INT32_MIN, 0, 0xDD000000},
    };
    for (const Case& k : cases)
        WriteFrameRange(k.from, k.to, k.reg, k.offset);
    const OxfFile oxf = output();
    const auto ranges = oxf.all("Range");
    ASSERT_EQ(ranges.size(), std::size(cases));
    for (size_t i = 0; i < ranges.size(); ++i) {
        const Case& k = cases[i];
        SCOPED_TRACE("register " + std::to_string(k.reg) + ", offset " + std::to_string(k.offset));
        EXPECT_EQ(parseNumber(ranges[i]->fields.at("blkbegin")), k.from);
        EXPECT_EQ(parseNumber(ranges[i]->fields.at("blkend")), k.to - 1);
        EXPECT_EQ(parseNumber(ranges[i]->fields.at("value")), k.word);
        EXPECT_EQ(ranges[i]->fields.at("info"), "auto");
    }
}

// The stack holds 1023 blocks above module level: the 1024th push warns and is dropped, and a pop of an
// empty stack warns and leaves module level.
TEST_F(DwarvikHelpers, TheBlockStackHolds1023Blocks) {
    ResetBlockStack();
    EXPECT_EQ(CurrentBlock(), -1);
    for (int32_t block = 0; block < 1023; ++block)
        PushBlock(block);
    EXPECT_EQ(warnings(), 0u);
    EXPECT_EQ(CurrentBlock(), 1022);
    PushBlock(5000);
    EXPECT_EQ(warnings(), 1u);
    EXPECT_EQ(CurrentBlock(), 1022);
    for (int i = 0; i < 1023; ++i)
        PopBlock();
    EXPECT_EQ(warnings(), 1u);
    EXPECT_EQ(CurrentBlock(), -1);
    PopBlock();
    EXPECT_EQ(warnings(), 2u);
    EXPECT_EQ(BlockStackLevel(), 0);
    EXPECT_EQ(CurrentBlock(), -1);
    const OxfFile oxf = output();
    EXPECT_TRUE(oxf.hasComment("**** Block Stack Overflow"));
    EXPECT_TRUE(oxf.hasComment("**** Block Stack Underflow"));
}

// Unknown codes are assembler: code 0 with a plain "~~~~" comment that counts neither as a warning nor as a
// note, another code with a counted warning; the assembler's own code is silent.
TEST_F(DwarvikHelpers, LanguagesAndTheLinesUnknownCodesWrite) {
    struct Case {
        uint32_t code;
        const char* name;
        const char* line; // the comment written, or null for none
        uint32_t warnings;
    };
    const Case cases[] = {
        {1, "c", nullptr, 0},
        {2, "c", nullptr, 0},
        {4, "cpp", nullptr, 0},
        {0x8001, "asm", nullptr, 0},
        {0, "asm", "~~~~ Unknown language identifier=0 encountered (assuming ASM)", 0},
        {0x8002, "asm", "**** Unknown language identifier=0x8002 encountered (assuming ASM)", 1},
    };
    for (const Case& k : cases) {
        const uint32_t before = warnings();
        EXPECT_STREQ(LanguageFromDwarf(k.code), k.name) << k.code;
        EXPECT_EQ(warnings() - before, k.warnings) << k.code;
    }
    EXPECT_EQ(notes(), 0u);
    const OxfFile oxf = output();
    std::vector<std::string> expected;
    for (const Case& k : cases)
        if (k.line)
            expected.emplace_back(k.line);
    EXPECT_EQ(oxf.comments, expected);
}

// The bytes an attribute value of each form takes, among them DW_FORM_indirect: its ULEB128 form code
// and then a value of that form.
TEST_F(DwarvikHelpers, AttributeValuesTakeTheBytesOfTheirForm) {
    struct Case {
        const char* what;
        uint32_t form;
        std::vector<uint8_t> bytes;
        uint32_t size;
    };
    const Case cases[] = {
        {"indirect data4", 22, {0x06, 1, 2, 3, 4}, 1 + 4},
        {"indirect data4 named in two bytes", 22, {0x86, 0x00, 1, 2, 3, 4}, 2 + 4},
        {"indirect data1", 22, {0x0B, 9}, 1 + 1},
        {"indirect string", 22, {0x08, 'a', 'b', 0}, 1 + 3},
        {"indirect block1", 22, {0x0A, 2, 7, 7}, 1 + 3},
        {"indirect naming itself", 22, {0x16, 0x16}, 0},
        {"block1", 10, {3, 1, 2, 3}, 4},
        {"block", 9, {0x83, 0x00, 1, 2, 3}, 2 + 3},
        {"block2", 3, {2, 0, 1, 2}, 4},
        {"data8", 7, {1, 2, 3, 4, 5, 6, 7, 8}, 8},
        {"udata of five bytes", 15, {0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, 5},
        {"sdata", 13, {0x80, 0x7F}, 2},
        {"string", 8, {'a', 'b', 'c', 0}, 4},
        {"ref_udata", 21, {0x7F}, 1},
        {"unknown", 23, {0, 0, 0, 0}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const uint8_t* p = load(k.bytes);
        EXPECT_EQ(ScanUnexpectedAttribute(k.form, p), k.size);
    }
    EXPECT_TRUE(output().hasComment("**** Invalid form name=23 in ScanUnexpectedAttribute"));
}

TEST_F(DwarvikHelpers, Leb128Numbers) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool isSigned;
        int64_t value;
        uint32_t count;
    };
    const Case cases[] = {
        {{0x02}, false, 2, 1},
        {{0xE5, 0x8E, 0x26}, false, 624485, 3},
        // The fifth byte ends the number whatever its bit 7 says; only its low four bits count.
        {{0x80, 0x80, 0x80, 0x80, 0x8F, 0x01}, false, 0xF0000000, 5},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, false, 0xFFFFFFFF, 5},
        {{0x7F}, true, -1, 1},
        {{0x80, 0x7F}, true, -128, 2},
        {{0x3F}, true, 63, 1},
        {{0xC0, 0xBB, 0x78}, true, -123456, 3},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, true, -1, 5},
    };
    for (const Case& k : cases) {
        const uint8_t* p = load(k.bytes);
        uint32_t count = 0;
        if (k.isSigned)
            EXPECT_EQ(DecodeSleb128(p, &count), k.value);
        else
            EXPECT_EQ(DecodeUleb128(p, &count), static_cast<uint32_t>(k.value));
        EXPECT_EQ(count, k.count) << k.value;
    }
}

// Sizes are scaled by the address-unit factor when it is not 0 (C2000 COFF input: 2), void stays 0; a code
// without a size or a name warns.
TEST_F(DwarvikHelpers, FundamentalTypeSizesFollowTheAddressUnit) {
    struct Case {
        int factor;
        uint32_t code, size;
    };
    const Case cases[] = {
        {0, 0x07, 4},  {1, 0x07, 4},    {2, 0x07, 8}, {2, 0x01, 2}, {2, 0x14, 0}, {0, 0x14, 0},
        {2, 0x0F, 16}, {2, 0xF001, 16}, {0, 0x0D, 4}, {2, 0x99, 2}, {0, 0x99, 1},
    };
    for (const Case& k : cases) {
        dwarvik().addressUnitFactor = k.factor;
        EXPECT_EQ(FundamentalTypeSize(k.code), k.size) << "code " << k.code << ", factor " << k.factor;
    }
    EXPECT_EQ(warnings(), 2u);
    EXPECT_STREQ(FundamentalTypeToOxf(0x0D), "char");
    EXPECT_STREQ(FundamentalTypeToOxf(0xF000), "int64");
    const OxfFile oxf = output();
    EXPECT_TRUE(oxf.hasComment("**** Cannot get size of fundamental type=0x99"));
    EXPECT_TRUE(oxf.hasComment("**** Cannot convert fundamental type=0xd"));
}

// A big-endian file's headers become little-endian in place. Its symbol table is converted only when the
// section names can be read: without a name table (e_shstrndx 0) no section is named ".symtab".
TEST_F(DwarvikHelpers, BigEndianHeadersAndTheSymbolTableTheirNamesFind) {
    for (bool names : {true, false}) {
        SCOPED_TRACE(names ? "with a section-name table" : "e_shstrndx 0");
        ElfBuilder elf;
        elf.bigEndian = true;
        elf.machine = 20;
        const int text = elf.add({".text", 1, 6, 0x1000, std::vector<uint8_t>(16, 0), 0, 0, 4});
        elf.segments.push_back({text, 0x1000, 0x1000, 5});
        const int strtab = elf.add({".strtab", 3, 0, 0, {0, 's', 0}, 0, 0, 1});
        std::vector<uint8_t> symbols(16, 0);
        for (uint8_t b : {0, 0, 0, 1, 0, 0, 0x12, 0x34, 0, 0, 0, 8, 0x12, 0, 0, 1})
            symbols.push_back(b); // name 1, value 0x1234, size 8, info, other, section 1: big-endian
        const int symtab = elf.add({".symtab", 2, 0, 0, symbols, static_cast<uint32_t>(strtab), 16, 4});
        std::vector<uint8_t> bytes = elf.build();
        if (!names)
            bytes[50] = bytes[51] = 0;
        load(bytes);
        dwarvik().bigEndian = true;
        SwapElfImage();

        const ElfFileHeader h = ReadElfHeader();
        EXPECT_EQ(h.machine, 20u);
        EXPECT_EQ(h.shnum, static_cast<uint32_t>(symtab + 2)); // with the null section and .shstrtab
        EXPECT_EQ(h.shstrndx, names ? h.shnum - 1 : 0u);
        ElfSection s;
        ASSERT_TRUE(ReadElfSection(h, static_cast<uint32_t>(symtab), s));
        EXPECT_EQ(s.type, 2u);
        EXPECT_EQ(s.entsize, 16u);
        EXPECT_EQ(s.link, static_cast<uint32_t>(strtab));
        ElfSegment segment;
        ASSERT_TRUE(ReadElfSegment(h, 0, segment));
        EXPECT_EQ(segment.vaddr, 0x1000u);

        const uint8_t* entry = ImageStart() + s.offset + 16;
        const std::vector<uint8_t> value(entry + 4, entry + 8), section(entry + 14, entry + 16);
        if (names) {
            EXPECT_EQ(value, (std::vector<uint8_t>{0x34, 0x12, 0, 0}));
            EXPECT_EQ(section, (std::vector<uint8_t>{1, 0}));
        } else {
            EXPECT_EQ(value, (std::vector<uint8_t>{0, 0, 0x12, 0x34}));
            EXPECT_EQ(section, (std::vector<uint8_t>{0, 1}));
        }
        EXPECT_EQ(entry[12], 0x12) << "st_info is one byte";
    }
}

// The type map remembers each level of a multi-dimensional array: the array's own entry with its length,
// and every inner level under one key past the array's position, with no length and the level's index.
TEST_F(DwarvikHelpers, EachInnerLevelOfAnArrayIsMappedPastTheArraysPosition) {
    std::vector<uint8_t> abbrev;
    for (const std::vector<uint32_t>& decl : std::vector<std::vector<uint32_t>>{
             {1, 0x11, 1, 0x03, 0x08},                         // unit: name
             {2, 0x24, 0, 0x03, 0x08, 0x0B, 0x0B, 0x3E, 0x0B}, // base type: name, byte size, encoding
             {3, 0x01, 1, 0x49, 0x13, 0x0B, 0x0B},             // array: type, byte size
             {4, 0x21, 0, 0x2F, 0x0B}}) {                      // subrange: upper bound
        for (uint32_t v : decl)
            appendUleb(abbrev, v);
        abbrev.push_back(0);
        abbrev.push_back(0);
    }
    abbrev.push_back(0);
    std::vector<uint8_t> info;
    appendUnitHeader(info);
    info.push_back(1);
    appendText(info, "a.c");
    const uint32_t intAt = static_cast<uint32_t>(info.size());
    info.push_back(2);
    appendText(info, "int");
    info.push_back(4);
    info.push_back(5);
    const uint32_t arrayAt = static_cast<uint32_t>(info.size());
    info.push_back(3);
    appendLe32(info, intAt);
    info.push_back(24);
    for (uint8_t upper : {1, 2, 3}) { // int m[2][3][4]
        info.push_back(4);
        info.push_back(upper);
    }
    info.push_back(0);
    info.push_back(0);
    putLe32(info, 0, static_cast<uint32_t>(info.size() - 4));
    ElfBuilder elf;
    elf.add({".debug_info", 1, 0, 0, info, 0, 0, 1});
    elf.add({".debug_abbrev", 1, 0, 0, abbrev, 0, 0, 1});
    elf.add({".debug_str", 1, 0, 0, {0}, 0, 0, 1});
    load(elf.build());
    ElfSection debugInfo;
    ASSERT_TRUE(ReadElfSection(ReadElfHeader(), 1, debugInfo));
    const uint32_t arrayPosition = debugInfo.offset + arrayAt;

    TypeMap().clear();
    SizeMap().reset();
    ResetBlockStack();
    ResetDwarf2State();
    SetGlobalSymbolsRange(0xFFFFFFFF, 0);
    // The maps the file's conversion makes, released as the converter releases them after each file.
    struct FileMaps {
        std::unique_ptr<NameMap> names;
        std::unique_ptr<PathMap> paths;
        ~FileMaps() {
            SetOxfPathMap(nullptr);
            SetCurrentNameMap(nullptr);
        }
    } maps;
    ASSERT_EQ(ConvertElfFile("m.elf", 0, maps.names, maps.paths), nullptr);
    const OxfFile oxf = output();

    std::vector<int> levels; // the records' indices by count: 2, 3, 4
    for (const char* count : {"2", "3", "4"})
        for (const OxfRecord* r : oxf.all("Type"))
            if (r->fields.at("kind") == "array" && r->fields.at("count") == count)
                levels.push_back(r->index);
    ASSERT_EQ(levels.size(), 3u);
    const int32_t outer = TypeMap().find(arrayPosition);
    ASSERT_GE(outer, 0);
    EXPECT_EQ(TypeMap().getTypeIndex(outer), levels[0]);
    EXPECT_NE(TypeMap().getLength(outer), 0u);
    const int32_t inner = TypeMap().find(arrayPosition + 3);
    ASSERT_GE(inner, 0);
    EXPECT_EQ(TypeMap().getLength(inner), 0u);
    // The first entry under the key is the innermost level, the first one built.
    EXPECT_EQ(TypeMap().getTypeIndex(inner), levels[2]);
    TypeMap().clear();
}

} // namespace
