// The OMF-86 reader: records built byte by byte and an object nasm writes, read into database rows.
// Every expected row is worked out by hand from the records above it.

#include "FilvertoTestSupport.h"
#include "Omf86Builder.h"
#include "ScannedDatabase.h"

#include "Filverto/AddressTable.h"
#include "Filverto/KivDbMk.h"
#include "Filverto/omf86/Omf86Reader.h"
#include "OracleTool.h"

#include <gtest/gtest.h>

#include "Regex.h"
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

namespace {

struct Scanned : ScannedDatabase {
    // Column 1 of a symbol row is an index into the names. The result follows row order, so tests
    // can check the order in which symbols were created as well as their names.
    std::vector<std::string> symbolNames() {
        std::vector<std::string> names;
        for (std::uint32_t i = 0; i < rows(MkSymbol); ++i)
            names.push_back(name(row(MkSymbol, int(i))[1]));
        return names;
    }
};

// Runs one image through a complete scan and returns the filled database together with the outcome
// and the printed text. The extension is what the reader uses when it has to assume a source name
// from the module name.
Scanned scanOmf(const std::vector<std::uint8_t>& image, const std::string& extension = "") {
    Scanned s;
    s.db->createTables();
    s.db->addName("");
    AddressTable addresses;
    // The database holds just a pointer to this local table. It is cleared before the return, as
    // the database outlives this function and would otherwise point at a destroyed object.
    s.db->addressTable = &addresses;
    Omf86Reader reader;
    reader.setSourceExtension(extension);
    reader.write(image.data(), image.size());
    reader.seek(0, SEEK_SET);
    testing::internal::CaptureStdout();
    // ok is false both when open refuses the image and when a record makes the scan fail; the scan
    // is not attempted after a refused open.
    s.ok = reader.open() && reader.scan(*s.db, 0, 0);
    s.out = testing::internal::GetCapturedStdout();
    s.db->addressTable = nullptr;
    return s;
}

// The common start of most images: a module whose path reduces to "main", and segment 1 at frame
// 0x1000, which is linear address 0x10000. Records appended by a test can refer to that segment by
// index 1.
OmfBuilder headed() {
    OmfBuilder b;
    b.lheadr("prog").theadr("C:\\src\\main.obj").segdef(0x1000, 0x100);
    return b;
}

// The body of a public-names record for group 0, segment 1, so offsets count from frame 0x1000.
// Callers may chain more name, offset and type triples onto it.
OmfBody pubdef(const std::string& name, std::uint16_t offset, int type = 0) {
    return OmfBody().b({0, 1}).n(name).w(offset).b({type});
}

} // namespace

TEST(Omf86ReaderTest, OnlyFilesOpeningWithLheadrAreRecognised) {
    const std::vector<std::uint8_t> lheadr = OmfBuilder().lheadr("x").bytes;
    const std::vector<std::uint8_t> theadr = OmfBuilder().theadr("x").bytes;
    EXPECT_TRUE(Omf86Reader::check(lheadr.data(), lheadr.size()));
    EXPECT_FALSE(Omf86Reader::check(theadr.data(), theadr.size()));
    EXPECT_FALSE(scanOmf(theadr).ok);
    // A lone LHEADR is enough for success, so a module end record is not required.
    EXPECT_TRUE(scanOmf(lheadr).ok);
}

