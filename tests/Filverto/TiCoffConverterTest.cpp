// The OXF text the TI COFF converter writes: attributes, Source and Module records, Code records with
// their space words and banks, the closing comment, and each failure of a damaged file. Expected texts
// are written out by hand from the record layouts.

#include "Filverto/coff/TiCoffConverter.h"

#include "CoffImageBuilder.h"
#include "FilvertoTestSupport.h"

#include "core/DefComp.h"
#include "core/TxtScan.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <set>

namespace {

// Runs a converter on images written to a folder of the test's own, so that the OXF text, the
// printed text and the files left behind can each be checked.
class TiCoffConverterTest : public testing::Test {
protected:
    struct Result {
        // Null after a success, otherwise the text of the failure.
        const char* error = nullptr;
        std::string oxf;
        std::string printed;
    };

    // Writes the image to the input file, converts it and reads the output back. The stream is a
    // temporary that closes at the end of its statement, so the file is complete before the
    // converter opens it. Opening it also cuts off the content of an earlier call, which lets one
    // test convert images of different lengths in turn.
    Result convert(const std::vector<std::uint8_t>& image, int testLevel = 0) {
        {
            std::ofstream(input, std::ios::binary)
                .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        }
        testing::internal::CaptureStdout();
        Result r;
        r.error = converter.convert(input, output, testLevel);
        r.printed = testing::internal::GetCapturedStdout();
        r.oxf = readText(output);
        return r;
    }

    // The converter is given a pointer, so the compiled definition is a member of the fixture and
    // not a local. No file banks.def exists: the name only has to appear in the BANKDEF attribute.
    // ASSERT leaves just this helper, so after a failed compile the test goes on without banks.
    void useBanks(const std::string& text) {
        TxtScan scan;
        scan.Init(text.c_str(), -1);
        ASSERT_EQ(definition.Compile(&scan), nullptr);
        converter.setBankDefinition(&definition, "banks.def");
    }

    // A directory iterator promises no order, so the names are sorted before they are compared.
    // Comparing the whole list also reveals a temporary file that was left behind.
    std::vector<std::string> filesInFolder() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The two records of a file that has an entry address and no bank definition. With a
    // definition BANKDEF takes number 0 and these two move to 1 and 2, so such a test writes its
    // attributes out in full.
    std::string attributes(const char* cpu, const char* start) const {
        return crlf({"Attrib.0{", "name=\"CPU\";"}) + "value=\"" + cpu + "\";\r\n}\r\n" +
               crlf({"Attrib.1{", "name=\"STARTPC\";"}) + "value=\"" + start + "\";\r\n}\r\n";
    }

    // The comment names the output by the path passed to convert, folder included, and an empty
    // line ends the file.
    std::string closing() const { return "// End of " + output + " file\r\n\r\n"; }

