// DWARF 1 information (.debug and .line) of byte-built ELF images, in both byte orders, converted by the
// scanner library into OXF records.

#include "Dwarf1Builder.h"
#include "Dwarf1Reader.h"
#include "ElfBuilder.h"
#include "OxfText.h"
#include "TempFolder.h"
#include "ToolOutput.h"

#include "../Filverto/KdbContents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace {

using namespace dw1;

// Type codes as the entries store them: alone in AT_fund_type, or behind the modifier bytes in
// AT_mod_fund_type.
enum : uint32_t { FT_char = 0x01, FT_unsigned_char = 0x03, FT_integer = 0x07, FT_signed_integer = 0x08 };

// An attribute that no scanner takes (4-byte data form).
constexpr uint32_t AT_unknown = 0x7FF6;

// Wraps the sections in an image whose .text covers 0x1000 to 0x105F, enough for main.c's code. An
// empty line argument leaves .line out altogether rather than adding an empty section. bigEndian
// sets the order of the ELF structures alone: debug and line are copied as they are, so they must
// come from a builder of the same order.
std::vector<uint8_t> elfImage(const Bytes& debug, const Bytes& line, bool bigEndian) {
    ElfBuilder elf;
    elf.machine = 20; // no Thumb bit to mask off the addresses
    elf.bigEndian = bigEndian;
    ElfBuilder::Section text;
    text.name = ".text";
    text.flags = 6;
    text.addr = 0x1000;
    text.data.assign(0x60, 0);
    // add() gives the index of the section, by which the segment refers to .text.
    int textIndex = elf.add(text);
    elf.segments.push_back({textIndex, 0x1000, 0x1000, 5});
    ElfBuilder::Section d;
    d.name = ".debug";
    d.data = debug;
    elf.add(d);
    if (!line.empty()) {
        ElfBuilder::Section l;
        l.name = ".line";
        l.data = line;
        elf.add(l);
    }
    return elf.build();
}

// Writes the images as d0.elf, d1.elf and so on and converts them in one run, their paths joined
// by "+" into a single input. The folder must live until the conversion has returned, so it is a
// local of this function and not of a helper that only writes the files.
Conversion convertImages(const std::vector<std::vector<uint8_t>>& images, int testLevel = 0) {
    TempFolder folder;
    std::string inputs;
    for (size_t i = 0; i < images.size(); ++i) {
        std::string path = writeTempFile(folder.path().string(), "d" + std::to_string(i) + ".elf", images[i]);
        inputs += (i ? "+" : "") + path;
    }
    return convertWithDwarvik(inputs, testLevel);
}

// A record as one line, its fields in name order: "Type.7 count=2 kind=array size=24 type=@Type.8".
std::string render(const OxfRecord& r) {
    std::string text = r.table + "." + std::to_string(r.index);
    for (const auto& [name, value] : r.fields)
        text += " " + name + "=" + value;
    return text;
}

// Keeps the order in which the records come from the output, so a comparison with an expected list
// also fixes the order of writing, not just the content.
std::vector<std::string> rendered(const OxfFile& oxf, const std::string& table) {
    std::vector<std::string> lines;
    for (const OxfRecord* r : oxf.all(table))
        lines.push_back(render(*r));
    return lines;
}

// Counts comments that equal the whole text. For a message that ends in a varying offset, the
// tests use hasComment with its beginning instead.
int warningCount(const OxfFile& oxf, const std::string& text) {
    return static_cast<int>(std::count_if(oxf.comments.begin(), oxf.comments.end(),
                                          [&](const std::string& c) { return c == text; }));
}

// The program of most tests: three units with functions, blocks, variables of every storage, types and
// lines. The offsets of the entries that others refer to are kept.
struct Program {
    Bytes debug, line;
};