TEST(Omf86ReaderTest, RecordsBecomeModulesSourcesLinesBlocksSymbolsAndCode) {
    OmfBuilder b = headed();
    b.record(0x98, OmfBody().b({0xA0}).w(0x2000).b({0}).w(0x10)); // segment 2, no names
    b.typdef(OmfBody().b({0x7B, 32, 0x7D}));                      // type 1: long
    b.raw({0x88, 0, 0});                                          // an empty record
    // "?skip" must not appear among the symbols, and "_main" gives way to the entry at the same
    // address in the next record.
    b.record(0x90, pubdef("_main", 0x10).n("?skip").w(2).b({0}));
    b.record(0x92, pubdef("main", 0x10, 1));
    // Group and segment are both 0, so the record carries its own frame: 0x3000 with offset 4 is
    // linear 0x30004.
    b.record(0x90, OmfBody().b({0, 0}).w(0x3000).n("far").w(4).b({0}));
    // Segment 2 was defined at frame 0x2000, so offset 6 becomes 0x20006.
    b.record(0x90, OmfBody().b({0, 2}).n("seg2").w(6).b({0}));
    b.record(0x94, OmfBody().b({0, 1}).w(10).w(0x10).w(11).w(0x14));
    b.record(0x94, OmfBody().b({0, 1}).w(12).w(0x18));
    // Frame 0x1000 and a one-byte offset of 0x10 place the four data bytes at 0x10010.
    b.record(0x84, OmfBody().w(0x1000).b({0x10, 1, 2, 3, 4}));
    // Repeat 3 of (repeat 2 of four bytes).
    b.record(0x86, OmfBody().w(0x1000).b({0x20}).w(3).w(1).w(2).w(0).b({4, 0xAA, 0xBB, 0xCC, 0xDD}));
    // Opens a block that stays current until the 0x7C record. Offset 0x10 and length 8 make it
    // cover 0x10010 to 0x10017, both ends included.
    b.record(0x7A, OmfBody().b({0, 1}).n("func").w(0x10).w(8).b({0x80}).w(2).b({0}));
    // Of the four names just "count" is kept; those beginning with ?, @ or $ are left out.
    b.record(0x7E, OmfBody()
                       .b({0, 0, 1})
                       .n("count")
                       .w(0x30)
                       .b({1})
                       .n("?tmp")
                       .w(0)
                       .b({0})
                       .n("@x")
                       .w(0)
                       .b({0})
                       .n("$y")
                       .w(0)
                       .b({0}));
    // The offset 0xFFF8 is signed here and means -8, which is why the row is expected to hold
    // 0xFFFFFFF8.
    b.record(0x7E, OmfBody().b({2, 1}).n("local").w(0xFFF8).b({1}));
    // A comment record of class 0xC0 that describes a variable. Its final 3 ends up in the address
    // column of the "rv" row, and its linear address is 0.
    b.record(0x88, OmfBody().b({0, 0xC0}).n("rv").b({0, 1, 3}));
    // Closes the block, so "outer" below still belongs to the module but to no block.
    b.record(0x7C, OmfBody());
    b.record(0x7E, OmfBody().b({0, 0, 1}).n("outer").w(0x40).b({0}));
    b.record(0x8A, OmfBody().b({0xC0}).w(0x1000).w(0x10));
    Scanned s = scanOmf(b.bytes, "c");
    ASSERT_TRUE(s.ok) << s.out;
    EXPECT_EQ(s.out, "");

    ASSERT_EQ(s.rows(MkModule), 1u);
    EXPECT_EQ(s.name(s.row(MkModule, 0)[0]), "main");
    EXPECT_EQ(s.row(MkModule, 0), (Row{s.row(MkModule, 0)[0], 0, KIVDB_NONE, 0}));
    ASSERT_EQ(s.rows(MkSource), 1u) << "the later LINNUM reuses the assumed source";
    // No record names a source, so one is assumed: the module path without folder and .obj, plus
    // the extension handed to scanOmf.
    EXPECT_EQ(s.name(s.row(MkSource, 0)[0]), "main.c");

    ASSERT_EQ(s.rows(MkLine), 3u);
    // Frame 0x1000 and offset 0x10 give 0x1000 * 16 + 0x10 = 0x10010 in column 0, and 0x10000010
    // in the packed form of column 4.
    EXPECT_EQ(s.row(MkLine, 0), (Row{0x10010, 10, 0, 0, 0x10000010, 1}));
    EXPECT_EQ(s.row(MkLine, 1), (Row{0x10014, 11, 0, 0, 0x10000014, 1}));
    EXPECT_EQ(s.row(MkLine, 2), (Row{0x10018, 12, 0, 0, 0x10000018, 1}));

    ASSERT_EQ(s.rows(MkBlock), 1u);
    EXPECT_EQ(s.row(MkBlock, 0), (Row{0x10010, 0x10017, KIVDB_NONE, 0, KIVDB_NONE, 0}));

    // "_main" then "main" at one address: one symbol, the second name and the long type.
    const std::vector<std::string> names = {"main", "far", "seg2", "func", "count", "local", "rv", "outer"};
    ASSERT_EQ(s.symbolNames(), names);
    struct Expected {
        std::uint32_t address, type, storage, module, block, cpu, cpuType;
    };
    // Type 5 is the long of type description 1, and 13 is what symbols without a type index get.
    // Publics carry neither module nor block, while symbols from the 0x7E and 0x88 records carry
    // their module and, inside the block, its index.
    const Expected expected[] = {{0x10010, 5, 0, KIVDB_NONE, KIVDB_NONE, 0x10000010, 1},
                                 {0x30004, 13, 0, KIVDB_NONE, KIVDB_NONE, 0x30000004, 1},
                                 {0x20006, 13, 0, KIVDB_NONE, KIVDB_NONE, 0x20000006, 1},
                                 {0x10010, 13, 0, KIVDB_NONE, KIVDB_NONE, 0x10000010, 1},
                                 {0x10030, 5, 0, 0, 0, 0x10000030, 1},
                                 {0, 5, 1, 0, 0, 0xFFFFFFF8, (7u << 16) | 2},
                                 {0, 5, 2, 0, 0, 3, (2u << 16) | 4},
                                 {0x10040, 13, 0, 0, KIVDB_NONE, 0x10000040, 1}};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const Row r = s.row(MkSymbol, int(i));
        const Expected& e = expected[i];
        EXPECT_EQ((Row{r[0], r[2], r[3], r[5], r[6], r[7], r[9], r[10]}),
                  (Row{e.address, e.type, e.storage, e.module, e.block, KIVDB_NONE, e.cpu, e.cpuType}))
            << names[i];
    }

    ASSERT_EQ(s.rows(MkCode), 2u);
    const Row pe = s.row(MkCode, 0), pi = s.row(MkCode, 1);
    EXPECT_EQ((Row{pe[0], pe[1], pe[2], pe[4], pe[5]}), (Row{0x10010, 0, 4, 0x10000010, 1}));
    // Three times two times four bytes makes 24, starting at offset 0x20. Column 3 is left out of
    // both comparisons because it is the index of the stored bytes.
    EXPECT_EQ((Row{pi[0], pi[1], pi[2], pi[4], pi[5]}), (Row{0x10020, 0, 24, 0x10000020, 1}));
}

