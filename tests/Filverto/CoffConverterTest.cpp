// The second COFF converter: the records it writes for CR16, CR32, ARM and Z8 files built byte by
// byte, and its failures on damaged files.

#include "CoffImageBuilder.h"
#include "CoffRecordText.h"
#include "FilvertoTestSupport.h"

#include "Filverto/coff/CodeAttrMap.h"
#include "Filverto/coff/CoffConverter.h"

#include <gtest/gtest.h>

namespace {

enum class Target { CR16, CR32, ARM, Z8 };

// Gives an image with headers alone, to be filled with sections and symbols by the caller. A
// target is recognised by file magic and optional magic together, so the switch sets both: the two
// CR targets share 0x10F and differ only in the file magic.
CoffImageBuilder plain(Target target) {
    CoffImageBuilder b;
    b.layout = CoffImageBuilder::Layout::Plain;
    // Has to agree with the 36 bytes that build() lays out for a Plain optional header, because
    // build() writes this number into the size field but places nothing by it.
    b.optionalSize = 36;
    switch (target) {
    case Target::CR16:
        b.fileMagic = 0x198, b.optionalMagic = 0x10F;
        break;
    case Target::CR32:
        b.fileMagic = 0x157, b.optionalMagic = 0x10F;
        break;
    case Target::ARM:
        b.fileMagic = 0x0A00, b.optionalMagic = 0x10B;
        break;
    case Target::Z8:
        b.fileMagic = 0x8000, b.optionalMagic = 0;
        break;
    }
    return b;
}

std::array<std::uint8_t, 18> auxLine(std::uint16_t line) {
    std::array<std::uint8_t, 18> aux{};
    aux[4] = std::uint8_t(line), aux[5] = std::uint8_t(line >> 8);
    return aux;
}

// error is null on success. It is a bare pointer that is read after convert() has destroyed its
// converter, so it must point to text the converter does not own; text is a copy and has no such
// tie.
struct Converted {
    const char* error;
    std::string text;
};

// Converts in memory and returns the text still waiting in the output. The builder is not const
// because build() stores the part offsets in it.
Converted convert(CoffImageBuilder& b, const std::string& bankFile = "") {
    CoffConverter converter;
    converter.setBankFileName(bankFile);
    const char* error = converter.convertImage(b.build(), 0);
    return {error, converter.output().pending()};
}

} // namespace

// check() is the looser test: it accepts optional magic 0x10B beside a file magic that opening
// refuses. A true from check() is therefore no promise that convert() will work.
TEST(CoffConverterTest, CheckTakesWhatOpenRefuses) {
    WorkFolder folder;
    CoffImageBuilder b = plain(Target::ARM);
    b.fileMagic = 0x1234;
    writeImage(folder.file("arm.coff"), b.build());
    CoffConverter converter;
    EXPECT_TRUE(converter.check(folder.file("arm.coff")));
    EXPECT_STREQ(converter.convert(folder.file("arm.coff"), folder.file("arm.oxf"), 0), "Cannot open");
    // A refused input must not leave an empty or half-written output file behind.
    EXPECT_FALSE(fileExists(folder.file("arm.oxf")));
    EXPECT_STREQ(converter.convert(folder.file("none.coff"), folder.file("none.oxf"), 0), "Cannot open");
}

// Attributes are numbered as they are written, so an optional one shifts those behind it: CPU is
// Attrib.1 with a bank file name and Attrib.0 without. STARTPC appears for the entry 0x1234 and is
// left out for the entry 0 of the Z8 image.
TEST(CoffConverterTest, AttributesByTargetAndBankFile) {
    CoffImageBuilder cr32 = plain(Target::CR32);
    cr32.entry = 0x1234;
    const Converted withBanks = convert(cr32, "dir/banks.def");
    ASSERT_EQ(withBanks.error, nullptr);
    EXPECT_EQ(record(withBanks.text, "Attrib.0"),
              crlf({"Attrib.0{", "name=\"BANKDEF\";", "value=\"dir/banks.def\";", "}"}));
    EXPECT_EQ(record(withBanks.text, "Attrib.1"),
              crlf({"Attrib.1{", "name=\"CPU\";", "value=\"CR32\";", "}"}));
    EXPECT_EQ(record(withBanks.text, "Attrib.2"),
              crlf({"Attrib.2{", "name=\"STARTPC\";", "value=\"0x1234\";", "}"}));

    CoffImageBuilder z8 = plain(Target::Z8);
    const Converted noBanks = convert(z8);
    EXPECT_EQ(record(noBanks.text, "Attrib.0"), crlf({"Attrib.0{", "name=\"CPU\";", "value=\"Z8\";", "}"}));
    EXPECT_EQ(record(noBanks.text, "Attrib.1"), "");
    EXPECT_NE(noBanks.text.find("// End of  file\r\n\r\n"), std::string::npos);
}