Program program(bool bigEndian, const std::string& producer) {
    Dwarf1Builder b(bigEndian);
    Program p;
    // The first table takes 8 + 4 * 10 = 48 bytes, so the second starts at offset 48, the value
    // that extra.cpp gives in AT_stmt_list below. A row added to the first table moves that
    // offset.
    p.line = b.join({b.lineTable(0x1000, {{10, 0}, {11, 4}, {0, 8}, {12, 0x10}}),
                     b.lineTable(0x1100, {{10, 0}, {11, 4}})});

    // Padding in front of the first unit: the walk over the section has to step over a null entry
    // and over an entry of 6 bytes, length and tag alone, before it meets main.c.
    b.nullEntry();
    b.begin(0x08, false); // not a unit
    b.end();

    b.begin(TAG_compile_unit);
    b.text(AT_name, "main.c").data4(AT_language, 1).text(AT_producer, producer).data4(AT_stmt_list, 0);
    b.data4(AT_low_pc, 0x1000).data4(AT_high_pc, 0x1050);
    b.children();
    // A null entry in front of the first child. The unit has a sibling offset, so this must not
    // count as the end of its children; the records expected of main.c come from behind it.
    b.nullEntry();

    // begin() returns the offset at once, so the member below can point back at the structure
    // while it is still open.
    uint32_t node = b.begin(TAG_structure_type);
    b.text(AT_name, "node").data4(AT_byte_size, 8);
    b.children();
    b.begin(TAG_member);
    // The block holds one modifier byte, 0x01 for a pointer, followed by the offset of the type it
    // applies to.
    b.text(AT_name, "next")
        .block2(AT_mod_u_d_type, b.join({{0x01}, b.u32(node)}))
        .block2(AT_location, b.memberOffset(0));
    b.end();
    b.begin(TAG_member);
    b.text(AT_name, "value").data2(AT_fund_type, FT_integer).block2(AT_location, b.memberOffset(4));
    b.end();
    b.end();

    uint32_t ucharT = b.begin(TAG_typedef);
    b.text(AT_name, "uchar_t").data2(AT_fund_type, FT_unsigned_char);
    b.end();
    // Used as the type of counter and as the index type of quad. A typedef gives no record of its
    // own, so counter shows up with type int.
    uint32_t myint = b.begin(TAG_typedef);
    b.text(AT_name, "myint").data2(AT_fund_type, FT_integer);
    b.end();

    b.begin(TAG_global_variable);
    b.text(AT_name, "counter").data4(AT_user_def_type, myint).block2(AT_location, b.address(0x2000));
    b.end();
    b.begin(TAG_global_variable);
    // A const uchar_t: the modifier 0x03 is dropped with a warning, and the typedef behind it is
    // followed to uchar. This is the first of the two CONST warnings that the test counts.
    b.text(AT_name, "flag").block2(AT_mod_u_d_type, b.join({{0x03}, b.u32(ucharT)}));
    b.block2(AT_location, b.address(0x2004));
    b.end();
    b.begin(TAG_global_variable);
    b.text(AT_name, "head").data4(AT_user_def_type, node).block2(AT_location, b.address(0x2008));
    b.end();

    // Two anonymous structures, the second without members, and an anonymous enumeration.
    b.begin(TAG_structure_type);
    b.data4(AT_byte_size, 4);
    b.children();
    b.begin(TAG_member);
    b.text(AT_name, "x").data2(AT_fund_type, FT_integer).block2(AT_location, b.memberOffset(0));
    b.end();
    b.end();
    b.begin(TAG_structure_type);
    b.data4(AT_byte_size, 0);
    b.end();
    b.begin(TAG_global_variable);
    b.text(AT_name, "va").data2(AT_fund_type, FT_integer).block2(AT_location, b.address(0x2050));
    b.end();
    b.begin(TAG_global_variable);
    b.text(AT_name, "vb").data2(AT_fund_type, FT_integer).block2(AT_location, b.address(0x2054));
    b.end();
    b.begin(TAG_enumeration_type);
    b.data4(AT_byte_size, 4);
    // The list holds a 4-byte value and a zero-terminated name for each enumerator. The gap from 0
    // to 5 shows that the values are read and not counted up.
    b.block4(AT_element_list, b.join({b.u32(0), {'E', '0', 0}, b.u32(5), {'E', '5', 0}}));
    b.end();

    // A structure that defines another inside it.
    b.begin(TAG_structure_type);
    b.text(AT_name, "outer").data4(AT_byte_size, 12);
    b.children();
    b.begin(TAG_member);
    b.text(AT_name, "a").data2(AT_fund_type, FT_integer).block2(AT_location, b.memberOffset(0));
    b.end();
    // Defined between two members of outer. It must neither end outer's member list nor mix its
    // own member i into it: i becomes Member.5, and outer's three members follow together from
    // Member.6.
    uint32_t inner = b.begin(TAG_structure_type);
    b.text(AT_name, "inner").data4(AT_byte_size, 4);
    b.children();
    b.begin(TAG_member);
    b.text(AT_name, "i").data2(AT_fund_type, FT_integer).block2(AT_location, b.memberOffset(0));
    b.end();
    b.end();
    b.begin(TAG_member);
    b.text(AT_name, "in").data4(AT_user_def_type, inner).block2(AT_location, b.memberOffset(4));
    b.end();
    b.begin(TAG_member);
    b.text(AT_name, "b").data2(AT_fund_type, FT_integer).block2(AT_location, b.memberOffset(8));
    b.end();
    b.end();

    // int grid[2][3], and an array of 4 const int whose index type is a user type.
    uint32_t grid = b.begin(TAG_array_type);
    b.block2(AT_subscr_data, b.join({{0x00},
                                     b.u16(FT_signed_integer),
                                     b.u32(0),
                                     b.u32(1),
                                     {0x00},
                                     b.u16(FT_signed_integer),
                                     b.u32(0),
                                     b.u32(2),
                                     {0x08},
                                     b.u16(AT_fund_type),
                                     b.u16(FT_integer)}));
    b.end();
    b.begin(TAG_global_variable);
    b.text(AT_name, "grid").data4(AT_user_def_type, grid).block2(AT_location, b.address(0x2010));
    b.end();
    // Index 0 to 3 gives 4 elements and 16 bytes. The element type is a block of 3 bytes, one
    // const modifier and a 2-byte type code, which brings the second CONST warning; the index type
    // myint brings the one about the subscript format.
    uint32_t quad = b.begin(TAG_array_type);
    b.block2(AT_subscr_data, b.join({{0x04},
                                     b.u32(myint),
                                     b.u32(0),
                                     b.u32(3),
                                     {0x08},
                                     b.u16(AT_mod_fund_type),
                                     b.u16(3),
                                     {0x03},
                                     b.u16(FT_integer)}));
    b.end();
    b.begin(TAG_global_variable);
    b.text(AT_name, "quad").data4(AT_user_def_type, quad).block2(AT_location, b.address(0x2040));
    b.end();

    // A function without a type, with a parameter on the frame, a register variable and a block.
    b.begin(TAG_global_subroutine);
    // AT_high_pc is the first address behind the code, while the records hold the last one inside
    // it: 0x1040 becomes blkend=0x103f. The frame size 16 is added to the offsets from the frame
    // register.
    b.text(AT_name, "main").data4(AT_low_pc, 0x1000).data4(AT_high_pc, 0x1040).data4(AT_ghs_frames, 16);
    b.children();
    b.begin(TAG_formal_parameter);
    // Offset -8 with the frame size 16 gives stack 0x8. In the same way t, at -4 in the nested
    // block, gives stack 0xc.
    b.text(AT_name, "argc").data2(AT_fund_type, FT_integer).block2(AT_location, b.frame(13, -8));
    b.end();
    b.begin(TAG_local_variable);
    b.text(AT_name, "r").data2(AT_fund_type, FT_char).block2(AT_location, b.reg(4));
    b.end();
    // As in the unit, a null entry in the middle must not hide what follows: the block behind it,
    // with t and again, is expected in the records.
    b.nullEntry();
    // Its scope becomes Block.1 with Block.0 as parent, and the variable and the label inside
    // belong to Block.1.
    b.begin(TAG_lexical_block);
    b.data4(AT_low_pc, 0x1010).data4(AT_high_pc, 0x1020);
    b.children();
    b.begin(TAG_local_variable);
    b.text(AT_name, "t").data2(AT_fund_type, FT_integer).block2(AT_location, b.frame(13, -4));
    b.end();
    b.begin(TAG_label);
    b.text(AT_name, "again").data4(AT_low_pc, 0x1014);
    b.end();
    b.end();
    b.end();

    // Not a global subroutine: its symbol is static and names its module, whereas main carries
    // neither field.
    b.begin(TAG_subroutine);
    b.text(AT_name, "helper")
        .data2(AT_fund_type, FT_integer)
        .data4(AT_low_pc, 0x1040)
        .data4(AT_high_pc, 0x1050);
    b.children();
    // No AT_location on purpose. The symbol has to be kept, marked as nonexist, so that it cannot
    // be taken for a variable at address 0.
    b.begin(TAG_local_variable);
    b.text(AT_name, "nowhere").data2(AT_fund_type, FT_integer);
    b.end();
    b.end();
    b.end(); // main.c

    b.begin(TAG_compile_unit);
    // Without AT_stmt_list the unit must get no line records, rather than those of the table at
    // offset 0.
    b.text(AT_name, "util.c").data4(AT_language, 0x8001);
    b.children();
    b.begin(TAG_global_variable);
    b.text(AT_name, "shared").data2(AT_fund_type, FT_integer).block2(AT_location, b.address(0x3000));
    b.end();
    b.end();

    b.begin(TAG_compile_unit);
    // Offset 48 is the start of the second line table. The unit has no code or variables, yet gets
    // its module, source and lines.
    b.text(AT_name, "extra.cpp").data4(AT_language, 4).data4(AT_stmt_list, 48);
    b.children();
    b.end();

    p.debug = b.bytes();
    return p;
}

