/*
 * Checks how address ranges are assigned to modules, first on a RangeTable alone and then through
 * finished images. Ranges are added one after another, and a newer one takes the addresses it
 * shares with older ones, so the order of adding is part of each case. The later tests fill a
 * TestTables, where the input format and the code, lines and blocks present decide what the ranges
 * are built from. They read the outcome back from the image or from the verbose messages.
 */
#include "FstRangeTable.h"
#include "FstTestTables.h"

#include <gtest/gtest.h>

namespace {

using namespace fst;

struct R {
    uint32_t module, first, length;
    bool operator==(const R&) const = default;
};

// Lets gtest print failing ranges readably; addresses and lengths are in hexadecimal, and the
// stream is set back to decimal afterwards.
std::ostream& operator<<(std::ostream& out, const R& r) {
    return out << "{m" << r.module << " 0x" << std::hex << r.first << "+0x" << r.length << std::dec << "}";
}

std::vector<R> ranges(const RangeTable& table) {
    std::vector<R> out;
    for (const FstModuleRange& r : table.ranges())
        out.push_back({r.module, r.first, r.length});
    return out;
}

struct Add {
    uint32_t first, length;
    int32_t module;
    // With 0, separate pieces of a module stay apart unless they touch; with 1 they join across
    // the gap. 0x100 and 0x200, both 0x10 long, then give one range of 0x110.
    int mode;
};

TEST(FstRangeTableTest, NewerRangesWinWhereTheyOverlap) {
    struct {
        const char* what;
        std::vector<Add> adds;
        // Listed by rising address. In "split into three" module 2 takes 0x140 to 0x14F out of
        // 0x100 to 0x1FF, so module 1 keeps 0x40 before it and 0x200 - 0x150 = 0xB0 after it. A
        // length running past the 32-bit top is cut: from 0xFFFFFFF0 just 0x10 remain.
        std::vector<R> expected;
    } cases[] = {
        {"split into three",
         {{0x100, 0x100, 1, 0}, {0x140, 0x10, 2, 0}},
         {{1, 0x100, 0x40}, {2, 0x140, 0x10}, {1, 0x150, 0xB0}}},
        {"same extent changes owner", {{0x100, 0x100, 1, 0}, {0x100, 0x100, 2, 0}}, {{2, 0x100, 0x100}}},
        {"same start, shorter",
         {{0x100, 0x100, 1, 0}, {0x100, 0x40, 2, 0}},
         {{2, 0x100, 0x40}, {1, 0x140, 0xC0}}},
        {"same end", {{0x100, 0x100, 1, 0}, {0x1C0, 0x40, 2, 0}}, {{1, 0x100, 0xC0}, {2, 0x1C0, 0x40}}},
        {"inside own module", {{0x100, 0x100, 1, 0}, {0x140, 0x10, 1, 0}}, {{1, 0x100, 0x100}}},
        {"front overlap",
         {{0x200, 0x100, 1, 0}, {0x180, 0x100, 2, 0}},
         {{2, 0x180, 0x100}, {1, 0x280, 0x80}}},
        {"tail overlap", {{0x100, 0x100, 1, 0}, {0x180, 0x100, 2, 0}}, {{1, 0x100, 0x80}, {2, 0x180, 0x100}}},
        {"across two others",
         {{0x100, 0x100, 1, 0}, {0x240, 0x10, 4, 0}, {0x300, 0x100, 3, 0}, {0x180, 0x200, 2, 0}},
         {{1, 0x100, 0x80}, {2, 0x180, 0x200}, {3, 0x380, 0x80}}},
        {"across, first of same module",
         {{0x100, 0x100, 1, 0}, {0x300, 0x100, 3, 0}, {0x180, 0x200, 1, 0}},
         {{1, 0x100, 0x280}, {3, 0x380, 0x80}}},
        {"across, second of same module",
         {{0x100, 0x100, 3, 0}, {0x300, 0x100, 1, 0}, {0x180, 0x200, 1, 0}},
         {{3, 0x100, 0x80}, {1, 0x180, 0x280}}},
        {"code pieces stay apart",
         {{0x100, 0x10, 1, 0}, {0x200, 0x10, 1, 0}},
         {{1, 0x100, 0x10}, {1, 0x200, 0x10}}},
        {"adjacent code extends", {{0x100, 0x10, 1, 0}, {0x110, 0x10, 1, 0}}, {{1, 0x100, 0x20}}},
        {"code extends the next back", {{0x200, 0x10, 1, 0}, {0x1F0, 0x10, 1, 0}}, {{1, 0x1F0, 0x20}}},
        {"spread pieces join", {{0x100, 0x10, 1, 1}, {0x200, 0x10, 1, 1}}, {{1, 0x100, 0x110}}},
        {"swallowed", {{0x120, 0x10, 1, 0}, {0x180, 0x10, 3, 0}, {0x100, 0x100, 2, 0}}, {{2, 0x100, 0x100}}},
        {"nothing of the old one left", {{0x100, 0x100, 1, 0}, {0x80, 0x180, 2, 0}}, {{2, 0x80, 0x180}}},
        {"no module, no length", {{0x100, 0x10, -1, 0}, {0x100, 0, 1, 0}}, {}},
        {"top of the address space", {{0xFFFFFFF0, 0x100, 1, 0}}, {{1, 0xFFFFFFF0, 0x10}}},
    };
    for (const auto& c : cases) {
        RangeTable table;
        for (const Add& a : c.adds)
            table.add_range(a.first, a.length, a.module, a.mode);
        EXPECT_EQ(ranges(table), c.expected) << c.what;
    }
}

TEST(FstRangeTableTest, FindRange) {
    RangeTable table;
    table.add_range(0x100, 0x100, 1, 0);
    table.add_range(0x300, 0x100, 2, 0);
    struct {
        uint32_t address;
        // Indexes of ranges, or -1 for none. Before and after leave out the range that holds the
        // address: 0x1FF lies in range 0, so nothing is before it and range 1 is after it. In the
        // gap at 0x200 the neighbours are 0 and 1.
        int contained, before, after;
    } cases[] = {{0x50, -1, -1, 0}, {0x100, 0, -1, 1}, {0x1FF, 0, -1, 1},
                 {0x200, -1, 0, 1}, {0x3FF, 1, 0, -1}, {0x400, -1, 1, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(table.find_range(c.address, RangeTable::kContained), c.contained) << std::hex << c.address;
        EXPECT_EQ(table.find_range(c.address, RangeTable::kBefore), c.before) << std::hex << c.address;
        EXPECT_EQ(table.find_range(c.address, RangeTable::kAfter), c.after) << std::hex << c.address;
    }
}

struct Code {
    uint32_t address;
    uint16_t size;
    // -1 stands for code that belongs to no module; such a chunk contributes no range of its own.
    int32_t module;
};
struct Line {
    uint32_t address;
    uint32_t module;
};

TEST(FstRangeTableTest, TableOfAFinishedImageByFormat) {
    struct {
        const char* what;
        uint8_t format;
        uint32_t modules;
        std::vector<Code> code;
        std::vector<Line> lines;
        // A joined range covers the gap: 0x100 to 0x3FF is 0x300 long. A small gap is filled, so
        // 0xF0 bytes from 0x100 grow by 0x10 to reach 0x200. For COD both end lines count: 0x10 to
        // 0x30 gives 0x21, whatever the order of the lines.
        std::vector<R> expected;
    } cases[] = {
        {"code owns module: pieces stay",
         1,
         2,
         {{0x100, 0x100, 1}, {0x300, 0x100, 1}},
         {},
         {{1, 0x100, 0x100}, {1, 0x300, 0x100}}},
        {"otherwise a module's pieces join",
         0,
         2,
         {{0x100, 0x100, 1}, {0x300, 0x100, 1}},
         {},
         {{1, 0x100, 0x300}}},
        {"later module cuts the earlier",
         0,
         3,
         {{0x100, 0x100, 1}, {0x180, 0x100, 2}},
         {},
         {{1, 0x100, 0x80}, {2, 0x180, 0x100}}},
        {"small gap goes to the range before",
         1,
         3,
         {{0x100, 0xF0, 1}, {0x200, 0x100, 2}},
         {},
         {{1, 0x100, 0x100}, {2, 0x200, 0x100}}},
        {"2500AD keeps single line points",
         9,
         2,
         {{0x0, 4, -1}},
         {{0x100, 0}, {0x200, 1}},
         {{0, 0x100, 1}, {1, 0x200, 1}}},
        {"other formats drop them", 18, 2, {{0x0, 4, -1}}, {{0x100, 0}, {0x200, 1}}, {}},
        {"COD: lowest to highest line",
         15,
         2,
         {{0x0, 4, -1}},
         {{0x10, 0}, {0x30, 0}, {0x20, 0}, {0x100, 1}, {0x140, 1}},
         {{0, 0x10, 0x21}, {1, 0x100, 0x41}}},
        {"COD code with modules ignores lines", 15, 2, {{0x400, 4, 1}}, {{0x10, 0}}, {{1, 0x400, 4}}},
        {"only code without module, code owns", 1, 1, {{0x100, 4, -1}}, {{0x100, 0}}, {}},
    };
    for (const auto& c : cases) {
        TestTables t;
        t.header.format = c.format;
        for (uint32_t m = 0; m < c.modules; ++m) {
            t.module("m" + std::to_string(m));
            // Adds a module's lines directly after it, so that they form one unbroken run in the
            // line table.
            for (const Line& l : c.lines)
                if (l.module == m)
                    t.line(l.address, 1, m);
        }
        for (const Code& code : c.code)
            t.code(code.address, code.size, code.module);
        FstImage image = t.finish();
        std::vector<R> got;
        for (uint32_t i = 0; auto r = image.fst_range(i); ++i)
            got.push_back({r->module, r->first, r->length});
        EXPECT_EQ(got, c.expected) << c.what;
        EXPECT_EQ(image.header().rangeCount, c.expected.size()) << c.what;
        // The offset is set even in the rows that expect no ranges. With no modules at all, as
        // below, both offset and count stay 0.
        EXPECT_NE(image.header().rangeTable, 0u) << c.what;
    }

    TestTables none;
    none.code(0x100, 4, -1);
    FstImage image = none.finish();
    EXPECT_EQ(image.header().rangeTable, 0u);
    EXPECT_EQ(image.header().rangeCount, 0u);
}

TEST(FstRangeTableTest, VerboseRunTellsWhatItUsed) {
    TestTables t;
    t.options.verbose = true;
    t.header.format = 15;
    t.module("m");
    t.block(0x10, 0x20, -1, 0);
    t.line(0x10, 1, 0);
    t.code(0x1000, 2, -1);
    t.finish();
    // Each text is looked for by itself, so their order is not checked. The code has no module,
    // which is why blocks, lines and code symbols are tried in its place.
    for (const char* text :
         {"Creating module range table\n", "Code without module: addr=1000, lng=2\n",
          "Using blocks to build range table\n", "use block_0: mod_idx=0, addr=0x10, length=0x20\n",
          "Using lines to build range table\n", "Using code symbols to build range table\n"})
        EXPECT_NE(t.printed.find(text), std::string::npos) << text;
}

} // namespace