TEST(CoffConverterTest, SourcesAndModules) {
    CoffImageBuilder b = plain(Target::CR16);
    const std::string stem40(40, 'n');
    b.addFile("main.c");
    b.addFile("main.c");
    b.addFile("d\\start.S");
    b.addFile("lib.x");
    b.addFile("noext");
    b.addFile("main.c");                           // an earlier file
    // Section numbers count from 1 in the order of addSection(), so 2 is .data and the address is
    // written as data.
    b.addSymbol("v", 2, 0x10, 2, 4);               // names that file's module
    // addFile() copies at most 14 bytes of a name, so this 42-character name has to be reached by
    // an offset into the string table, and the entry is put together by hand.
    b.addSymbol("", 103, 0, -2).aux.push_back({}); // the name in the string table
    b.symbols.back().name = ".file";
    std::array<std::uint8_t, 18> longName{};
    longName[14] = 4; // the string table's first text
    b.symbols.back().aux.back() = longName;
    // Lands at offset 4 only because no symbol in this image has a name longer than 8 characters;
    // build() would put such names first.
    b.extraStrings.push_back(stem40 + ".c");
    b.addSection(".text", 0, {}, 0x20);
    b.addSection(".data", 0, {}, 0x40);
    const Converted c = convert(b);
    ASSERT_EQ(c.error, nullptr);
    EXPECT_EQ(record(c.text, "Source.0"), crlf({"Source.0{", "path=\"main.c\";", "}"}));
    EXPECT_EQ(record(c.text, "Module.0"), crlf({"Module.0{", "name=\"main\";", "language=c;", "}"}));
    EXPECT_EQ(record(c.text, "Module.1"), crlf({"Module.1{", "name=\"main\";", "language=c;", "}"}))
        << "the same file twice in a row: one Source, two Modules";
    EXPECT_EQ(record(c.text, "Source.1"), crlf({"Source.1{", "path=\"d\\\\start.S\";", "}"}));
    EXPECT_EQ(record(c.text, "Module.2"), crlf({"Module.2{", "name=\"start\";", "language=asm;", "}"}));
    EXPECT_EQ(record(c.text, "Module.3"), crlf({"Module.3{", "name=\"lib\";", "}"}));
    EXPECT_EQ(record(c.text, "Module.4"), crlf({"Module.4{", "name=\"noext\";", "}"}));
    // The long name keeps its .c in the module name, while main.c and start.S lose their
    // extension.
    EXPECT_EQ(record(c.text, "Module.5"),
              crlf({"Module.5{", ("name=\"" + stem40 + ".c\";").c_str(), "language=c;", "}"}));
    EXPECT_EQ(record(c.text, "Source.5"), "") << "an earlier file writes nothing";
    EXPECT_EQ(record(c.text, "Symbol.0"),
              crlf({"Symbol.0{", "name=\"v\";", "type=int;", "address=data 0x00000010;", "storageClass=data;",
                    "module=@Module.0;", "}"}));
}