// Everything the program holds, as one table: both byte orders give the same records.
TEST(Dwarf1Test, RecordsOfTheProgramInBothByteOrders) {
    // The records stand in the order of writing, not of their numbers. A type reserves its number
    // when its conversion starts and is written when it is complete, so types met on the way come
    // first: outer holds 5, inner takes 6 and is written before it.
    const std::vector<std::string> types = {
        // The pointer of node.next is written while node is converted, under node's reserved index.
        "Type.1 kind=pointer size=4 type=@Type.0",
        "Type.0 count=2 info=@Member.0 kind=struct name=\"node\" size=8",
        "Type.2 count=1 info=@Member.2 kind=struct name=\".1f\" size=4",
        // Without children: its sibling ends the member walk before the variables behind it.
        "Type.3 count=0 kind=struct name=\".2f\" size=0",
        "Type.4 count=2 info=@Member.3 kind=enum name=\".3f\" size=4",
        "Type.6 count=1 info=@Member.5 kind=struct name=\"inner\" size=4",
        "Type.5 count=3 info=@Member.6 kind=struct name=\"outer\" size=12",
        "Type.8 count=3 kind=array size=12 type=int",
        "Type.7 count=2 kind=array size=24 type=@Type.8",
        "Type.9 count=4 kind=array size=16 type=int",
        "Type.10 kind=function type=void",
        "Type.11 kind=function type=int",
    };
    // Members of one type must be numbered without a gap, since the type refers to them by the
    // first member and a count. Enumerators are members too, with a value and no type.
    const std::vector<std::string> members = {
        "Member.0 name=\"next\" type=@Type.1 value=0",
        "Member.1 name=\"value\" type=int value=4",
        "Member.2 name=\"x\" type=int value=0",
        "Member.3 name=\"E0\" value=0",
        "Member.4 name=\"E5\" value=5",
        "Member.5 name=\"i\" type=int value=0",
        "Member.6 name=\"a\" type=int value=0",
        "Member.7 name=\"in\" type=@Type.6 value=4",
        "Member.8 name=\"b\" type=int value=8",
    };
    // Numbered in the order of the entries. A global has just name, type and address; a static or
    // local symbol adds its storage class and module, and one inside a function also its block.
    const std::vector<std::string> symbols = {
        // A typedef of int is not a Type record of its own.
        "Symbol.0 address=0x2000 name=\"counter\" type=int",
        "Symbol.1 address=0x2004 name=\"flag\" type=uchar",
        "Symbol.2 address=0x2008 name=\"head\" type=@Type.0",
        "Symbol.3 address=0x2050 name=\"va\" type=int",
        "Symbol.4 address=0x2054 name=\"vb\" type=int",
        "Symbol.5 address=0x2010 name=\"grid\" type=@Type.7",
        "Symbol.6 address=0x2040 name=\"quad\" type=@Type.9",
        "Symbol.7 address=0x1000 name=\"main\" type=@Type.10",
        "Symbol.8 address=stack 0x8 block=@Block.0 module=@Module.0 name=\"argc\" storageClass=auto type=int",
        "Symbol.9 address=reg 0x4 block=@Block.0 module=@Module.0 name=\"r\" storageClass=register type=char",
        "Symbol.10 address=stack 0xc block=@Block.1 module=@Module.0 name=\"t\" storageClass=auto type=int",
        "Symbol.11 address=0x1014 block=@Block.1 module=@Module.0 name=\"again\" storageClass=static "
        "type=label",
        "Symbol.12 address=0x1040 module=@Module.0 name=\"helper\" storageClass=static type=@Type.11",
        // No location: no storage, rather than a global at address 0.
        "Symbol.13 address=0x0 block=@Block.2 module=@Module.0 name=\"nowhere\" storageClass=nonexist "
        "type=int",
        "Symbol.14 address=0x3000 name=\"shared\" type=int",
    };
    // One list for four tables, in the order in which the loop below collects them: Block, Module,
    // Source, Line.
    const std::vector<std::string> scopes = {
        "Block.0 blkbegin=0x1000 blkend=0x103f module=@Module.0",
        "Block.1 blkbegin=0x1010 blkend=0x101f module=@Module.0 parent=@Block.0",
        "Block.2 blkbegin=0x1040 blkend=0x104f module=@Module.0",
        "Module.0 language=c name=\"main\"",
        "Module.1 language=asm name=\"util\"",
        "Module.2 language=cpp name=\"extra\"",
        "Source.0 path=\"main.c\"",
        "Source.1 path=\"util.c\"",
        "Source.2 path=\"extra.cpp\"",
        // Line 0 is not written; util.c has no statement list; extra.cpp repeats main.c's numbers.
        "Line.0 address=0x1000 module=@Module.0 number=10 source=@Source.0",
        "Line.1 address=0x1004 module=@Module.0 number=11 source=@Source.0",
        "Line.2 address=0x1010 module=@Module.0 number=12 source=@Source.0",
        "Line.3 address=0x1100 module=@Module.2 number=10 source=@Source.2",
        "Line.4 address=0x1104 module=@Module.2 number=11 source=@Source.2",
    };
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        Program p = program(big, "GHS C 4.0");
        // The same flag goes to the builder and to the image, as the sections are read in the byte
        // order that the ELF header states.
        Conversion c = convertImages({elfImage(p.debug, p.line, big)});
        ASSERT_TRUE(c.loaded);
        ASSERT_EQ(c.error, "");
        const OxfFile& oxf = c.oxf;
        EXPECT_EQ(rendered(oxf, "Type"), types);
        EXPECT_EQ(rendered(oxf, "Member"), members);
        EXPECT_EQ(rendered(oxf, "Symbol"), symbols);
        std::vector<std::string> written;
        for (const char* table : {"Block", "Module", "Source", "Line"})
            for (const std::string& line : rendered(oxf, table))
                written.push_back(line);
        EXPECT_EQ(written, scopes);
        // Taken from the start of the producer text "GHS C 4.0". The same text makes the converter
        // accept the frame size attribute; the next test uses another producer.
        EXPECT_EQ(oxf.attrib("COMPILER"), "GHS");
        // The entry that is not a unit is a plain comment; the const typedef, the const element and the
        // user-typed subscript are the only warnings.
        EXPECT_EQ(warningCount(oxf, "<0x6> TAG_??? = 0x8 in ReadDebugSection"), 1);
        // One for the type of flag, one for the element type of quad.
        EXPECT_EQ(warningCount(oxf, "**** CONST modifier - ignored"), 2);
        EXPECT_EQ(warningCount(oxf, "**** FMT_UT_C_C format token encounterd for array subscript !"), 1);
        // The two CONST warnings and the subscript warning make 3. Being the last comment, it also
        // shows that the scan ran to its end.
        EXPECT_EQ(oxf.comments.back(), "**** Scan_finished with 3 warnings (0)");
    }
}

