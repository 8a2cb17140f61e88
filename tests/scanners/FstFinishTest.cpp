/*
 * Checks the step that turns tables gathered while reading an input into a finished image. A test
 * fills a TestTables with symbols, modules, blocks, lines and code, calls finish(), and inspects
 * the FstImage it returns through header counts, records and index runs. The order of the filling
 * calls matters, because records are numbered as they are added and refer to one another by those
 * numbers. Failure cases call finish_tables() directly and expect FstFatal, with the message kept
 * in the fatal list.
 */
#include "FstTestTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace {

using namespace fst;

std::vector<uint32_t> indexRun(const FstImage& image, uint32_t offset, uint32_t count) {
    std::vector<uint32_t> entries;
    for (uint32_t i = 0; i < count; ++i)
        entries.push_back(*image.fst_index_entry(offset, i));
    return entries;
}

// The walk ends where fst_symbol gives nothing, not at header().symbolCount, so its length is a
// second count to hold against the header's.
std::vector<std::string> symbolNames(const FstImage& image) {
    std::vector<std::string> names;
    for (uint32_t i = 0; auto s = image.fst_symbol(i); ++i)
        names.push_back(image.read_text(s->name, 31));
    return names;
}

TEST(FstFinishTest, DuplicateGlobalsLeaveOne) {
    struct {
        const char* what;
        uint32_t address, type;
        uint8_t space;
        const char* name;
        // Globals left of the two added: 1 where name, address, type and space agree, 2 as soon as
        // one of them differs. Letter case counts.
        uint32_t globals;
    } cases[] = {
        {"all equal", 0x10, 1, 2, "v", 1},          {"other address", 0x11, 1, 2, "v", 2},
        {"other type", 0x10, 2, 2, "v", 2},         {"other space", 0x10, 1, 1, "v", 2},
        {"other case of name", 0x10, 1, 2, "V", 2},
    };
    for (const auto& c : cases) {
        TestTables t;
        t.symbol("v", 0x10, 1, 0, -1, -1, 2);
        t.symbol(c.name, c.address, c.type, 0, -1, -1, c.space);
        t.module("m");
        t.symbol("s", 0x10, 1, 1, 0);
        FstImage image = t.finish();
        EXPECT_EQ(image.header().globalCount, c.globals) << c.what;
        EXPECT_EQ(image.header().symbolCount, c.globals + 1) << c.what;
        EXPECT_EQ(symbolNames(image).size(), c.globals + 1) << c.what;
    }
    TestTables segmented;
    segmented.header.format = kSegmentedFormat;
    segmented.symbol("v", 0x10);
    segmented.symbol("v", 0x10);
    EXPECT_EQ(segmented.finish().header().globalCount, 2u) << "segmented inputs keep every global";
}

// The kept set and order must be those of comparing each global with every one kept before it.
TEST(FstFinishTest, DuplicateLookupKeepsWhatTheComparisonWould) {
    struct G {
        std::string name;
        uint32_t address, type;
        uint8_t space;
    };
    std::vector<G> globals;
    // The four remainders repeat together after 7 * 5 * 3 * 2 = 210 steps, so globals 0 to 209 are
    // distinct and 210 to 299 repeat 0 to 89.
    for (int i = 0; i < 300; ++i)
        globals.push_back({"g" + std::to_string(i % 7), static_cast<uint32_t>(i % 5),
                           static_cast<uint32_t>(i % 3 + 1), static_cast<uint8_t>(i % 2)});
    std::vector<G> reference;
    // The slow but plain rule: the first of equal globals stays, and the kept ones remain in the
    // order of adding.
    for (const G& g : globals)
        if (std::none_of(reference.begin(), reference.end(), [&](const G& k) {
                return k.name == g.name && k.address == g.address && k.type == g.type && k.space == g.space;
            }))
            reference.push_back(g);

    TestTables t;
    for (const G& g : globals)
        t.symbol(g.name, g.address, g.type, 0, -1, -1, g.space);
    FstImage image = t.finish();
    ASSERT_EQ(image.header().globalCount, reference.size());
    for (uint32_t i = 0; i < reference.size(); ++i) {
        FstSymbol s = *image.fst_symbol(i);
        EXPECT_EQ(std::tuple(image.read_text(s.name, 31), s.value, s.type, s.space),
                  std::tuple(reference[i].name, reference[i].address, reference[i].type, reference[i].space))
            << i;
    }
}

