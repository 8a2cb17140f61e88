// Functions, blocks, line numbers, types, members and symbol records of the TI COFF converter, and the
// test-mode dump lines, against OXF texts written out by hand.

#include "Filverto/coff/TiCoffConverter.h"

#include "CoffImageBuilder.h"
#include "FilvertoTestSupport.h"

#include "core/DefComp.h"
#include "core/TxtScan.h"

#include <climits>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using Aux = std::array<std::uint8_t, 18>;

std::string codeAttr(int index, const char* min, const char* max, const char* attr) {
    return "CodeAttr." + std::to_string(index) + "{\r\nmemSpace=0x0;\r\nminAddr=" + min +
           ";\r\nmaxAddr=" + max + ";\r\nattr=" + attr + ";\r\n}\r\n";
}

std::string functionType(int index) {
    return "Type." + std::to_string(index) + "{\r\nname=\"\";\r\nkind=function;\r\ntype=int;\r\n}\r\n";
}

void put16(Aux& aux, int at, std::uint32_t v) {
    aux[std::size_t(at)] = std::uint8_t(v);
    aux[std::size_t(at) + 1] = std::uint8_t(v >> 8);
}

void put32(Aux& aux, int at, std::uint32_t v) {
    put16(aux, at, v & 0xFFFF);
    put16(aux, at + 2, v >> 16);
}

// The line number of a ".bf" or ".ef" entry sits at byte 4 of its aux entry: lineAux(12) gives 0C
// 00 there and zeros elsewhere.
Aux lineAux(std::uint32_t line) {
    Aux aux{};
    put16(aux, 4, line);
    return aux;
}

// Bytes 0 to 3 name the symbol table entry of the tag, bytes 4 to 7 the size in bits. Tags and
// arrays come out in bytes, so 32 gives size=4, but for a bit field the number is its width and
// stays as it is.
Aux sizeAux(std::uint32_t bits, std::uint32_t tag = 0) {
    Aux aux{};
    put32(aux, 0, tag);
    put32(aux, 4, bits);
    return aux;
}

// Little-endian line-number entries, kept as the contents of a section without loadable data.
std::vector<std::uint8_t>
lineEntries(std::initializer_list<std::pair<std::uint32_t, std::uint16_t>> entries) {
    std::vector<std::uint8_t> bytes;
    for (const auto& [address, line] : entries)
        for (std::uint32_t v : {address & 0xFF, (address >> 8) & 0xFF, (address >> 16) & 0xFF, address >> 24,
                                std::uint32_t(line & 0xFF), std::uint32_t(line >> 8)})
            bytes.push_back(std::uint8_t(v));
    return bytes;
}

