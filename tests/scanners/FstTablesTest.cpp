/*
 * Checks the tables while they are being filled, and then the image and its header as stored
 * bytes. Records added through TestTables are staged, and the tests read them back before
 * finishing to see what was cut, defaulted, overridden or dropped on the way in. Options and
 * header fields such as the family must therefore be set before the calls they should affect.
 * Later tests finish a small image, follow its offsets, damage it, and provoke fatal errors; the
 * last one covers companion file names.
 */
#include "FstFileNames.h"
#include "FstTestTables.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace fst;

// Reads a symbol as it stands before finishing. The 32 bytes fit the default layout; Halvscan
// records are longer.
FstSymbol staged(TestTables& t, Staged table, uint32_t n) {
    uint8_t bytes[32];
    t.read_staged(table, n, bytes, 32);
    return FstSymbol::decode(bytes);
}

TEST(FstTablesTest, NamesAreCutTo31CharactersInTheCallersBufferToo) {
    TestTables t;
    std::string name(40, 'n');
    // Puts "A" at the 31st character and "B" at the 32nd, so the cut must fall exactly between
    // them.
    name.replace(30, 2, "AB");
    FstSymbol s;
    s.type = 1;
    s.size = 123;
    t.add_symbol(s, name);
    EXPECT_EQ(name, std::string(30, 'n') + "A");
    EXPECT_EQ(s.size, 0u) << "word 8 of the caller's record is cleared";
    FstImage image(t.image, t.header);
    EXPECT_EQ(image.read_text(staged(t, Staged::Globals, 0).name, 100), name);
    EXPECT_EQ(t.header.longestSymbolName, 31);
}

TEST(FstTablesTest, StoredDataIsPaddedToWholeWords) {
    TestTables t;
    int32_t before = t.image.size();
    EXPECT_EQ(before, 136);
    // The header takes the first 136 bytes, so the first data lands there. Five bytes occupy 8,
    // and four at 144 need no padding. Storing nothing returns 0 and adds nothing.
    EXPECT_EQ(t.store_data("abcde", 5), 136u);
    EXPECT_EQ(t.image.size(), before + 8);
    EXPECT_EQ(t.store_data("abcd", 0), 0u);
    EXPECT_EQ(t.image.size(), before + 8);
    EXPECT_EQ(t.store_data("wxyz", 4), 144u);
    EXPECT_EQ(t.image.size(), before + 12);
}

TEST(FstTablesTest, OverrideFileGivesUntypedGlobalsTheirType) {
    TempFolder folder;
    std::string path = folder.file("types.sdf");
    {
        // The inner scope closes the stream, so the text is on disk before the first symbol makes
        // the tables read it.
        std::ofstream f(path, std::ios::binary);
        f << "buf ARRAY[10]\n"                    // no type word: skipped
          << std::string(5000, 'x') << " UCHAR\n" // longer than any line buffer
          << "garbage\n\n\t \n\x01\x02\xff\n"
          << "buf UCHAR ARRAY [ 10 ]\n"
          << "buf LONG\n"
          << "word_var word\n"
          << "typed_var DWORD\n"
          << "stat LONG\n"
          << "big CHAR array[99999999999]";
    }
    TestTables t;
    t.options.overrideFile = path;
    t.options.overrideOn = true;
    t.options.verbose = true;
    t.options.defaultType = 4;
    t.options.defaultTypeOn = true;
    t.module("m");
    t.symbol("buf", 0x10, 0);
    t.symbol("word_var", 0x20, 0);
    t.symbol("typed_var", 0x30, 9);
    t.symbol("stat", 0x40, 0, 1, 0);
    t.symbol("unlisted", 0x50, 0);
    t.symbol("flag", 0x60, 0, 0, -1, -1, 4);
    t.symbol("big", 0x70, 0);

    struct {
        Staged table;
        uint32_t n;
        // The first usable line for a name wins: "buf" becomes type 1 with marker 0x8000000A, not
        // LONG. "typed_var" has a type already and keeps it. The static "stat" is not looked up in
        // the file and gets the default 4, as does "unlisted". "flag" becomes 12 through its
        // space. The oversized count of "big" is held to 31 bits, which with the marker bit gives
        // 0xFFFFFFFF.
        uint32_t type, word8;
    } expected[] = {
        {Staged::Globals, 0, 1, 0x8000000A}, {Staged::Globals, 1, 3, 0}, {Staged::Globals, 2, 9, 0},
        {Staged::Statics, 0, 4, 0},          {Staged::Globals, 3, 4, 0}, {Staged::Globals, 4, 12, 0},
        {Staged::Globals, 5, 2, 0xFFFFFFFF},
    };
    for (const auto& e : expected) {
        FstSymbol s = staged(t, e.table, e.n);
        EXPECT_EQ(s.type, e.type) << e.n;
        EXPECT_EQ(s.size, e.word8) << e.n;
    }
    EXPECT_NE(t.printed.find("Override \"buf\" type as array[10] of 1 from FILE\n"), std::string::npos);
    EXPECT_NE(t.printed.find("Override \"word_var\" type as 3 from FILE\n"), std::string::npos);
    EXPECT_NE(t.printed.find("Override \"stat\" type as 4\n"), std::string::npos);
}

