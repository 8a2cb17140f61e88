// The AXE86 reader: layout and recognition, conversion of the debug tables into database rows, and
// damaged files. Every expected row is worked out by hand from the fixture built above it.

#include "Axe86ImageBuilder.h"
#include "CoffRecordText.h"
#include "FilvertoTestSupport.h"
#include "KdbContents.h"
#include "ScannedDatabase.h"

#include "Filverto/KivDbMk.h"
#include "Filverto/axe86/Axe86Layout.h"
#include "Filverto/axe86/Axe86Reader.h"
#include "KivDb/KivDb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace {

// Adds the format name to the shared scan fixture, because scanImage's reader is gone once it
// returns and tests could no longer ask it.
struct Scanned : ScannedDatabase {
    std::string format;
};

// Runs one in-memory image through the whole reader and hands back the filled database, the
// printed text, the result and the format name. The tables are created before the names and rows
// go in, and the reader is set back to the start of the written bytes before it is opened. The
// defaults give a normal scan with no test dump; test raises the dump level and quiet suppresses
// the messages.
Scanned scanImage(const std::vector<std::uint8_t>& image, int test = 0, int quiet = 0) {
    Scanned s;
    s.db->createTables();
    s.db->addName("");
    s.db->addName("in");
    s.db->addName("out");
    Axe86Reader reader;
    reader.write(image.data(), image.size());
    reader.seek(0, SEEK_SET);
    testing::internal::CaptureStdout();
    // The short circuit keeps scan from running on an image that open refused, so a false ok can
    // come from either step. Tests tell the two apart by the captured text or the format name.
    s.ok = reader.open() && reader.scan(*s.db, test, quiet);
    s.out = testing::internal::GetCapturedStdout();
    s.format = reader.getFormatName();
    return s;
}

// Checks the recognised kind with EXPECT, not ASSERT, so a wrong kind is reported but the layout
// is still returned. Failures in the caller's later position checks may then be mere consequences
// of the first one.
axe86::Layout layoutOf(const std::vector<std::uint8_t>& image, axe86::DebugKind expected) {
    axe86::Layout layout;
    EXPECT_EQ(axe86::readLayout({image.data(), image.size()}, layout), expected);
    return layout;
}

} // namespace

TEST(Axe86LayoutTest, ContentTestAndOpen) {
    Axe86ImageBuilder b;
    b.debug = false;
    const std::vector<std::uint8_t> image = b.build();
    EXPECT_TRUE(Axe86Reader::check(image.data(), image.size()));
    const std::vector<std::uint8_t> zeros(43, 0);
    // The boundary lies between 42 and 43 bytes. With 42 the content test has too little to judge
    // and says yes, even for zeros; with 43 the same zeros are rejected. The end of this test
    // shows that open then refuses the 42-byte file, so a yes from check is not a promise that the
    // file can be read.
    EXPECT_TRUE(Axe86Reader::check(zeros.data(), 42)) << "a short buffer is left to open";
    EXPECT_FALSE(Axe86Reader::check(zeros.data(), 43));
    Axe86ImageBuilder relocated;
    // A single relocation entry is enough to reject an otherwise well-formed image.
    relocated.relocations = 1;
    const auto r = relocated.build();
    EXPECT_FALSE(Axe86Reader::check(r.data(), r.size()));
    Axe86ImageBuilder noSignature;
    noSignature.extensionSignature = 0x4E52;
    const auto n = noSignature.build();
    EXPECT_FALSE(Axe86Reader::check(n.data(), n.size()));

    Axe86Reader shortFile;
    shortFile.write(zeros.data(), 42);
    EXPECT_FALSE(shortFile.open());
}

// A last-page count of 0 means that the last 512-byte page is full, not empty. Two pages therefore
// end at 2 * 512 = 1024, where the debug header starts; taking the 0 literally would give 512 and
// miss the header.
TEST(Axe86LayoutTest, DebugStartWithWholeLastPage) {
    Axe86ImageBuilder b;
    b.wholeLastPage = true;
    b.chunks.push_back({0x10, 0x100, 0, std::vector<std::uint8_t>(600, 0x90)});
    const auto image = b.build();
    EXPECT_EQ(image[2] | (image[3] << 8), 0) << "last-page count";
    EXPECT_EQ(image[4] | (image[5] << 8), 2) << "pages";
    EXPECT_EQ(axe86::debugStart({image.data(), image.size()}), 1024u);
    EXPECT_EQ(layoutOf(image, axe86::DebugKind::Present).versionClass, 1);
}