    // Must stay ahead of input and output, whose initializers ask it for their paths: members are
    // initialized in the order of their declaration.
    WorkFolder folder;
    std::string input = folder.file("prog.out");
    std::string output = folder.file("prog.out.oxf");
    TiCoffConverter converter;
    DefComp definition;
};

TEST_F(TiCoffConverterTest, EmptySymbolTableGivesAttributesCodeAndClosingComment) {
    CoffImageBuilder b; // C54x, version 2
    b.entry = 0x80;
    b.addSection(".text", 0x8000, {0x12, 0x34, 0x56, 0x78});
    b.addSection(".data", 0x100, {0xAB, 0xCD}, 0x40, 1);
    // The section has a size of 16 but no bytes, so it must yield no Code record. With a size of
    // zero the case would not show that.
    b.addSection(".bss", 0x200, {}, 0x80, 1).sizeUnits = 16; // no contents in the file
    const Result r = convert(b.build());
    ASSERT_EQ(r.error, nullptr);
    // Page 1 puts the word "data" before the address, page 0 puts none. The body counts bytes, so
    // the two 16-bit words of .text give 4.
    EXPECT_EQ(r.oxf, attributes("C54x", "0x80") +
                         crlf({"Code.0{", "address=0x00008000;", "body=0x00000004", "\"12345678\";", "}",
                               "Code.1{", "address=data 0x00000100;", "body=0x00000002", "\"ABCD\";", "}"}) +
                         closing());
    // Without a bank definition no section listing is printed.
    EXPECT_EQ(r.printed, "");
    EXPECT_EQ(filesInFolder(), (std::vector<std::string>{"prog.out", "prog.out.oxf"}));
}

TEST_F(TiCoffConverterTest, BigEndianFileWithoutOptionalHeader) {
    CoffImageBuilder b;
    b.version = 0;
    b.bigEndian = true;
    b.targetId = 0x99;
    b.optionalHeader = false;
    b.addSection(".text", 0x80001000, {0xDE, 0xAD, 0xBE, 0xEF});
    const Result r = convert(b.build());
    ASSERT_EQ(r.error, nullptr);
    // The entry address is part of the optional header, so there is no STARTPC attribute here. The
    // contents appear in file order, not swapped, although the file is big-endian.
    EXPECT_EQ(r.oxf, crlf({"Attrib.0{", "name=\"CPU\";", "value=\"C6x\";", "}", "Code.0{",
                           "address=0x80001000;", "body=0x00000004", "\"DEADBEEF\";", "}"}) +
                         closing());
}

// Each file symbol opens a module, and a source only when its path is new. Returning to a file
// after another one writes no record and sets the module override instead.
TEST_F(TiCoffConverterTest, SourceFilesAndModules) {
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::string records;
        // After a return to an earlier file this is the number of that file's module, otherwise
        // -1. Naming the same file twice in a row is no return: it writes a second module and
        // leaves -1.
        int moduleOverride;
        // The index of the Source record of the last file named; it can differ from the module
        // number.
        int currentSource;
    };
    const std::string mainSource = crlf({"Source.0{", "path=\"main.c\";", "}"});
    const std::string mainModule = "{\r\nname=\"main\";\r\nlanguage=c;\r\n}\r\n";
    // In the last case main.c takes source 0 but modules 0 and 1, so a.c has source 1 and module
    // 2, and the return to a.c must give 2 and 1. The other cases fix the language: .c and .asm or
    // .s count in either letter case, and another extension or none writes no language line. The
    // module name drops the folders, while the path keeps them with each backslash doubled.
    const Case cases[] = {
        {"main.c twice",
         {"main.c", "main.c"},
         mainSource + "Module.0" + mainModule + "Module.1" + mainModule,
         -1,
         0},
        {"a.c, b.c, a.c",
         {"a.c", "b.c", "a.c"},
         crlf({"Source.0{", "path=\"a.c\";", "}", "Module.0{", "name=\"a\";", "language=c;", "}", "Source.1{",
               "path=\"b.c\";", "}", "Module.1{", "name=\"b\";", "language=c;", "}"}),
         0,
         0},
        {"folders and an assembler extension",
         {"dir\\sub\\x.asm"},
         crlf({"Source.0{", "path=\"dir\\\\sub\\\\x.asm\";", "}", "Module.0{", "name=\"x\";", "language=asm;",
               "}"}),
         -1,
         0},
        {"no extension",
         {"x"},
         crlf({"Source.0{", "path=\"x\";", "}", "Module.0{", "name=\"x\";", "}"}),
         -1,
         0},
        {"S and C extensions, other extension",
         {"u.S", "v.C", "w.h"},
         crlf({"Source.0{",
               "path=\"u.S\";",
               "}",
               "Module.0{",
               "name=\"u\";",
               "language=asm;",
               "}",
               "Source.1{",
               "path=\"v.C\";",
               "}",
               "Module.1{",
               "name=\"v\";",
               "language=c;",
               "}",
               "Source.2{",
               "path=\"w.h\";",
               "}",
               "Module.2{",
               "name=\"w\";",
               "}"}),
         -1,
         2},
        // A file named twice in a row has two modules: a later return to an earlier file names the
        // module written for that file, not the one that shares its source index.
        {"returning after a repeated file",
         {"main.c", "main.c", "a.c", "b.c", "a.c"},
         mainSource + "Module.0" + mainModule + "Module.1" + mainModule +
             crlf({"Source.1{", "path=\"a.c\";", "}", "Module.2{", "name=\"a\";", "language=c;", "}",
                   "Source.2{", "path=\"b.c\";", "}", "Module.3{", "name=\"b\";", "language=c;", "}"}),
         2,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CoffImageBuilder b;
        b.version = 1;
        b.targetId = 0x9C; // C55x: no assembler listings are read
        b.entry = 0x1234;
        for (const std::string& file : c.files)
            b.addFile(file);
        const Result r = convert(b.build());
        ASSERT_EQ(r.error, nullptr);
        EXPECT_EQ(r.oxf, attributes("C55x", "0x1234") + c.records + closing());
        // The state is read after the conversion, so it shows what the last file symbol left
        // behind.
        EXPECT_EQ(converter.state().moduleOverride, c.moduleOverride);
        EXPECT_EQ(converter.state().currentSource, c.currentSource);
    }
}

TEST_F(TiCoffConverterTest, FileNamesFromTheSymbolName) {
    CoffImageBuilder b;
    b.version = 2;
    b.bigEndian = true;
    b.targetId = 0x9C;
    b.entry = 0x10;
    // Storage class 103 marks a file symbol. Here the symbol's own name is the file name, whereas
    // addFile is used where the other tests need a source.
    b.addSymbol("util.s", 103);
    // With a base name of 40 characters the module name keeps its ".c", unlike "util" from util.s.
    // The language still comes from the extension.
    const std::string longBase(40, 'n');
    b.addSymbol(longBase + ".c", 103);
    // The quote must come out with a backslash before it and the byte 1 as \x01, in the path and
    // in the module name alike.
    b.addSymbol("odd\"na\x01", 103);
    b.addSymbol(".text", 3, 0, 1); // a section symbol gives nothing
    const Result r = convert(b.build());
    ASSERT_EQ(r.error, nullptr);
    EXPECT_EQ(r.oxf, attributes("C55x", "0x10") +
                         crlf({"Source.0{", "path=\"util.s\";", "}", "Module.0{", "name=\"util\";",
                               "language=asm;", "}"}) +
                         "Source.1{\r\npath=\"" + longBase + ".c\";\r\n}\r\nModule.1{\r\nname=\"" + longBase +
                         ".c\";\r\nlanguage=c;\r\n}\r\n" +
                         crlf({"Source.2{", "path=\"odd\\\"na\\x01\";", "}", "Module.2{",
                               "name=\"odd\\\"na\\x01\";", "}"}) +
                         closing());
}

TEST_F(TiCoffConverterTest, CodeInPiecesOf32Bytes) {
    CoffImageBuilder b;
    b.targetId = 0x97; // ARM: bytes
    b.entry = 0x8000;
    // One byte more than a full line of 32, so the text needs a second line: 0x21 is 33. Only the
    // last line ends with a semicolon.
    std::vector<std::uint8_t> data(33);
    // Each byte holds its own position, so a lost, doubled or misplaced byte shows in the text.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(i);
    b.addSection(".text", 0x8000, data);
    const Result r = convert(b.build());
    ASSERT_EQ(r.error, nullptr);
    EXPECT_EQ(r.oxf, attributes("ARM", "0x8000") +
                         crlf({"Code.0{", "address=0x00008000;", "body=0x00000021",
                               "\"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F\"",
                               "\"20\";", "}", "CodeAttr.0{", "memSpace=0x0;", "minAddr=0x0;",
                               "maxAddr=0xfffffffe;", "attr=0x0;", "}"}) +
                         closing());
}

TEST_F(TiCoffConverterTest, CodeAddressesCarryTheirBank) {
    // Area 0 leaves the overlay index as the whole bank number: .text gets 0x0003, and .ovl gets
    // 0x8005 because its load address sets bit 15.
    useBanks("BankAreaSize = 7; BankIndexSize = 8;\n"
             "BankArea { Name = Paged; Index = 0; OverlayCoffTMS {\n"
             "  Overlay { Section = \".text\"; Index = 3; }\n"
             "  Overlay { Section = \".ovl\"; Index = 5; LoadAddr = 0x9000; }\n"
             "  Overlay { Section = tables; Index = 4; } } }\n");
    CoffImageBuilder b;
    b.version = 1;
    b.targetId = 0x92; // C2xx
    b.entry = 0x8000;
    b.addSection(".text", 0x8000, {0x01, 0x02});
    // The header's address 0x1000 must not appear in the output, as the overlay loads the section
    // at 0x9000.
    b.addSection(".ovl", 0x1000, {0x03, 0x04});
    b.addSection("tables", 0x300, {0x05, 0x06}, 0x40, 1);
    // Has the same address and page as .text but no overlay, so its record shows the address
    // without bank or space word.
    b.addSection("plain", 0x8000, {0x07, 0x08});
    b.addSection("vars", 0x200, {0x09, 0x0A}, 0x40, 1);
    const Result r = convert(b.build());
    ASSERT_EQ(r.error, nullptr);
    // A banked address names its space in full, "code bank" or "data bank", where an unbanked
    // address on page 0 has no word at all.
    EXPECT_EQ(r.oxf, crlf({"Attrib.0{",
                           "name=\"BANKDEF\";",
                           "value=\"banks.def\";",
                           "}",
                           "Attrib.1{",
                           "name=\"CPU\";",
                           "value=\"C2xx\";",
                           "}",
                           "Attrib.2{",
                           "name=\"STARTPC\";",
                           "value=\"0x8000\";",
                           "}",
                           "Code.0{",
                           "address=code bank 0x0003 0x00008000;",
                           "body=0x00000002",
                           "\"0102\";",
                           "}",
                           "Code.1{",
                           "address=code bank 0x8005 0x00009000;",
                           "body=0x00000002",
                           "\"0304\";",
                           "}",
                           "Code.2{",
                           "address=data bank 0x0004 0x00000300;",
                           "body=0x00000002",
                           "\"0506\";",
                           "}",
                           "Code.3{",
                           "address=0x00008000;",
                           "body=0x00000002",
                           "\"0708\";",
                           "}",
                           "Code.4{",
                           "address=data 0x00000200;",
                           "body=0x00000002",
                           "\"090A\";",
                           "}"}) +
                         closing());
    EXPECT_EQ(r.printed, "SECTION   0: NAME=|.text   | PAGE=  0 INDEX=0x0003 BANKINDEX=0xFFFFFFFF\n"
                         "SECTION   1: NAME=|.ovl    | PAGE=  0 INDEX=0x8005 BANKINDEX=0x00009000\n"
                         "SECTION   2: NAME=|tables  | PAGE=  1 INDEX=0x0004 BANKINDEX=0xFFFFFFFF\n"
                         "SECTION   3: NAME=|plain   | PAGE=  0 INDEX=0xffff BANKINDEX=0xFFFFFFFF\n"
                         "SECTION   4: NAME=|vars    | PAGE=  1 INDEX=0xffff BANKINDEX=0xFFFFFFFF\n");
}

TEST_F(TiCoffConverterTest, TestLevelWritesSectionHeadersAsComments) {
    // The two versions store the section header with different field widths, and the comments show
    // each value in the width of its field.
    for (const int version : {2, 0}) {
        SCOPED_TRACE(version);
        CoffImageBuilder b;
        b.version = version;
        b.targetId = 0x9C;
        b.entry = 1;
        // The physical address differs from the virtual one by 1, so exchanged fields would show.
        // The Code record must use the virtual address 0x40.
        b.addSection(".text", 0x40, {0xAA}, 0x20, 0).physicalAddress = 0x41;
        // Must run before dataOffsets is read below, since the position of the contents is known
        // only once the image is laid out.
        const std::vector<std::uint8_t> image = b.build();
        const Result r = convert(image, 1);
        ASSERT_EQ(r.error, nullptr);
        char offset[16];
        std::snprintf(offset, sizeof offset, "0x%08x", b.dataOffsets[0]);
        // Version 2 has 16 bits for the reserved field and the page, and 32 for the counts and the
        // flags. Version 0 has half of each.
        const std::string small = version == 2 ? "0x0000" : "0x00";
        const std::string count = version == 2 ? "0x00000000" : "0x0000";
        const std::string flags = version == 2 ? "0x00000020" : "0x0020";
        const std::string comments = "// Section #0x0000\r\n//   s_name = \".text\"\r\n"
                                     "//   s_paddr = 0x00000041\r\n//   s_vaddr = 0x00000040\r\n"
                                     "//   s_size = 0x00000001\r\n//   s_scnptr = " +
                                     std::string(offset) +
                                     "\r\n//   s_relptr = 0x00000000\r\n//   s_lnnoptr = 0x00000000\r\n"
                                     "//   s_nreloc = " +
                                     count + "\r\n//   s_nlnno = " + count + "\r\n//   s_flags = " + flags +
                                     "\r\n//   s_res = " + small + "\r\n//   s_page = " + small + "\r\n";
        EXPECT_EQ(r.oxf, attributes("C55x", "0x1") + comments +
                             crlf({"Code.0{", "address=0x00000040;", "body=0x00000001", "\"AA\";", "}"}) +
                             closing());
    }
}

TEST_F(TiCoffConverterTest, DamagedFilesFailWithoutLeavingOutput) {
    struct Case {
        const char* what;
        // Builds the damaged image when the case runs, so each case damages a fresh copy.
        std::function<std::vector<std::uint8_t>()> image;
        const char* error;
    };
    // The undamaged start of most cases. It must outlive the table below, whose lambdas refer to
    // it.
    const auto withSymbols = [] {
        CoffImageBuilder b;
        b.addSection(".text", 0x8000, {1, 2});
        b.addFile("main.c");
        return b;
    };
    const Case cases[] = {
        {"empty file", [] { return std::vector<std::uint8_t>{}; }, "Cannot open"},
        {"string table cut short",
         [&] {
             CoffImageBuilder b = withSymbols();
             // A name of more than 8 characters does not fit into a symbol entry and goes to the
             // string table, so the byte cut off below is missing from that table.
             b.addSymbol("a_long_name", 2);
             auto image = b.build();
             image.resize(image.size() - 1);
             return image;
         },
         "damaged COFF file: its string table lies outside the file"},
        {"symbol table cut short",
         [&] {
             auto image = withSymbols().build();
             // An entry takes 18 bytes, so cutting 10 from the end leaves the last one incomplete.
             image.resize(image.size() - 10);
             return image;
         },
         "damaged COFF file: its symbol table lies outside the file"},
        {"more auxiliary entries than the table holds",
         [&] {
             CoffImageBuilder b = withSymbols();
             // Announces two auxiliary entries where none follow.
             b.addSymbol("x", 2).declaredAux = 2;
             return b.build();
         },
         "Not enough AUX symbols to read"},
        {"a block symbol of another name",
         [&] {
             CoffImageBuilder b = withSymbols();
             // Class 100 marks the begin or end of a block and expects the names .bb or .eb.
             b.addSymbol(".bx", 100);
             return b.build();
         },
         "Incorrect symbol kind"},
        {"an end of structure of another name",
         [&] {
             CoffImageBuilder b = withSymbols();
             b.addSymbol(".eox", 102);
             return b.build();
         },
         "Incorrect symbol kind"},
        {"a section header beyond the file",
         [] {
             CoffImageBuilder b;
             // Without contents too little follows the one header to be taken for a second.
             b.addSection(".text", 0x8000, {});
             auto image = b.build();
             image[2] = 2; // two sections announced
             return image;
         },
         "damaged COFF file: its section table lies outside the file"},
        {"section data beyond the file",
         [&] {
             CoffImageBuilder b = withSymbols();
             auto image = b.build();
             // Offset 20 of a section header holds the file position of the contents; this one
             // lies far past the end by itself.
             b.put32(image, b.sectionTableOffset + 20, 0xFFFFFFF0);
             return image;
         },
         "damaged COFF file: the contents of section .text lie outside the file"},
        {"section data running past the end",
         [&] {
             CoffImageBuilder b = withSymbols();
             auto image = b.build();
             // Offset 16 holds the size. In 16-bit words 0x80000000 makes 0x100000000 bytes, which
             // is 0 in 32 bits: a check done in 32 bits would let the section pass as empty.
             b.put32(image, b.sectionTableOffset + 16, 0x80000000); // size in words
             return image;
         },
         "damaged COFF file: the contents of section .text lie outside the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture's one converter runs all the cases, so a failure must also leave nothing
        // behind that changes the result of the next.
        const Result r = convert(c.image());
        ASSERT_NE(r.error, nullptr);
        EXPECT_STREQ(r.error, c.error);
        EXPECT_EQ(filesInFolder(), std::vector<std::string>{"prog.out"});
    }
    EXPECT_STREQ(converter.convert(folder.file("missing.out"), output, 0), "Cannot open");
    // Changed only after the loop, as convert uses this member. The folder does not exist, and the
    // converter reports that instead of creating it.
    output = folder.file("no/such/folder/x.oxf");
    EXPECT_STREQ(convert(withSymbols().build()).error, "Cannot open output file");
}

TEST_F(TiCoffConverterTest, AnEarlierOutputStaysUntilAConversionCompletes) {
    // The failure comes from the symbol table, after the file has been opened, so the converter
    // may not empty the old output when it starts.
    writeText(output, "earlier\r\n");
    CoffImageBuilder b;
    b.addSymbol(".bx", 100);
    EXPECT_STREQ(convert(b.build()).error, "Incorrect symbol kind");
    EXPECT_EQ(readText(output), "earlier\r\n");
}

// A file cut short, or a count that reaches beyond it, converts to nothing rather than to the entries
// that happen to lie inside it; so does a name whose offset lies past the string table.
TEST_F(TiCoffConverterTest, EntriesOrNamesBeyondTheFileFailTheConversion) {
    CoffImageBuilder b;
    b.entry = 2;
    b.addFile("a.c");
    auto image = b.build();
    // Offset 12 of the file header holds the number of symbol entries. A million of them at 18
    // bytes each reach far beyond this small file.
    b.put32(image, 12, 1000000);
    EXPECT_STREQ(convert(image).error, "damaged COFF file: its symbol table lies outside the file");
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{"prog.out"});

    CoffImageBuilder named;
    named.addSection(".text", 0x8000, {1, 2});
    named.addSymbol("a_long_external_name", 2, 0x8000, 1, 4);
    image = named.build();
    // The undamaged image must convert first, so that the errors below can come only from the
    // bytes taken away.
    ASSERT_EQ(convert(image).error, nullptr);
    // The table ends with its size field: the name's offset now lies beyond it.
    image.resize(image.size() - std::strlen("a_long_external_name") - 1);
    // The size field counts its own 4 bytes, so 4 describes an empty table that is valid in
    // itself. With the old size the error would be about the table and not about the name.
    b.put32(image, image.size() - 4, 4);
    EXPECT_STREQ(convert(image).error, "damaged COFF file: a name lies outside its string table");
    // Without the size field the file ends with its symbol table, as a file without names may.
    image.resize(image.size() - 4);
    EXPECT_STREQ(convert(image).error, "damaged COFF file: a name lies outside its string table");
}

// Seeded mutations of a fixture under the sanitizers: every outcome is success or one of the texts.
TEST_F(TiCoffConverterTest, MutatedImagesNeverReadPastTheFile) {
    useBanks(
        "BankArea { Name = A; Index = 1; OverlayCoffTMS { Overlay { Section = \".text\"; Index = 2; } } }\n");
    CoffImageBuilder b;
    b.bigEndian = true;
    b.entry = 0x40;
    b.addSection(".text", 0x8000, {1, 2, 3, 4, 5, 6});
    b.addSection(".data", 0x100, {7, 8}, 0x40, 1);
    b.addFile("main.c");
    b.addSymbol("a_long_external_name", 2, 0x8000, 1, 0x24);
    b.addSymbol("x", 2, 0x100, 2, 4);
    const std::vector<std::uint8_t> fixture = b.build();
    // The fixed texts in full; the messages about damage carry varying details, so below they are
    // checked by their beginning only.
    const std::set<std::string> texts = {"Cannot open", "Not enough AUX symbols to read",
                                         "Incorrect symbol kind"};
    // A fixed seed gives the same images on each run, so a failing round can be repeated.
    std::mt19937 random(54);
    // Damaged images can still print section listings or overlay messages. They are caught for the
    // whole loop and dropped.
    testing::internal::CaptureStdout();
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::uint8_t> image = fixture;
        // One to four bytes change per round, which leaves enough of the file intact for the
        // damage to reach the later steps too.
        const int changes = 1 + int(random() % 4);
        for (int k = 0; k < changes; ++k)
            image[random() % image.size()] = std::uint8_t(random());
        // Each fifth round also cuts the file to a random length, from 0 to one byte less than the
        // whole.
        if (round % 5 == 0)
            image.resize(random() % image.size());
        // A new converter each round, so that a result depends on its image alone and not on the
        // rounds before.
        TiCoffConverter mutated;
        mutated.setBankDefinition(&definition, "banks.def");
        // Works on the image in memory and touches no files. Odd rounds use test level 1, so the
        // comments for section headers are written from damaged headers as well.
        const char* error = mutated.convertImage(std::move(image), round % 2);
        if (error) {
            EXPECT_TRUE(texts.count(error) || std::string(error).starts_with("damaged COFF file: ")) << error;
        }
    }
    testing::internal::GetCapturedStdout();
}

} // namespace