TEST(FstTablesTest, MissingOverrideFileIsReportedOnceAndSwitchedOff) {
    TestTables t;
    t.options.overrideFile = "/nonexistent/types.sdf";
    t.options.overrideOn = true;
    t.symbol("a", 1, 0);
    t.symbol("b", 2, 0);
    EXPECT_EQ(t.printed, "Cannot open file \"/nonexistent/types.sdf\"\n");
    // Switching the option off is what keeps the second symbol from trying the file, and printing
    // the message, again.
    EXPECT_FALSE(t.options.overrideOn);
}

TEST(FstTablesTest, BankMasksDropWhatLiesOutsideTheValidBanksOf8051Targets) {
    TestTables t;
    t.header.family = 1;
    // Bit n of a mask admits bank n, the part of the address above its low 16 bits. 0x3 admits
    // banks 0 and 1, so code at 0x25000, bank 2, is dropped and 0x15000 is kept. The symbol mask
    // 0x2 admits bank 1 alone.
    t.options.codeBankMask = 0x3;
    t.options.codeBankMaskOn = true;
    t.options.symbolBankMask = 0x2;
    t.options.symbolBankMaskOn = true;
    t.code(0x25000, 4);
    t.code(0x15000, 4);
    t.code(0x25000, 4, -1, 1); // data is never dropped
    EXPECT_EQ(t.header.chunkCount, 2u);
    EXPECT_EQ(t.codeTotal, 8u);
    EXPECT_EQ(t.block(0, 0x10, -1, 0), 0);
    // An empty block at the top address is kept whatever the mask. The next call is refused with
    // -1 and uses up no number, so the one after it becomes block 2.
    EXPECT_EQ(t.block(0xFFFFFFFF, 0, -1, 0), 1);
    EXPECT_EQ(t.block(0x25000, 0x10, -1, 0), -1);
    EXPECT_EQ(t.block(0x15000, 0x10, -1, 0), 2);
    t.line(0x25000, 1, 0);
    // Kept in bank 0, which the symbol mask excludes, so lines follow the code mask.
    t.line(0x05000, 2, 0);
    EXPECT_EQ(t.header.lineCount, 1u);
    t.symbol("lo", 0x05000, 1, 0, -1, -1, 0);
    t.symbol("hi", 0x15000, 1, 0, -1, -1, 0);
    // A local in bank 0 stays: the symbol mask drops the global "lo" at the same address but not
    // this one.
    t.symbol("auto", 0x05000, 1, 2, 0, 0, 0);
    EXPECT_EQ(t.header.globalCount, 1u);
    EXPECT_EQ(t.header.localCount, 1u);

    TestTables z8;
    z8.header.family = 3;
    z8.options = t.options;
    z8.code(0x25000, 4);
    EXPECT_EQ(z8.header.chunkCount, 1u) << "the masks act only on 8051 targets";
}

TEST(FstTablesTest, UntypedCodeLoadsOnlyWhenAsked) {
    TestTables t;
    t.code(0x1234, 3, -1, kUntypedChunk);
    EXPECT_EQ(t.printed, "Ignoring unexpected UNTYPED code chunk, address=0x1234, size=0x3\n");
    EXPECT_EQ(t.header.chunkCount, 0u);
    t.options.loadUntyped = true;
    t.code(0x1234, 3, -1, kUntypedChunk);
    uint8_t head[16];
    t.read_staged(Staged::Code, 0, head, 16);
    // Once admitted, the untyped chunk is stored as kind 0, not under its own kind.
    EXPECT_EQ(FstChunk::decode(head).kind, 0);
}

