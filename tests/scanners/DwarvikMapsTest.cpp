/*
 * Checks the order of the code attribute table and the look-ups of the path, name, type and size
 * maps. The table is shared run state, so a helper fills it, has it traced into an OXF output and
 * parses that trace back into pairs. Its steps depend on their order: the output is opened, the
 * table started, entries added, the table written and the output closed before the file is read.
 * The other tests build map objects of their own and give the path map its input through small
 * files and one environment variable.
 */
#include "CodeAttrMap.h"
#include "DwarvikState.h"
#include "NameMap.h"
#include "OxfText.h"
#include "OxfWriter.h"
#include "PathMap.h"
#include "TempFolder.h"
#include "TypeMaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

void writeText(const std::string& path, const std::string& text) {
    // Binary mode keeps "\r\n" as the caller wrote it, and the unnamed stream closes at the end of
    // the statement, so the file is complete before a map opens it.
    std::ofstream(path, std::ios::binary) << text;
}

using CodeAttrs = std::vector<std::pair<uint32_t, uint32_t>>; // address, attribute

// The code attribute table in the order it is written in, read back from the trace of the table after
// sorting that the output holds at a test level: the entry the table starts with (0, 0), then the ones
// added. COFF files put code before data at one address, ELF files data before code.
CodeAttrs sortedCodeAttrs(const CodeAttrs& added, bool coff) {
    TempFolder folder;
    const std::string path = folder.file("attrs.oxf");
    DwarvikState& s = dwarvik();
    // The factor belongs to the shared state, so it is saved here and put back after the output is
    // closed. A value of 1 selects the COFF order and 0 the ELF order.
    const int factor = s.addressUnitFactor;
    s.addressUnitFactor = coff ? 1 : 0;
    EXPECT_TRUE(OpenOxfOutput(path.c_str()));
    // The table outlives a call, while the expected lists hold the entries of one call, so it is
    // started over before anything is added.
    InitCodeAttrMap();
    for (const auto& [address, attribute] : added)
        AddCodeAttr(address, attribute);
    WriteArmAttrMap(1);
    EXPECT_TRUE(CloseOxfOutput());
    s.addressUnitFactor = factor;
    std::ifstream in(path, std::ios::binary);
    const OxfFile oxf = parseOxf(std::string(std::istreambuf_iterator<char>(in), {}));
    CodeAttrs sorted;
    auto line = std::find_if(oxf.comments.begin(), oxf.comments.end(), [](const std::string& comment) {
        return comment.find("ATTR MAP after sorting") != std::string::npos;
    });
    // EXPECT is used because ASSERT cannot leave a function that returns a value. If the heading
    // is missing, the loop below ends at once and the empty result also fails the caller's
    // comparison.
    EXPECT_NE(line, oxf.comments.end());
    for (; line != oxf.comments.end() && line->find("end of map") == std::string::npos; ++line) {
        int index = 0;
        uint32_t address = 0;
        uint32_t attribute = 0;
        // A line counts as an entry when it yields an index and two hexadecimal numbers; the
        // heading does not and is passed over.
        if (std::sscanf(line->c_str(), "%d: %x %x", &index, &address, &attribute) == 3)
            sorted.emplace_back(address, attribute);
    }
    return sorted;
}

TEST(DwarvikMapsTest, CodeAttributesOrderByAddressThenNoCodeThenKindThenValue) {
    struct Case {
        const char* what;
        bool coff;
        CodeAttrs added;
        CodeAttrs expected; // behind (0, 0)
    };
    // One address, so the attribute alone decides. 0x80 and 0xC0 have bit 7 set and are data, 1
    // and 2 are code, and 0 comes first in both formats.
    const CodeAttrs mapping = {{0x100, 1}, {0x100, 0x80}, {0x100, 0}, {0x100, 2}, {0x100, 0xC0}};
    // Attributes are 32 bits wide, and bit 7 alone makes one data.
    const CodeAttrs wide = {{0x100, 0x100},      {0x100, 0x180}, {0x100, 0x7F}, {0x100, 0x80000000},
                            {0x100, 0xFFFFFFFF}, {0x100, 0x80},  {0x100, 0}};
    // Within a kind the values compare unsigned: 0x80000000 is the last code entry and 0xFFFFFFFF
    // the last data entry. 0x100 has bit 7 clear and is code, while 0x180 is data.
    const Case cases[] = {
        {"ELF mapping symbols",
         false,
         mapping,
         {{0x100, 0}, {0x100, 0x80}, {0x100, 0xC0}, {0x100, 1}, {0x100, 2}}},
        {"COFF mode symbols",
         true,
         mapping,
         {{0x100, 0}, {0x100, 1}, {0x100, 2}, {0x100, 0x80}, {0x100, 0xC0}}},
        {"ELF wide attributes",
         false,
         wide,
         {{0x100, 0},
          {0x100, 0x80},
          {0x100, 0x180},
          {0x100, 0xFFFFFFFF},
          {0x100, 0x7F},
          {0x100, 0x100},
          {0x100, 0x80000000}}},
        {"COFF wide attributes",
         true,
         wide,
         {{0x100, 0},
          {0x100, 0x7F},
          {0x100, 0x100},
          {0x100, 0x80000000},
          {0x100, 0x80},
          {0x100, 0x180},
          {0x100, 0xFFFFFFFF}}},
        {"address before attribute, equal entries kept",
         false,
         {{0x200, 0x80}, {0x100, 2}, {0xFFFFFFFF, 0}, {0x100, 2}, {0x1FF, 0xFFFFFFFF}},
         {{0x100, 2}, {0x100, 2}, {0x1FF, 0xFFFFFFFF}, {0x200, 0x80}, {0xFFFFFFFF, 0}}},
    };
    for (const Case& c : cases) {
        CodeAttrs expected = {{0, 0}};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(sortedCodeAttrs(c.added, c.coff), expected) << c.what;
    }
}