// With another producer the frame size attribute is not taken: it is reported as unexpected, and
// the offset of argc stays as it is written. -8 then appears as the unsigned 32-bit value
// 0xfffffff8 instead of 16 - 8 = 8.
TEST(Dwarf1Test, FrameOffsetIsGreenHillsOnly) {
    Program p = program(false, "Other C 1.0");
    Conversion c = convertImages({elfImage(p.debug, p.line, false)});
    ASSERT_EQ(c.error, "");
    EXPECT_EQ(warningCount(c.oxf, "**** Unexpected AT_xxx( 0x2866 ) in ScanFunctionVariable"), 1);
    // Index 8 is the place of argc in the symbol list of the test above; the name is checked
    // first, so that a shift in the program shows as such.
    const OxfRecord* argc = c.oxf.all("Symbol")[8];
    EXPECT_EQ(argc->fields.at("name"), "\"argc\"");
    EXPECT_EQ(argc->fields.at("address"), "stack 0xfffffff8");
}

// Puts one attribute that nobody knows into an entry of each kind and expects a warning from the
// scanner that read the entry. The low digit 6 of the attribute marks a 4-byte value, so a scanner
// can step over it and go on. The values 1 to 12 just tell the places apart in the source; the
// warnings do not show them.
TEST(Dwarf1Test, UnexpectedAttributesAreNamedByTheirScanner) {
    Dwarf1Builder b;
    b.begin(TAG_compile_unit);
    b.text(AT_name, "u.c").data4(AT_unknown, 1);
    b.children();
    uint32_t typedefEntry = b.begin(TAG_typedef);
    b.data2(AT_fund_type, FT_integer).data4(AT_unknown, 2);
    b.end();
    b.begin(TAG_structure_type);
    b.text(AT_name, "s").data4(AT_byte_size, 4).data4(AT_unknown, 3);
    b.children();
    b.begin(TAG_member);
    b.text(AT_name, "m").data2(AT_fund_type, FT_integer).data4(AT_unknown, 4);
    b.end();
    b.end();
    b.begin(TAG_array_type);
    b.data4(AT_unknown, 5);
    b.end();
    // Read by the same scanner as the array, which is why ScanArray stands twice in the expected
    // list.
    b.begin(TAG_subroutine_type);
    b.data4(AT_unknown, 6);
    b.end();
    b.begin(TAG_enumeration_type);
    b.data4(AT_unknown, 7);
    b.end();
    // Met again through a reference, the union is stepped over by FindSibling, which reads the
    // attributes in front of AT_sibling.
    uint32_t unionEntry = b.begin(TAG_union_type, false);
    b.data4(AT_unknown, 8).sibling();
    b.end();
    b.begin(TAG_global_variable);
    b.data4(AT_user_def_type, typedefEntry).data4(AT_unknown, 9);
    b.end();
    // This reference to the union, already converted above, is what brings the FindSibling
    // warning; the union therefore gives two warnings for its one attribute.
    b.begin(TAG_global_variable);
    b.data4(AT_user_def_type, unionEntry);
    b.end();
    b.begin(TAG_global_subroutine);
    b.data4(AT_unknown, 10);
    b.children();
    b.begin(TAG_lexical_block);
    b.data4(AT_unknown, 11);
    b.children();
    b.begin(TAG_label);
    b.data4(AT_unknown, 12);
    b.end();
    b.end();
    b.end();
    b.end();

    // The builder was made little-endian by default, so the image is too. There is no line table,
    // as no unit here asks for one.
    Conversion c = convertImages({elfImage(b.bytes(), {}, false)});
    ASSERT_EQ(c.error, "");
    std::vector<std::string> warned;
    for (const std::string& comment : c.oxf.comments)
        if (comment.rfind("**** Unexpected AT_xxx", 0) == 0)
            warned.push_back(comment);
    std::vector<std::string> wanted;
    // In the order of the walk, compared as a whole: 12 entries give 13 warnings, the extra one
    // being FindSibling. An entry moved or added above has to be moved or added here.
    for (const char* scanner : {"ScanModule", "ScanTypedef", "ScanStruct", "ScanMember", "ScanArray",
                                "ScanArray", "ScanEnumeration", "ScanStruct", "ScanVariable", "FindSibling",
                                "ScanFunctionVariable", "ScanBlock", "ScanLabelVariable"})
        wanted.push_back(std::string("**** Unexpected AT_xxx( 0x7ff6 ) in ") + scanner);
    EXPECT_EQ(warned, wanted);
}