TEST(Omf86ReaderTest, ModuleNameIsTheSourceWithoutExtensionText) {
    OmfBuilder b = headed();
    b.record(0x94, OmfBody().b({0, 1}).w(3).w(0));
    Scanned s = scanOmf(b.bytes);
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.rows(MkSource), 1u);
    // Without an extension the assumed source is the bare module name, so both rows share one name
    // index.
    EXPECT_EQ(s.row(MkSource, 0)[0], s.row(MkModule, 0)[0]);
}

TEST(Omf86ReaderTest, ParadigmSourceCommentsAreSharedByPath) {
    OmfBuilder b = headed();
    b.record(0x88, OmfBody().b({0, 0xC1}).n("a.c"));
    b.record(0x88, OmfBody().b({0, 0xC1}).n("b.c"));
    b.record(0x88, OmfBody().b({0, 0xC1}).n("a.c"));
    b.record(0x94, OmfBody().b({0, 1}).w(7).w(0));
    Scanned s = scanOmf(b.bytes, "c");
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.rows(MkSource), 2u);
    // The third comment names a.c again and must select the existing source 0 for the line that
    // follows. Adding it anew would give three source rows and index 2.
    EXPECT_EQ(s.row(MkLine, 0)[2], 0u);
}

// A file cut short fails the scan, whatever was read before the record that runs past its end.
TEST(Omf86ReaderTest, RecordPastTheEndFailsTheScan) {
    OmfBuilder b = headed();
    b.record(0x90, pubdef("kept", 2));
    // The length field says 0x100, but just 7 bytes follow it.
    b.raw({0x90, 0x00, 0x01, 0, 1, 4, 'l', 'o', 's', 't'});
    Scanned s = scanOmf(b.bytes);
    EXPECT_FALSE(s.ok);
    // Stepping back 7 bytes gives the position right after the length field; adding the announced
    // 0x100 gives where the next record would begin, which is the number the message reports.
    const long next = long(b.bytes.size() - 7 + 0x100);
    EXPECT_EQ(s.out, "*** Corrupted file detected ***\n Next record pos=" + std::to_string(next) +
                         " is located past end of file=" + std::to_string(b.bytes.size()) +
                         "\n File scanning was aborted\n");
}