TEST(FstFinishTest, ModulesCountTheirStaticsAndLines) {
    TestTables t;
    t.symbol("g0", 1);
    t.symbol("g1", 2);
    t.module("m0", 0, 0);
    t.module("m1", -1, 2);
    t.module("m2", 3, 2);
    for (int i = 0; i < 5; ++i)
        t.symbol("s" + std::to_string(i), i, 1, 1, i < 3 ? 0 : 2);
    for (uint16_t i = 0; i < 4; ++i)
        t.line(0x100 + i, i, i < 2 ? 0 : 2);
    FstImage image = t.finish();
    // Statics are stored after the two globals, so first static 0 becomes 2 and 3 becomes 5. m1
    // owns neither statics nor lines: it ends with the same starts as m2, 5 and 2, and with counts
    // of 0.
    struct {
        uint32_t firstStatic, statics, firstLine, lines;
    } expected[] = {{2, 3, 0, 2}, {5, 0, 2, 0}, {5, 2, 2, 2}};
    for (uint32_t m = 0; m < 3; ++m) {
        FstModule module = *image.fst_module(m);
        EXPECT_EQ(static_cast<uint32_t>(module.firstStatic), expected[m].firstStatic) << m;
        EXPECT_EQ(module.staticCount, expected[m].statics) << m;
        EXPECT_EQ(module.firstLine, expected[m].firstLine) << m;
        EXPECT_EQ(module.lineCount, expected[m].lines) << m;
    }
    EXPECT_EQ(image.read_text(image.fst_symbol(5)->name, 31), "s3");
}

TEST(FstFinishTest, BlocksAreSortedByStartWithEmptyBlocksLast) {
    TestTables t;
    t.module("m");
    // Each block's locals follow it.
    t.block(0x200, 0x10, -1, 0); // 0
    t.block(0x100, 0x80, -1, 0); // 1
    t.symbol("l1", 1, 1, 2, 0, 1);
    t.block(0x100, 0x20, 1, 0); // 2: nested in 1, shorter, after it
    t.symbol("l2a", 2, 1, 2, 0, 2);
    t.symbol("l2b", 3, 1, 2, 0, 2);
    t.block(0x50, 0, 1, 0);     // 3: empty
    t.block(0x100, 0x20, 0, 0); // 4: same start and length as 2, outer block number lower
    t.symbol("g", 4);
    FstImage image = t.finish();
    // Lower starts come first. Of the three blocks at 0x100 the longest leads, so 1 precedes 4 and
    // 2, and their tie goes to the lower outer block number, 0 before 1. A block thus stands
    // before the one nested in it.
    EXPECT_EQ(indexRun(image, image.header().blockIndex, 5), (std::vector<uint32_t>{1, 4, 2, 0, 3}));
    // The empty block was added with start 0x50 and outer block 1. Finishing replaces these with
    // the highest 32-bit start and -1, but its record keeps number 3.
    FstBlock empty = *image.fst_block(3);
    EXPECT_EQ(empty.start, 0xFFFFFFFFu);
    EXPECT_EQ(empty.enclosing, -1);
    FstBlock inner = *image.fst_block(2);
    // g was added last but takes symbol number 0, ahead of the locals, and l1 takes 1.
    EXPECT_EQ(inner.firstLocal, 2u);
    EXPECT_EQ(inner.localCount, 2);
    EXPECT_EQ(image.header().mostLocals, 3) << "block 2 sees its two and block 1's one";
    EXPECT_EQ(symbolNames(image), (std::vector<std::string>{"g", "l1", "l2a", "l2b"}));
}