TEST(Axe86LayoutTest, TablesStartAfterTheLargerOfExtensionSizeAndBytesRead) {
    // Each row pairs an extension size with the skip that must follow the header. Classes 1, 3 and
    // 4 read 16, 32 and 42 extension bytes themselves, and the larger of that and the stated size
    // wins: class 3 with 20 skips 32, with 33 it skips 33. Rows lie on both sides of the limit for
    // each class, so using either value alone would fail.
    struct Case {
        int versionClass;
        std::uint16_t extensionSize;
        std::uint32_t headerSize, expectedSkip;
    } cases[] = {{1, 0, 48, 16},  {1, 40, 48, 40}, {3, 20, 48, 32},
                 {3, 33, 48, 33}, {4, 10, 72, 42}, {4, 60, 72, 60}};
    for (const Case& c : cases) {
        Axe86ImageBuilder b;
        b.versionClass = c.versionClass;
        b.extensionSize = c.extensionSize;
        b.symbols.push_back({b.name("x"), 0, 0, 0, 0});
        const auto image = b.build();
        const axe86::Layout layout = layoutOf(image, axe86::DebugKind::Present);
        // The positions recorded in the builder are compared after build, since they belong to the
        // image just laid out. Class 4 uses the 72-byte header here, the other two classes the
        // 48-byte one.
        EXPECT_EQ(layout.tablesStart, b.debugStart + c.headerSize + c.expectedSkip)
            << "class " << c.versionClass << " extension size " << c.extensionSize;
        EXPECT_EQ(layout.namesPool, b.namesPool);
    }
}

TEST(Axe86LayoutTest, ClassThreeCoverageTablesAndFormatNames) {
    Axe86ImageBuilder b;
    b.versionClass = 3;
    b.coverageCount = 3;
    // Two parent entries of 2 bytes each put the coverage map 4 bytes after the parents. Three
    // coverage entries of 2 bytes then take 6 bytes in the map and another 6 in the offsets, which
    // is where the browser definitions must begin.
    b.parents = {1, 2};
    const auto image = b.build();
    const axe86::Layout layout = layoutOf(image, axe86::DebugKind::Present);
    EXPECT_EQ(layout.position[axe86::CoverageMap], layout.position[axe86::Parents] + 4);
    EXPECT_EQ(layout.position[axe86::CoverageOffsets], layout.position[axe86::CoverageMap] + 6);
    EXPECT_EQ(layout.position[axe86::BrowserDefinitions], layout.position[axe86::CoverageOffsets] + 6);
    EXPECT_EQ(scanImage(image).format, "AXE86-PD30");
    Axe86ImageBuilder wide;
    wide.versionClass = 4;
    EXPECT_EQ(scanImage(wide.build()).format, "AXE86-PD40");
}

TEST(Axe86LayoutTest, LongRecordTablesAreDumpedAtTheHighestTestLevel) {
    Axe86ImageBuilder b;
    b.versionClass = 4;
    // Type numbers returned by the builder start at 1, while the dump counts elements from 0. The
    // pointer is therefore type 2 to other records but appears as m_TypeTable[0x1(1)].
    const std::uint32_t target = b.type(5, 0, 2);
    b.type(21, b.name("P"), 2, target, 3);
    b.type(99);
    // The last byte 0x1C packs three fields: the low three bits give class 4, bit 3 gives
    // has_valid_BP 1, and the bits above give return_address_word_offset 1 (4 + 8 + 16 = 28). The
    // second symbol's name number 77 is past the pool, and the dump must show it as an empty text
    // instead of reading there. The test looks only at the output, not at whether the scan
    // succeeded.
    b.symbols = {{b.name("s"), target, 0x10, 0x20, 0x1C}, {77, 0, 0, 0, 0}};
    b.globalCount = 2;
    const std::string out = scanImage(b.build(), 3).out;
    const char* expected[] = {"****************** m_SymbolTable (2 elements) *****************\n"
                              "m_SymbolTable[0x0(0)]:\n"
                              "  symbol_name          = 0x2 (2) |s|\n"
                              "  symbol_type          = 0x1 (1)\n"
                              "  symbol_offset        = 0x10 (16)\n"
                              "  symbol_segment       = 0x20 (32)\n"
                              "  symbol_class         = 0x4 (4)\n"
                              "  has_valid_BP         = 0x1 (1)\n"
                              "  return_address_word_offset = 0x1 (1)\n"
                              "m_SymbolTable[0x1(1)]:\n"
                              "  symbol_name          = 0x4d (77) ||\n",
                              "m_TypeTable[0x1(1)]:\n"
                              "  type_id              = 0x15 (21)\n"
                              "  type_name            = 0x1 (1) |P|\n"
                              "  type_size            = 0x2 (2)\n"
                              "    TYPE_POINTER\n"
                              "      ptr.type_index   = 0x1 (1)\n"
                              "      ptr.extra_info   = 0x3 (3)\n",
                              "  type_id              = 0x63 (99)\n"
                              "  type_name            = 0x0 (0) ||\n"
                              "  type_size            = 0x0 (0)\n"
                              "    XXXXX_TYPE_VOID_XXXXXX\n",
                              "****************** m_LineNumberTable (0 elements) *****************\n"
                              "****************** m_ScopesTable"};
    // The expected pieces are searched for separately, so the dump may hold other tables between
    // them, but within each piece the spacing and line order must match exactly.
    for (const char* text : expected)
        EXPECT_NE(out.find(text), std::string::npos) << text << "\n--- in ---\n" << out;
    // The builder's default class has short records, for which even level 3 must not print this
    // dump.
    Axe86ImageBuilder shortRecords;
    shortRecords.symbols = {{shortRecords.name("s"), 0, 0, 0, 0}};
    EXPECT_EQ(scanImage(shortRecords.build(), 3).out.find("m_SymbolTable"), std::string::npos);
}