TEST(Omf86ReaderTest, RefusedRecordsFailTheScan) {
    struct Case {
        const char* what;
        std::uint8_t type;
        OmfBody body;
    };
    // Each of these is laid out correctly but has a property the reader does not accept. Unlike a
    // record running past the end, it stops the scan without printing anything.
    const Case cases[] = {
        {"byte-aligned segment", 0x98, OmfBody().b({0x20}).w(0).b({0}).w(0).b({1, 1, 1})},
        {"debug symbols of frame kind 1", 0x7E, OmfBody().b({1, 0, 1}).n("x").w(0).b({0})},
        {"module end of type 0x80", 0x8A, OmfBody().b({0x80})},
    };
    for (const Case& c : cases) {
        OmfBuilder b = headed();
        b.record(0x90, pubdef("before", 0));
        b.record(c.type, c.body);
        Scanned s = scanOmf(b.bytes);
        EXPECT_FALSE(s.ok) << c.what;
        EXPECT_EQ(s.out, "") << c.what;
    }
}

TEST(Omf86ReaderTest, DamagedDataRecordsAreLeftOut) {
    // Puts the frame 0x1000 and the offset 0 in front of the given blocks. Each block then starts
    // with its repeat count and its number of inner blocks, and where that number is 0 a length
    // byte and the content follow.
    auto pidata = [](const OmfBody& blocks) {
        OmfBody body;
        body.w(0x1000).b({0});
        body.bytes.insert(body.bytes.end(), blocks.bytes.begin(), blocks.bytes.end());
        return body;
    };
    OmfBody deep;
    for (int level = 0; level < 40; ++level)
        deep.w(1).w(1);
    // The innermost block holds a single 0x55 inside forty levels that each repeat once. All sizes
    // fit, so it is the depth alone that must make the reader drop it.
    deep.w(1).w(0).b({1, 0x55});
    struct Case {
        const char* what;
        std::uint8_t type;
        OmfBody body;
    };
    // The second case announces 5 inner blocks and holds one; the third announces 9 bytes and
    // holds two. In the fourth, 0xFFFF * 0xFFFF * 0xFFFF * 2 is about 5.6e14 bytes, which must be
    // noticed before the product wraps to a small 32-bit size.
    const Case cases[] = {
        {"enumerated data shorter than its header", 0x84, OmfBody().w(0x1000)},
        {"nested blocks past the record", 0x86, pidata(OmfBody().w(2).w(5).w(1).w(0).b({1, 0x11}))},
        {"content past the record", 0x86, pidata(OmfBody().w(2).w(0).b({9, 1, 2}))},
        {"repeat products beyond the address space", 0x86,
         pidata(OmfBody().w(0xFFFF).w(1).w(0xFFFF).w(1).w(0xFFFF).w(0).b({2, 1, 2}))},
        {"nesting without end", 0x86, pidata(deep)},
    };
    for (const Case& c : cases) {
        OmfBuilder b = headed();
        b.record(c.type, c.body);
        // The public after the damaged record shows that the scan goes on: the data is dropped,
        // and the file still succeeds.
        b.record(0x90, pubdef("after", 0));
        Scanned s = scanOmf(b.bytes);
        EXPECT_TRUE(s.ok) << c.what;
        EXPECT_EQ(s.rows(MkCode), 0u) << c.what;
        EXPECT_EQ(s.symbolNames(), std::vector<std::string>{"after"}) << c.what;
    }
}

