// The reader of TI COFF headers both the converter and the ELF/DWARF scanner use: how it knows a file,
// where it finds the optional header and the section table, and that nothing outside the bytes it is given
// is read.

#include "KivFiles/TiCoffReader.h"

#include "CoffImageBuilder.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

// The reader is given a pointer into the vector's storage, so callers keep the bytes in a named
// variable that outlives the reader.
TiCoffReader readerOver(const std::vector<std::uint8_t>& bytes) {
    return TiCoffReader(bytes.data(), bytes.size());
}

TEST(TiCoffReaderTest, KnowsTheFileByItsFirstWordInEitherByteOrder) {
    // Version 0 has its target identifier in the first word, so the optional header follows the
    // 20-byte file header at once. Versions 1 and 2 put a magic there and two more bytes for the
    // target behind the header, hence 22.
    const struct {
        int version;
        bool bigEndian;
        std::uint64_t optionalOffset;
    } cases[] = {
        {0, false, 20}, {0, true, 20}, {1, false, 22}, {1, true, 22}, {2, false, 22}, {2, true, 22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << (c.bigEndian ? " big" : " little"));
        CoffImageBuilder b;
        b.version = c.version;
        b.bigEndian = c.bigEndian;
        b.targetId = 0x9C;
        b.fileFlags = 0x0102;
        b.addSection(".text", 0x100, std::vector<std::uint8_t>(4, 1));
        const std::vector<std::uint8_t> bytes = b.build();
        TiCoffReader reader = readerOver(bytes);
        ASSERT_TRUE(reader.readFileHeader());
        const TiCoffFormat& f = reader.format();
        EXPECT_EQ(f.version, c.version);
        EXPECT_EQ(f.bigEndian, c.bigEndian);
        EXPECT_EQ(f.targetId, 0x9C);
        EXPECT_EQ(f.file.sectionCount, 1);
        EXPECT_EQ(f.file.flags, 0x0102);
        // The builder supplies this stamp. Its four bytes all differ, so a read in the wrong byte
        // order would give 0x78563412 and fail here.
        EXPECT_EQ(f.file.timeStamp, 0x12345678u);
        EXPECT_EQ(f.optionalOffset, c.optionalOffset);
        // Behind an optional header as long as the file header says.
        EXPECT_EQ(f.sectionTable, c.optionalOffset + 28);
        EXPECT_EQ(f.sectionTable, b.sectionTableOffset);
    }
}