TEST(Axe86ReaderTest, FileWithoutDebugInformationFillsTheCodeTable) {
    Axe86ImageBuilder b;
    b.debug = false;
    // Segment 0x1000 and offset 0x0010 give the linear address 0x1000 * 16 + 0x10 = 0x10010 and
    // the far form 0x10000010. Both appear in the expected code row.
    b.chunks.push_back({0x0010, 0x1000, 0, {0xB8, 0x34, 0x12, 0xC3}});
    b.chunks.push_back({0x0000, 0x2000, 4, {0xFF}}); // skipped
    const auto image = b.build();
    Scanned s = scanImage(image, 2);
    ASSERT_TRUE(s.ok) << s.out;
    EXPECT_EQ(s.out, "Code chunk: 4 bytes at 0x10000010\nAXE86 file does not contain debug information\n");
    ASSERT_EQ(s.rows(MkCode), 1u);
    const Row code = s.row(MkCode, 0);
    // The fourth column is the handle of the stored bytes, whose value is not fixed by the test.
    // Comparing it with itself leaves it out of the row check; the getVar call below then proves
    // that it leads to the right four bytes.
    EXPECT_EQ(code, (Row{0x10010, 0, 4, code[3], 0x10000010, 1}));
    std::uint8_t bytes[4] = {};
    std::uint32_t length = 0;
    ASSERT_GE(s.db->table(MkCodeBytes)->getVar(int(code[3]), bytes, 4, &length), 0);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(bytes[0], 0xB8);
    EXPECT_EQ(bytes[3], 0xC3);
    // Quiet also silences the notice that there is no debug information, not just the chunk lines.
    EXPECT_EQ(scanImage(image, 0, 1).out, "") << "quiet";
}

TEST(Axe86ReaderTest, UnknownDebugHeaderFailsWithoutAFormatName) {
    Axe86ImageBuilder b;
    b.magic = 0x1234;
    // The format name depends on a recognised debug header, so it stays empty here instead of
    // falling back to a general name.
    Scanned s = scanImage(b.build());
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.format, "");
}