TEST(Omf86ReaderTest, IteratedDataExpandsEveryBlock) {
    OmfBuilder b = headed();
    // Repeat 2 of (one 0x11, then repeat 2 of 0x22), then a second top-level block of one 0x33.
    b.record(0x86,
             OmfBody().w(0x1000).b({0}).w(2).w(2).w(1).w(0).b({1, 0x11}).w(2).w(0).b({1, 0x22}).w(1).w(0).b(
                 {1, 0x33}));
    Scanned s = scanOmf(b.bytes);
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.rows(MkCode), 1u);
    const Row code = s.row(MkCode, 0);
    // The first block gives 2 * (1 + 2) = 6 bytes and the second one more.
    ASSERT_EQ(code[2], 7u);
    std::vector<std::uint8_t> body(7);
    std::uint32_t length = 0;
    // Column 3 of a code row is the index of its bytes in the separate byte table.
    ASSERT_GE(s.db->table(MkCodeBytes)->getVar(int(code[3]), body.data(), 7, &length), 0);
    EXPECT_EQ(body, (std::vector<std::uint8_t>{0x11, 0x22, 0x22, 0x11, 0x22, 0x22, 0x33}));
}

TEST(Omf86ReaderTest, TypeDescriptionsReachedBySymbolsBecomeTypesAndMembers) {
    OmfBuilder b = headed();
    // The numbers from 100 are the types the reader creates, in the order it reaches them from the
    // symbols; type number n is row n - 100. The plain ushort maps to the built-in type 4 and
    // takes no row.
    b.typdef(OmfBody().b({0x7B, 16, 0x7C}));                     // 1: ushort
    b.typdef(OmfBody().b({0x7B, 3, 0x7C}));                      // 2: 3 bits, 100
    b.typdef(OmfBody().b({0x7B, 4, 0x7C}));                      // 3: 4 bits, 101
    b.typdef(OmfBody().b({0x7F}).i(2).i(2).i(3));                // 4: type list
    b.typdef(OmfBody().b({0x7F}).s("a").s("b").s("c"));          // 5: name list
    b.typdef(OmfBody().b({0x79, 16, 3}).i(4).i(5).s("flags"));   // 6: struct, 102
    // The pointer refers to description 8, which in turn just refers to 6. The pointer's row must
    // hold 102, the structure itself.
    b.typdef(OmfBody().b({0x7B, 16}).i(8));                      // 7: near pointer, 103
    b.typdef(OmfBody().b({0x7A}).i(6));                          // 8: names type 6
    // The size is in bits: 96 / 8 = 12 bytes, and 96 / 16 = 6 elements of ushort.
    b.typdef(OmfBody().b({0x77, 96}).i(1));                      // 9: ushort[6], 104
    b.typdef(OmfBody().b({0x7F}).i(1).i(7));                     // 10: parameter list
    // Returns type 1 and takes the 2 parameters listed in description 10.
    b.typdef(OmfBody().b({0x74, 0x80}).i(1).b({0x5E, 2}).i(10)); // 11: function, 105
    // The symbols are read in this order, and that fixes the numbering: the structure with its
    // fields first, then the pointer, the array and the function.
    b.record(0x90, pubdef("s", 0, 6).n("p").w(2).b({7}).n("arr").w(4).b({9}).n("f").w(6).b({11}));
    Scanned s = scanOmf(b.bytes);
    ASSERT_TRUE(s.ok) << s.out;

    const std::uint32_t types[] = {102, 103, 104, 105};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(s.row(MkSymbol, i)[2], types[i]);
    ASSERT_EQ(s.rows(MkType), 9u);
    const Row empty = {0, 0, 0, 0, KIVDB_NONE, 0, 0};
    // Rows 0 and 1 were taken by the 3-bit and 4-bit types when first reached. They stay empty
    // because the structure's fields get rows of their own, 106 to 108.
    EXPECT_EQ(s.row(MkType, 0), empty);
    EXPECT_EQ(s.row(MkType, 1), empty);
    Row structure = s.row(MkType, 2);
    EXPECT_EQ(s.name(structure[1]), "flags");
    // The name index is checked through its text and then zeroed, so the remaining columns can be
    // compared with a fixed row.
    structure[1] = 0;
    // Two bytes in size, with 3 members beginning at member row 0.
    EXPECT_EQ(structure, (Row{55, 0, 2, 3, KIVDB_NONE, 0, 0}));
    EXPECT_EQ(s.row(MkType, 3), (Row{50, 0, 2, 0, 102, 0, 1}));
    EXPECT_EQ(s.row(MkType, 4), (Row{53, 0, 12, 6, 4, 0, 0}));
    // Two parameters, return type 4, and a first parameter at member row 3, right behind the
    // structure's three members.
    EXPECT_EQ(s.row(MkType, 5), (Row{57, 0, 0, 2, 4, 3, 1}));
    // 3 + 3 + 4 bits outgrow a byte: the unit widens to 16 bits for all three.
    EXPECT_EQ(s.row(MkType, 6), (Row{59, 0, 3, 0, 4, 0, 0}));
    // Width 3 starting at bit 3, directly after the first field; the next row is width 4 starting
    // at bit 3 + 3 = 6. Column 4 is the 16-bit unit they share.
    EXPECT_EQ(s.row(MkType, 7), (Row{59, 0, 3, 3, 4, 0, 0}));
    EXPECT_EQ(s.row(MkType, 8), (Row{59, 0, 4, 6, 4, 0, 0}));

    ASSERT_EQ(s.rows(MkMember), 5u);
    const char* memberNames[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        const Row m = s.row(MkMember, i);
        EXPECT_EQ(s.name(m[0]), memberNames[i]);
        EXPECT_EQ((Row{m[1], m[2], m[3]}), (Row{std::uint32_t(106 + i), 0, 0}));
    }
    // Parameters are stored as unnamed members: a ushort, then the near pointer 103.
    EXPECT_EQ(s.row(MkMember, 3), (Row{0, 4, 0, 0}));
    EXPECT_EQ(s.row(MkMember, 4), (Row{0, 103, 0, 0}));
}

