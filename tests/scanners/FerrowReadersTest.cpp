/*
 * Runs the COD and HEX readers over small inputs made in memory and checks the image they leave.
 * Each input goes through read with a compile function and a FerrowRun of its own, and the checks
 * then walk the image's chunks, modules, lines, symbols and ranges by index or offset. Damaged
 * input has to end in a FstFatal, and for most of the damage to HEX text the message must name the
 * line. Options such as verbose are set on the run before read, because the reports are collected
 * in printed during the conversion.
 */
#include "CodBuilder.h"
#include "CodReader.h"
#include "FerrowTestSupport.h"
#include "FstImage.h"
#include "HexReader.h"

#include <gtest/gtest.h>

namespace {

using namespace fst;

// The defaulted comparison lets whole chunk lists be compared at once, order included.
struct Chunk {
    uint32_t address, size;
    bool operator==(const Chunk&) const = default;
};
// The chunks can only be walked in order from codeTable, because fst_chunk moves the offset on to
// the next one. A chunk that cannot be read is left out, so it shows as a list that is too short.
std::vector<Chunk> chunks(const FstImage& image) {
    std::vector<Chunk> out;
    uint32_t offset = image.header().codeTable;
    for (uint32_t i = 0; i < image.header().chunkCount; ++i)
        if (auto c = image.fst_chunk(offset, &offset))
            out.push_back({c->address, c->size});
    return out;
}

// Code blocks are 512 bytes and placed by their number: block 1 at 0x200 and block 3 at 0x600.
// Block 2 is absent, so the two stay separate chunks.
TEST(FerrowCodTest, CodeModulesLinesAndSymbols) {
    CodBuilder cod;
    cod.code(1);
    cod.code(3);
    // Lines name their file by its index in this list, but modules are numbered without gaps:
    // index 2 becomes module 1 and index 8 becomes module 2. The name ends at ".c", so
    // "util.c.bak" gives "util".
    cod.names({"main.c", "main.H", "util.c.bak", "", "", "", "", "", "second.c"});
    // Each entry is file index, flags, line number and address. Flags 0x80 and 0xC0 are kept and
    // 0x90 is dropped, so five of the seven entries reach the image.
    cod.lines({{0, 0x80, 10, 0x210},
               {1, 0x80, 3, 0x220}, // main.h: no module
               {2, 0xC0, 20, 0x600},
               {0, 0x90, 11, 0x214}, // not a code line
               {0, 0xC0, 12, 0x218},
               {2, 0x80, 21, 0x680},
               {8, 0x80, 1, 0x700}});
    // The 13 letters of the second name do not fit and are cut to 12. The entry without a name is
    // not counted, which leaves two globals.
    cod.symbols({{"start", 0x200}, {"averylongname", 0x604, 40}, {"", 0}});
    FerrowRun run;
    run.ferrow.tables.options.verbose = true;
    FstImage image = read(run.ferrow, cod.bytes(), ferrow::compile_cod);
    const FstHeader& h = image.header();
    EXPECT_EQ(h.format, 15);
    EXPECT_EQ(h.family, 3);
    EXPECT_EQ(chunks(image), (std::vector<Chunk>{{0x200, 512}, {0x600, 512}}));
    uint8_t byte = 0;
    // A chunk's bytes start 16 past its beginning, so this is the byte at index 5 of block 1.
    ASSERT_TRUE(image.fst_read(h.codeTable + 16 + 5, &byte, 1));
    EXPECT_EQ(byte, 1 + 5);

    // Guards the loop below, which uses each module without testing the pointer.
    ASSERT_EQ(h.moduleCount, 3u);
    std::vector<std::string> modules;
    for (uint32_t m = 0; m < 3; ++m)
        modules.push_back(image.read_text(image.fst_module(m)->name, 40));
    EXPECT_EQ(modules, (std::vector<std::string>{"main", "util", "second"}));
    struct L {
        uint32_t address, module;
        uint16_t number;
        bool operator==(const L&) const = default;
    };
    std::vector<L> lines;
    for (uint32_t i = 0; auto l = image.fst_line(i); ++i)
        lines.push_back({l->address, l->module, l->number});
    EXPECT_EQ(lines, (std::vector<L>{
                         {0x210, 0, 10}, {0x218, 0, 12}, {0x600, 1, 20}, {0x680, 1, 21}, {0x700, 2, 1}}));

    // Stops before symbols 0 and 1 are used unchecked.
    ASSERT_EQ(h.globalCount, 2u);
    FstSymbol start = *image.fst_symbol(0);
    EXPECT_EQ(image.read_text(start.name, 40), "start");
    EXPECT_EQ(start.value, 0x200u);
    EXPECT_EQ(start.space, 6);
    EXPECT_EQ(image.read_text(image.fst_symbol(1)->name, 40), "averylongnam") << "cut to the entry";

    // Each module owns the stretch from its lowest to its highest line.
    std::vector<FstModuleRange> ranges;
    for (uint32_t i = 0; auto r = image.fst_range(i); ++i)
        ranges.push_back(*r);
    // A one-line module's point goes with the other single points once code symbols were looked at.
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].first, 0x210u);
    // Both ends count: 0x218 - 0x210 + 1 is 9, and 0x680 - 0x600 + 1 is 0x81.
    EXPECT_EQ(ranges[0].length, 9u);
    EXPECT_EQ(ranges[1].first, 0x600u);
    EXPECT_EQ(ranges[1].length, 0x81u);
    EXPECT_NE(run.printed.find("Code: addr=00000200 size=512\n"), std::string::npos);
    EXPECT_NE(run.printed.find("Module: \"util\"\n"), std::string::npos);
    EXPECT_NE(run.printed.find("Line: #  10 addr=00000210, mod=0\n"), std::string::npos);
    EXPECT_NE(run.printed.find("Symbol: \"start\" addr=00000200 mem=6 type=0\n"), std::string::npos);
}