TEST(FstTablesTest, TypeSizesFollowTheStagedTypes) {
    TestTables t;
    FstType strct{.number = 150, .kind = kStruct, .size = 12};
    FstType pointer{.number = 100, .kind = kPointer, .pointerSize = 2};
    FstType attribute{.number = 101, .kind = kAttribute, .target = 150};
    FstType enumeration{.number = 102, .kind = kEnumeration, .elementType = 8};
    FstType function{.number = 103, .kind = kFunction};
    FstType bits{.number = 104, .kind = kBitfield};
    FstType loop{.number = 105, .kind = kAttribute, .target = 105};
    for (const FstType& type : {strct, pointer, attribute, enumeration, function, bits, loop})
        t.add_type(type);
    t.set_basic_size(10, 8);
    t.set_basic_size(13, 9);
    struct {
        // An attribute has the size of its target, so 101 gives the struct's 12, and an
        // enumeration that of its element type 8, which is 4. Type 105 targets itself and must end
        // with 1 instead of looping. The unknown 151 also gives 1 here, whereas finishing treats a
        // symbol's missing type as fatal.
        uint32_t type, size;
    } cases[] = {{150, 12}, {100, 2}, {101, 12}, {102, 4}, {103, 3}, {104, 0},
                 {105, 1},  {151, 1}, {10, 8},   {12, 1},  {13, 1},  {33, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(t.type_size(c.type), c.size) << c.type;
    // Basic sizes exist for types 0 to 12, so the attempt to set 13 above had no effect.
    EXPECT_EQ(t.basic_size(13), 0);
}

TEST(FstTablesTest, ModulesTakeTheirDefaults) {
    TestTables t;
    t.options.language = 2;
    t.options.languageOn = true;
    t.symbol("s0", 1, 1, 1, 0);
    t.line(0x10, 1, 0);
    FstModule m;
    m.language = -1;
    std::string name = "module";
    EXPECT_EQ(t.add_module(m, name, "c:\\src\\module.c"), 0);
    // One static and one line were staged before the module, so its own would begin at number 1 in
    // both tables.
    EXPECT_EQ(m.firstStatic, 1);
    EXPECT_EQ(m.firstLine, 1u);
    EXPECT_EQ(m.language, 2);
    FstImage image(t.image, t.header);
    EXPECT_EQ(image.read_text(m.source, 255), "c:\\src\\module.c");
    EXPECT_EQ(image.read_text(m.name, 255), "module");
}

TEST(FstTablesTest, HeaderFieldsStandWhereTheFormatPutsThem) {
    FstHeader h;
    h.magic = {'F', 'S', 'T', 'A'};
    uint32_t* words[] = {&h.moduleTable,  &h.blockTable,      &h.symbolTable,  &h.lineTable,
                         &h.typeTable,    &h.codeTable,       &h.rangeTable,   &h.moduleIndex,
                         &h.blockIndex,   &h.symbolByAddress, &h.symbolByName, &h.lineByAddress,
                         &h.lineByNumber, &h.typeIndex};
    // Gives each word its own repeated byte, so a swapped pair would show: word i stands at 4 + 4
    // * i, and rangeTable, with i = 6, puts 7s at 0x1C.
    for (size_t i = 0; i < std::size(words); ++i)
        *words[i] = 0x01010101u * static_cast<uint32_t>(i + 1);
    // Many of these values spell their own offset. Their low byte is stored first, so 0x6C6D at
    // 0x6C reads 0x6D, 0x6C.
    h.basicSizes = 0xB0B1B2B3;
    h.moduleCount = 0x44;
    h.rangeCount = 0x68;
    h.longestModuleName = 0x6C6D;
    h.mostLocals = 0x7071;
    h.format = 15;
    h.family = 3;
    h.startAddress = 0x74757677;
    h.startKnown = 1;
    h.lineByAddressAll = 0x7C7D7E7F;
    uint8_t bytes[136];
    h.encode(bytes);
    struct {
        size_t offset;
        std::vector<uint8_t> value;
    } golden[] = {
        {0x00, {'F', 'S', 'T', 'A'}},
        {0x04, {1, 1, 1, 1}},
        {0x1C, {7, 7, 7, 7}},
        {0x20, {8, 8, 8, 8}},
        {0x38, {14, 14, 14, 14}},
        {0x3C, {0, 0, 0, 0}},
        {0x40, {0xB3, 0xB2, 0xB1, 0xB0}},
        {0x44, {0x44, 0, 0, 0}},
        {0x68, {0x68, 0, 0, 0}},
        {0x6C, {0x6D, 0x6C}},
        {0x70, {0x71, 0x70}},
        {0x72, {15, 3}},
        {0x74, {0x77, 0x76, 0x75, 0x74, 1, 0, 0, 0}},
        {0x7C, {0x7F, 0x7E, 0x7D, 0x7C}},
        {0x80, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& g : golden)
        EXPECT_EQ(std::vector<uint8_t>(bytes + g.offset, bytes + g.offset + g.value.size()), g.value)
            << std::hex << g.offset;
    FstHeader back = FstHeader::decode(bytes);
    uint8_t again[136];
    back.encode(again);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 136), std::vector<uint8_t>(again, again + 136));
}

TEST(FstTablesTest, SmallImageReadsBackFieldByField) {
    TestTables t;
    t.header.format = 15;
    t.module("main");
    t.symbol("counter", 0x20, 7);
    t.line(0x100, 3, 0);
    t.code(0x100, 2, 0);
    FstImage image = t.finish();
    ASSERT_TRUE(image.open());
    const FstHeader& h = image.header();
    // Data stored while reading: "main" at 136, "counter" at 144, code bytes; then the finished tables.
    EXPECT_EQ(image.read_text(image.fst_module(0)->name, 40), "main");
    EXPECT_EQ(image.fst_module(0)->name, 136u);
    EXPECT_EQ(image.fst_symbol(0)->name, 144u);
    EXPECT_EQ(image.fst_symbol(0)->size, 4u);
    EXPECT_FALSE(image.fst_symbol(1)) << "n equal to the count is no record";
    // The two names take 8 bytes each from 136, so the tables start at 152. One symbol record of
    // 32 bytes leads to the address index at 184, and its single 4-byte entry to the name index at
    // 188.
    EXPECT_EQ(h.symbolTable, 152u);
    EXPECT_EQ(h.symbolByAddress, 152u + 32);
    EXPECT_EQ(h.symbolByName, 152u + 36);
    EXPECT_EQ(h.lineTable, 152u + 40);
    uint8_t sizes[13];
    ASSERT_TRUE(image.fst_read(h.basicSizes, sizes, 13));
    EXPECT_EQ(std::vector<uint8_t>(sizes, sizes + 13),
              (std::vector<uint8_t>{0, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 4, 1}));
    // The 13 sizes are padded to 16 bytes and end the image.
    EXPECT_EQ(h.basicSizes + 16, static_cast<uint32_t>(t.image.size()));
    uint32_t next = 0;
    std::optional<FstChunk> chunk = image.fst_chunk(h.codeTable, &next);
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->address, 0x100u);
    EXPECT_EQ(next, h.basicSizes);
}