TEST(Omf86ReaderTest, BrokenTypeDescriptionsFailWithoutHarm) {
    struct Case {
        const char* what;
        OmfBody leaves;
    };
    // The component count is a four-byte number, 0x7FFFFFFF, and has to be rejected without
    // reserving room for that many members. The last case claims 0x7F = 127 parameters while list
    // 1 has two.
    const Case cases[] = {
        {"function without its marker leaf", OmfBody().b({0x74, 0x7F})},
        {"array without element index", OmfBody().b({0x77, 16, 0x7C})},
        {"absurd component count", OmfBody().b({0x79, 16, 0x88}).w(0xFFFF).w(0x7FFF).i(1).b({0x80})},
        {"parameter list cut short", OmfBody().b({0x74, 0x80}).i(1).b({0x5E, 0x7F}).i(1)},
    };
    for (const Case& c : cases) {
        OmfBuilder b = headed();
        b.typdef(OmfBody().b({0x7F}).i(1).i(1)); // 1: a short list
        b.typdef(c.leaves);                      // 2
        // The public refers to description 2, which makes the reader follow the broken leaves.
        b.record(0x90, pubdef("x", 0, 2));
        Scanned s = scanOmf(b.bytes);
        EXPECT_FALSE(s.ok) << c.what;
    }
}