// The line entry names file 0, but there is no name table to make a module from it.
TEST(FerrowCodTest, AbsentTablesAddNothing) {
    CodBuilder cod;
    cod.lines({{0, 0x80, 1, 0}});
    FerrowRun run;
    FstImage image = read(run.ferrow, cod.bytes(), ferrow::compile_cod);
    EXPECT_EQ(image.header().moduleCount, 0u);
    EXPECT_EQ(image.header().lineCount, 0u) << "no module, so no lines";
    EXPECT_EQ(image.header().symbolCount, 0u);
    // The title is printed without the verbose option, and rfind with position 0 demands that the
    // output begins with it.
    EXPECT_EQ(run.printed.rfind("Compiling COD file INPUT\n", 0), 0u);
}

// A field and value of 0 leave the directory as built. A cut of 0 keeps the file whole, 1 takes
// off the last byte, and any other number is the new size.
TEST(FerrowCodTest, BlocksOutsideTheFileAreRefused) {
    struct {
        const char* what;
        size_t field;
        uint16_t value;
        size_t cut;
    } cases[] = {
        {"directory shorter than a block", 0, 0, 100},   {"code block past the end", 0x10, 40, 0},
        {"name table past the end", 0x1B0, 40, 0},       {"line table past the end", 0x1B4, 40, 0},
        {"symbol table past the end", 0x1AC, 0xFFFF, 0}, {"last block cut short", 0, 0, 1},
    };
    for (const auto& c : cases) {
        CodBuilder cod;
        // All four kinds of table are present, so the changed field or the cut is the only thing
        // that can stop the read.
        cod.code(0);
        cod.names({"a.c"});
        cod.lines({{0, 0x80, 1, 0}});
        cod.symbols({{"s", 1}});
        if (c.field || c.value)
            cod.directoryField(c.field, c.value);
        std::string bytes = cod.bytes();
        if (c.cut)
            bytes.resize(c.cut == 1 ? bytes.size() - 1 : c.cut);
        FerrowRun run;
        EXPECT_THROW(read(run.ferrow, bytes, ferrow::compile_cod), FstFatal) << c.what;
    }
    // A block that no table reads, cut short at the end (the tools write more tables than are read).
    CodBuilder cod;
    cod.code(0);
    FerrowRun run;
    try {
        // The message gives the size of the incomplete block, here the 100 bytes added behind the
        // whole ones.
        read(run.ferrow, cod.bytes() + std::string(100, '\x55'), ferrow::compile_cod);
        ADD_FAILURE() << "a part of a block converted";
    } catch (const FstFatal& fatal) {
        EXPECT_STREQ(fatal.what(), "damaged COD file: it ends 100 bytes into a block - cut short\n");
    }
}