TEST(FstTablesTest, ImagesThatPointPastTheirEndAreRefused) {
    TestTables t;
    t.module("main");
    t.symbol("a", 1);
    t.code(0x100, 4, 0);
    t.finish();
    std::vector<uint8_t> bytes(static_cast<size_t>(t.image.size()));
    t.image.read_at(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    // Takes the bytes by value, so the buffer is filled from a copy and the caller's image stays
    // intact.
    auto opens = [](std::vector<uint8_t> image) {
        PagedBuffer buffer;
        buffer.transfer(1, image.data(), static_cast<uint32_t>(image.size()), 0);
        return FstImage(buffer).open();
    };
    EXPECT_TRUE(opens(bytes));
    struct {
        const char* what;
        size_t offset;
        // The large values aim at sums and products that wrap in 32 bits. 0xFFFFFFF0 plus a
        // 32-byte record gives 0x10, and 0x40000000 index entries of 4 bytes give 0; both would
        // seem to fit. The others claim records the image does not have, or point into the header.
        uint32_t value;
    } damages[] = {
        {"magic", 0x00, 0x41545346 + 1},    {"symbol count", 0x4C, 1000}, {"symbol table", 0x0C, 0xFFFFFFF0},
        {"module index", 0x20, 0x7FFFFFFF}, {"chunk count", 0x64, 2},     {"code table", 0x18, 4},
        {"basic sizes", 0x40, 0xFFFFFFFF},  {"type count", 0x60, 1},      {"line count", 0x5C, 0x40000000},
    };
    for (const auto& d : damages) {
        std::vector<uint8_t> damaged = bytes;
        putU32(&damaged[d.offset], d.value);
        EXPECT_FALSE(opens(damaged)) << d.what;
    }
    EXPECT_FALSE(opens(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 100))) << "short header";
    EXPECT_FALSE(opens(std::vector<uint8_t>(bytes.begin(), bytes.end() - 4))) << "cut image";
}