// Pointers and qualifiers over fundamental and structure types, and a bit field.
TEST(Dwarf1Test, ModifiedTypesAndBitFields) {
    Dwarf1Builder b(true);
    b.begin(TAG_compile_unit);
    b.text(AT_name, "m.c");
    b.children();
    uint32_t s = b.begin(TAG_structure_type);
    b.text(AT_name, "s").data4(AT_byte_size, 4);
    b.children();
    b.begin(TAG_member);
    // In the record of the bit field, size is the number of bits, 5, and count is the bit offset,
    // 3; neither is in bytes. The location gives the byte offset 1, which becomes the value of the
    // member.
    b.text(AT_name, "bits")
        .data2(AT_fund_type, FT_unsigned_char)
        .data2(AT_bit_offset, 3)
        .data4(AT_bit_size, 5);
    b.block2(AT_location, b.memberOffset(1));
    b.end();
    b.end();
    b.begin(TAG_global_variable);
    // Two pointer modifiers over char. They are applied from the type outwards, so the pointer to
    // char is written first as Type.2, and the pointer to that pointer as Type.3.
    b.text(AT_name, "pp").block2(AT_mod_fund_type, b.join({{0x01, 0x01}, b.u16(FT_char)}));
    b.block2(AT_location, b.address(0x100));
    b.end();
    b.begin(TAG_global_variable);
    // The const is dropped with a warning and the pointer stays: one new record, Type.4, that
    // points to the structure.
    b.text(AT_name, "cps").block2(AT_mod_u_d_type, b.join({{0x03, 0x01}, b.u32(s)}));
    b.block2(AT_location, b.address(0x104));
    b.end();
    b.begin(TAG_global_variable);
    // Neither modifier leaves a trace in the type: volatile is ignored and 9 is not known, each
    // with its own warning. The variable is a plain int and adds no type record.
    b.text(AT_name, "vi").block2(AT_mod_fund_type, b.join({{0x04, 0x09}, b.u16(FT_integer)}));
    b.block2(AT_location, b.address(0x108));
    b.end();
    b.end();

    Conversion c = convertImages({elfImage(b.bytes(), {}, true)});
    ASSERT_EQ(c.error, "");
    // Here too the bit field is written before the structure that it belongs to, because the
    // structure reserved number 0 first and is written when its member is done.
    const std::vector<std::string> types = {
        "Type.1 count=3 kind=bitfield size=5 type=uchar",
        "Type.0 count=1 info=@Member.0 kind=struct name=\"s\" size=4",
        "Type.2 kind=pointer size=4 type=char",
        "Type.3 kind=pointer size=4 type=@Type.2",
        "Type.4 kind=pointer size=4 type=@Type.0",
    };
    EXPECT_EQ(rendered(c.oxf, "Type"), types);
    EXPECT_EQ(rendered(c.oxf, "Member"),
              std::vector<std::string>{"Member.0 name=\"bits\" type=@Type.1 value=1"});
    const std::vector<std::string> symbols = {
        "Symbol.0 address=0x100 name=\"pp\" type=@Type.3",
        "Symbol.1 address=0x104 name=\"cps\" type=@Type.4",
        "Symbol.2 address=0x108 name=\"vi\" type=int",
    };
    EXPECT_EQ(rendered(c.oxf, "Symbol"), symbols);
    EXPECT_EQ(warningCount(c.oxf, "**** CONST modifier - ignored"), 1);
    EXPECT_EQ(warningCount(c.oxf, "**** VOLATILE modifier - ignored"), 1);
    EXPECT_EQ(warningCount(c.oxf, "**** Unimplemented type modifier=9 encountered"), 1);
}