TEST(FstFinishTest, SymbolIndexesSortEachGroupBySpaceAddressAndName) {
    TestTables t;
    t.symbol("Beta", 0x30, 1, 0, -1, -1, 2);
    t.symbol("alpha", 0x10, 1, 0, -1, -1, 2);
    t.symbol("gamma", 0x20, 1, 0, -1, -1, 0xFF); // a space of -1 sorts before code
    t.symbol("delta", 0x05, 1, 0, -1, -1, 2);
    t.module("m");
    t.symbol("zeta", 0x2, 1, 1, 0);
    t.symbol("Eta", 0x1, 1, 1, 0);
    FstImage image = t.finish();
    const FstHeader& h = image.header();
    // Globals are numbers 0 to 3, statics 4 and 5, and the groups do not mix: Eta at 0x1 comes
    // after Beta at 0x30. gamma leads the globals through its space; the rest follow by address.
    EXPECT_EQ(indexRun(image, h.symbolByAddress, 6), (std::vector<uint32_t>{2, 3, 1, 0, 5, 4}));
    // Letter case is ignored: a comparison of bytes would put Beta before alpha. Space plays no
    // part either, or gamma would lead again.
    EXPECT_EQ(indexRun(image, h.symbolByName, 6), (std::vector<uint32_t>{1, 0, 3, 2, 5, 4}));
}

TEST(FstFinishTest, SymbolSizesComeFromTheirTypes) {
    TestTables t;
    t.add_type(FstType{.number = 100, .kind = kStruct, .size = 6});
    t.add_type(FstType{.number = 101, .kind = kAttribute, .target = 12, .space = 0x40});
    t.add_type(FstType{.number = 102, .kind = kAttribute, .target = 100, .space = 0x30});
    t.add_type(FstType{.number = 103, .kind = kAttribute, .target = 7, .space = 0x90});
    struct {
        const char* name;
        uint32_t address, type;
        // An attribute type is replaced by its target: "x" of type 102 ends as type 100 with size
        // 6, in space 1. With attribute space 0x40 the address decides the final space: 0x20 gives
        // 4 and 0x90 gives 5.
        uint32_t size, finalType;
        uint8_t finalSpace;
    } cases[] = {
        {"s", 0, 100, 6, 100, 2}, {"bit", 0x20, 101, 1, 12, 4}, {"sfrbit", 0x90, 101, 1, 12, 5},
        {"x", 0, 102, 6, 100, 1}, {"keep", 0, 103, 4, 7, 2},    {"addr", 0, 34, 0, 0, 2},
        {"ptr", 0, 35, 3, 35, 2}, {"ld", 0, 11, 4, 11, 2},      {"odd", 0, 20, 0, 20, 2},
    };
    for (const auto& c : cases)
        t.symbol(c.name, c.address, c.type);
    FstImage image = t.finish();
    for (const auto& c : cases) {
        // The row's place in the array is the symbol's number. This needs c to be a reference into
        // cases, and the globals to be distinct so that none is dropped.
        FstSymbol s = *image.fst_symbol(static_cast<uint32_t>(&c - cases));
        EXPECT_EQ(s.size, c.size) << c.name;
        EXPECT_EQ(s.type, c.finalType) << c.name;
        EXPECT_EQ(s.space, c.finalSpace) << c.name;
    }

    TestTables missing;
    missing.symbol("lost", 0, 150);
    EXPECT_THROW(missing.finish_tables(), FstFatal);
    EXPECT_EQ(missing.fatal, std::vector<std::string>{"Error: cannot read temporary buffer\n"});
    EXPECT_EQ(missing.printed.find("done."), std::string::npos);
}

TEST(FstFinishTest, OverrideMarkersBecomeArrayTypes) {
    struct {
        const char* what;
        uint32_t type, count;
        // For the long array one type is made, number 100, and the size is 3 * 4 = 12. A count of
        // 0 or bit elements make no array, and the symbol keeps its own type and size.
        uint32_t types, symbolType, size;
    } cases[] = {
        {"uchar array", 1, 10, 1, 100, 10},
        {"long array", 8, 3, 1, 100, 12},
        {"count 0", 1, 0, 0, 1, 1},
        {"bit elements", 12, 4, 0, 12, 1},
    };
    for (const auto& c : cases) {
        TestTables t;
        t.symbol("a", 0, c.type);
        // The marker as an override file leaves it in the staged record.
        uint8_t record[32];
        // Reading the record first preserves its other fields. For 10 elements the word at offset
        // 8 becomes 0x8000000A: the top bit marks it, the low bits carry the count.
        t.read_staged(Staged::Globals, 0, record, 32);
        putU32(record + 8, 0x80000000u | c.count);
        t.write_staged(Staged::Globals, 0, record, 32);
        FstImage image = t.finish();
        EXPECT_EQ(image.header().typeCount, c.types) << c.what;
        FstSymbol s = *image.fst_symbol(0);
        EXPECT_EQ(s.type, c.symbolType) << c.what;
        EXPECT_EQ(s.size, c.size) << c.what;
        if (c.types) {
            FstType array;
            ASSERT_EQ(image.fst_find_type(100, &array), 0);
            EXPECT_EQ(array.kind, kArray);
            EXPECT_EQ(array.count, c.count);
            EXPECT_EQ(array.elementType, c.type);
        }
    }
}