// Symbols, modules, blocks, sources and lines of one class-1 file.
TEST(Axe86ReaderTest, SymbolsModulesBlocksSourcesAndLines) {
    Axe86ImageBuilder b;
    const std::uint32_t longType = b.type(6, 0, 4);
    const std::uint32_t unknownType = b.type(99);
    // The third and fourth values are offset and segment, the last is the symbol class. Type
    // number 0 has no single translation: the static B::y gets type 13, the registers r and opt
    // get 0, and the constant k gets 5. Both spellings of a qualified name, A$$x and @B@y, must
    // come out with a double colon.
    b.symbols = {{b.name("g"), longType, 0x20, 0x100, 0},
                 {b.name("A$$x"), unknownType, 0x22, 0x100, 0},
                 {b.name("@B@y"), 0, 0x24, 0x100, 1},
                 {b.name("r"), 0, 3, 0, 4},
                 {b.name("opt"), 0, 40, 0, 4},
                 {b.name("k"), 0, 7, 0, 5},
                 {b.name("loc"), longType, 0xFFFE, 0, 2},
                 {b.name("t"), longType, 0, 0, 6}};
    // The first three symbols are globals and get neither module nor block, although the module's
    // range of five symbols starting at 1 covers them too. That range leaves r and opt in module 0
    // without a block, and the first scope's three symbols from 6 on put k, loc and t in block 0.
    b.globalCount = 3;
    b.modules = {{b.name("mainmod"), 1, 1, 5}};
    b.segments = {{1, 0x200, 1, 2}};
    b.scopes = {{6, 3, 0, 0xFFF0, 0x20}, {0, 0, 1, 0x10, 4}};
    const std::uint32_t path = b.name("a.c");
    b.sources = {path, path};
    b.lines = {{10, 0x0}, {11, 0x4}, {12, 0x8}};
    b.correlations = {{1, 2, 1, 2}, {1, 1, 3, 1}};
    Scanned s = scanImage(b.build());
    ASSERT_TRUE(s.ok) << s.out;
    EXPECT_EQ(s.format, "AXE86-PD10");

    ASSERT_EQ(s.rows(MkSymbol), 8u);
    // Local offsets are signed: loc at 0xFFFE is stored as 0xFFFFFFFE, that is -2, while the
    // register and constant values 3 and 7 stay as they are.
    struct Expect {
        const char* name;
        Row rest; // every column but the name
    } symbols[] = {
        {"g", {0x1020, 5, 0, 0, KIVDB_NONE, KIVDB_NONE, KIVDB_NONE, 0, 0x01000020, 1}},
        {"A::x", {0x1022, 13, 0, 0, KIVDB_NONE, KIVDB_NONE, KIVDB_NONE, 0, 0x01000022, 1}},
        {"B::y", {0x1024, 13, 0, 0, KIVDB_NONE, KIVDB_NONE, KIVDB_NONE, 0, 0x01000024, 1}},
        {"r", {0, 0, 2, 0, 0, KIVDB_NONE, KIVDB_NONE, 0, 3, (2u << 16) | 4}},
        {"opt", {0, 0, 0x50, 8, 0, KIVDB_NONE, KIVDB_NONE, 0, 0, 0}},
        {"k", {0, 5, 0x60, 0, 0, 0, KIVDB_NONE, 0, 7, 0}},
        {"loc", {0, 5, 1, 0, 0, 0, KIVDB_NONE, 0, 0xFFFFFFFE, (7u << 16) | 2}},
        {"t", {0, 5, 0x70, 0, 0, 0, KIVDB_NONE, 0, 0, 0}},
    };
    for (int i = 0; i < 8; ++i) {
        Row r = s.row(MkSymbol, i);
        EXPECT_EQ(s.name(r[1]), symbols[i].name) << i;
        // The name column was already checked by its text. Removing it keeps the row comparison
        // free of name numbers, which change with the order in which names are added.
        r.erase(r.begin() + 1);
        EXPECT_EQ(r, symbols[i].rest) << symbols[i].name;
    }
    ASSERT_EQ(s.rows(MkModule), 1u);
    Row module = s.row(MkModule, 0);
    EXPECT_EQ(s.name(module[0]), "mainmod");
    EXPECT_EQ(Row(module.begin() + 1, module.end()), (Row{2, KIVDB_NONE, 0}));
    // The first scope's end wraps within segment 0x200; the second is nested in the first.
    ASSERT_EQ(s.rows(MkBlock), 2u);
    // The block ends at its last byte, not one past it. Offset 0xFFF0 plus length 0x20 less 1 is
    // 0x1000F, cut to 16 bits as 0x000F, so the end 0x200F lies below the start 0x11FF0. Carrying
    // into the segment instead would give 0x1200F.
    EXPECT_EQ(s.row(MkBlock, 0), (Row{0x11FF0, 0x200F, KIVDB_NONE, 0, KIVDB_NONE, 0}));
    EXPECT_EQ(s.row(MkBlock, 1), (Row{0x2010, 0x2013, 0, 0, KIVDB_NONE, 0}));
    ASSERT_EQ(s.rows(MkSource), 1u) << "two equal paths share one row";
    EXPECT_EQ(s.name(s.row(MkSource, 0)[0]), "a.c");
    ASSERT_EQ(s.rows(MkLine), 3u);
    EXPECT_EQ(s.row(MkLine, 0), (Row{0x2000, 10, 0, 0, 0x02000000, 1}));
    EXPECT_EQ(s.row(MkLine, 1), (Row{0x2004, 11, 0, 0, 0x02000004, 1}));
    EXPECT_EQ(s.row(MkLine, 2), (Row{0x2008, 12, 0, 0, 0x02000008, 1}));
}