// Segment 0x0801 starts at 0x8010, so the record offsets 0x10 and 0x20 land at 0x8020 and 0x8030.
// With bank 2 the record at 0x10 goes to 0x20010, not to the 0x10010 its segment alone would give.
// The last text has no end record and still converts, since it holds no data record.
TEST(FerrowHexTest, RecordsSymbolsAndModules) {
    struct {
        const char* what;
        std::string text;
        int bank;
        std::vector<Chunk> code;
    } cases[] = {
        {"data record", ":03123400010203B1\n:00000001FF\n", 0, {{0x1234, 3}}},
        {"segment in bank 2", ":020000021000EC\n:01001000AA45\n:00000001FF\n", 2, {{0x20010, 1}}},
        {"segment 0x0801",
         ":020000020801F3\n:0100100011DE\n:0100200022BD\n:00000001FF\n",
         0,
         {{0x8020, 1}, {0x8030, 1}}},
        {"other types", ":020000040001F9\n:0200000510000000\n:0112341000\n:0Z123400\n", 0, {}},
    };
    for (const auto& c : cases) {
        FerrowRun run;
        FstImage image = read(run.ferrow, c.text, ferrow::compile_hex, c.bank);
        EXPECT_EQ(chunks(image), c.code) << c.what;
    }
    FerrowRun bytes;
    FstImage image = read(bytes.ferrow, ":03123400010203B1\n:00000001FF\n", ferrow::compile_hex);
    uint8_t data[3];
    ASSERT_TRUE(image.fst_read(image.header().codeTable + 16, data, 3));
    EXPECT_EQ(std::vector<uint8_t>(data, data + 3), (std::vector<uint8_t>{1, 2, 3}));
}

// Code the file has lost fails the conversion with the line where it went missing: a record shorter than
// its count, or data records that run to the file's end without the end record after them.
TEST(FerrowHexTest, LostCodeIsDamage) {
    // In the first text the count says 4 but only the byte 01 follows. The count is hexadecimal,
    // so 10 in the second means 16 bytes. The last text shows that symbol lines count towards the
    // line number.
    struct {
        const char* what;
        std::string text;
        std::string fatal;
    } cases[] = {
        {"short record", ":0412340001\n:021236000102\n:00000001FF\n",
         "the record at line 1 holds fewer than its 4 bytes"},
        {"record without bytes", ":021236000102\n:10123400\n:00000001FF\n",
         "the record at line 2 holds fewer than its 16 bytes"},
        {"bad digits", ":02123400zz01\n:00000001FF\n", "the record at line 1 holds fewer than its 2 bytes"},
        {"cut before its type", ":020000021000EC\n:0312\n", "the record at line 2 is cut short"},
        {"no end record", "$$ main\n:03123400010203B1\n  main 1234\n",
         "it ends at line 3 without its end record (:00000001FF)"},
    };
    for (const auto& c : cases) {
        FerrowRun run;
        try {
            read(run.ferrow, c.text, ferrow::compile_hex);
            // Reached only when read returns, so damage that goes unnoticed fails the test too.
            ADD_FAILURE() << c.what << ": converted";
        } catch (const FstFatal& fatal) {
            EXPECT_EQ(fatal.what(), "damaged HEX file INPUT: " + c.fatal + "\n") << c.what;
        }
    }
}

// One line may hold several name and value pairs. "odd" has no value and is dropped, and the line
// " x 1" gives no symbol. Names before the first $$ line belong to no module and get -1, while
// helper gets module 0 and is still a global.
TEST(FerrowHexTest, SymbolLinesFileGlobalsOfTheirModule) {
    FerrowRun run;
    run.ferrow.tables.options.verbose = true;
    FstImage image = read(run.ferrow,
                          "  main 1A00 exit 1B2F\r\n"
                          "$$ util\n"
                          "  helper   2000  odd\n"
                          " x 1\n"
                          ":04000003000012348E\n",
                          ferrow::compile_hex);
    const FstHeader& h = image.header();
    EXPECT_EQ(h.moduleCount, 1u);
    EXPECT_EQ(h.globalCount, 3u);
    EXPECT_EQ(h.localCount, 0u);
    struct S {
        std::string name;
        uint32_t value;
        int32_t module, block;
        bool operator==(const S&) const = default;
    };
    std::vector<S> symbols;
    for (uint32_t i = 0; auto s = image.fst_symbol(i); ++i)
        symbols.push_back({image.read_text(s->name, 40), s->value, s->module, s->block});
    EXPECT_EQ(symbols, (std::vector<S>{
                           {"main", 0x1A00, -1, -1}, {"exit", 0x1B2F, -1, -1}, {"helper", 0x2000, 0, -1}}));
    // The type 03 record carries segment 0000 and offset 1234, which make the start address
    // 0x1234.
    EXPECT_EQ(h.startAddress, 0x1234u);
    EXPECT_EQ(h.startKnown, 1);
    for (const char* text :
         {"BOF:\n", "Symbol main: 1a00\n", "Module util:\n", "Start address: 1234\n", "EOF:\n"})
        EXPECT_NE(run.printed.find(text), std::string::npos) << text;
}

} // namespace