// The same symbols come out differently for the two targets. CR16 drops the leading underscore,
// writes code or data before an address and turns labels into symbols; ARM keeps the name, writes
// bare addresses, skips the untyped label and records code attributes. A function comes out after
// the symbols within it, so r is Symbol.0 and _main Symbol.1.
TEST(CoffConverterTest, FunctionsBlocksAndSymbolsByTarget) {
    for (const Target target : {Target::CR16, Target::ARM}) {
        const bool arm = target == Target::ARM;
        SCOPED_TRACE(arm ? "ARM" : "CR16");
        CoffImageBuilder b = plain(target);
        b.addSection(".text", 0x100, {}, 0x20);
        b.addSection(".data", 0x800, {}, 0x40);
        b.addFile("main.c");
        b.addSymbol("_abs", 2, 0x40, -1, 0x24).aux.push_back({}); // an absolute function
        b.addSymbol(".bf", 101, 0x40, -1).aux.push_back(auxLine(0));
        b.addSymbol(".ef", 101, 0x50, -1).aux.push_back(auxLine(2));
        b.addSymbol("_main", 2, 0x100, 1, 0x24).aux.push_back({});
        b.addSymbol(".bf", 101, 0x100, 1).aux.push_back(auxLine(0));
        b.addSymbol("r", 4, 3, 0, 4);       // register variable
        b.addSymbol("a?b", 2, 0x104, 1, 4); // a name no symbol may carry
        // The value is the first address behind the function, so blkend is one less: 0x180 gives
        // 0x17f.
        b.addSymbol(".ef", 101, 0x180, 1).aux.push_back(auxLine(0));
        // Class 6 is a label. ARM takes this one for data lying in the code and writes no symbol
        // for it; CR16 writes a label.
        b.addSymbol("CONST1", 6, 0x200, 1, 4); // a constant among the code
        b.addSymbol("start", 2, 0x120, 1, 0);  // an extern label in the code
        b.addSymbol("later", 3, 0x804, 2, 4);
        const Converted c = convert(b);
        ASSERT_EQ(c.error, nullptr) << c.error;
        EXPECT_EQ(record(c.text, "Block.0"),
                  crlf({"Block.0{", "blkbegin=0x00000100;", "blkend=0x0000017f;", "}"}))
            << "the absolute function's block is not written and its number used again";
        EXPECT_EQ(record(c.text, "Block.1"), "");
        EXPECT_NE(c.text.find("// Skipped \"a?b\"=0x00000104\r\n"), std::string::npos);
        // Register numbers get the target's bias: 7 for the CR targets, so 3 becomes 10, and 0 for
        // ARM.
        const std::string reg = arm ? "address=reg 3;" : "address=reg 10;";
        EXPECT_EQ(record(c.text, "Symbol.0"), crlf({"Symbol.0{", "name=\"r\";", "type=int;", reg.c_str(),
                                                    "storageClass=auto;", "block=@Block.0;", "}"}));
        if (arm) {
            EXPECT_EQ(record(c.text, "Symbol.1"),
                      crlf({"Symbol.1{", "name=\"_main\";", "type=@Type.0;", "address=0x00000100;",
                            "Attributes=0x40000014;", "    // stack_size", "}"}))
                << "a function whose end has line 0 keeps its mark and gets the attribute";
            EXPECT_EQ(record(c.text, "Type.0"),
                      crlf({"Type.0{", "name=\"\";", "kind=function;", "type=int;", "}"}));
            EXPECT_NE(c.text.find("// Skipped object without type \"start\"=0x00000120"), std::string::npos);
            EXPECT_EQ(record(c.text, "Symbol.2"), crlf({"Symbol.2{", "name=\"later\";", "type=int;",
                                                        "address=0x00000804;", "storageClass=static;", "}"}));
            // _main marks 0x100..0x17F as 32-bit code, CONST1 four bytes of data.
            EXPECT_EQ(record(c.text, "CodeAttr.1"), crlf({"CodeAttr.1{", "memSpace=0x0;", "minAddr=0x100;",
                                                          "maxAddr=0x17f;", "attr=0x1;", "}"}));
            // CodeAttr.2, not looked at here, is the stretch from 0x180 to 0x1ff between the
            // function and the constant, as the ranges leave no gaps.
            EXPECT_EQ(record(c.text, "CodeAttr.3"), crlf({"CodeAttr.3{", "memSpace=0x0;", "minAddr=0x200;",
                                                          "maxAddr=0x203;", "attr=0x80;", "}"}));
            EXPECT_EQ(record(c.text, "CodeAttr.4"), crlf({"CodeAttr.4{", "memSpace=0x0;", "minAddr=0x204;",
                                                          "maxAddr=0xfffffffe;", "attr=0x0;", "}"}));
        } else {
            EXPECT_EQ(record(c.text, "Symbol.1"), crlf({"Symbol.1{", "name=\"main\";", "type=@Type.0;",
                                                        "address=code 0x00000100;", "}"}));
            EXPECT_EQ(record(c.text, "Symbol.2"), crlf({"Symbol.2{", "name=\"CONST1\";", "type=label;",
                                                        "address=code 0x00000200;", "}"}));
            EXPECT_EQ(record(c.text, "Symbol.3"),
                      crlf({"Symbol.3{", "name=\"start\";", "type=label;", "address=code 0x00000120;", "}"}))
                << "an extern label: no storage class, and no module from here on";
            EXPECT_EQ(record(c.text, "Symbol.4"),
                      crlf({"Symbol.4{", "name=\"later\";", "type=int;", "address=data 0x00000804;",
                            "storageClass=static;", "}"}));
            EXPECT_EQ(record(c.text, "CodeAttr.0"), "");
        }
    }
}