namespace {

std::string fileText(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

// nasm writes the THEADR, SEGDEF, PUBDEF and LINNUM records of an absolute segment; its listing gives
// the offsets of the labels and lines.
TEST(Omf86ReaderTest, PublicsAndLinesAgreeWithTheAssemblerListing) {
    if (!std::filesystem::exists("/usr/bin/nasm"))
        KIV_TOOL_MISSING() << "nasm is not installed";
    WorkFolder work;
    writeText(work.file("t.asm"), "segment code absolute=0x1234\n"
                                  "global start, helper, ?hidden\n"
                                  "start:\n"
                                  "    mov ax, 1\n"
                                  "    nop\n"
                                  "helper:\n"
                                  "    add ax, bx\n"
                                  "    ret\n"
                                  "?hidden:\n"
                                  "    nop\n");
    const RunResult nasm =
        runProgram({"/usr/bin/nasm", "-f", "obj", "-g", "-l", "t.lst", "-o", "t.obj", "t.asm"}, work.path);
    ASSERT_EQ(nasm.exitCode, 0) << nasm.err;
    std::string object = fileText(work.file("t.obj"));
    ASSERT_EQ(std::uint8_t(object[0]), 0x80);
    // nasm opens the file with a THEADR, but the reader requires an LHEADR first. The two have the
    // same body, so changing the type byte is enough; the checksum is left as nasm wrote it.
    object[0] = char(0x82);

    std::map<std::string, std::uint32_t> labels;
    std::vector<Row> lines;
    std::istringstream listing(fileText(work.file("t.lst")));
    // A listing line with generated code has an eight-digit offset after its line number; a line
    // holding just a label has none.
    const Regex code(R"(^\s*(\d+) ([0-9A-F]{8}) )"), label(R"(^\s*\d+\s+(\S+):\s*$)");
    std::vector<std::string> pending;
    for (std::string text; std::getline(listing, text);) {
        RegexMatch m;
        if (regexSearch(text, m, label)) {
            // A label line shows no offset, so the name waits for the next line with code and
            // takes its offset. "helper" follows a three-byte mov and a one-byte nop and so lands
            // at 4.
            pending.push_back(m[1]);
        } else if (regexSearch(text, m, code)) {
            const std::uint32_t offset = std::uint32_t(std::stoul(m[2], nullptr, 16));
            for (const std::string& name : pending)
                labels[name] = offset;
            pending.clear();
            // The segment lies at frame 0x1234, so offset 4 is expected as linear 0x12344 and
            // packed 0x12340004.
            lines.push_back({0x12340 + offset, std::uint32_t(std::stoul(m[1])), 0x12340000 + offset});
        }
    }
    // Three labels, "?hidden" included, and five instructions. These counts ensure that the
    // patterns matched nasm's listing before its results serve as the expected values.
    ASSERT_EQ(labels.size(), 3u);
    ASSERT_EQ(lines.size(), 5u);

    Scanned s = scanOmf(std::vector<std::uint8_t>(object.begin(), object.end()));
    ASSERT_TRUE(s.ok) << s.out;
    // "?hidden" is public in the object, yet the reader leaves out names starting with a question
    // mark.
    EXPECT_EQ(s.symbolNames(), (std::vector<std::string>{"start", "helper"}));
    for (std::uint32_t i = 0; i < s.rows(MkSymbol); ++i) {
        const Row r = s.row(MkSymbol, int(i));
        const std::uint32_t offset = labels.at(s.name(r[1]));
        EXPECT_EQ((Row{r[0], r[2], r[9]}), (Row{0x12340 + offset, 13, 0x12340000 + offset})) << s.name(r[1]);
    }
    std::vector<Row> read;
    for (std::uint32_t i = 0; i < s.rows(MkLine); ++i) {
        const Row r = s.row(MkLine, int(i));
        read.push_back({r[0], r[1], r[4]});
    }
    EXPECT_EQ(read, lines);
}

TEST(Omf86ReaderTest, ConverterReadsOmfFilesAndReportsFailures) {
    WorkFolder prog, work;
    const std::string program = prog.file("Filverto");
    std::filesystem::copy_file(std::string(KIV_BIN_DIR) + "/Filverto", program);
    auto save = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
        std::ofstream out(work.file(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    OmfBuilder good = headed();
    good.record(0x90, pubdef("main", 0x10));
    save("good.abs", good.bytes);
    OmfBuilder bad = headed();
    // The same kind of module end that makes a direct scan fail, here used to check the program's
    // message and exit code.
    bad.record(0x8A, OmfBody().b({0x80}));
    save("bad.abs", bad.bytes);

    // No format is given, so the converter has to recognise OMF-86 from the file itself; the
    // second run names the format with -f.
    RunResult r = runProgram({program, "-c", "good.abs"}, work.path);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Scanning OMF86 file good.abs...\n"), std::string::npos) << r.out;
    EXPECT_TRUE(fileExists(work.file("good.kdb")));
    r = runProgram({program, "-c", "bad.abs", "-f", "omf"}, work.path);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("Scanning OMF86 file bad.abs...\nError scanning OMF86 object file\n"),
              std::string::npos)
        << r.out;
}