TEST(FstTablesTest, FailuresGoThroughTheFatalErrorAndStopTheOperation) {
    TestTables t;
    t.symbol("a", 1);
    int32_t size = t.image.size();
    t.image.limit_pages(1);
    std::string big(40000, 'x');
    // The first 40000 bytes still fit in the single page allowed; the second 40000 would need
    // another page.
    EXPECT_NO_THROW(t.store_data(big.data(), 40000));
    EXPECT_THROW(t.store_data(big.data(), 40000), FstFatal);
    ASSERT_EQ(t.fatal, std::vector<std::string>{"Error: not enough memory\n"});
    EXPECT_EQ(t.image.size(), size + 40000) << "nothing was written by the failed store";

    uint8_t record[32];
    // One global is staged, so record 1 is just past the end.
    EXPECT_THROW(t.read_staged(Staged::Globals, 1, record, 32), FstFatal);
    EXPECT_EQ(t.fatal.back(), "Error: cannot read temporary buffer\n");

    TestTables aborted;
    aborted.abort = true;
    EXPECT_THROW(aborted.symbol("a", 1), FstFatal);
    EXPECT_EQ(aborted.fatal, std::vector<std::string>{"\n--- Aborted ---\n"});
}

TEST(FstTablesTest, FileNamesOfCompanionFiles) {
    struct {
        const char* name;
        // set replaces or adds the extension, defaulted adds one where none is present, and
        // stripped is the name without it. A dot in a folder name does not count: "c:\v1.2\prog"
        // has no extension. Of "prog.x.sym" just ".sym" is taken.
        const char *set, *defaulted, *stripped;
        bool had;
    } cases[] = {
        {"PROG.COD", "PROG.HEX", "PROG.COD", "PROG", true},
        {"prog", "prog.HEX", "prog.HEX", "prog", false},
        {"c:\\v1.2\\prog", "c:\\v1.2\\prog.HEX", "c:\\v1.2\\prog.HEX", "c:\\v1.2\\prog", false},
        {"/src/v1.2/prog.x.sym", "/src/v1.2/prog.x.HEX", "/src/v1.2/prog.x.sym", "/src/v1.2/prog.x", true},
        {"a:b", "a:b.HEX", "a:b.HEX", "a:b", false},
        {"dir.d/", "dir.d/.HEX", "dir.d/.HEX", "dir.d/", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(set_extension(c.name, "HEX"), c.set) << c.name;
        EXPECT_EQ(default_extension(c.name, "HEX"), c.defaulted) << c.name;
        // strip_extension changes its argument, so it gets a copy of the row's name.
        std::string name = c.name;
        EXPECT_EQ(strip_extension(name), c.had) << c.name;
        EXPECT_EQ(name, c.stripped) << c.name;
    }
    // A long name gets its extension like any other: handed back unchanged, the name of a companion
    // file would be the input's own, and writing the companion would overwrite the input.
    const std::string longName = "/" + std::string(1100, 'd') + "/prog.sym";
    EXPECT_EQ(set_extension(longName, "FST"), longName.substr(0, longName.size() - 3) + "FST");
    const std::string longBare = longName.substr(0, longName.size() - 4);
    EXPECT_EQ(default_extension(longBare, "SDF"), longBare + ".SDF");
}

} // namespace
