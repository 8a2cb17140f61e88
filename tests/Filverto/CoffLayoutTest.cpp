// Acceptance of TI and other COFF files, their header layouts, and the symbol entries both converters
// classify, against images built field by field.

#include "Filverto/coff/CoffHeader.h"
#include "Filverto/coff/CoffSymbol.h"
#include "Filverto/coff/TiCoffHeader.h"

#include "CoffImageBuilder.h"
#include "FilvertoTestSupport.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

// The stream is a temporary, so the file is flushed and closed at the end of the statement, before
// a reader opens it. An existing file is replaced, which lets the cases of a loop share one name.
void writeBytes(const std::string& fileName, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(fileName, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::uint8_t swapFirstWord(std::vector<std::uint8_t>& bytes) {
    std::swap(bytes[0], bytes[1]);
    return bytes[0];
}

struct TiCase {
    const char* what;
    int version;
    bool bigEndian;
    std::uint16_t targetId;
    std::uint16_t fileFlags;
    bool optionalHeader;
    std::uint16_t optionalSize;
    std::uint16_t optionalMagic;
    bool accepted;
    const char* targetName;
    // Follows from the headers: 22 + 28 = 50 for versions 1 and 2, 20 + 28 = 48 for version 0, and
    // 22 or 20 without an optional header. Not looked at for a refused file.
    std::uint32_t sectionTable;
};

TEST(TiCoffHeaderTest, AcceptanceByMagicTargetAndOptionalHeader) {
    // For target 0x93 flag 0x10 means C4x unless 0x20 is set too, so 0x30 is C3x. For target 0x92
    // flag 0x20 goes before 0x40, so 0x60 is C25. The row with size 12 shows that the section
    // table is not found by adding the size field.
    const TiCase cases[] = {
        {"version 2 big-endian, first word 00 C2", 2, true, 0x98, 0, true, 28, 0x108, true, "C54x", 50},
        {"version 1 little-endian", 1, false, 0x9C, 0, true, 28, 0x108, true, "C55x", 50},
        {"version 1 big-endian", 1, true, 0x9D, 0, true, 28, 0x108, true, "C28x", 50},
        {"version 0 C54x", 0, false, 0x98, 0, true, 28, 0x108, true, "C54x", 48},
        {"version 0 unknown target 0x91", 0, false, 0x91, 0, true, 28, 0x108, false, "", 0},
        {"version 0 big-endian C6x, first word 0x9900", 0, true, 0x99, 0, true, 28, 0x108, true, "C6x", 48},
        {"version 2 unknown target 0x91", 2, false, 0x91, 0, true, 28, 0x108, false, "", 0},
        {"no optional header, version 0", 0, false, 0x97, 0, false, 0, 0, true, "ARM", 20},
        {"no optional header, version 2", 2, false, 0x97, 0, false, 0, 0, true, "ARM", 22},
        {"optional size 12 still adds 28", 2, false, 0x97, 0, true, 12, 0x108, true, "ARM", 50},
        {"optional magic 0x107", 2, false, 0x97, 0, true, 28, 0x107, false, "", 0},
        {"optional magic 0x107 big-endian", 2, true, 0x97, 0, true, 28, 0x107, false, "", 0},
        {"C4x by flag 0x10", 2, false, 0x93, 0x10, true, 28, 0x108, true, "C4x", 50},
        {"C3x when 0x20 is set too", 2, false, 0x93, 0x30, true, 28, 0x108, true, "C3x", 50},
        {"C3x without flags", 2, false, 0x93, 0, true, 28, 0x108, true, "C3x", 50},
        {"C25 by flag 0x20", 1, false, 0x92, 0x60, true, 28, 0x108, true, "C25", 50},
        {"C50 by flag 0x40", 1, false, 0x92, 0x40, true, 28, 0x108, true, "C50", 50},
        {"C2xx without flags", 1, false, 0x92, 0, true, 28, 0x108, true, "C2xx", 50},
    };
    WorkFolder folder;
    for (const TiCase& c : cases) {
        SCOPED_TRACE(c.what);
        CoffImageBuilder b;
        b.version = c.version;
        b.bigEndian = c.bigEndian;
        b.targetId = c.targetId;
        b.fileFlags = c.fileFlags;
        b.optionalHeader = c.optionalHeader;
        b.optionalSize = c.optionalSize;
        b.optionalMagic = c.optionalMagic;
        b.entry = 0x1234;
        const std::string file = folder.file("a.out");
        writeBytes(file, b.build());

        // check() gets an object of its own, so that open() below cannot lean on anything check()
        // left behind.
        TiCoffHeader checker;
        EXPECT_EQ(checker.check(file), c.accepted);
        TiCoffHeader header;
        ASSERT_EQ(header.open(file), c.accepted);
        if (!c.accepted)
            continue;
        EXPECT_EQ(header.version(), c.version);
        EXPECT_EQ(header.bigEndian(), c.bigEndian);
        EXPECT_EQ(header.targetId(), c.targetId);
        EXPECT_EQ(header.targetName(), c.targetName);
        EXPECT_EQ(header.sectionTableOffset(), c.sectionTable);
        std::uint32_t start = 0;
        // Without an optional header the file holds no entry address, and startAddress() still
        // returns true and gives 0.
        EXPECT_TRUE(header.startAddress(start));
        EXPECT_EQ(start, c.optionalHeader ? 0x1234u : 0u);
    }
}

// In version 0 the first word is the target identifier itself, so the byte order shows only in
// which way round gives a known target: 00 99 reads as 0x9900 in little-endian order and as 0x99,
// C6x, in big-endian order.
TEST(TiCoffHeaderTest, FirstWordsAndTargetFlags) {
    CoffImageBuilder b;
    b.version = 2;
    b.bigEndian = true;
    std::vector<std::uint8_t> bytes = b.build();
    EXPECT_EQ(bytes[0], 0x00); // 0xC200 when read first as little-endian
    EXPECT_EQ(bytes[1], 0xC2);

    b = CoffImageBuilder{};
    b.version = 0;
    b.bigEndian = true;
    b.targetId = 0x99;
    bytes = b.build();
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 0x9900);
    TiCoffHeader header;
    header.setImage(bytes);
    ASSERT_TRUE(header.openImage());
    // A C6x file sets the c3x flag as well, so code that tells the two apart has to look at c6x.
    EXPECT_TRUE(header.targetFlags().c6x);
    EXPECT_TRUE(header.targetFlags().c3x);
    EXPECT_FALSE(header.targetFlags().arm);

    // A version-0 file whose first word names no target either way round.
    swapFirstWord(bytes);
    // The word is now 0x0091 one way round and 0x9100 the other. The same object held an opened
    // image before, and that must not help this one.
    bytes[0] = 0x91;
    bytes[1] = 0x00;
    header.setImage(bytes);
    EXPECT_FALSE(header.openImage());

    // Too short for the target identifier of version 2.
    b = CoffImageBuilder{};
    bytes = b.build();
    // The identifier takes bytes 20 and 21, so 21 bytes hold just half of it.
    bytes.resize(21);
    header.setImage(bytes);
    EXPECT_FALSE(header.openImage());
}

// A section whose contents are not to be loaded keeps its size and address but reports dataOffset
// 0. Which flags and pages do that depends on the target and the version.
TEST(TiCoffHeaderTest, SectionsBySizeUnitFlagsAndPage) {
    struct Case {
        const char* what;
        int version;
        std::uint16_t target;
        std::uint32_t flags;
        std::uint16_t page;
        std::size_t dataBytes;
        bool keepsData;
        std::uint64_t sizeInBytes;
    };
    // Flag 0x10 drops the data in the C3x and C28x rows but not for C54x, and page 3 drops it for
    // C55x but not for C54x. Having neither 0x20 nor 0x40 matters for C28x in version 2 and not in
    // version 1. The size is 8 bytes in each row, whether the header counts 4 words, 2 long words
    // or 8 bytes.
    const Case cases[] = {
        {"C54x words", 1, 0x98, 0x20, 0, 8, true, 8},
        {"C54x keeps data on page 3", 1, 0x98, 0x40, 3, 8, true, 8},
        {"C55x bytes, page 3 drops data", 2, 0x9C, 0x40, 3, 8, false, 8},
        {"C3x long words, copy section", 2, 0x93, 0x30, 0, 8, false, 8},
        {"C3x long words", 2, 0x93, 0x20, 0, 8, true, 8},
        {"C28x copy section", 2, 0x9D, 0x30, 0, 8, false, 8},
        {"C28x version 2 without code or data flag", 2, 0x9D, 0x80, 0, 8, false, 8},
        {"C28x version 2 data", 2, 0x9D, 0x40, 0, 8, true, 8},
        {"C28x version 1 without code or data flag", 1, 0x9D, 0x80, 0, 8, true, 8},
        {"C54x copy section keeps data", 1, 0x98, 0x10, 0, 8, true, 8},
        {"no loadable data 0x01", 2, 0x97, 0x21, 0, 8, false, 8},
        {"no loadable data 0x02", 2, 0x97, 0x22, 0, 8, false, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CoffImageBuilder b;
        b.version = c.version;
        b.targetId = c.target;
        b.addSection("sect", 0x100, std::vector<std::uint8_t>(c.dataBytes, 0xAB), c.flags, c.page);
        TiCoffHeader header;
        header.setImage(b.build());
        ASSERT_TRUE(header.openImage());
        CoffSectionInfo info;
        ASSERT_TRUE(header.sectionInfo(0, info));
        EXPECT_EQ(info.dataOffset, c.keepsData ? b.dataOffsets[0] : 0u);
        EXPECT_EQ(info.sizeInBytes, c.sizeInBytes);
        EXPECT_EQ(info.address, 0x100u);
        EXPECT_EQ(info.page, c.page);
        EXPECT_EQ(info.bankIndex, 0xFFFF);
        EXPECT_EQ(header.lastSectionFlags(), c.flags);
        char name[9];
        ASSERT_TRUE(header.sectionInfo(0, info, name));
        EXPECT_STREQ(name, "sect");
        EXPECT_FALSE(header.sectionInfo(1, info)) << "beyond the section table";
    }
}

// The table is 4 + 18 + 1 = 23 bytes, with the name at 4 behind the size field. Offset 6 lands
// inside the name and gives its rest; an offset outside the table gives an empty text and not a
// null pointer.
TEST(TiCoffHeaderTest, StringTableAndOffsetsOutsideIt) {
    CoffImageBuilder b;
    b.bigEndian = true;
    b.addSymbol("a_long_symbol_name", 2);
    TiCoffHeader header;
    header.setImage(b.build());
    ASSERT_TRUE(header.openImage());
    EXPECT_STREQ(header.stringAt(4), "a_long_symbol_name");
    EXPECT_STREQ(header.stringAt(6), "long_symbol_name");
    EXPECT_STREQ(header.stringAt(23), "");
    EXPECT_STREQ(header.stringAt(24), "") << "one past the table";
    EXPECT_STREQ(header.stringAt(0xFFFFFFFF), "");

    // A string table longer than the file is a damaged file.
    std::vector<std::uint8_t> bytes = b.build();
    // The size field still says 23 while 20 bytes are left, and the damage must show on opening
    // rather than when a name is read.
    bytes.resize(bytes.size() - 3);
    header.setImage(bytes);
    EXPECT_FALSE(header.openImage());

    // Without symbols the table is its size field alone.
    CoffImageBuilder empty;
    // Here build() writes a symbol offset of 0 and no string table at all, and the file must still
    // open.
    header.setImage(empty.build());
    ASSERT_TRUE(header.openImage());
    EXPECT_STREQ(header.stringAt(4), "");
}

// checked and opened are separate because check() and open() disagree in both directions. File
// magic 0x1234 passes check() with optional magic 0x10B but not open(); with 0 it passes open()
// but not check(), and the target name then comes out as CR16.
struct PlainCase {
    const char* what;
    std::uint16_t fileMagic;
    std::uint16_t optionalMagic;
    bool checked;
    bool opened;
    const char* targetName;
};

TEST(CoffHeaderTest, AcceptanceByFileAndOptionalMagic) {
    const PlainCase cases[] = {
        {"CR32", 0x157, 0x10F, true, true, "CR32"},
        {"CR16", 0x198, 0x10F, true, true, "CR16"},
        {"0x10F with another file magic", 0x8000, 0x10F, false, false, ""},
        {"ARM", 0x0A00, 0x10B, true, true, "ARM"},
        {"0x10B with another file magic: check takes it, open does not", 0x1234, 0x10B, true, false, ""},
        {"Z8", 0x8000, 0, true, true, "Z8"},
        {"no target's magics: open takes it without flags", 0x1234, 0x0, false, true, "CR16"},
    };
    WorkFolder folder;
    for (const PlainCase& c : cases) {
        SCOPED_TRACE(c.what);
        CoffImageBuilder b;
        b.layout = CoffImageBuilder::Layout::Plain;
        b.fileMagic = c.fileMagic;
        b.optionalMagic = c.optionalMagic;
        b.optionalSize = 36;
        b.entry = 0x4000;
        const std::string file = folder.file("p.out");
        writeBytes(file, b.build());
        CoffHeader checker;
        EXPECT_EQ(checker.check(file), c.checked);
        CoffHeader header;
        ASSERT_EQ(header.open(file), c.opened);
        if (!c.opened)
            continue;
        EXPECT_EQ(header.targetName(), c.targetName);
        EXPECT_EQ(header.sectionTableOffset(), 56u);
        std::uint32_t start = 0;
        header.startAddress(start);
        EXPECT_EQ(start, 0x4000u);
        // The bias goes with optional magic 0x10F, so CR16 and CR32 share the 7.
        EXPECT_EQ(header.targetFlags().registerBias, c.optionalMagic == 0x10F ? 7u : 0u);
    }
}

TEST(CoffHeaderTest, Z8NamesNothingInsideTheSizeField) {
    for (const std::uint16_t magic : {std::uint16_t(0x8000), std::uint16_t(0x0A00)}) {
        CoffImageBuilder b;
        b.layout = CoffImageBuilder::Layout::Plain;
        b.fileMagic = magic;
        b.optionalMagic = magic == 0x8000 ? 0 : 0x10B;
        b.optionalSize = 36;
        b.addSymbol("long_name_here", 2);
        // The size is 4 + 15 + 300 * 2 = 619, or 0x26B, stored as 6B 02 00 00. Byte 1 is thus 02
        // with a zero behind it, which reads as a text of one character.
        b.extraStrings.resize(300, "x"); // a table of more than 256 bytes, so its size field has a byte 2
        std::vector<std::uint8_t> bytes = b.build();
        CoffHeader header;
        header.setImage(bytes);
        ASSERT_TRUE(header.openImage());
        if (magic == 0x8000) {
            EXPECT_STREQ(header.stringAt(2), "");
        } else {
            EXPECT_STREQ(header.stringAt(1), "\x02") << "the second byte of the size field";
        }
        EXPECT_STREQ(header.stringAt(4), "long_name_here");
    }
}

// Without a name buffer sectionInfo() gives dataOffset 0 for the section flagged 0x4020; with the
// buffer it gives the real offset. The name argument therefore changes more than the name.
TEST(CoffHeaderTest, SectionsWithoutContents) {
    CoffImageBuilder b;
    b.layout = CoffImageBuilder::Layout::Plain;
    b.fileMagic = 0x8000;
    b.optionalMagic = 0;
    b.optionalSize = 36;
    // addSection() sets both addresses to 0 and only the virtual one is moved afterwards, so the
    // physical address stays 0.
    b.addSection("code", 0, {1, 2, 3, 4}, 0x4020).address = 0x200;
    b.addSection("data", 0x300, {5, 6}, 0x40);
    CoffHeader header;
    header.setImage(b.build());
    ASSERT_TRUE(header.openImage());
    EXPECT_EQ(header.sectionCount(), 2);
    CoffSectionInfo info;
    ASSERT_TRUE(header.sectionInfo(0, info));
    EXPECT_EQ(info.dataOffset, 0u);
    EXPECT_EQ(info.address, 0x200u) << "Z8: the virtual address for a zero physical one";
    char name[9];
    ASSERT_TRUE(header.sectionInfo(0, info, name));
    EXPECT_EQ(info.dataOffset, b.dataOffsets[0]);
    EXPECT_STREQ(name, "code");
    EXPECT_TRUE(header.isCodeSection(0));
    EXPECT_FALSE(header.isCodeSection(1));
    EXPECT_FALSE(header.isCodeSection(2));
    EXPECT_FALSE(header.sectionInfo(2, info));
}

// An entry and its first auxiliary entry laid out in a symbol's bytes.
template <typename Symbol>
Symbol entry(const char* name, std::uint8_t storageClass, std::uint16_t type, std::int32_t value = 0) {
    // Needs an entry that starts out zeroed: the rest of a short name, the section number and the
    // auxiliary bytes are not filled here.
    Symbol s;
    std::memcpy(s.entryBytes(), name, std::min<std::size_t>(std::strlen(name), 8));
    std::uint8_t* e = s.entryBytes();
    // Low byte first. The value is made unsigned before it is shifted, so -3 is stored as FD FF FF
    // FF.
    for (int i = 0; i < 4; ++i)
        e[8 + i] = std::uint8_t(std::uint32_t(value) >> (8 * i));
    e[14] = std::uint8_t(type);
    e[15] = std::uint8_t(type >> 8);
    e[16] = storageClass;
    return s;
}

// A kind comes from name, class and type together. Names such as .eos and .bf must match in full,
// so .eosx and .bfx are kind 0. A function type goes before the class, as 0x20 with class 105
// shows, but .eos stays 10 even with type 0x24.
TEST(CoffSymbolTest, KindsOfBothConverters) {
    struct Case {
        const char* name;
        std::uint8_t storageClass;
        std::uint16_t type;
        int coffKind;
        int tiKind;
    };
    // The converters part in three rows: for class 103 the second one wants exactly .file while TI
    // takes .file1 and x.c too, and class 105 without a function type is 24 for one and 15 for the
    // other.
    const Case cases[] = {
        {".eos", 102, 0, 10, 10}, {".eos", 102, 0x24, 10, 10}, {".eosx", 102, 0, 0, 0},
        {"f", 2, 0x24, 15, 15},   // int function
        {"f", 105, 0x20, 15, 15}, // function of any class
        {"p", 2, 0x14, 22, 22},   // pointer: by class
        {".file", 103, 0, 1, 1},  {".file1", 103, 0, 0, 1},    {"x.c", 103, 0, 0, 1},
        {".text", 3, 0, 2, 2},    {".text", 3, 4, 21, 21},     {".bb", 100, 0, 5, 5},
        {".eb", 100, 0, 6, 6},    {".bx", 100, 0, 0, 0},       {".bf", 101, 0, 3, 3},
        {".ef", 101, 0, 4, 4},    {".bfx", 101, 0, 0, 0},      {"s", 10, 8, 7, 7},
        {"u", 12, 9, 8, 8},       {"e", 15, 10, 9, 9},         {"m", 8, 4, 12, 12},
        {"b", 18, 4, 11, 11},     {"um", 11, 4, 13, 13},       {"em", 16, 11, 14, 14},
        {"l", 6, 0, 23, 23},      {"ul", 7, 0, 23, 23},        {"t", 13, 4, 16, 16},
        {"a", 1, 4, 18, 18},      {"arg", 9, 4, 17, 17},       {"r", 4, 4, 19, 19},
        {"ra", 17, 4, 20, 20},    {"s", 3, 0, 21, 21},         {"us", 14, 4, 21, 21},
        {"x", 2, 0, 22, 22},      {"odd", 105, 0, 24, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " class " + std::to_string(c.storageClass));
        EXPECT_EQ(entry<CoffSymbol>(c.name, c.storageClass, c.type).kind(), c.coffKind);
        EXPECT_EQ(entry<TiCoffSymbol>(c.name, c.storageClass, c.type).kind(), c.tiKind);
    }
}

// A bit position splits into byte and bit: 13 is byte 1, bit 5. The member offset is divided by 8
// for the bit field class 18, while a class 8 member at 13 stays at 13. For -3 the bit offset
// stays -3 and the member offset is 0.
TEST(CoffSymbolTest, ValuesOffsetsAndTypes) {
    EXPECT_EQ(entry<CoffSymbol>("v", 8, 4, -3).bitOffset(), -3);
    EXPECT_EQ(entry<CoffSymbol>("v", 8, 4, 13).bitOffset(), 5);
    EXPECT_EQ(entry<CoffSymbol>("b", 18, 4, -3).memberOffset(), 0);
    EXPECT_EQ(entry<CoffSymbol>("b", 18, 4, 13).memberOffset(), 1);
    EXPECT_EQ(entry<CoffSymbol>("m", 8, 4, 13).memberOffset(), 13);

    // The bias applies to the register class 4 and not to class 1, so 2 becomes 9 here and stays 2
    // below.
    CoffSymbol reg = entry<CoffSymbol>("r", 4, 4, 2);
    reg.setRegisterBias(7);
    EXPECT_EQ(reg.locationValue(), 9u);
    CoffSymbol automatic = entry<CoffSymbol>("a", 1, 4, 2);
    automatic.setRegisterBias(7);
    EXPECT_EQ(automatic.locationValue(), 2u);

    // Pointer to array of int: basic type 4, level 0 pointer, level 1 array.
    CoffSymbol typed = entry<CoffSymbol>("p", 2, 4 | 1 << 4 | 3 << 6);
    EXPECT_EQ(typed.basicType(), 4);
    EXPECT_EQ(typed.derivedType(0), 1);
    EXPECT_EQ(typed.derivedType(1), 3);
    EXPECT_EQ(typed.derivedType(2), 0);
    EXPECT_EQ(typed.pointerSize(0), 4);
    EXPECT_EQ(typed.bankIndex(), 0xFFFF);
}

TEST(CoffSymbolTest, NamesAndAuxiliaryFieldsInTheFilesByteOrder) {
    CoffImageBuilder b;
    b.bigEndian = true;
    // Fills the name field to its last byte, so no NUL ends it and the reader has to stop at 8 by
    // itself.
    b.addSymbol("exactly8", 2, 0x11223344, 1, 4);
    CoffImageBuilder::Symbol& file = b.addFile("abcdefghij.asm"); // 14 characters, no NUL
    (void)file;
    CoffImageBuilder::Symbol& array = b.addSymbol("arr", 2, 0, 1, 4 | 3 << 4);
    std::array<std::uint8_t, 18> aux{};
    // build() copies auxiliary bytes as they are, so the high byte has to be put first by hand.
    aux[8] = 0, aux[9] = 3;   // x_dimen[0] = 3, big-endian
    aux[10] = 0, aux[11] = 7; // x_dimen[1] = 7
    aux[6] = 0, aux[7] = 12;  // x_size
    aux[4] = 0, aux[5] = 42;  // x_lnno
    // Has to come before the next addSymbol(), which may move the symbols and leave this reference
    // dangling.
    array.aux.push_back(aux);
    b.addSymbol("", 2).stringOffset = 9999; // outside the table
    TiCoffHeader header;
    header.setImage(b.build());
    ASSERT_TRUE(header.openImage());
    // The index counts 18-byte slots, auxiliary entries included: exactly8 is 0, .file is 1 with
    // its auxiliary entry at 2, arr is 3 with one at 4, and the unnamed symbol is 5.
    const auto read = [&](std::uint32_t index, TiCoffSymbol& s, bool withAux) {
        const std::uint64_t at = header.fileHeader().symbolOffset + 18ull * index;
        ASSERT_TRUE(header.readAt(at, 18, s.entryBytes()));
        if (withAux) {
            ASSERT_TRUE(header.readAt(at + 18, 18, s.auxBytes()));
        }
    };
    TiCoffSymbol s(true, &header);
    read(0, s, false);
    EXPECT_STREQ(s.name(header), "exactly8");
    EXPECT_EQ(s.value(), 0x11223344u);
    EXPECT_EQ(s.sectionNumber(), 1);
    EXPECT_EQ(s.basicType(), 4);
    TiCoffSymbol f(true, &header);
    read(1, f, true);
    EXPECT_STREQ(f.fileName(header), "abcdefghij.asm");
    EXPECT_EQ(f.auxCount(), 1);
    TiCoffSymbol a(true, &header);
    read(3, a, true);
    EXPECT_EQ(a.dimension(0), 3);
    EXPECT_EQ(a.dimension(1), 7);
    EXPECT_EQ(a.auxSize(), 12);
    EXPECT_EQ(a.auxLine(), 42);
    EXPECT_EQ(a.bankIndex(), 0xFFFF) << "no bank table";
    TiCoffSymbol outside(true, &header);
    read(5, outside, false);
    EXPECT_STREQ(outside.name(header), "");

    // Four bytes of address and two of line number, high byte first.
    const std::uint8_t line[6] = {0x00, 0x00, 0x80, 0x10, 0x00, 0x05};
    CoffLineEntry big(line, true);
    EXPECT_EQ(big.address(), 0x8010u);
    EXPECT_EQ(big.lineNumber(), 5);
}

} // namespace