TEST(FstFinishTest, TypesAreIndexedByNumber) {
    TestTables t;
    t.add_type(FstType{.number = 102, .kind = kPointer, .pointerSize = 2});
    t.add_type(FstType{.number = 100, .kind = kStruct, .size = 4});
    t.add_type(FstType{.number = 101, .kind = kArray, .size = 8});
    FstImage image = t.finish();
    EXPECT_EQ(indexRun(image, image.header().typeIndex, 3), (std::vector<uint32_t>{1, 2, 0}));
    EXPECT_EQ(image.fst_type_by_index(0)->number, 100);
    EXPECT_EQ(image.fst_find_type(102), 0);
    EXPECT_EQ(image.fst_find_type(103), -1);
}

TEST(FstFinishTest, LinesAreIndexedPerModuleAndOverall) {
    TestTables t;
    t.module("a");
    t.line(0x120, 3, 0);
    t.line(0x100, 5, 0);
    t.line(0x100, 4, 0);
    t.module("b");
    t.line(0x010, 9, 1);
    t.line(0x300, 1, 1);
    FstImage image = t.finish();
    const FstHeader& h = image.header();
    EXPECT_EQ(indexRun(image, h.lineByAddress, 5), (std::vector<uint32_t>{2, 1, 0, 3, 4}));
    EXPECT_EQ(indexRun(image, h.lineByNumber, 5), (std::vector<uint32_t>{0, 2, 1, 4, 3}));
    EXPECT_EQ(indexRun(image, h.lineByAddressAll, 5), (std::vector<uint32_t>{3, 2, 1, 0, 4}));
    EXPECT_EQ(image.fst_line_by_address(0)->number, 4);
    EXPECT_EQ(indexRun(image, h.moduleIndex, 2), (std::vector<uint32_t>{0, 1}));
}

struct Chunk {
    uint32_t address, size;
    uint8_t kind;
    bool operator==(const Chunk&) const = default;
};

std::vector<Chunk> codeTable(const FstImage& image) {
    std::vector<Chunk> chunks;
    uint32_t offset = image.header().codeTable;
    for (uint32_t i = 0; i < image.header().chunkCount; ++i) {
        // Chunks differ in length, so fst_chunk reports where the next one begins and the loop
        // feeds that offset back in.
        std::optional<FstChunk> c = image.fst_chunk(offset, &offset);
        chunks.push_back({c->address, c->size, c->kind});
    }
    return chunks;
}