TEST(TiCoffReaderTest, RefusesWhatStartsNoHeaderAndLeavesTheTargetToItsCaller) {
    CoffImageBuilder b;
    const std::vector<std::uint8_t> good = b.build();
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool read;
    } cases[] = {
        {"shorter than a file header", {good.begin(), good.begin() + 19}, false},
        {"a file header without its target identifier", {good.begin(), good.begin() + 21}, false},
        {"a file header and the target identifier", {good.begin(), good.begin() + 22}, true},
        {"a first word that is no magic and no target",
         {0x91, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         false},
        {"a version 2 magic with a target of no TI family",
         [&] {
             std::vector<std::uint8_t> v = good;
             // Bytes 20 and 21 hold the target identifier, low byte first, so it becomes 0x0011.
             // The read still succeeds: the reader reports a target, and the caller decides
             // whether it can use it.
             v[20] = 0x11;
             v[21] = 0x00;
             return v;
         }(),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TiCoffReader reader(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(reader.readFileHeader(), c.read);
    }
}

TEST(TiCoffReaderTest, OptionalAndSectionHeadersByVersionWithinTheBytes) {
    for (int version : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "version " << version);
        CoffImageBuilder b;
        b.version = version;
        // Version 1 runs big-endian and version 2 little-endian, so two passes cover both header
        // layouts and both byte orders.
        b.bigEndian = version == 1;
        b.entry = 0x8040;
        b.addSection(".text", 0x100, std::vector<std::uint8_t>(8, 1), 0x20, 1);
        b.addSection(".data", 0x200, std::vector<std::uint8_t>(4, 2), 0x40, 2);
        const std::vector<std::uint8_t> bytes = b.build();
        TiCoffReader reader = readerOver(bytes);
        ASSERT_TRUE(reader.readFileHeader());

        TiCoffOptionalHeader optional;
        ASSERT_TRUE(reader.readOptionalHeader(optional));
        EXPECT_EQ(optional.magic, 0x108);
        EXPECT_EQ(optional.entry, 0x8040u);

        EXPECT_TRUE(reader.sectionTableInside(2));
        EXPECT_FALSE(reader.sectionTableInside(0xFFFF));
        TiCoffSectionHeader h;
        // Section indexes start at 0, so 1 is ".data". Reading the second header also tests the
        // step between headers, which depends on the version.
        ASSERT_TRUE(reader.readSectionHeader(1, h));
        EXPECT_EQ(tiCoffInlineName(h), ".data");
        EXPECT_EQ(h.vaddr, 0x200u);
        EXPECT_EQ(h.size, 2u); // C54x counts 16-bit words
        EXPECT_EQ(h.scnptr, b.dataOffsets[1]);
        EXPECT_EQ(h.flags, 0x40u);
        EXPECT_EQ(h.page, 2);

        // The bytes end one short of the second header.
        const std::size_t end = b.sectionTableOffset + tiCoffSectionHeaderSize(version) * 2;
        // The known format is handed over, so no file header has to be read again. One byte less
        // leaves header 0 whole but takes the last byte of header 1, so the single read and the
        // check for two headers must both fail.
        TiCoffReader cut(bytes.data(), end - 1, reader.format());
        EXPECT_TRUE(cut.readSectionHeader(0, h));
        EXPECT_FALSE(cut.readSectionHeader(1, h));
        EXPECT_FALSE(cut.sectionTableInside(2));
        // The optional header starts at 22 in these versions and takes 28 bytes; with 27 of them
        // present it must be refused, not read in part.
        TiCoffReader noOptional(bytes.data(), 22 + 27, reader.format());
        EXPECT_FALSE(noOptional.readOptionalHeader(optional));
    }
}

TEST(TiCoffReaderTest, ALongSectionNameComesFromTheStringTableWhenItLiesInside) {
    CoffImageBuilder b;
    b.addSection(".text", 0x100, std::vector<std::uint8_t>(4, 1));
    b.addSection("12345678", 0x200, {});
    b.addSymbol("a_long_symbol_name", 2);
    b.extraStrings = {".debug_abbrev_long"};
    const std::vector<std::uint8_t> good = b.build();
    const std::string wanted = ".debug_abbrev_long";
    const auto found = std::search(good.begin(), good.end(), wanted.begin(), wanted.end());
    ASSERT_NE(found, good.end());
    // Offsets into the string table count from its start and include the four-byte size word, so 4
    // is the smallest one that can name a string.
    const std::uint32_t nameOffset = std::uint32_t(found - good.begin()) - b.stringTableOffset;
    const std::uint32_t tableSize = std::uint32_t(good.size()) - b.stringTableOffset;

    // The first section's name as an offset into the string table.
    const auto withOffset = [&](std::uint32_t offset) {
        std::vector<std::uint8_t> v = good;
        // Four zero bytes at the front of the name field mark it as an offset, which then stands
        // in the second four. The vector is a copy, so the other cases still start from an
        // unchanged image.
        std::fill(v.begin() + b.sectionTableOffset, v.begin() + b.sectionTableOffset + 8, 0);
        b.put32(v, b.sectionTableOffset + 4, offset);
        return v;
    };
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool read;
        const char* name;
    } cases[] = {
        {"inline", good, true, ".text"},
        {"from the table", withOffset(nameOffset), true, ".debug_abbrev_long"},
        {"an offset into the size word", withOffset(3), false, ""},
        {"an offset at the table's end", withOffset(tableSize), false, ""},
        {"a name running to the table's end",
         [&] {
             std::vector<std::uint8_t> v = withOffset(nameOffset);
             // The wanted string is the last in the table and this byte was its end mark. Without
             // it the name would run on past the table, so it is refused.
             v.back() = 'x';
             return v;
         }(),
         false, ""},
        {"a table longer than the bytes",
         [&] {
             std::vector<std::uint8_t> v = withOffset(nameOffset);
             b.put32(v, b.stringTableOffset, tableSize + 1);
             return v;
         }(),
         false, ""},
        {"a table behind the end of the bytes",
         [&] {
             std::vector<std::uint8_t> v = withOffset(nameOffset);
             // Offset 8 of the file header holds the position of the symbol table, and the string
             // table is found behind that. This value moves both far past the end of the image.
             b.put32(v, 8, 0xFFFFFF00);
             return v;
         }(),
         false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TiCoffReader reader(c.bytes.data(), c.bytes.size());
        ASSERT_TRUE(reader.readFileHeader());
        TiCoffSectionHeader h;
        // Reading the header succeeds in the bad cases too, because the name is not resolved here;
        // a broken table shows up first in sectionName.
        ASSERT_TRUE(reader.readSectionHeader(0, h));
        std::string name = "unchanged";
        EXPECT_EQ(reader.sectionName(h, name), c.read);
        if (c.read) {
            EXPECT_EQ(name, c.name);
        }
    }

    // Eight characters fill the inline name without an end.
    TiCoffReader reader = readerOver(good);
    ASSERT_TRUE(reader.readFileHeader());
    TiCoffSectionHeader h;
    ASSERT_TRUE(reader.readSectionHeader(1, h));
    std::string name;
    EXPECT_TRUE(reader.sectionName(h, name));
    EXPECT_EQ(name, "12345678");
}

} // namespace