// Types of one class-4 file, converted in the order the symbols name them.
TEST(Axe86ReaderTest, TypesAndMembers) {
    Axe86ImageBuilder b;
    b.versionClass = 4;
    const std::uint32_t shortType = b.type(5, 0, 2);
    // struct Bits { short a:3, b:5, c:9; }
    b.members = {
        {3, b.name("a"), shortType}, {5, b.name("b"), shortType}, {0x80 | 9, b.name("c"), shortType}};
    const std::uint32_t bits = b.type(30, b.name("Bits"), 4, 1);
    // struct Node { Node near* next; short v; } with the pointer after the struct
    const std::uint32_t node = b.type(30, b.name("Node"), 4, 4);
    const std::uint32_t nodePointer = b.type(21, 0, 2, node);
    // These become member records 4 and 5, and the 4 was already written into Node as its first
    // member. Inserting a member earlier in the list shifts the literal first-member numbers of
    // Bits, Node, Later and Colour. The 0x80 flag marks the last member of each list.
    b.members.push_back({0, b.name("next"), nodePointer});
    b.members.push_back({0x80, b.name("v"), shortType});
    // a far pointer converted before the struct it points to
    const std::uint32_t later = b.type(30, b.name("Later"), 2, 6);
    b.members.push_back({0x80, b.name("w"), shortType});
    const std::uint32_t farPointer = b.type(22, 0, 4, later);
    // a function returning itself, an array of empty structs, an enumeration
    const std::uint32_t self = b.type(35, 0, 0, 0, 0x00);
    // The function's own number is known only after it has been added, so its return type is
    // patched in afterwards. One byte is enough because the number is small. The self-reference
    // must end as return type 0 in the expected row, not in endless conversion.
    b.types[self - 1][8] = std::uint8_t(self);
    // Empty has size 0, so an array of it gives no element count by division. The array must still
    // be converted with its full size of 10.
    const std::uint32_t empty = b.type(30, b.name("Empty"), 0, 0);
    const std::uint32_t array = b.type(26, 0, 10, empty);
    // The enumeration value 0xFFFF is sign-extended to 0xFFFFFFFF, while BLUE keeps 5. Neither has
    // a type, hence KIVDB_NONE in the member rows.
    b.members.push_back({0, b.name("RED"), 0xFFFF});
    b.members.push_back({0x80, b.name("BLUE"), 5});
    const std::uint32_t colour = b.enumType(b.name("Colour"), 2, 7);
    // The order of this list fixes the order of the type rows. The types that a listed one needs
    // get their rows after it, as with Later behind the far pointer, and no row is made twice. The
    // plain short gets no row at all but stays the built-in type 3.
    for (std::uint32_t t : {bits, node, farPointer, self, array, colour})
        b.symbols.push_back({b.name("s"), t, 0, 0, 0});
    b.globalCount = std::uint32_t(b.symbols.size());
    Scanned s = scanImage(b.build());
    ASSERT_TRUE(s.ok) << s.out;

    // Row numbers start at 100, below which lie the built-in types, so Node's pointer in row 105
    // refers to 104. The sixth column of a struct is its first member row: Bits starts at 0, Node
    // at 3, Later at 5. A bit field gets a type row of its own with its width and start bit,
    // because all three members of Bits share offset 0.
    const Row types[] = {
        {0x37, 0, 4, 3, KIVDB_NONE, 0, 0}, // 100 Bits: three members from row 0
        {0x3b, 0, 3, 0, 3, 0, 0},          // 101 a:3 at bit 0
        {0x3b, 0, 5, 3, 3, 0, 0},          // 102 b:5 at bit 3
        {0x3b, 0, 9, 8, 3, 0, 0},          // 103 c:9 at bit 8
        {0x37, 0, 4, 2, KIVDB_NONE, 3, 0}, // 104 Node
        {0x32, 0, 2, 0, 104, 0, 1},        // 105 Node near*
        {0x32, 0, 4, 0, 107, 0, 2},        // 106 far pointer, before its target
        {0x37, 0, 2, 1, KIVDB_NONE, 5, 0}, // 107 Later
        {0x39, 0, 0, 0, 0, 0, 1},          // 108 function returning void
        {0x35, 0, 10, 0, 110, 0, 0},       // 109 array of Empty: element size 0
        {0x37, 0, 0, 0, KIVDB_NONE, 6, 0}, // 110 Empty
        {0x3a, 0, 2, 2, 0x3a, 6, 0},       // 111 Colour
    };
    const char* typeNames[] = {"Bits", "", "", "", "Node", "", "", "Later", "", "", "Empty", "Colour"};
    ASSERT_EQ(s.rows(MkType), std::size(types));
    for (std::size_t i = 0; i < std::size(types); ++i) {
        Row r = s.row(MkType, int(i));
        EXPECT_EQ(s.name(r[1]), typeNames[i]) << i;
        r[1] = 0;
        EXPECT_EQ(r, types[i]) << "type row " << i;
    }
    const struct {
        const char* name;
        std::uint32_t type, value;
    } members[] = {{"a", 101, 0},
                   {"b", 102, 0},
                   {"c", 103, 0},
                   {"next", 105, 0},
                   {"v", 3, 2},
                   {"w", 3, 0},
                   {"RED", KIVDB_NONE, 0xFFFFFFFF},
                   {"BLUE", KIVDB_NONE, 5}};
    ASSERT_EQ(s.rows(MkMember), std::size(members));
    for (std::size_t i = 0; i < std::size(members); ++i) {
        const Row r = s.row(MkMember, int(i));
        EXPECT_EQ(s.name(r[0]), members[i].name);
        EXPECT_EQ(r[1], members[i].type) << members[i].name;
        EXPECT_EQ(r[2], members[i].value) << members[i].name;
    }
}