TEST(DwarvikMapsTest, LargeCodeAttributeTablesOrderAsTheRuleSays) {
    // Many entries over a few addresses and one address that alone holds more than a part the sort
    // takes at once, with attributes of every width.
    std::mt19937 random(7);
    // The fixed seed above repeats the same entries on each run, so a failure can be reproduced.
    const uint32_t kinds[] = {0, 1, 2, 0x80, 0xC0, 0x100, 0x180, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    CodeAttrs added;
    for (int i = 0; i < 30000; ++i) {
        // Every third entry, 10000 in total, lands on 0x9000; the rest spread over 0x8000 to
        // 0x9FFF.
        const uint32_t address = i % 3 == 0 ? 0x9000 : 0x8000 + random() % 8192;
        const uint32_t attribute =
            i % 4 == 0 ? static_cast<uint32_t>(random()) : kinds[random() % std::size(kinds)];
        added.emplace_back(address, attribute);
    }
    for (bool coff : {false, true}) {
        CodeAttrs expected = added;
        expected.emplace_back(0, 0);
        // States the rule independently of the table's own sort. False sorts before true, so 0
        // leads its address, and the third part is false for the kind that goes first: for ELF,
        // 0x80 gives false and precedes 1, which gives true. Entries of equal rank are identical,
        // so an unstable sort is enough.
        const auto rank = [coff](const std::pair<uint32_t, uint32_t>& entry) {
            const bool data = (entry.second & 0x80) != 0;
            return std::make_tuple(entry.first, entry.second != 0, coff ? data : !data, entry.second);
        };
        std::sort(expected.begin(), expected.end(),
                  [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
        EXPECT_EQ(sortedCodeAttrs(added, coff), expected) << (coff ? "COFF" : "ELF");
    }
}

TEST(DwarvikMapsTest, PathMapFileBesideTheInputRewritesPaths) {
    TempFolder folder;
    writeText(folder.file("app.pmf"),
              "!PathMapFile v1\r\n; comment\r\n\r\n  /home/build/src  ;old tree\r\nc:\\src\r\n"
              "/cygdrive/c/\ne:/\nlonely\n");
    PathMap map(folder.file("app.elf").c_str(), "FILVERTO");
    // Lines pair up as old and new prefix once comments and blank lines are dropped; "lonely" has
    // no partner and adds no entry.
    EXPECT_EQ(map.entryCount(), 2);
    EXPECT_EQ(map.fileName(), folder.file("app.pmf"));
    struct Case {
        const char* in;
        const char* out;
        bool changed;
    };
    // Prefixes match without regard to case, and the rest of the path keeps its separators.
    // "/cygdrive/d/" has no entry, yet still becomes "D:\".
    for (const Case& k :
         {Case{"/HOME/build/src/main.c", "c:\\src/main.c", true}, Case{"/cygdrive/c/a.c", "e:/a.c", true},
          Case{"/cygdrive/d/x/y.c", "D:\\x/y.c", true}, Case{"rel/z.c", "rel/z.c", false}}) {
        std::string path = k.in;
        EXPECT_EQ(map.apply(path), k.changed) << k.in;
        EXPECT_EQ(path, k.out);
    }
    EXPECT_EQ(map.changedCount(), 3);
}

TEST(DwarvikMapsTest, PathMapLookupFallsBackToFolderFileThenEnvironment) {
    TempFolder folder;
    writeText(folder.file("FILVERTO.pmf"), "!PATHMAPFILE\na\nb\n");
    EXPECT_EQ(PathMap(folder.file("app.elf").c_str(), "FILVERTO").entryCount(), 1);

    TempFolder other;
    writeText(other.file("single.pmf"), "!PathMapFile\nonly-from\n");
    writeText(other.file("env.pmf"), "!PathMapFile\nx\ny\nu\nv\n");
    ::setenv("DWVTEST_PMF", other.file("env.pmf").c_str(), 1);
    // The file beside the input holds no complete pair, so the look-up goes on to the variable
    // named by the second argument plus "_PMF", whose file holds two pairs.
    EXPECT_EQ(PathMap(other.file("single.elf").c_str(), "DWVTEST").entryCount(), 2);
    ::unsetenv("DWVTEST_PMF");
    // With the variable gone nothing supplies a pair, and the count is -1 rather than 0.
    EXPECT_EQ(PathMap(other.file("single.elf").c_str(), "DWVTEST").entryCount(), -1);
}

TEST(DwarvikMapsTest, NameTypeAndSizeMaps) {
    NameMap names;
    names.addEntry("one", "A", 7);
    names.addEntry("two", "B", 7);
    names.addExternal("counter", 8);
    const char *a = nullptr, *b = nullptr;
    // Of two entries under one key the later is found, though both stay in the count.
    EXPECT_EQ(names.find(7, &a, &b), 1);
    EXPECT_STREQ(a, "two");
    EXPECT_STREQ(b, "B");
    // An external name's address is no member declaration's position.
    EXPECT_EQ(names.find(8, &a, &b), 0);
    EXPECT_EQ(names.count(), 3);

    TMap types;
    EXPECT_EQ(types.add(0x1234), 0x1000);
    EXPECT_EQ(types.add(0x1300), 0x1001);
    EXPECT_EQ(types.find(0x1300), 0x1001);
    EXPECT_EQ(types.find(0x1301), -1);
    EXPECT_EQ(types.getLength(0x1000), TMap::kLengthNotComputed);
    // An index that was never handed out reads as length 0, unlike a new entry, whose length is
    // marked as not computed.
    EXPECT_EQ(types.getLength(0x5000), 0u);
    EXPECT_EQ(types.setTypeIndex(0x1001, 12), 1);
    EXPECT_EQ(types.getTypeIndex(0x1001), 12);
    EXPECT_EQ(types.setTypeIndex(0x1002, 1), 0);

    SZMap sizes;
    EXPECT_EQ(sizes.get(5), -1);
    EXPECT_EQ(sizes.set(200000, 8), 1);
    EXPECT_EQ(sizes.get(200000), 8);
    EXPECT_EQ(sizes.get(199999), -1);
    EXPECT_EQ(sizes.set(-1, 8), 0);
    // Fills every seventh index below the far one: 2996 is 7 * 428 and holds 2997, while 2997
    // itself stays unset.
    for (int32_t index = 0; index < 3000; index += 7)
        EXPECT_EQ(sizes.set(index, index + 1), 1);
    EXPECT_EQ(sizes.get(2996), 2997);
    EXPECT_EQ(sizes.get(2997), -1);
    EXPECT_EQ(sizes.get(200000), 8);
    // Growing past the large-page size moves the table: what was set stays, what was not reads -1.
    EXPECT_EQ(sizes.set(3000000, 9), 1);
    EXPECT_EQ(sizes.get(2996), 2997);
    EXPECT_EQ(sizes.get(200000), 8);
    EXPECT_EQ(sizes.get(2999999), -1);
    EXPECT_EQ(sizes.get(3000000), 9);
}

// The texts a look-up hands out stay where they are while the map grows by many names, short and long.
TEST(DwarvikMapsTest, NameTextsStayWhileTheMapGrows) {
    NameMap names;
    names.addEntry("first", nullptr, 1);
    const char *first = nullptr, *none = nullptr;
    ASSERT_EQ(names.find(1, &first, &none), 1);
    EXPECT_STREQ(none, "");
    const std::string longText(40000, 'x');
    // The built name is a temporary that dies after each call, so the map has to keep its own
    // copy. Each thousandth key takes the 40000-character text.
    for (uint32_t key = 2; key < 60000; ++key)
        names.addEntry(key % 1000 == 0 ? longText.c_str() : ("name" + std::to_string(key)).c_str(), "class",
                       key);
    // Reads through the pointer obtained before the growth; a map that moved its texts would leave
    // it dangling.
    EXPECT_STREQ(first, "first");
    const char *a = nullptr, *b = nullptr;
    ASSERT_EQ(names.find(59999, &a, &b), 1);
    EXPECT_STREQ(a, "name59999");
    EXPECT_STREQ(b, "class");
    ASSERT_EQ(names.find(5000, &a, &b), 1);
    EXPECT_EQ(a, longText);
}

} // namespace