TEST(FstFinishTest, CodeChunksMergeSortAndReportOverlaps) {
    struct {
        const char* what;
        std::vector<Chunk> added;
        // Chunks of one kind join where they touch: 0x100 + 16 = 0x110 gives one chunk of 24.
        // 0xFFF0 + 16 is 0x10000, the start of another 64 KB, so those two stay apart. An overlap
        // leaves the chunks neither sorted nor joined.
        std::vector<Chunk> table;
        bool overlapReported;
    } cases[] = {
        {"adjacent, one kind", {{0x100, 16, 0}, {0x110, 8, 0}}, {{0x100, 24, 0}}, false},
        {"adjacent, two kinds", {{0x100, 16, 0}, {0x110, 8, 1}}, {{0x100, 16, 0}, {0x110, 8, 1}}, false},
        {"sorted by kind and address",
         {{0x300, 4, 1}, {0x200, 4, 0}, {0x100, 4, 1}},
         {{0x200, 4, 0}, {0x100, 4, 1}, {0x300, 4, 1}},
         false},
        {"joined after sorting", {{0x110, 8, 0}, {0x100, 16, 0}}, {{0x100, 24, 0}}, false},
        {"not across 64 KB", {{0xFFF0, 16, 0}, {0x10000, 16, 0}}, {{0xFFF0, 16, 0}, {0x10000, 16, 0}}, false},
        {"overlap keeps input order",
         {{0x108, 16, 0}, {0x100, 16, 0}},
         {{0x108, 16, 0}, {0x100, 16, 0}},
         true},
    };
    for (const auto& c : cases) {
        TestTables t;
        t.options.verbose = true;
        for (const Chunk& chunk : c.added)
            t.code(chunk.address, static_cast<uint16_t>(chunk.size), -1, chunk.kind);
        FstImage image = t.finish();
        EXPECT_EQ(codeTable(image), c.table) << c.what;
        EXPECT_EQ(t.printed.find("Overlapped code/data: 0100-010F <-> 0108-0117\n") != std::string::npos,
                  c.overlapReported)
            << c.what;
    }
    TestTables bytes;
    bytes.code(0x110, 8);
    // Added second but lower, this chunk must bring its bytes along when the two are sorted and
    // joined. The expected bytes are the low bytes of the addresses, 0x00 to 0x17.
    bytes.code(0x100, 16);
    FstImage image = bytes.finish();
    uint8_t body[24];
    ASSERT_TRUE(image.fst_read(image.header().codeTable + 16, body, 24));
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(body[i], static_cast<uint8_t>(0x100 + i)) << i;
}

TEST(FstFinishTest, MessagesOfARun) {
    TestTables none;
    none.symbol("a", 1);
    none.finish();
    EXPECT_EQ(none.printed, "Filtering...           \b\b\b\b\b\b\b\b\b\b/\b"
                            "Sorting...           \b\b\b\b\b\b\b\b\b\b"
                            "Warning: no code/data detected\ndone.\n");
    EXPECT_EQ(none.header.chunkCount, 0u);

    TestTables aborted;
    aborted.module("m");
    aborted.code(0x100, 4, 0);
    // Set after the tables are filled, because adding a symbol with the flag up would already
    // throw.
    aborted.abort = true;
    EXPECT_THROW(aborted.finish_tables(), FstFatal);
    EXPECT_EQ(aborted.fatal, std::vector<std::string>{"\b\b\b\b\b\b\b\b\b\b--- Aborted ---\n"});
    EXPECT_EQ(aborted.header.moduleTable, 0u) << "nothing is finished after the abort";
}

// Halvscan's symbol and type records go through the very same steps.
TEST(FstFinishTest, HalvscanLayoutFinishesTheSameWay) {
    TestTables t(kHalvscanLayout);
    uint8_t type[24] = {};
    putU32(type, 100);
    type[4] = kStruct;
    putU32(type + 12, 10);
    t.add_type_record(type);
    t.symbol("v", 0x10, 100);
    t.symbol("v", 0x10, 100);
    t.symbol("w", 0x10, 7);
    uint8_t record[36];
    // Record 2 is w, since the second v is still staged at this point. Symbol records are 36 bytes
    // long in this layout.
    t.read_staged(Staged::Globals, 2, record, 36);
    putU32(record + 8, 0x80000002);
    t.write_staged(Staged::Globals, 2, record, 36);
    FstImage image = t.finish();
    ASSERT_EQ(image.header().globalCount, 2u);
    ASSERT_EQ(image.header().typeCount, 2u);
    FstSymbol v = *image.fst_symbol(0);
    EXPECT_EQ(v.size, 10u);
    FstSymbol w = *image.fst_symbol(1);
    // With the second v dropped, w becomes symbol 1. Its array type takes 101 because 100 is in
    // use, and two elements of 4 bytes make 8.
    EXPECT_EQ(w.type, 101u);
    EXPECT_EQ(w.size, 8u);
    EXPECT_EQ(image.header().symbolByAddress, image.header().symbolTable + 2 * 36);
}

} // namespace
