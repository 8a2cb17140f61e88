// What the scanners' OXF writer writes reads back into the rows it describes.

#include "Filverto/KivDbMk.h"
#include "Filverto/OxfReader.h"

#include "FilvertoTestSupport.h"
#include "OxfWriter.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Stands in a reference column that points at no row. Zero cannot serve, because row 0 is a real
// row.
constexpr std::uint32_t NoRef = 0xFFFFFFFFu;

// The vector takes its size from the table's own column count, since get fills it through a bare
// pointer. A failed get is recorded with EXPECT, because ASSERT needs a function returning void,
// so the caller still goes on to compare.
std::vector<std::uint32_t> rowOf(KivDbMk& db, KivDbMkTable table, int r) {
    std::vector<std::uint32_t> words(db.table(table)->header.nofColumns);
    EXPECT_EQ(db.table(table)->get(r, words.data()), 0);
    return words;
}

TEST(OxfRoundTripTest, WrittenRecordsReadBackEqual) {
    WorkFolder dir;
    const std::string oxf = dir.file("w.oxf");
    // Every byte a compiler may put into a name or a folder, control bytes included, survives.
    std::string oddName = "op\"er\\ator<>\ttab\\x41";
    // Starts at 1 because the name is passed as a C string, which a zero byte would end.
    for (int c = 1; c < 0x20; ++c)
        oddName += static_cast<char>(c);
    oddName += "\x7f\xc3\xa9";
    const std::string oddPath = "build\x1b[1m/src/main.c";
    const std::uint8_t bytes[5] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01};
    // The writer calls up to CloseOxfOutput carry no handle: they share one open output, so their
    // order matters.
    ASSERT_TRUE(OpenOxfOutput(oxf.c_str()));
    // Taken before the struct is written, so that the symbol further down can refer to it.
    const int type = NextOxfTypeIndex();
    WriteOxfModule("main.c", "c");
    WriteOxfSource(oddPath.c_str());
    WriteOxfLine(0, CurrentOxfSourceIndex(), 42, 0x8000);
    WriteOxfType("struct", "point", 8, 0, -1, nullptr, 0, -1, type);
    WriteOxfMember("x", 4, 1, "int", 0);
    WriteOxfSymbol(oddName.c_str(), "code", 0x8000, 0, nullptr, type, "global", 0, -1, -1, 0);
    WriteOxfSymbol("local", "stack", 0xFFFFFFF8, 1, "long", 0, "auto", 0, -1, -1, 0);
    WriteOxfAttrib("COMPILER", "GNU C 12");
    // The second chunk starts at 0x8000 + 4 = 0x8004, right where the first ends, so both must
    // come back as one record of 5 bytes.
    AddOxfCodeChunk(0x8000, 4, 0, bytes);
    AddOxfCodeChunk(0x8004, 1, 0, bytes + 4);
    WriteOxfCode();
    CloseOxfOutput();

    BinaryFile file;
    ASSERT_TRUE(file.open(oxf, BinaryFile::Read));
    OxfReader reader;
    reader.loadFrom(file);
    KivDbMk db;
    ASSERT_TRUE(reader.scan(db, 0, 0));

    const std::vector<std::uint32_t> module = rowOf(db, MkModule, 0);
    EXPECT_EQ(db.getName(std::int32_t(module[0])), "main");
    EXPECT_EQ(module[1], 2u);
    EXPECT_EQ(db.getName(std::int32_t(rowOf(db, MkSource, 0)[0])), oddPath);
    EXPECT_EQ(rowOf(db, MkLine, 0), (std::vector<std::uint32_t>{0x8000, 42, 0, 0, 0x8000, 0}));
    // The index the writer handed out is also the row number in the type table.
    const std::vector<std::uint32_t> typeRow = rowOf(db, MkType, std::int32_t(type));
    EXPECT_EQ(typeRow[0], 0x37u);
    EXPECT_EQ(db.getName(std::int32_t(typeRow[1])), "point");
    EXPECT_EQ(typeRow[2], 8u);
    const std::vector<std::uint32_t> member = rowOf(db, MkMember, 0);
    EXPECT_EQ(db.getName(std::int32_t(member[0])), "x");
    EXPECT_EQ(member[1], 15u);
    EXPECT_EQ(member[2], 4u);

    const std::vector<std::uint32_t> global = rowOf(db, MkSymbol, 0);
    EXPECT_EQ(db.getName(std::int32_t(global[1])), oddName);
    EXPECT_EQ(global[0], 0x8000u);
    // A reference to a written type is its index plus 100, while the built-in "long" below reads
    // back as plain 5.
    EXPECT_EQ(global[2], std::uint32_t(type) + 100);
    EXPECT_EQ(global[9], 0x8000u);
    EXPECT_EQ(global[10], 5u << 16);
    EXPECT_EQ(global[5], NoRef); // a global names no module
    const std::vector<std::uint32_t> local = rowOf(db, MkSymbol, 1);
    EXPECT_EQ(local[0], 0u);
    EXPECT_EQ(local[2], 5u);
    EXPECT_EQ(local[3], 1u);
    EXPECT_EQ(local[5], 0u);
    // As a signed 32-bit number this is -8, a stack offset. It must survive unchanged, while the
    // first column stays 0 for the local.
    EXPECT_EQ(local[9], 0xFFFFFFF8u);
    EXPECT_EQ(local[10], (7u << 16) | 2);

    const std::vector<std::uint32_t> attrib = rowOf(db, MkAttrib, 0);
    EXPECT_EQ(db.getName(std::int32_t(attrib[0])), "COMPILER");
    EXPECT_EQ(db.getName(std::int32_t(attrib[1])), "GNU C 12");

    ASSERT_EQ(db.table(MkCode)->header.nofRecords, 1u);
    const std::vector<std::uint32_t> code = rowOf(db, MkCode, 0);
    EXPECT_EQ(code[0], 0x8000u);
    EXPECT_EQ(code[2], 5u);
    // Larger than the 5 bytes expected, so a record that came back too long would show in length.
    std::uint8_t read[8] = {};
    std::uint32_t length = 0;
    ASSERT_EQ(db.table(MkCodeBytes)->getVar(int(code[3]), read, sizeof read, &length), 0);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(std::vector<std::uint8_t>(read, read + 5), std::vector<std::uint8_t>(bytes, bytes + 5));
}

} // namespace