// Unnamed types are numbered through the whole conversion: over files, and on into DWARF 2 input.
TEST(Dwarf1Test, GeneratedNamesGoOnAcrossFilesAndDwarf2Units) {
    // Makes an image with a single unit that holds one unnamed type of the given tag. Each image
    // has its own builder, so the offsets inside are alike in all of them and cannot serve to tell
    // the types apart.
    auto anonymous = [](uint32_t tag) {
        Dwarf1Builder b;
        b.begin(TAG_compile_unit);
        b.text(AT_name, "a.c");
        b.children();
        b.begin(tag);
        b.data4(AT_byte_size, 4);
        b.end();
        b.end();
        return elfImage(b.bytes(), {}, false);
    };
    // Structure, union and enumeration draw on the same counter, so three files give .1f, .2f and
    // .3f instead of three times .1f.
    std::vector<std::vector<uint8_t>> images = {anonymous(TAG_structure_type), anonymous(TAG_union_type),
                                                anonymous(TAG_enumeration_type)};
    const std::string dwarf2 = std::string(KIV_DWARVIK_FIXTURES) + "/types_thumb_le.elf";
    // The fixture is there only if it was compiled. Without it the stream fails to open, and the
    // test still checks the numbering over the three DWARF 1 files.
    std::ifstream in(dwarf2, std::ios::binary);
    if (in)
        images.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    Conversion c = convertImages(images);
    ASSERT_EQ(c.error, "");
    std::vector<std::string> names;
    // The fields keep their quotes, so a generated name starts with a quote and a dot. The prefix
    // leaves out the types that the fixture names itself.
    for (const OxfRecord* r : c.oxf.all("Type"))
        if (r->fields.count("name") && r->fields.at("name").rfind("\".", 0) == 0)
            names.push_back(unquote(r->fields.at("name")));
    std::vector<std::string> expected = {".1f", ".2f", ".3f"};
    // Still true after the fixture was read to its end: istreambuf_iterator works on the stream's
    // buffer and does not set the stream's end or fail state.
    if (in) // the compiled program's anonymous enumeration and structure
        expected.insert(expected.end(), {".4f", ".5f"});
    EXPECT_EQ(names, expected);
}