class TiCoffRecordsTest : public testing::Test {
protected:
    // The records between the attributes and the closing comment.
    std::string records(CoffImageBuilder& b, int testLevel = 0) {
        const std::vector<std::uint8_t> image = b.build();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the converter opens it.
        std::ofstream(input, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        testing::internal::CaptureStdout();
        const char* error = converter.convert(input, output, testLevel);
        printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(error, nullptr) << error;
        const std::string oxf = readText(output);
        std::size_t start = 0;
        // Leaves start behind the closing brace of the last attribute record; without such a
        // record it stays 0. The dot in the search text matters, since an ARM function symbol may
        // contain an "Attributes=" line.
        for (std::size_t at = oxf.find("Attrib."); at != std::string::npos; at = oxf.find("Attrib.", at + 1))
            start = oxf.find("}\r\n", at) + 3;
        const std::size_t end = oxf.find("// End of " + output);
        return end == std::string::npos ? oxf : oxf.substr(start, end - start);
    }

    // Call this before records(), since the banks are applied while converting. The converter is
    // given the address of the fixture's own definition, which is why that is a member and not a
    // local variable. A failed assertion here leaves just this helper; the test goes on.
    void useBanks(const std::string& text) {
        TxtScan scan;
        scan.Init(text.c_str(), -1);
        ASSERT_EQ(definition.Compile(&scan), nullptr);
        converter.setBankDefinition(&definition, "banks.def");
    }

    const char* failure(CoffImageBuilder& b) {
        converter.convertImage(b.build(), 0);
        return converter.convertImage(b.build(), 0);
    }

    // Must stay in front of input and output: both are initialised from it, and members are
    // initialised in the order they are declared.
    WorkFolder folder;
    std::string input = folder.file("prog.out");
    std::string output = folder.file("prog.out.oxf");
    TiCoffConverter converter;
    DefComp definition;
    std::string printed;
};

TEST_F(TiCoffRecordsTest, FunctionsLinesAndBlocks) {
    CoffImageBuilder b; // C54x
    b.addSection(".text", 0x100, {}).sizeUnits = 0x40;
    b.addSection(".line", 0, lineEntries({{4, 0}, {0x100, 1}, {0x104, 3}, {9, 0}}), 0x02);
    // A first build just to learn where the contents of the ".line" section end up. The offset
    // goes into the function's aux entry, and the symbols added afterwards must not move it.
    b.build();
    const std::uint32_t lines = b.dataOffsets[1];
    b.addFile("main.c");
    Aux function{};
    // Bytes 8 to 11 of a function's aux entry hold the file offset of its line-number entries;
    // zero, as for _next below, means there are none.
    put32(function, 8, lines);
    b.addSymbol("_main", 2, 0x100, 1, 0x24).aux.push_back(function);
    b.addSymbol(".bf", 101, 0x100, 1).aux.push_back(lineAux(12));
    b.addSymbol(".bb", 100, 0x104, 1);
    // End addresses name the first word behind a block, so 0x108 is written as blkend=0x107. The
    // inner block has the higher number but closes first, hence Block.1 stands before Block.0 in
    // the output.
    b.addSymbol(".eb", 100, 0x108, 1);
    b.addSymbol(".ef", 101, 0x110, 1).aux.push_back(lineAux(3));
    // An absolute function: no blocks and no symbol, and its block indexes are given out again.
    b.addSymbol("_abs", 2, 0x200, -1, 0x24).aux.push_back(Aux{});
    b.addSymbol(".bf", 101, 0x200, -1).aux.push_back(lineAux(20));
    b.addSymbol(".bb", 100, 0x204, -1);
    b.addSymbol(".eb", 100, 0x208, -1);
    b.addSymbol(".ef", 101, 0x210, -1).aux.push_back(lineAux(2));
    // Without line numbers a function still has its block.
    b.addSymbol("_next", 2, 0x120, 1, 0x24).aux.push_back(Aux{});
    b.addSymbol(".bf", 101, 0x120, 1).aux.push_back(lineAux(30));
    b.addSymbol(".ef", 101, 0x130, 1).aux.push_back(lineAux(2));
    // The function's start gives a line record of its own, and the entry {0x100, 1} gives a second
    // one with the same address and number. The function's type and symbol follow its block,
    // because they are written when ".ef" closes it.
    EXPECT_EQ(records(b),
              crlf({"Source.0{",
                    "path=\"main.c\";",
                    "}",
                    "Module.0{",
                    "name=\"main\";",
                    "language=c;",
                    "}",
                    "Line.0{",
                    "address=0x00000100;",
                    "number=12;",
                    "source=@Source.0;",
                    "}",
                    "Line.1{",
                    "address=0x00000100;",
                    "number=12;",
                    "source=@Source.0;",
                    "}",
                    "Line.2{",
                    "address=0x00000104;",
                    "number=14;",
                    "source=@Source.0;",
                    "}",
                    "Block.1{",
                    "blkbegin=0x104;",
                    "blkend=0x107;",
                    "parent=@Block.0;",
                    "}",
                    "Block.0{",
                    "blkbegin=0x100;",
                    "blkend=0x10f;",
                    "}"}) +
                  functionType(0) +
                  crlf({"Symbol.0{", "name=\"main\";", "type=@Type.0;", "address=code 0x00000100;", "}",
                        "Block.2{", "blkbegin=0x120;", "blkend=0x12f;", "}"}) +
                  functionType(1) +
                  crlf({"Symbol.1{", "name=\"next\";", "type=@Type.1;", "address=code 0x00000120;", "}"}));
}

TEST_F(TiCoffRecordsTest, LinesAndBlocksInABankNameTheModuleOverride) {
    // Just ".text" is placed in bank 3; ".data" keeps plain addresses. An address line names the
    // bank separately, while a block puts it above the 16-bit address: 3 and 0x100 become 0x30100.
    useBanks(
        "BankAreaSize = 7; BankIndexSize = 8;\n"
        "BankArea { Name = P; Index = 0; OverlayCoffTMS { Overlay { Section = \".text\"; Index = 3; } } }\n");
    CoffImageBuilder b;
    b.addSection(".text", 0x100, {}).sizeUnits = 0x40;
    b.addSection(".line", 0, lineEntries({{4, 0}, {0x102, 2}}), 0x02);
    b.addSection(".data", 0x200, {}, 0x40, 1).sizeUnits = 4;
    b.build();
    const std::uint32_t lines = b.dataOffsets[1];
    // The third file entry goes back to a.c, whose Module.0 and Source.0 are used again. The last
    // module record written is b's Module.1, so the records that follow have to name theirs.
    b.addFile("a.c");
    b.addFile("b.c");
    b.addFile("a.c");
    Aux function{};
    put32(function, 8, lines);
    b.addSymbol("_f", 3, 0x100, 1, 0x24).aux.push_back(function);
    b.addSymbol(".bf", 101, 0x100, 1).aux.push_back(lineAux(5));
    // Written at once, while the function is still open, so it refers to Block.0 before that
    // record appears. The function's symbol waits for ".ef" and becomes Symbol.1.
    b.addSymbol("_v", 3, 0x200, 3, 4); // a static inside the block: module and block
    b.addSymbol(".ef", 101, 0x104, 1).aux.push_back(lineAux(2));
    const std::string text = records(b);
    EXPECT_NE(text.find(crlf({"Line.0{",
                              "address=code bank 0x0003 0x00000100;",
                              "number=5;",
                              "source=@Source.0;",
                              "module=@Module.0;",
                              "}",
                              "Line.1{",
                              "address=code bank 0x0003 0x00000102;",
                              "number=6;",
                              "source=@Source.0;",
                              "module=@Module.0;",
                              "}",
                              "Symbol.0{",
                              "name=\"v\";",
                              "type=int;",
                              "address=data 0x00000200;",
                              "storageClass=static;",
                              "module=@Module.0;",
                              "block=@Block.0;",
                              "}",
                              "Block.0{",
                              "blkbegin=0x30100;",
                              "blkend=0x30103;",
                              "module=@Module.0;",
                              "}"}) +
                        functionType(0) +
                        crlf({"Symbol.1{", "name=\"f\";", "type=@Type.0;",
                              "address=code bank 0x0003 0x00000100;", "}"})),
              std::string::npos)
        << text;
}

TEST_F(TiCoffRecordsTest, BlockNesting) {
    // Twenty open blocks are the most that is accepted. They take the numbers 0 to 19, and the
    // counter is expected to end at the last one.
    CoffImageBuilder twenty;
    for (int i = 0; i < 20; ++i)
        twenty.addSymbol(".bb", 100, 0x100 + i, 1);
    for (int i = 0; i < 20; ++i)
        twenty.addSymbol(".eb", 100, 0x200 - i, 1);
    EXPECT_EQ(converter.convertImage(twenty.build(), 0), nullptr);
    EXPECT_EQ(converter.state().blockCounter, 19);

    CoffImageBuilder deeper = twenty;
    // The symbols have no aux entries, so position 20 is right behind the last ".bb". The copy put
    // there opens a 21st block while the others are still open.
    deeper.symbols.insert(deeper.symbols.begin() + 20, twenty.symbols[0]);
    EXPECT_STREQ(converter.convertImage(deeper.build(), 0), "Block nesting too deep");

    CoffImageBuilder unopened;
    unopened.addSymbol(".bb", 100, 0x100, 1);
    unopened.addSymbol(".eb", 100, 0x104, 1);
    unopened.addSymbol(".eb", 100, 0x108, 1);
    EXPECT_STREQ(converter.convertImage(unopened.build(), 0), "Wrong block nesting");
    CoffImageBuilder endOnly;
    // An ".ef" closes a block just as ".eb" does, so without a ".bf" before it there is nothing to
    // close and the same error is returned.
    endOnly.addSymbol(".ef", 101, 0x100, 1).aux.push_back(lineAux(1));
    EXPECT_STREQ(converter.convertImage(endOnly.build(), 0), "Wrong block nesting");
}

TEST_F(TiCoffRecordsTest, WriteLineWithoutSource) {
    converter.writeLine(0x1234, 7, -1);
    EXPECT_EQ(converter.output().pending(), crlf({"Line.0{", "address=0x00001234;", "number=7;", "}"}));
}

TEST_F(TiCoffRecordsTest, TypesAndMembers) {
    CoffImageBuilder b; // C54x
    b.addSection(".text", 0x100, {}).sizeUnits = 0x10;
    b.addSection(".data", 0x200, {}, 0x40, 1).sizeUnits = 0x10;
    // The low four bits of a type word are the base type; above them, pairs of bits add one step
    // each, read from the lowest up: 1 for pointer, 2 for function, 3 for array. So 0x94, or 1001
    // 0100, is base 4 (int), then 01 pointer, then 10 function.
    b.addSymbol("p", 2, 0x200, 2, 0x14);  // pointer to int
    b.addSymbol("fp", 2, 0x202, 2, 0x94); // pointer to function returning int
    // 192 bits are 24 bytes, or 3 * 4 shorts of two bytes. The inner array is written first with 4
    // * 2 = 8 bytes, and the outer one then holds 3 of those.
    Aux array = sizeAux(192);
    put16(array, 8, 3);
    put16(array, 10, 4);
    b.addSymbol("arr", 2, 0x204, 2, 0xF3).aux.push_back(array); // short [3][4]
    // Aux entries count as entries of their own in a tag index: p and fp take 0 and 1, arr 2 and
    // 3, sp 4 and 5. A symbol added in front would shift the tag, so this number and the assertion
    // further down have to change with it.
    const std::uint32_t tagIndex = 6;                           // the struct tag's entry, below
    // The tag has not been read yet, so the struct gets number 5 in advance and the pointer
    // becomes Type.6. The record Type.5 itself follows when the struct's ".eos" is reached.
    b.addSymbol("sp", 2, 0x210, 2, 0x18).aux.push_back(sizeAux(0, tagIndex));
    b.addSymbol("_pt", 10, 0, -2, 8).aux.push_back(sizeAux(32));
    b.addSymbol("_x", 8, 0, -2, 4);
    // The value is a bit offset, here 20. It lies in the second 16-bit word, which gives value=2
    // in bytes, at bit 4 of that word. This target counts from the other end, so count is 16 - 4 -
    // 3 = 9.
    b.addSymbol("bf", 18, 20, -2, 4).aux.push_back(sizeAux(3));
    b.addSymbol(".eos", 102, 4, -2).aux.push_back(sizeAux(32, tagIndex));
    b.addSymbol("_e", 15, 0, -2, 10).aux.push_back(sizeAux(16));
    b.addSymbol("A", 16, 0, -2, 11);
    b.addSymbol("B", 16, 5, -2, 11);
    b.addSymbol(".eos", 102, 2, -2);
    // A tag named like this is written without a name. The struct is empty, yet info still points
    // to Member.4, the next free number after the four members above.
    b.addSymbol(".fake0", 10, 0, -2, 8).aux.push_back(sizeAux(0));
    b.addSymbol(".eos", 102, 0, -2);
    // From here on the entries do not fit together: a member, an enumerator and an end without an
    // open tag, then a tag index past the last entry. The conversion still succeeds and leaves a
    // comment in the output for each of them.
    b.addSymbol("stray", 8, 0, -2, 4);
    b.addSymbol("lost", 16, 1, -2, 11);
    b.addSymbol(".eos", 102, 0, -2);
    b.addSymbol("bad", 2, 0x220, 2, 8).aux.push_back(sizeAux(0, 9999));
    EXPECT_EQ(b.symbols[4].name, "_pt");
    ASSERT_EQ(tagIndex, 1u + 1 + 2 + 2); // p, fp, arr and sp with their aux
    EXPECT_EQ(records(b),
              crlf({"Type.0{", "name=\"\";", "kind=pointer;", "size=2;", "type=int;", "}", "Symbol.0{",
                    "name=\"p\";", "type=@Type.0;", "address=data 0x00000200;", "storageClass=data;", "}"}) +
                  functionType(1) +
                  crlf({"Type.2{",
                        "name=\"\";",
                        "kind=pointer;",
                        "attributes=0x8000;",
                        "        // 0x8000 - mark pointer to a function",
                        "size=2;",
                        "type=@Type.1;",
                        "}",
                        "Symbol.1{",
                        "name=\"fp\";",
                        "type=@Type.2;",
                        "address=data 0x00000202;",
                        "storageClass=data;",
                        "}",
                        "Type.3{",
                        "name=\"\";",
                        "kind=array;",
                        "size=8;",
                        "count=4;",
                        "type=short;",
                        "}",
                        "Type.4{",
                        "name=\"\";",
                        "kind=array;",
                        "size=24;",
                        "count=3;",
                        "type=@Type.3;",
                        "}",
                        "Symbol.2{",
                        "name=\"arr\";",
                        "type=@Type.4;",
                        "address=data 0x00000204;",
                        "storageClass=data;",
                        "}",
                        "Type.6{",
                        "name=\"\";",
                        "kind=pointer;",
                        "size=2;",
                        "type=@Type.5;",
                        "}",
                        "Symbol.3{",
                        "name=\"sp\";",
                        "type=@Type.6;",
                        "address=data 0x00000210;",
                        "storageClass=data;",
                        "}",
                        "Member.0{",
                        "name=\"x\";",
                        "type=int;",
                        "value=0;",
                        "}",
                        "Type.7{",
                        "kind=bitfield;",
                        "type=int;",
                        "name=\"\";",
                        "size=3;",
                        "count=9;",
                        "info=0;",
                        "}",
                        "Member.1{",
                        "name=\"bf\";",
                        "type=@Type.7;",
                        "value=2;",
                        "}",
                        "Type.5{",
                        "kind=struct;",
                        "name=\"pt\";",
                        "size=4;",
                        "count=2;",
                        "info=@Member.0;",
                        "}",
                        "Member.2{",
                        "name=\"A\";",
                        "value=0;",
                        "}",
                        "Member.3{",
                        "name=\"B\";",
                        "value=5;",
                        "}",
                        "Type.8{",
                        "kind=enum;",
                        "name=\"e\";",
                        "size=2;",
                        "count=2;",
                        "info=@Member.2;",
                        "}",
                        "Type.9{",
                        "kind=struct;",
                        "name=\"\";",
                        "size=0;",
                        "count=0;",
                        "info=@Member.4;",
                        "}",
                        "// Field record incorrectly placed",
                        "// Enum element (C_MOE) incorrectly placed",
                        "// End of structure (.eos) without a tag - skipped",
                        "// Tag index 9999 outside the symbol table - void used",
                        "Symbol.4{",
                        "name=\"bad\";",
                        "type=void;",
                        "address=data 0x00000220;",
                        "storageClass=data;",
                        "}"}));
}

TEST_F(TiCoffRecordsTest, BitPositionByTarget) {
    struct Case {
        std::uint16_t target;
        std::int32_t bit;
        const char* count;
    };
    // The position is the offset's remainder in the target's unit: 20 % 16 = 4 for 0x92 and 0x9D,
    // 40 % 32 = 8 for 0x93, 13 % 8 = 5 for 0x97. Target 0x98 turns it round to 16 - 4 - 3 = 9. For
    // 0x99 the negative offset stays -3, as a signed remainder does.
    for (const Case& c :
         {Case{0x92, 20, "count=4;"}, Case{0x98, 20, "count=9;"}, Case{0x93, 40, "count=8;"},
          Case{0x99, -3, "count=-3;"}, Case{0x97, 13, "count=5;"}, Case{0x9D, 20, "count=4;"}}) {
        SCOPED_TRACE(c.target);
        CoffImageBuilder b;
        b.targetId = c.target;
        b.addSymbol("_s", 10, 0, -2, 8).aux.push_back(sizeAux(32));
        b.addSymbol("bf", 18, std::uint32_t(c.bit), -2, 4).aux.push_back(sizeAux(3));
        b.addSymbol(".eos", 102, 4, -2);
        // Size and count are searched as one text, because the struct record has a count line of
        // its own behind size=4.
        EXPECT_NE(records(b).find(std::string("size=3;\r\n") + c.count + "\r\n"), std::string::npos);
    }
}

struct SymbolCase {
    const char* what;
    std::uint16_t target;
    int compilerVersion;
    std::vector<CoffImageBuilder::Symbol> symbols;
    std::string records;
};

CoffImageBuilder::Symbol symbol(const char* name, std::uint8_t storageClass, std::uint32_t value,
                                std::int16_t section, std::uint16_t type) {
    CoffImageBuilder::Symbol s;
    s.name = name;
    s.storageClass = storageClass;
    s.value = value;
    s.section = section;
    s.type = type;
    return s;
}

TEST_F(TiCoffRecordsTest, SymbolRecordsByKindAndTarget) {
    // A skipped name leaves a comment but uses up no symbol number. An int symbol in the code
    // section is written as a label, static or not. In the ARM row, $CODE16 at 0x100 starts a
    // range and CON1 at 0x300 a four-byte one up to 0x303; $CODE32 has no type, so it is skipped
    // and does not split the range from 0x100 to 0x2ff.
    const SymbolCase cases[] = {
        {"skipped and cleaned names",
         0x98,
         0,
         {symbol("__flag", 2, 0x10, 2, 4), symbol(".text", 2, 0, 1, 4), symbol("a.b", 2, 0x12, 2, 4),
          symbol("$x1", 2, 0x14, 2, 4), symbol("9ok", 6, 0x16, 1, 0)},
         crlf({"// Skipped \"__flag\"=0x00000010", "// Skipped \".text\"=0x00000000",
               "// Skipped \"a.b\"=0x00000012", "Symbol.0{", "name=\"x1\";", "type=int;",
               "address=data 0x00000014;", "storageClass=data;", "}", "Symbol.1{", "name=\"9ok\";",
               "type=label;", "address=code 0x00000016;", "}"})},
        {"absolute external and static on C2xx",
         0x92,
         0,
         {symbol("ext", 2, 0x10, -1, 4), symbol("cst", 3, 0x10, -1, 4)},
         crlf({"Symbol.0{", "name=\"ext\";", "type=int;", "address=data 0x00000010;", "storageClass=data;",
               "}", "Symbol.1{", "name=\"cst\";", "address=0x00000010;", "storageClass=const;", "}"})},
        {"absolute external on C28x",
         0x9D,
         0,
         {symbol("ext", 2, 0x10, -1, 4)},
         crlf({"Symbol.0{", "name=\"ext\";", "type=int;", "address=0x00000010;", "storageClass=data;", "}"})},
        {"labels, typedefs and statics in code",
         0x98,
         0,
         {symbol("lbl", 6, 0x104, 1, 0), symbol("dlbl", 6, 0x204, 2, 0), symbol("tdef", 13, 0, -2, 4),
          symbol("scode", 3, 0x108, 1, 4), symbol("ecode", 2, 0x10C, 1, 4)},
         crlf({"Symbol.0{",
               "name=\"lbl\";",
               "type=label;",
               "address=code 0x00000104;",
               "}",
               "Symbol.1{",
               "name=\"dlbl\";",
               "address=data 0x00000204;",
               "storageClass=data;",
               "}",
               "Symbol.2{",
               "name=\"tdef\";",
               "type=int;",
               "storageClass=typedef;",
               "}",
               "Symbol.3{",
               "name=\"scode\";",
               "type=label;",
               "address=code 0x00000108;",
               "storageClass=static;",
               "}",
               "Symbol.4{",
               "name=\"ecode\";",
               "type=label;",
               "address=code 0x0000010c;",
               "}"})},
        {"C54x register 0 gives nothing",
         0x98,
         0,
         {symbol("r0", 4, 0, -2, 4), symbol("r3", 17, 3, -2, 4)},
         crlf({"Symbol.0{", "name=\"r3\";", "type=int;", "address=reg 3;", "storageClass=auto;", "}"})},
        {"ARM code attributes",
         0x97,
         0,
         {symbol("$CODE16", 2, 0x100, 1, 4), symbol("$CODE32", 2, 0x180, 1, 0),
          symbol("CON1", 6, 0x300, 1, 4), symbol("lbl", 6, 0x400, 1, 4)},
         crlf({"// Skipped \"$CODE16\"=0x00000100", "// Skipped object without type \"$CODE32\"=0x00000180",
               "Symbol.0{", "name=\"lbl\";", "type=label;", "address=0x00000400;", "}"}) +
             codeAttr(0, "0x0", "0xff", "0x0") + codeAttr(1, "0x100", "0x2ff", "0x2") +
             codeAttr(2, "0x300", "0x303", "0x80") + codeAttr(3, "0x304", "0xfffffffe", "0x0")},
    };
    for (const SymbolCase& c : cases) {
        SCOPED_TRACE(c.what);
        CoffImageBuilder b;
        b.targetId = c.target;
        b.addSection(".text", 0x100, {}).sizeUnits = 0x10;
        b.addSection(".data", 0x200, {}, 0x40, 1).sizeUnits = 0x10;
        b.symbols = c.symbols;
        // The cases share one converter, which keeps its settings, so the version is set again in
        // each round.
        converter.setCompilerVersion(c.compilerVersion);
        EXPECT_EQ(records(b), c.records);
    }
}

TEST_F(TiCoffRecordsTest, StackOffsetsOfC3xByCompilerVersion) {
    struct Case {
        int version;
        std::int32_t offset;
        const char* address;
    };
    // With version 0 the offsets go down by one, 1 to 0 and -2 to -3. At 600 they stay, and at 470
    // just the negative ones are lowered. Lowering INT32_MIN gives a number that no longer fits in
    // 32 bits, so the result has to be worked out in a wider type.
    for (const Case& c :
         {Case{0, 1, "stack 0"}, Case{0, -2, "stack -3"}, Case{510, 1, "stack 0"}, Case{600, 1, "stack 1"},
          Case{600, -2, "stack -2"}, Case{470, -2, "stack -3"}, Case{470, 1, "stack 1"},
          Case{0, INT32_MIN, "stack -2147483649"}, Case{470, INT32_MIN, "stack -2147483649"}}) {
        SCOPED_TRACE(std::to_string(c.version) + " " + std::to_string(c.offset));
        CoffImageBuilder b;
        b.targetId = 0x93;
        b.addSymbol("a", 1, std::uint32_t(c.offset), -2, 4);
        converter.setCompilerVersion(c.version);
        EXPECT_EQ(records(b), crlf({"Symbol.0{", "name=\"a\";", "type=int;"}) + "address=" + c.address +
                                  ";\r\n" + crlf({"storageClass=auto;", "}"}));
    }
    // The same offsets elsewhere stay as they are.
    CoffImageBuilder c6x;
    c6x.targetId = 0x98;
    c6x.addSymbol("a", 9, 1, -2, 4);
    // The loop left 470 behind. With 0 the C3x would turn offset 1 into 0, so the unchanged 1
    // shows that the correction depends on the target.
    converter.setCompilerVersion(0);
    EXPECT_NE(records(c6x).find("address=stack 1;"), std::string::npos);
}

TEST_F(TiCoffRecordsTest, StaticInABankAndExternalsEndTheModuleOverride) {
    useBanks("BankAreaSize = 7; BankIndexSize = 8;\n"
             "BankArea { Name = P; Index = 0; OverlayCoffTMS { Overlay { Section = vars; Index = 2; } } }\n");
    CoffImageBuilder b;
    b.version = 1;
    b.targetId = 0x92;
    b.addSection("vars", 0x300, {}, 0x40, 1).sizeUnits = 4;
    b.addFile("a.c");
    b.addFile("b.c");
    b.addFile("a.c");
    b.addSymbol("s", 3, 0x300, 1, 4);
    // Being external, e carries no module line, and it also ends the override: t after it is a
    // static of the same file but is written without one.
    b.addSymbol("e", 2, 0x302, 1, 4);
    b.addSymbol("t", 3, 0x304, 1, 4);
    const std::string text = records(b);
    EXPECT_NE(text.find(crlf({"Symbol.0{", "name=\"s\";", "type=int;", "address=data bank 0x0002 0x00000300;",
                              "storageClass=static;", "module=@Module.0;", "}", "Symbol.1{", "name=\"e\";",
                              "type=int;", "address=data bank 0x0002 0x00000302;", "storageClass=data;", "}",
                              "Symbol.2{", "name=\"t\";", "type=int;", "address=data bank 0x0002 0x00000304;",
                              "storageClass=static;", "}"})),
              std::string::npos)
        << text;
}

TEST_F(TiCoffRecordsTest, ArmFunctionAttributesAndCodeRanges) {
    CoffImageBuilder b;
    b.targetId = 0x97;
    b.addSection(".text", 0x100, {}).sizeUnits = 0x100;
    b.addSymbol("_thumb", 2, 0x100, 1, 0x24).aux.push_back(Aux{});
    // The word at byte 0 selects the code attribute: 0 gives attr 0x1 for the first function, 1
    // gives 0x2 for the second. The first one also has a value at byte 8 and an end line of 0, and
    // its symbol alone gets an "Attributes=" line.
    Aux bf = lineAux(1);
    put32(bf, 0, 0);
    put32(bf, 8, 0x10);
    b.addSymbol(".bf", 101, 0x100, 1).aux.push_back(bf);
    b.addSymbol(".ef", 101, 0x120, 1).aux.push_back(lineAux(0)); // line 0: the ".ef" flag
    // ARM names keep their leading underscore, as _thumb shows, but a leading dollar sign is
    // dropped here too.
    b.addSymbol("$arm", 2, 0x140, 1, 0x24).aux.push_back(Aux{});
    Aux bf2 = lineAux(1);
    put32(bf2, 0, 1);
    b.addSymbol(".bf", 101, 0x140, 1).aux.push_back(bf2);
    b.addSymbol(".ef", 101, 0x150, 1).aux.push_back(lineAux(4));
    // The ranges join without a gap up to 0xfffffffe: a function's range ends one byte before its
    // ".ef" address, and 0x120 to 0x13f between the two functions gets attr 0x0.
    EXPECT_EQ(records(b),
              crlf({"Block.0{", "blkbegin=0x100;", "blkend=0x11f;", "}"}) + functionType(0) +
                  crlf({"Symbol.0{", "name=\"_thumb\";", "type=@Type.0;", "address=0x00000100;",
                        "Attributes=0xc0000014;", "    // stack_size", "}", "Block.1{", "blkbegin=0x140;",
                        "blkend=0x14f;", "}"}) +
                  functionType(1) +
                  crlf({"Symbol.1{", "name=\"arm\";", "type=@Type.1;", "address=0x00000140;", "}"}) +
                  codeAttr(0, "0x0", "0xff", "0x0") + codeAttr(1, "0x100", "0x11f", "0x1") +
                  codeAttr(2, "0x120", "0x13f", "0x0") + codeAttr(3, "0x140", "0x14f", "0x2") +
                  codeAttr(4, "0x150", "0xfffffffe", "0x0"));
}

TEST_F(TiCoffRecordsTest, TestModeDumpsEveryEntryAndItsFirstAux) {
    CoffImageBuilder b;
    b.bigEndian = true;
    // Too long for the eight-byte name field, so the dump shows an offset instead: 4, the first
    // position behind the string table's size word.
    b.addSymbol("long_symbol_name", 2, 0x10, -1, 4);
    CoffImageBuilder::Symbol& three = b.addSymbol("x", 0xFF, 0x20, 1, 0);
    Aux first{};
    // Gives the bytes 00, 0f, 1e and so on up to 17 * 15 = 255, or ff, so a wrong order or a
    // missing last byte shows in the dump.
    for (std::size_t i = 0; i < first.size(); ++i)
        first[i] = std::uint8_t(i * 15);
    three.aux = {first, Aux{}, Aux{}};
    const std::string plain = records(b, 0);
    EXPECT_EQ(plain.find("//   s"), std::string::npos);
    const std::string dumped = records(b, 1);
    EXPECT_EQ(records(b, 2), dumped);
    // The dump of an entry stands in front of the record made from it, which is why the plain text
    // fits between the two. Numbers count aux entries as well, so the first aux of entry 1 is #2;
    // the other two are included in n_numaux but not printed.
    EXPECT_EQ(dumped, crlf({"// Symbol  #0", "//   s.n_offset = 0x00000004=\"long_symbol_name\"",
                            "//   s.n_value = 0x00000010", "//   s.n_scnum = 0xffffffff",
                            "//   s.n_type = 0x0004", "//   s.n_sclass = 0x02", "//   s.n_numaux = 0x00"}) +
                          plain +
                          crlf({"// Symbol  #1", "//   s_name = \"x\"", "//   s.n_value = 0x00000020",
                                "//   s.n_scnum = 0x0001", "//   s.n_type = 0x0000",
                                "//   s.n_sclass = 0xffffffff", "//   s.n_numaux = 0x03", "// Aux #2",
                                "//  data= 00 0f 1e 2d 3c 4b 5a 69 78 87 96 a5 b4 c3 d2 e1 f0 ff"}));
}

} // namespace