TEST(Axe86ReaderTest, ClassMembersFollowTheirBases) {
    Axe86ImageBuilder b;
    const std::uint32_t shortType = b.type(5, 0, 2);
    // The base class's type record is not named by a symbol, so it gets no row of its own; only
    // Derived is counted below. Its member is copied into Derived's list instead.
    b.type(46, 0, 2, 1);
    const std::uint32_t derived = b.type(46, b.name("Derived"), 4, 0x8000 | 2);
    b.members = {{0x80, b.name("b"), shortType}, {0x80, b.name("d"), shortType}};
    b.classes = {{0, 0, 1, b.name("Base"), 0, 0}, {1, 1, 2, b.name("Derived"), 7, 0}};
    b.parents = {1};
    b.symbols = {{b.name("obj"), derived, 0, 0x40, 0}};
    b.globalCount = 1;
    Scanned s = scanImage(b.build(), 1);
    ASSERT_TRUE(s.ok) << s.out;
    EXPECT_EQ(s.out, "class Derived { // 1 parent[s]\n"
                     "  class Base { // NO parents\n"
                     "    Member: b offset=0\n"
                     "  } // end of class Base\n"
                     "  Member: d offset=2\n"
                     "} // end of class Derived\n");
    ASSERT_EQ(s.rows(MkType), 1u);
    Row derivedRow = s.row(MkType, 0);
    EXPECT_EQ(s.name(derivedRow[1]), "Derived");
    derivedRow[1] = 0;
    // The count of 2 includes the inherited member b. The high bit 0x8000 in the type's class
    // number is a flag, not part of the index: it shows up as 0x100 in the last column, while the
    // index stays 2.
    EXPECT_EQ(derivedRow, (Row{0x36, 0, 4, 2, 7, 0, 0x100}));
    ASSERT_EQ(s.rows(MkMember), 2u);
    EXPECT_EQ(s.row(MkMember, 1)[2], 2u) << "d after the base's 2 bytes";
}