// Damaged or unusual sections: the walk never leaves the section or runs back, keeps what it read, and
// says why it stopped.
TEST(Dwarf1Test, DamagedSectionsKeepWhatCanBeRead) {
    // One damaged image: the names of the symbols that must still be found, in order, and the text
    // of a comment that must say what was wrong. An empty warning means that no particular comment
    // is asked for.
    struct Case {
        const char* what;
        Bytes debug;
        std::vector<std::string> symbols;
        std::string warning;
        Bytes line = {};
        std::vector<std::string> lines = {};
    };
    // Leaves the unit open, so that the caller can add children; the caller must close it with
    // end(), which writes the final null entry and fills in the sibling offset.
    auto unit = [](Dwarf1Builder& b, bool withSibling = true) {
        b.begin(TAG_compile_unit, withSibling);
        b.text(AT_name, "d.c");
        b.children();
    };
    auto variable = [](Dwarf1Builder& b, const char* name, uint32_t address) {
        b.begin(TAG_global_variable);
        b.text(AT_name, name).data2(AT_fund_type, FT_integer).block2(AT_location, b.address(address));
        b.end();
    };
    // Each case has a builder of its own, since offsets count from the start of the section and
    // some cases rely on the unit lying at 0.
    std::vector<Case> cases;
    {
        // A structure without AT_sibling: where it ends is not known, the walk goes on behind its entry.
        Dwarf1Builder b;
        unit(b);
        b.begin(TAG_structure_type, false);
        b.text(AT_name, "s").data4(AT_byte_size, 4);
        b.children();
        b.begin(TAG_member);
        b.text(AT_name, "m").data2(AT_fund_type, FT_integer).block2(AT_location, b.memberOffset(0));
        b.end();
        b.end();
        variable(b, "after", 0x10);
        b.end();
        cases.push_back({"type without sibling",
                         b.bytes(),
                         {"after"},
                         "**** Cannot find offset to next debug element in ScanComplexType(0x"});
    }
    {
        Dwarf1Builder b;
        unit(b);
        variable(b, "before", 0x10);
        // A null entry has length 4, the size of the length field itself; 0 does not even cover
        // that. The walk stops here, so "lost" is not expected among the symbols.
        b.raw(b.u32(0)); // an entry of length 0 would never move the walk on
        variable(b, "lost", 0x14);
        b.end();
        cases.push_back({"entry of length 0", b.bytes(), {"before"}, "**** Damaged entry at 0x"});
    }
    {
        // The unit's sibling points at itself: its children end at their null entry, and the next unit is
        // read all the same.
        Dwarf1Builder b;
        b.begin(TAG_compile_unit, false);
        // 0x0012 is AT_sibling, written as a plain attribute. The builder does not know it as a
        // sibling, so end() leaves the value alone. The unit lies at offset 0, so the value 0
        // leads back to the unit itself.
        b.data4(0x0012, 0).text(AT_name, "d.c");
        b.children();
        variable(b, "first", 0x10);
        b.end();
        unit(b);
        variable(b, "second", 0x14);
        b.end();
        cases.push_back(
            {"sibling running back", b.bytes(), {"first", "second"}, "does not lie behind it - ignored"});
    }
    {
        Dwarf1Builder b;
        b.begin(TAG_compile_unit, false);
        // Written by hand for the same reason as above. The offset is far behind the end of the
        // section, so the children have to be read up to that end and no further.
        b.data4(0x0012, 0x7FFFFFF0).text(AT_name, "d.c");
        b.children();
        variable(b, "only", 0x10);
        b.end();
        cases.push_back({"sibling beyond the section", b.bytes(), {"only"}, ""});
    }
    {
        Dwarf1Builder b;
        unit(b);
        // The offset is known before the entry is complete, which lets the typedef name itself as
        // its type. Following it must come to an end, and the variable of that type is still
        // recorded.
        uint32_t self = b.begin(TAG_typedef);
        b.data4(AT_user_def_type, self);
        b.end();
        b.begin(TAG_global_variable);
        b.text(AT_name, "odd").data4(AT_user_def_type, self).block2(AT_location, b.address(0x10));
        b.end();
        b.end();
        cases.push_back({"typedef of itself",
                         b.bytes(),
                         {"odd"},
                         "**** Invalid TMap entry=-1 encountered (no OXF typeindex)"});
    }
    {
        Dwarf1Builder b;
        unit(b);
        b.begin(TAG_global_variable);
        // The length says 200 bytes and none follow inside the entry. The name in front of the
        // damaged attribute is kept, so the symbol appears without a location.
        b.text(AT_name, "cut").attribute(AT_location, b.u16(200));
        b.end();
        b.end();
        cases.push_back({"block past its entry",
                         b.bytes(),
                         {"cut"},
                         "**** Attribute 0x23 runs past the end of the entry at 0x"});
    }
    {
        Dwarf1Builder b;
        unit(b);
        b.begin(TAG_global_subroutine);
        b.text(AT_name, "deep").data4(AT_low_pc, 0x10).data4(AT_high_pc, 0x20);
        b.children();
        // 2000 open blocks would mean as many nested calls for a walk that calls itself. The
        // converter gives up at some depth with a warning, but goes on behind the function, where
        // "behind" is found.
        for (int i = 0; i < 2000; ++i) {
            b.begin(TAG_lexical_block);
            b.children();
        }
        // Each block has to be closed in turn, as end() fills in the sibling offset of the
        // innermost open entry; the last end() of this case belongs to the unit.
        for (int i = 0; i < 2000; ++i)
            b.end();
        b.end();
        variable(b, "behind", 0x10);
        b.end();
        cases.push_back({"blocks nested without end",
                         b.bytes(),
                         {"deep", "behind"},
                         "**** Entries nested too deeply at 0x"});
    }
    {
        // A 4-byte block length whose size would wrap round 32 bits.
        Dwarf1Builder b;
        unit(b);
        b.begin(TAG_enumeration_type);
        // The block takes 4 + 0xFFFFFFFE bytes, which in 32 bits comes to 2. A check on that sum
        // would accept the block, so the length has to be compared with what is left of the entry.
        b.attribute(AT_element_list, b.join({b.u32(0xFFFFFFFE), b.u32(1), {'A', 0}}));
        b.end();
        variable(b, "kept", 0x10);
        b.end();
        cases.push_back({"block length near 4 GB",
                         b.bytes(),
                         {"kept"},
                         "**** Attribute 0xf4 runs past the end of the entry at 0x"});
    }
    {
        // OP_DEREF4 is not decoded: the variable has no address.
        Dwarf1Builder b;
        unit(b);
        b.begin(TAG_global_variable);
        // The block holds the operation alone, without anything on which it could work. The symbol
        // is kept, and the warning names the operation by its number.
        b.text(AT_name, "deref").data2(AT_fund_type, FT_integer).block2(AT_location, {0x06});
        b.end();
        b.end();
        cases.push_back({"location the decoder does not know",
                         b.bytes(),
                         {"deref"},
                         "**** Do not know how to handle location OP_xxx=6"});
    }
    {
        // Two units whose statement lists lie outside .line, or whose table runs past its end.
        Dwarf1Builder b;
        b.begin(TAG_compile_unit);
        b.text(AT_name, "d.c").data4(AT_stmt_list, 0x400);
        b.children();
        variable(b, "one", 0x10);
        b.end();
        b.begin(TAG_compile_unit);
        b.text(AT_name, "e.c").data4(AT_stmt_list, 0);
        b.children();
        variable(b, "two", 0x14);
        b.end();
        Bytes line = b.lineTable(0x100, {{5, 0}, {6, 2}});
        line.erase(line.end() - 4, line.end());
        cases.push_back({"line tables outside .line",
                         b.bytes(),
                         {"one", "two"},
                         "**** Line table at 0x400 lies outside .line - no line records",
                         line});
    }
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Conversion c = convertImages({elfImage(k.debug, k.line, false)});
        // Damage in the debugging information is reported in comments and does not make the
        // conversion fail.
        ASSERT_EQ(c.error, "");
        std::vector<std::string> names;
        for (const OxfRecord* r : c.oxf.all("Symbol"))
            names.push_back(unquote(r->fields.at("name")));
        EXPECT_EQ(names, k.symbols);
        if (!k.warning.empty()) {
            EXPECT_TRUE(c.oxf.hasComment(k.warning));
        }
        if (!k.lines.empty()) {
            EXPECT_EQ(rendered(c.oxf, "Line"), k.lines);
            EXPECT_TRUE(c.oxf.hasComment("runs past the end of .line - cut at its end"));
        }
        // The closing comment must come last in every case: the scan was brought to its regular
        // end and not broken off at the damaged place.
        EXPECT_NE(c.oxf.comments.back().find("Scan_finished"), std::string::npos);
    }
}

