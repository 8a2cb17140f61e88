// The memory-map text: the regions it gives and the one message each kind of mistake gets.

#include <gtest/gtest.h>

#include "tools/Quorra/MemoryMapSyntax.h"

namespace {

TEST(MemoryMapSyntaxTest, EntriesGiveRegionsInTheirOrder) {
    // The text mixes plain and dashed entries, upper and lower case, extra blanks and a digit
    // separator. The six regions must still come out in the order written, each checked by its
    // index.
    const MemoryMapParse map = parseMemoryMap("  ram=64K@0x809800 flash=AM29LV@0x400000,x16 -ram 2M@0 "
                                              "-flash _f2 RAM = 0x1_0000 @ 0  Flash=B,a,b");
    ASSERT_TRUE(map.ok()) << map.error;
    ASSERT_EQ(map.regions.size(), 6u);
    const MemRegion& ram = map.regions[0];
    EXPECT_FALSE(ram.flash);
    EXPECT_EQ(ram.address, 0x809800u);
    // The suffix K multiplies by 1024: 64 x 1024 = 65536.
    EXPECT_EQ(ram.size, 65536u);
    const MemRegion& flash = map.regions[1];
    EXPECT_TRUE(flash.flash);
    EXPECT_EQ(flash.type, "AM29LV");
    EXPECT_TRUE(flash.hasAddress);
    EXPECT_EQ(flash.address, 0x400000u);
    // The parameters keep their leading comma, so the text can be joined to a type or address
    // without adding one.
    EXPECT_EQ(flash.parameters, ",x16");
    EXPECT_EQ(map.regions[2].size, 2u << 20);
    EXPECT_EQ(map.regions[3].type, "_f2");
    EXPECT_FALSE(map.regions[3].hasAddress);
    // A flash entry without "@" holds the `noAddress` marker, so `hasAddress` has to be checked
    // before the address is used.
    EXPECT_EQ(map.regions[3].address, MemRegion::noAddress);
    EXPECT_EQ(map.regions[4].size, 0x10000u);
    EXPECT_EQ(map.regions[4].address, 0u);
    // With no address given, the first comma ends the type name: "B,a,b" splits into B and ",a,b".
    EXPECT_EQ(map.regions[5].parameters, ",a,b");
}

TEST(MemoryMapSyntaxTest, NumbersTakeSuffixesAndSeparatorsAndMustFitIn32Bits) {
    struct Case {
        const char* text;
        std::uint32_t size;
    };
    // The rows cover both number bases, suffixes in either case and underscores. 3g is 3221225472,
    // which fits 32 unsigned bits but not a signed int, and the last two rows are the largest
    // value allowed.
    const Case cases[] = {
        {"ram=1k@0", 1024},
        {"ram=3M@0", 3u << 20},
        {"ram=1G@0", 1u << 30},
        {"ram=3g@0", 3u << 30},
        {"ram=0XfF@0", 255},
        {"ram=1_000_000@0", 1000000},
        {"ram=4294967295@0", 0xFFFFFFFF},
        {"ram=0xFFFF_FFFF@0", 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        const MemoryMapParse map = parseMemoryMap(c.text);
        ASSERT_TRUE(map.ok()) << c.text << ": " << map.error;
        // `at` throws if a parse reports success but gives no region, where plain indexing would
        // read past the end.
        EXPECT_EQ(map.regions.at(0).size, c.size) << c.text;
    }
    // A value beyond 32 bits would wrap to a small region somewhere else: it is no number of its place.
    const char* hint = " Correct syntax: ram=<size>@<addr>.";
    // 4G is 4 x 2^30 = 2^32, one more than the largest value, so the limit applies after the
    // suffix has been multiplied in and not just to the digits.
    EXPECT_EQ(parseMemoryMap("ram=4G@0").error,
              std::string("RAM size (a number) expected after \"ram=\".") + hint);
    EXPECT_EQ(parseMemoryMap("ram=4294967296@0").error,
              std::string("RAM size (a number) expected after \"ram=\".") + hint);
    // The address has the same limit as the size. The message quotes the entry up to "@", as the
    // size before it was read without trouble.
    EXPECT_EQ(parseMemoryMap("ram=1@0x1_0000_0000").error,
              std::string("RAM address (a number) expected after \"ram=1@\".") + hint);
    EXPECT_EQ(parseMemoryMap("flash=A@0x100000000").error,
              "Flash address (a number) expected after \"flash=A@\". Correct syntax: "
              "flash=<type>[@<addr>][,<param>...[,<param>]].");
}

TEST(MemoryMapSyntaxTest, EachMistakeHasItsMessage) {
    const std::string ram = " Correct syntax: ram=<size>@<addr>.";
    const std::string dashRam = " Correct syntax: -ram <size>@<addr>.";
    const std::string flash = " Correct syntax: flash=<type>[@<addr>][,<param>...[,<param>]].";
    const std::string dashFlash = " Correct syntax: -flash <type>[@<addr>][,<param>...[,<param>]].";
    struct Case {
        const char* text;
        std::string message;
    };
    // Each message quotes the text accepted before the mistake, including blanks already skipped:
    // "ram=64K 0" fails after "ram=64K ". The syntax hint follows the form the user wrote, plain
    // or dashed. In "flash=A,p q" the blank ends the parameters, so q is read as a new entry of
    // unknown type.
    const Case cases[] = {
        {"ram64K@0", "Expected '=' after \"ram\"."},
        {"flash AM29", "Expected '=' after \"flash \"."},
        {"-ram64K@0", "Expected space separator after \"-ram\"."},
        {"-flash=AM29", "Expected space separator after \"-flash\"."},
        {"ram=@0", "RAM size (a number) expected after \"ram=\"." + ram},
        {"-ram @0", "RAM size (a number) expected after \"-ram \"." + dashRam},
        {"ram=64K 0", "Expected '@' after \"ram=64K \"." + ram},
        {"-ram 1", "Expected '@' after \"-ram 1\"." + dashRam},
        {"ram=1@", "RAM address (a number) expected after \"ram=1@\"." + ram},
        {"ram=1@x", "RAM address (a number) expected after \"ram=1@\"." + ram},
        {"flash=@0", "Flash type name expected after \"flash=\"." + flash},
        {"-flash 9", "Flash type name expected after \"-flash \"." + dashFlash},
        {"flash=A@", "Flash address (a number) expected after \"flash=A@\"." + flash},
        {"-flash A@,x", "Flash address (a number) expected after \"-flash A@\"." + dashFlash},
        {"rom=1", "Illegal memory type after \"\"."},
        {"ram=1@0 rom=1", "Illegal memory type after \"ram=1@0 \"."},
        {"flash=A,p q", "Illegal memory type after \"flash=A,p \"."},
    };
    for (const Case& c : cases) {
        const MemoryMapParse map = parseMemoryMap(c.text);
        EXPECT_EQ(map.error, c.message) << c.text;
    }
}

TEST(MemoryMapSyntaxTest, EntriesBeyondTheTenthAreDroppedWithAMessage) {
    std::string text;
    // Twelve entries are written with addresses 0 to 11. The first ten fill the map, so its last
    // address is 9, and entries 10 and 11 give one message each.
    for (int i = 0; i < 12; ++i)
        text += "ram=1@" + std::to_string(i) + " ";
    const MemoryMapParse map = parseMemoryMap(text);
    // Dropped entries are reported apart from `error`, so the parse still counts as good and a
    // caller has to look at `dropped` as well.
    EXPECT_TRUE(map.ok());
    ASSERT_EQ(map.regions.size(), 10u);
    EXPECT_EQ(map.regions.back().address, 9u);
    EXPECT_EQ(map.dropped,
              std::vector<std::string>(2, "Flash config error : too many regions defined (max=10)."));
}

TEST(MemoryMapSyntaxTest, AnEmptyOrBlankTextHasNoRegions) {
    for (const char* text : {"", "   ", "\t\r\n"}) {
        const MemoryMapParse map = parseMemoryMap(text);
        EXPECT_TRUE(map.ok());
        EXPECT_TRUE(map.regions.empty());
    }
}

} // namespace