// A broken file is refused with a reason, never read past a table.
TEST(Axe86ReaderTest, IndexesOutsideTheirTablesMakeTheFileDamaged) {
    // Builds a fresh, valid image description for each case, so that damage done by one case
    // cannot leak into the next. The tables are tiny on purpose of the limits: two types, two
    // symbols, and one entry in most others, so an index of 2 or 3 is already outside.
    const auto base = [] {
        Axe86ImageBuilder b;
        b.type(5, 0, 2);
        b.members = {{0x80, b.name("m"), 1}};
        b.type(30, b.name("S"), 2, 1);
        b.symbols = {{b.name("a"), 2, 0, 0, 0}, {b.name("b"), 1, 2, 0, 0}};
        b.globalCount = 1;
        b.modules = {{b.name("mod"), 1, 2, 1}};
        b.sources = {b.name("a.c")};
        b.lines = {{1, 0}};
        b.scopes = {{2, 1, 0, 0, 2}};
        b.segments = {{1, 0x10, 1, 1}};
        b.correlations = {{1, 1, 1, 1}};
        b.chunks.push_back({0, 0x10, 0, {0x90, 0x90}});
        return b;
    };
    // Without this check a mistake in the common fixture would make the failing scans below
    // meaningless.
    ASSERT_TRUE(scanImage(base().build()).ok);
    // Each case breaks one value. Indexes start at 1, so both 0 and one past the count must be
    // caught. Ranges are tested by their end as well: the module's symbols start at 2, and a count
    // of 2 would reach symbol 3 of two. Turning type S into kind 46 makes its 1 a class index into
    // an empty class table. The damage functions capture nothing, which lets them convert to plain
    // function pointers.
    struct Case {
        const char* what;
        void (*damage)(Axe86ImageBuilder&);
        const char* reason;
    } cases[] = {
        {"symbol type", [](Axe86ImageBuilder& b) { b.symbols[0].type = 9; }, "type index"},
        {"member type", [](Axe86ImageBuilder& b) { b.members[0].value = 3; }, "type index"},
        {"first member", [](Axe86ImageBuilder& b) { b.types[1][6] = 5; }, "member index"},
        {"class", [](Axe86ImageBuilder& b) { b.types[1][0] = 46; }, "class index"},
        {"module symbols", [](Axe86ImageBuilder& b) { b.modules[0].symbolCount = 2; }, "symbol index"},
        {"scope symbols", [](Axe86ImageBuilder& b) { b.scopes[0].firstSymbol = 0; }, "symbol index"},
        {"segment scope", [](Axe86ImageBuilder& b) { b.segments[0].firstScope = 2; }, "scope index"},
        {"parent scope", [](Axe86ImageBuilder& b) { b.scopes[0].parent = 2; }, "parent scope index"},
        {"segment module", [](Axe86ImageBuilder& b) { b.segments[0].module = 2; }, "module index"},
        {"correlation segment", [](Axe86ImageBuilder& b) { b.correlations[0].segment = 2; }, "segment index"},
        {"correlation source", [](Axe86ImageBuilder& b) { b.correlations[0].source = 0; },
         "source-file index"},
        {"correlation lines", [](Axe86ImageBuilder& b) { b.correlations[0].lineCount = 2; },
         "line-number index"},
        {"global count", [](Axe86ImageBuilder& b) { b.globalCount = 3; },
         "a table or a count does not fit the file"},
    };
    for (const Case& c : cases) {
        Axe86ImageBuilder b = base();
        c.damage(b);
        Scanned s = scanImage(b.build());
        EXPECT_FALSE(s.ok) << c.what;
        // The reason is matched as the beginning of the message, so further text may follow it.
        // The cuts below add a line feed and so fix the whole message.
        EXPECT_NE(s.out.find(std::string("AXE86 file damaged: ") + c.reason), std::string::npos)
            << c.what << ": " << s.out;
    }
    struct Cut {
        const char* what;
        std::size_t keep;
        const char* reason;
    };
    Axe86ImageBuilder b = base();
    // The offsets used in the cut list are read from the builder after this call, and they
    // describe this image.
    const auto whole = b.build();
    // The pool holds "a", "b", "mod" and "a.c": a cut in "b" leaves the names the tables count on short.
    for (const Cut& c :
         {Cut{"code chunk", b.chunkOffsets[0] + 1, "a code chunk lies outside the file"},
          Cut{"tables", b.namesPool - 1, "a table or a count does not fit the file"},
          Cut{"names", b.namesPool + 3, "name index out of range"},
          Cut{"debug header", b.debugStart + 3, "the debug information lies past the end of the file"}}) {
        const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(c.keep));
        Scanned s = scanImage(cut);
        EXPECT_FALSE(s.ok) << c.what;
        EXPECT_NE(s.out.find(std::string("AXE86 file damaged: ") + c.reason + "\n"), std::string::npos)
            << c.what << ": " << s.out;
    }
    Axe86ImageBuilder plain;
    plain.debug = false;
    plain.chunks.push_back({0, 0x10, 0, {0x90, 0x90}});
    std::vector<std::uint8_t> image = plain.build();
    ASSERT_TRUE(scanImage(image).ok);
    // Without debug information the computed debug start is exactly the end of the file. Losing
    // two bytes puts it past the end, which must count as damage and not as a file that simply has
    // no debug tables.
    image.resize(image.size() - 2);
    Scanned s = scanImage(image);
    EXPECT_FALSE(s.ok);
    EXPECT_NE(s.out.find("AXE86 file damaged: the debug information lies past the end of the file\n"),
              std::string::npos)
        << s.out;
}

// Lists that do not end properly give a warning, but the scan still succeeds, unlike the bad
// indexes of the test before.
TEST(Axe86ReaderTest, RunawayListsAreBoundedWithAWarning) {
    Axe86ImageBuilder b;
    const std::uint32_t shortType = b.type(5, 0, 2);
    // Two classes, each the other's base, and an enumeration without an end.
    b.members = {{0x80, b.name("x"), shortType}, {0, b.name("RED"), 1}, {0, b.name("GREEN"), 2}};
    // The list starts at member 2 and neither RED nor GREEN carries the 0x80 end flag, so the end
    // of the table at member 3 must stop it with a count of 2.
    const std::uint32_t colour = b.enumType(b.name("Colour"), 2, 2);
    // P names class 2 as its base and Q names class 1. Walking from P reaches Q, whose base P is
    // already being converted, so the warning names Q and the walk stops there. Both share member
    // record 1, which gives P two member rows.
    b.classes = {{1, 1, 1, b.name("P"), 0, 0}, {2, 1, 1, b.name("Q"), 0, 0}};
    b.parents = {2, 1};
    const std::uint32_t p = b.type(46, 0, 2, 1);
    b.symbols = {{b.name("c"), colour, 0, 0, 0}, {b.name("p"), p, 2, 0, 0}};
    b.globalCount = 2;
    Scanned s = scanImage(b.build());
    ASSERT_TRUE(s.ok) << s.out;
    EXPECT_NE(s.out.find("Warning: AXE86 enumeration member list runs past the member table\n"),
              std::string::npos)
        << s.out;
    EXPECT_NE(s.out.find("Warning: AXE86 class Q: cyclic base classes ignored\n"), std::string::npos)
        << s.out;
    EXPECT_EQ(s.row(MkType, 0)[3], 2u) << "the enumeration ends with the table";
    EXPECT_EQ(s.row(MkType, 1)[3], 2u) << "P holds Q's x and its own";
}