// The converter program turns the DWARF 1 program into a symbol database.
TEST(Dwarf1Test, ConverterWritesTheDatabase) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        TempFolder folder;
        Program p = program(big, "GHS C 4.0");
        std::string input = writeTempFile(folder.path().string(), "prog.elf", elfImage(p.debug, p.line, big));
        bool ok = false;
        // Runs the converter as a program of its own, so options, output file and exit are covered
        // as well as the library. The database is found beside the input, under the input's name
        // with .kdb.
        std::string out = captureOutput({std::string(KIV_BIN_DIR) + "/Filverto", "-q", "-c", input}, &ok);
        ASSERT_TRUE(ok) << out;
        kdb::Database d = kdb::read(folder.file("prog.kdb"));
        // Modules are named after the sources without their extension. A set, because the order in
        // the database does not matter here.
        EXPECT_EQ(d.modules, (std::set<std::string>{"main", "util", "extra"}));
        // Globals, both functions and the label, each with the address given in the program,
        // whatever the byte order of the input.
        for (const auto& [name, address] : std::map<std::string, uint32_t>{{"counter", 0x2000},
                                                                           {"flag", 0x2004},
                                                                           {"grid", 0x2010},
                                                                           {"main", 0x1000},
                                                                           {"helper", 0x1040},
                                                                           {"shared", 0x3000},
                                                                           {"again", 0x1014}}) {
            // Ends the test if the name is absent, since at() in the next line would throw.
            ASSERT_TRUE(d.symbols.count(name)) << name;
            EXPECT_EQ(d.symbols.at(name), address) << name;
        }
        // For these three only their presence is checked: a stack offset, a register and a
        // variable without storage have no fixed address to compare.
        EXPECT_TRUE(d.symbols.count("argc") && d.symbols.count("r") && d.symbols.count("nowhere"));
        EXPECT_EQ(d.lines, (std::set<std::pair<uint32_t, uint32_t>>{
                               {10, 0x1000}, {11, 0x1004}, {12, 0x1010}, {10, 0x1100}, {11, 0x1104}}));
    }
}

// The test level adds the trace and changes no record.
TEST(Dwarf1Test, TraceAddsCommentsOnly) {
    Program p = program(false, "GHS C 4.0");
    // Both runs get the same image, so a difference in the records can only come from the test
    // level.
    Conversion plain = convertImages({elfImage(p.debug, p.line, false)});
    Conversion traced = convertImages({elfImage(p.debug, p.line, false)}, 1);
    ASSERT_EQ(traced.error, "");
    // Compared in full, numbers and order included: the trace must not cause a type to be
    // converted earlier or twice, which would shift the numbers.
    for (const char* table : {"Type", "Member", "Symbol", "Block", "Module", "Line"})
        EXPECT_EQ(rendered(traced.oxf, table), rendered(plain.oxf, table)) << table;
    EXPECT_TRUE(traced.oxf.hasComment("==== TAG_compile_unit at 0x"));
    // Shows the parts from which the address of argc is made: offset -8 and frame size 16, which
    // add up to the stack 0x8 of its symbol.
    EXPECT_TRUE(traced.oxf.hasComment("AT_location Reg-Offset: BaseReg=13, Offset=-8, FrameOffset=16"));
    EXPECT_TRUE(traced.oxf.hasComment("Line: number=12, addr=0x1010"));
    // Searched in the raw text, because the match includes the comment mark, the exact spacing and
    // the end of the line.
    EXPECT_TRUE(traced.oxf.text.find("// *B-POP  1, level =  2\n") != std::string::npos);
}

} // namespace