// Contents are written in lines of 32 bytes: 70 bytes, 0x46 in the body field, give two full lines
// and one of 6. Each byte holds its own index, so a lost or repeated byte shows up in the text.
TEST(CoffConverterTest, CodeInPiecesOf32Bytes) {
    CoffImageBuilder b = plain(Target::CR16);
    std::vector<std::uint8_t> bytes(70);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(i);
    b.addSection(".text", 0x1000, bytes, 0x20);
    // Two bytes of contents are given so that the missing Code.1 comes from the flag and not from
    // an empty section.
    b.addSection(".bss", 0x2000, {1, 2}, 0x2);
    const Converted c = convert(b);
    ASSERT_EQ(c.error, nullptr);
    EXPECT_EQ(record(c.text, "Code.0"),
              crlf({"Code.0{", "address=0x00001000;", "body=0x00000046",
                    "\"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F\"",
                    "\"202122232425262728292A2B2C2D2E2F303132333435363738393A3B3C3D3E3F\"",
                    "\"404142434445\";", "}"}));
    EXPECT_EQ(record(c.text, "Code.1"), "") << "a section flagged 0x2 has no code";
}

TEST(CoffConverterTest, DamagedFilesAndTheirFailures) {
    struct Case {
        const char* what;
        void (*damage)(CoffImageBuilder&);
        const char* error;
    };
    // The first case claims three auxiliary entries for the last symbol while the table ends right
    // behind it. The nesting cases go wrong in both directions: 21 begins without an end, and ends
    // with nothing open.
    const Case cases[] = {
        {"more auxiliary entries than the table holds",
         [](CoffImageBuilder& b) { b.addSymbol("x", 2, 0, 1, 4).declaredAux = 3; },
         "Not enough AUX symbols to read"},
        {"an end of structure that is not .eos", [](CoffImageBuilder& b) { b.addSymbol(".eox", 102); },
         "Incorrect symbol kind"},
        {"21 nested blocks",
         [](CoffImageBuilder& b) {
             for (int i = 0; i < 21; ++i)
                 b.addSymbol(".bb", 100, 0x10, 1).aux.push_back({});
         },
         "Block nesting too deep"},
        {"a block end without a begin",
         [](CoffImageBuilder& b) { b.addSymbol(".eb", 100, 0x10, 1).aux.push_back({}); },
         "Wrong block nesting"},
        {"a function end without a begin",
         [](CoffImageBuilder& b) { b.addSymbol(".ef", 101, 0x10, 1).aux.push_back({}); },
         "Wrong block nesting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CoffImageBuilder b = plain(Target::CR32);
        b.addSection(".text", 0, {}, 0x20);
        c.damage(b);
        EXPECT_STREQ(convert(b).error, c.error);
    }
    // Without symbols the image ends with the section contents, so cutting 2 bytes takes half of
    // .text while its header still says 4.
    CoffImageBuilder truncated = plain(Target::CR32);
    truncated.addSection(".text", 0, {1, 2, 3, 4});
    std::vector<std::uint8_t> image = truncated.build();
    image.resize(image.size() - 2);
    CoffConverter converter;
    EXPECT_STREQ(converter.convertImage(image, 0),
                 "damaged COFF file: the contents of section .text lie outside the file");
    // The two headers take 20 + 36 = 56 bytes, so 30 bytes end inside the optional header.
    image.resize(30);
    EXPECT_STREQ(converter.convertImage(image, 0), "Cannot open");
}

// The count is one byte. Read as signed, 130 would be -126, and the reader would look for y in the
// wrong place instead of stepping over x and its 130 entries.
TEST(CoffConverterTest, AnAuxiliaryCountOf128OrMoreIsUnsigned) {
    CoffImageBuilder b = plain(Target::CR16);
    b.addSection(".text", 0, {}, 0x20);
    b.addSymbol("x", 2, 0, 1, 4).aux.resize(130);
    b.addSymbol("y", 2, 4, 1, 4);
    const Converted c = convert(b);
    ASSERT_EQ(c.error, nullptr);
    EXPECT_EQ(record(c.text, "Symbol.1"),
              crlf({"Symbol.1{", "name=\"y\";", "type=label;", "address=code 0x00000004;", "}"}));
}

// The UTF-8 bytes of the accented letters and the tab pass unchanged, while the bell, 0x07, is
// written as the four characters \x07. The name takes 10 bytes and so fits the 14 of the auxiliary
// entry.
TEST(CoffConverterTest, NamesKeepTheirBytesAndEscapeControls) {
    CoffImageBuilder b = plain(Target::CR16);
    b.addFile("d\xc3\xa9j\xc3\xa0\t\a.c");
    const Converted c = convert(b);
    ASSERT_EQ(c.error, nullptr);
    EXPECT_EQ(record(c.text, "Source.0"), crlf({"Source.0{", "path=\"d\xc3\xa9j\xc3\xa0\t\\x07.c\";", "}"}));
}

// A pair says which attribute holds from its address on; the map turns the pairs into ranges that
// cover 0 to 0xFFFFFFFE. For 0x100 with 2, 0x200 with 0, 0x200 with 0x80 and 0x204 with 0, the
// addresses below 0x100 get 0, then 2 holds to 0x1FF, 0x80 beats 0 at 0x200 and holds to 0x203,
// and 0 covers the rest.
TEST(CodeAttrMapTest, PairsBecomeGapFreeRanges) {
    struct Range {
        std::uint32_t attribute, start, end;
    };
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
        std::vector<Range> ranges;
    };
    // The pairs may come unsorted, 0x300 before 0x100. Equal neighbours merge, but the ranges on
    // both sides of 0x10 in the second case stay apart although both end up with attribute 0.
    const Case cases[] = {
        {"no pairs", {}, {{0, 0, 0xFFFFFFFE}}},
        {"a pair at 0 never survives; the highest address still closes a range",
         {{0, 1}, {0x10, 0}},
         {{0, 0, 0xF}, {0, 0x10, 0xFFFFFFFE}}},
        {"of two pairs at one address the higher attribute wins",
         {{0x100, 2}, {0x200, 0}, {0x200, 0x80}, {0x204, 0}},
         {{0, 0, 0xFF}, {2, 0x100, 0x1FF}, {0x80, 0x200, 0x203}, {0, 0x204, 0xFFFFFFFE}}},
        {"neighbours with one attribute merge",
         {{0x100, 1}, {0x180, 1}, {0x200, 0}},
         {{0, 0, 0xFF}, {1, 0x100, 0x1FF}, {0, 0x200, 0xFFFFFFFE}}},
        {"a stretch not closed at the highest address gets a closing entry",
         {{0x300, 0}, {0x100, 1}},
         {{0, 0, 0xFF}, {1, 0x100, 0x2FF}, {0, 0x300, 0xFFFFFFFE}}},
        {"every pair is held, however many come",
         {{0x100, 1}, {0x200, 2}, {0x300, 0}},
         {{0, 0, 0xFF}, {1, 0x100, 0x1FF}, {2, 0x200, 0x2FF}, {0, 0x300, 0xFFFFFFFE}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CodeAttrMap map;
        map.create();
        for (const auto& [address, attribute] : c.pairs)
            map.add(address, attribute);
        // The sorting and merging happen here, so this has to follow the last add() and precede
        // the reading of ranges.
        map.sortAndCompress();
        ASSERT_EQ(map.rangeCount(), std::int32_t(c.ranges.size()));
        for (std::size_t r = 0; r < c.ranges.size(); ++r) {
            std::uint32_t attribute = 7, start = 7, end = 7;
            map.getRange(std::int32_t(r), attribute, start, end);
            EXPECT_EQ(attribute, c.ranges[r].attribute) << r;
            EXPECT_EQ(start, c.ranges[r].start) << r;
            EXPECT_EQ(end, c.ranges[r].end) << r;
        }
        // -1 and the count are the nearest indexes on either side of the valid ones. The three
        // sevens must stay as they were, which makes 21.
        for (const std::int32_t outside : {-1, map.rangeCount()}) {
            std::uint32_t attribute = 7, start = 7, end = 7;
            map.getRange(outside, attribute, start, end);
            EXPECT_EQ(attribute + start + end, 21u) << "index " << outside << " changes nothing";
        }
        map.destroy();
        EXPECT_FALSE(map.exists());
    }
}

// A type that cannot be worked out becomes void and its symbol is still written, while a member,
// an enum element or an .eos that belongs to nothing is skipped with a comment. In either case the
// conversion succeeds.
TEST(CoffConverterTest, TypesTheFileCannotDescribe) {
    CoffImageBuilder b = plain(Target::CR16);
    b.addSection(".text", 0, {}, 0x20);
    std::array<std::uint8_t, 18> farTag{};
    farTag[0] = 0xFF, farTag[1] = 0xFF; // a tag index past the table
    b.addSymbol("far", 2, 0x10, 0, 8).aux.push_back(farTag);
    // Five array levels: one more than the auxiliary entry has dimensions for.
    b.addSymbol("deep", 2, 0x20, 0, std::uint16_t(0x3FF4)).aux.push_back({});
    b.addSymbol(".eos", 102, 4).aux.push_back({});
    b.addSymbol("m", 8, 0, -1, 4);
    b.addSymbol("e", 16, 1, -1, 0);
    const Converted c = convert(b);
    ASSERT_EQ(c.error, nullptr);
    EXPECT_EQ(record(c.text, "Symbol.0"), crlf({"Symbol.0{", "name=\"far\";", "type=void;",
                                                "address=data 0x00000010;", "storageClass=data;", "}"}));
    // 0x3FF4 is basic type 4 with 0x3FF above it, ten bits that hold the 3 of an array five times.
    EXPECT_NE(c.text.find("// More than four array dimensions in the type of \"deep\" - taken as void\r\n"),
              std::string::npos);
    EXPECT_EQ(record(c.text, "Symbol.1"), crlf({"Symbol.1{", "name=\"deep\";", "type=void;",
                                                "address=data 0x00000020;", "storageClass=data;", "}"}));
    EXPECT_EQ(c.text.find("Type."), std::string::npos);
    EXPECT_NE(c.text.find("// End of structure (.eos) without a tag - skipped\r\n"), std::string::npos);
    EXPECT_NE(c.text.find("// Field record incorrectly placed\r\n"), std::string::npos);
    EXPECT_NE(c.text.find("// Enum element (C_MOE) incorrectly placed\r\n"), std::string::npos);
    EXPECT_EQ(c.text.find("Member."), std::string::npos);
}

// $CODE32 and $CODE16 become the code attributes 1 and 2 from their address on and are not written
// as symbols. The section counts too: in .data $CODE32 gives 0x80, and the mark in section 3,
// which the image does not have, gives nothing.
TEST(CoffConverterTest, ArmMappingSymbolsAndLabelsInBlocks) {
    CoffImageBuilder b = plain(Target::ARM);
    b.addSection(".text", 0x100, {}, 0x20);
    b.addSection(".data", 0x800, {}, 0x40);
    b.addSymbol("$CODE32", 6, 0x100, 1, 4);
    b.addSymbol("$CODE16", 6, 0x180, 1, 4);
    b.addSymbol("$CODE32", 6, 0x800, 2, 4); // data among the code
    b.addSymbol("$CODE16", 6, 0x900, 3, 4); // no entry for other sections
    b.addSymbol(".bb", 100, 0x100, 1).aux.push_back({});
    b.addSymbol("inner", 6, 0x104, 1, 4);
    b.addSymbol(".eb", 100, 0x110, 1).aux.push_back({});
    const Converted c = convert(b);
    ASSERT_EQ(c.error, nullptr);
    EXPECT_NE(c.text.find("// Skipped \"$CODE16\"=0x00000180\r\n"), std::string::npos);
    EXPECT_NE(c.text.find("// Skipped label (inside of block) \"inner\"=0x00000104\r\n"), std::string::npos);
    EXPECT_EQ(c.text.find("Symbol."), std::string::npos);
    // Start, end and attribute. An end is one below the next start, and a mark at 0x900 that was
    // not ignored would split the last range.
    const char* const ranges[][3] = {{"0x0", "0xff", "0x0"},
                                     {"0x100", "0x17f", "0x1"},
                                     {"0x180", "0x7ff", "0x2"},
                                     {"0x800", "0xfffffffe", "0x80"}};
    for (int r = 0; r < 4; ++r) {
        const std::string name = "CodeAttr." + std::to_string(r);
        EXPECT_EQ(record(c.text, name), crlf({(name + "{").c_str(), "memSpace=0x0;",
                                              ("minAddr=" + std::string(ranges[r][0]) + ";").c_str(),
                                              ("maxAddr=" + std::string(ranges[r][1]) + ";").c_str(),
                                              ("attr=" + std::string(ranges[r][2]) + ";").c_str(), "}"}));
    }
}