TEST(Axe86ReaderTest, LongNamesAreKeptWhole) {
    Axe86ImageBuilder b;
    const std::string plain(2000, 'n');
    const std::string qualified = "Outer$$" + std::string(1500, 'q');
    b.symbols = {{b.name(plain), 0, 0, 0, 0}, {b.name(qualified), 0, 2, 0, 0}};
    b.globalCount = 2;
    // Bytes without a closing zero after the last name must not spoil the names before them or
    // fail the scan.
    b.trailingNameBytes = "unterminated";
    Scanned s = scanImage(b.build());
    ASSERT_TRUE(s.ok) << s.out;
    EXPECT_EQ(s.name(s.row(MkSymbol, 0)[1]), plain);
    EXPECT_EQ(s.name(s.row(MkSymbol, 1)[1]), "Outer::" + std::string(1500, 'q'));
}

TEST(Axe86RunTest, ConverterReadsAxe86ByKeyAndByContent) {
    WorkFolder prog, work;
    const std::string program = prog.file("Filverto");
    // The copied program runs from a folder apart from both its build neighbours and the work
    // folder. The work folder is the current one, so prog.axe and prog.kdb are found there by
    // their bare names.
    std::filesystem::copy_file(std::string(KIV_BIN_DIR) + "/Filverto", program);
    Axe86ImageBuilder b;
    b.chunks.push_back({0x0000, 0x1000, 0, {0x90, 0xC3}});
    b.symbols = {{b.name("main"), 0, 0, 0x1000, 0}};
    b.globalCount = 1;
    writeImage(work.file("prog.axe"), b.build());
    // The first run names the format by its key, the second leaves it to be recognised from the
    // content. Both must give the same messages and row counts.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{program, "-c", "prog.axe", "-f", "axe"},
          std::vector<std::string>{program, "-c", "prog.axe"}}) {
        RunResult r = runProgram(args, work.path);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("Scanning AXE86 file prog.axe...\nSorting...\nSaving prog.kdb...\n"),
                  std::string::npos)
            << r.out;
        KivDb db;
        ASSERT_EQ(db.open(work.file("prog.kdb"), false), 0);
        EXPECT_EQ(db.getTable(MkSymbol)->header.nofRecords, 1u);
        EXPECT_EQ(db.getTable(MkCode)->header.nofRecords, 1u);
        // Removing the result keeps the second run from passing on the database left by the first.
        std::filesystem::remove(work.file("prog.kdb"));
    }
    // Here the format is forced by its key, so the failure comes from the scan itself and must
    // reach the caller as exit code 1.
    Axe86ImageBuilder bad;
    bad.magic = 0x1234;
    writeImage(work.file("bad.axe"), bad.build());
    RunResult r = runProgram({program, "-c", "bad.axe", "-f", "axe"}, work.path);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("Error scanning  object file\n"), std::string::npos) << r.out;
}

// A crafted public name nested fifty thousand types deep: the converter cuts it as a name that does not
// fit instead of following it (which ended the process on a stack overflow) and converts the rest.
TEST(Axe86RunTest, MangledNamesNestedBeyondTheLimitAreCutNotFollowed) {
    WorkFolder prog, work;
    const std::string program = prog.file("Filverto");
    std::filesystem::copy_file(std::string(KIV_BIN_DIR) + "/Filverto", program);
    Axe86ImageBuilder b;
    b.chunks.push_back({0x0000, 0x1000, 0, {0x90, 0xC3}});
    // Each p adds one level around the closing i. The second symbol is an ordinary constructor
    // name, placed after the deep one to show that reading goes on.
    b.symbols = {{b.name("@%a$t" + std::string(50000, 'p') + "i%"), 0, 0, 0x1000, 0},
                 {b.name("@A@$bctr$qv"), 0, 1, 0x1000, 0}};
    b.globalCount = 2;
    writeImage(work.file("deep.axe"), b.build());
    RunResult r = runProgram({program, "-c", "deep.axe", "-f", "axe"}, work.path);
    // The exit code is asserted first because the database is read next, and a process that died
    // would leave nothing dependable to read.
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const kdb::Database db = kdb::read(work.file("deep.kdb"));
    EXPECT_EQ(db.symbols.count("a<...>"), 1u) << ::testing::PrintToString(db.symbols);
    EXPECT_EQ(db.symbols.count("A::A"), 1u) << "the names after it are read as usual";
}
