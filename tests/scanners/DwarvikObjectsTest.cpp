// Functions, variables and types in debugging information made byte by byte: the cases a compiler of
// our tool chain does not write, and the damaged ones.

#include "ElfBuilder.h"
#include "OxfText.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

enum Abbrev : uint32_t {
    kUnit = 1,
    kBase,
    kTypedef,
    kStruct,
    kMember,
    kMemberWidth, // a bit size without bit offset or byte size
    kArray,       // no subrange child
    kVariable,
    kStaticFunction,
    kExternalFunction,
    kLabel,
    kPointer,
    kMemberBits,  // a bit size and bit offset without byte size
    kBaseUnsized, // a base type without byte size
    kArrayOf,     // subrange children
    kArraySized,  // a byte size and subrange children
    kSubUpper,
    kSubUpper4, // the upper bound in four bytes
    kSubLowerUpper,
    kSubLower,
    kSubCount,
    kSubNone,
    kPointerBare, // no attribute at all: a pointer to void of the unit's address size
    kBaseBits,    // a base type with a bit size and a bit offset
};

std::vector<uint8_t> objectsAbbrevTable() {
    // code, tag, children, (attribute, form) pairs
    struct Decl {
        uint32_t code, tag;
        bool children;
        std::vector<uint32_t> pairs;
    };
    const Decl decls[] = {
        {kUnit, 0x11, true, {0x25, 0x08, 0x03, 0x08, 0x13, 0x0B, 0x11, 0x01, 0x12, 0x01}},
        {kBase, 0x24, false, {0x03, 0x08, 0x0B, 0x0B, 0x3E, 0x0B}},
        {kTypedef, 0x16, false, {0x03, 0x08, 0x49, 0x13}},
        {kStruct, 0x13, true, {0x03, 0x08, 0x0B, 0x0B}},
        {kMember, 0x0D, false, {0x03, 0x08, 0x49, 0x13, 0x38, 0x0A}},
        {kMemberWidth, 0x0D, false, {0x03, 0x08, 0x49, 0x13, 0x0D, 0x0B, 0x38, 0x0A}},
        {kArray, 0x01, false, {0x49, 0x13}},
        {kVariable, 0x34, false, {0x03, 0x08, 0x49, 0x13, 0x02, 0x0A, 0x3F, 0x0C}},
        {kStaticFunction, 0x2E, false, {0x03, 0x08, 0x11, 0x01, 0x12, 0x01}},
        {kExternalFunction, 0x2E, false, {0x03, 0x08, 0x3F, 0x0C, 0x11, 0x01, 0x12, 0x01}},
        {kLabel, 0x0A, false, {0x03, 0x08}},
        {kPointer, 0x0F, false, {0x0B, 0x0B, 0x49, 0x13}},
        {kMemberBits, 0x0D, false, {0x03, 0x08, 0x49, 0x13, 0x0D, 0x0B, 0x0C, 0x0B, 0x38, 0x0A}},
        {kBaseUnsized, 0x24, false, {0x03, 0x08, 0x3E, 0x0B}},
        {kArrayOf, 0x01, true, {0x49, 0x13}},
        {kArraySized, 0x01, true, {0x49, 0x13, 0x0B, 0x0B}},
        {kSubUpper, 0x21, false, {0x2F, 0x0B}},
        {kSubUpper4, 0x21, false, {0x2F, 0x06}},
        {kSubLowerUpper, 0x21, false, {0x22, 0x0B, 0x2F, 0x0B}},
        {kSubLower, 0x21, false, {0x22, 0x0B}},
        {kSubCount, 0x21, false, {0x37, 0x0B}},
        {kSubNone, 0x21, false, {}},
        {kPointerBare, 0x0F, false, {}},
        {kBaseBits, 0x24, false, {0x03, 0x08, 0x0B, 0x0B, 0x3E, 0x0B, 0x0D, 0x0B, 0x0C, 0x0B}},
    };
    std::vector<uint8_t> a;
    for (const Decl& d : decls) {
        appendUleb(a, d.code);
        appendUleb(a, d.tag);
        a.push_back(d.children ? 1 : 0);
        for (uint32_t v : d.pairs)
            appendUleb(a, v);
        a.push_back(0);
        a.push_back(0);
    }
    a.push_back(0);
    return a;
}

// One compilation unit whose entries refer to each other by name.
struct Unit {
    std::vector<uint8_t> bytes;
    std::map<std::string, uint32_t> labels;
    std::vector<std::pair<size_t, std::string>> patches;

    Unit() {
        appendLe32(bytes, 0);
        appendLe16(bytes, 2);
        appendLe32(bytes, 0);
        bytes.push_back(4);
    }
    Unit& entry(uint32_t code, const std::string& label = "") {
        if (!label.empty())
            labels[label] = static_cast<uint32_t>(bytes.size());
        appendUleb(bytes, code);
        return *this;
    }
    Unit& text(const std::string& t) {
        appendText(bytes, t);
        return *this;
    }
    Unit& u8(uint32_t v) {
        bytes.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Unit& u32(uint32_t v) {
        appendLe32(bytes, v);
        return *this;
    }
    Unit& ref(const std::string& label) {
        patches.emplace_back(bytes.size(), label);
        return u32(0);
    }
    Unit& offset(uint32_t byteOffset) { // DW_OP_plus_uconst in a block1
        return u8(2).u8(0x23).u8(byteOffset);
    }
    Unit& address(uint32_t a) { // DW_OP_addr in a block1
        return u8(5).u8(0x03).u32(a);
    }
    Unit& end() { return u8(0); }
    std::vector<uint8_t> build() {
        for (const auto& [at, label] : patches)
            putLe32(bytes, at, labels.at(label));
        putLe32(bytes, 0, static_cast<uint32_t>(bytes.size() - 4));
        return bytes;
    }
};

Unit unitHead(const std::string& producer) {
    Unit u;
    u.entry(kUnit).text(producer).text("a.c").u8(1).u32(0x100).u32(0x200);
    u.entry(kBase, "int").text("int").u8(4).u8(5);
    u.entry(kBase, "uchar").text("unsigned char").u8(1).u8(8);
    u.entry(kBase, "schar").text("signed char").u8(1).u8(6);
    u.entry(kBase, "ushort").text("short unsigned int").u8(2).u8(7);
    u.entry(kTypedef, "word").text("word").ref("int");
    return u;
}

Conversion convert(Unit& unit, int testLevel = 0) {
    ElfBuilder elf;
    int text = elf.add({".text", 1, 6, 0x100, std::vector<uint8_t>(0x100, 0), 0, 0, 4});
    elf.segments.push_back({text, 0x100, 0, 5});
    elf.add({".debug_info", 1, 0, 0, unit.build(), 0, 0, 1});
    elf.add({".debug_abbrev", 1, 0, 0, objectsAbbrevTable(), 0, 0, 1});
    elf.add({".debug_str", 1, 0, 0, {0}, 0, 0, 1}); // DWARF 2 is told by three of its sections
    TempFolder folder;
    return convertWithDwarvik(writeTempFile(folder.path().string(), "t.elf", elf.build()), testLevel);
}

const OxfRecord* find(const OxfFile& oxf, const std::string& table, const std::string& name) {
    for (const OxfRecord* r : oxf.all(table))
        if (r->fields.count("name") && unquote(r->fields.at("name")) == name)
            return r;
    return nullptr;
}

const OxfRecord* typeOf(const OxfFile& oxf, const std::string& reference) {
    for (const OxfRecord* r : oxf.all("Type"))
        if ("@Type." + std::to_string(r->index) == reference)
            return r;
    return nullptr;
}

// The Type record of the variable's type, null when there is none.
const OxfRecord* typeOfVariable(const OxfFile& oxf, const std::string& name) {
    const OxfRecord* variable = find(oxf, "Symbol", name);
    return variable != nullptr ? typeOf(oxf, variable->fields.at("type")) : nullptr;
}

TEST(DwarvikObjectsTest, ArrayWithoutSubrangeStillHasItsRecord) {
    Unit u = unitHead("GNU C");
    u.entry(kArray, "array").ref("int");
    u.entry(kVariable).text("open").ref("array").address(0x1000).u8(1);
    u.end();
    Conversion c = convert(u);
    ASSERT_EQ(c.error, "");
    const OxfRecord* open = find(c.oxf, "Symbol", "open");
    ASSERT_NE(open, nullptr);
    const OxfRecord* array = typeOf(c.oxf, open->fields.at("type"));
    ASSERT_NE(array, nullptr) << open->fields.at("type");
    EXPECT_EQ(array->fields.at("kind"), "array");
    EXPECT_EQ(array->fields.at("type"), "int");
    EXPECT_EQ(array->fields.at("count"), "1");
}

// A base type is a basic type by its encoding and size; a boolean of a size without a basic type of its own
// is an unsigned int, whatever its name.
TEST(DwarvikObjectsTest, BaseTypesByEncodingAndSize) {
    struct Case {
        const char* name;
        uint32_t encoding;
        int size; // -1: no byte size
        const char* basic;
    };
    const Case cases[] = {
        {"_Bool", 2, 1, "uchar"},
        {"bool16", 2, 2, "ushort"},
        {"bool32", 2, 4, "uint"},
        {"long bool", 2, 4, "uint"},
        {"bool64", 2, 8, "uint64"},
        {"bool0", 2, 0, "void"},
        {"int", 5, 4, "int"},
        {"long int", 5, 4, "long"},
        {"short int", 5, 2, "short"},
        {"long long int", 5, 8, "int64"},
        {"unsigned int", 7, 4, "uint"},
        {"long unsigned int", 7, 4, "ulong"},
        {"signed byte", 5, 1, "char"},
        {"void int", 5, 0, "void"},
        {"char", 6, 1, "char"},
        {"wide char", 6, 4, "char"},
        {"unsigned char", 8, 1, "uchar"},
        {"float", 4, 4, "float"},
        {"double", 4, 8, "double"},
        {"long double", 4, 12, "ldouble"},
        {"complex", 3, 8, "int"},
        {"plain", 5, -1, "int"},
        {"LONG plain", 5, -1, "long"},
        {"unsigned plain", 7, -1, "uint"},
        {"flag", 2, -1, "uint"},
    };
    Unit u = unitHead("GNU C");
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& k = cases[i];
        if (k.size < 0)
            u.entry(kBaseUnsized, "t" + std::to_string(i)).text(k.name).u8(k.encoding);
        else
            u.entry(kBase, "t" + std::to_string(i))
                .text(k.name)
                .u8(static_cast<uint32_t>(k.size))
                .u8(k.encoding);
        u.entry(kVariable)
            .text("v" + std::to_string(i))
            .ref("t" + std::to_string(i))
            .address(0x1000 + 4 * i)
            .u8(1);
    }
    u.end();
    Conversion c = convert(u);
    ASSERT_EQ(c.error, "");
    for (size_t i = 0; i < std::size(cases); ++i) {
        const OxfRecord* v = find(c.oxf, "Symbol", "v" + std::to_string(i));
        ASSERT_NE(v, nullptr) << cases[i].name;
        EXPECT_EQ(v->fields.at("type"), cases[i].basic) << cases[i].name << " of size " << cases[i].size;
    }
}

// A subrange gives its dimension's count: upper - lower + 1 with both bounds, upper + 1 with the upper one
// alone, its count without an upper bound, and 1 without either (an array declared without a bound, and a
// zero-length one written with upper bound -1).
TEST(DwarvikObjectsTest, SubrangesGiveTheirDimensionsCount) {
    struct Case {
        const char* what;
        Abbrev subrange;
        std::vector<uint32_t> values;
        const char* count;
    };
    const Case cases[] = {
        {"upper bound 9", kSubUpper, {9}, "10"},
        {"upper bound 0", kSubUpper, {0}, "1"},
        {"lower bound 1 and upper bound 5", kSubLowerUpper, {1, 5}, "5"},
        {"lower bound 0 and upper bound 3", kSubLowerUpper, {0, 3}, "4"},
        {"lower bound 2 alone", kSubLower, {2}, "1"},
        {"count 7", kSubCount, {7}, "7"},
        {"count 1", kSubCount, {1}, "1"},
        {"no bound", kSubNone, {}, "1"},
        {"upper bound -1", kSubUpper4, {0xFFFFFFFF}, "1"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Unit u = unitHead("GNU C");
        u.entry(kArrayOf, "array").ref("int");
        u.entry(k.subrange);
        for (uint32_t v : k.values)
            k.subrange == kSubUpper4 ? u.u32(v) : u.u8(v);
        u.end();
        u.entry(kVariable).text("a").ref("array").address(0x1000).u8(1);
        u.end();
        Conversion c = convert(u);
        ASSERT_EQ(c.error, "");
        const OxfRecord* array = typeOfVariable(c.oxf, "a");
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(array->fields.at("count"), k.count);
        EXPECT_EQ(array->fields.at("type"), "int");
    }
}

// int m[2][3] of 24 bytes: the outer record (count 2, 24 bytes) refers to the inner one (count 3, 12 bytes,
// of int), which gets the higher index.
TEST(DwarvikObjectsTest, EachLevelOfAMultiDimensionalArrayIsARecord) {
    Unit u = unitHead("GNU C");
    u.entry(kArraySized, "matrix").ref("int").u8(24);
    u.entry(kSubUpper).u8(1);
    u.entry(kSubUpper).u8(2);
    u.end();
    u.entry(kVariable).text("m").ref("matrix").address(0x1000).u8(1);
    u.end();
    Conversion c = convert(u);
    ASSERT_EQ(c.error, "");
    const OxfRecord* outer = typeOfVariable(c.oxf, "m");
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->fields.at("count"), "2");
    EXPECT_EQ(outer->fields.at("size"), "24");
    const OxfRecord* inner = typeOf(c.oxf, outer->fields.at("type"));
    ASSERT_NE(inner, nullptr) << outer->fields.at("type");
    EXPECT_GT(inner->index, outer->index);
    EXPECT_EQ(inner->fields.at("count"), "3");
    EXPECT_EQ(inner->fields.at("size"), "12");
    EXPECT_EQ(inner->fields.at("type"), "int");
}

// In test mode a base type traces what it is decoded from: its name, encoding, size and bits.
TEST(DwarvikObjectsTest, TestModeTracesABaseTypesAttributes) {
    Unit u = unitHead("GNU C");
    u.entry(kBaseBits, "bits").text("flags").u8(4).u8(7).u8(3).u8(29);
    u.entry(kVariable).text("f").ref("bits").address(0x1000).u8(1);
    u.end();
    Conversion c = convert(u, 1);
    ASSERT_EQ(c.error, "");
    for (const char* line :
         {"AT2_name( \"flags\" )", "AT2_byte_size( 0x4 )", "AT2_encoding( 0x7 )", "AT2_bit_size( 0x3 )",
          "AT2_bit_offset( 0x1d )", "**** ScanBaseType2: type=\"flags\", encode=7, width=3, displ=1d",
          "BaseType \"flags\" decoded as 0x9 (see FT_xxx)"})
        EXPECT_TRUE(c.oxf.hasComment(line)) << line;
    const OxfRecord* f = find(c.oxf, "Symbol", "f");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->fields.at("type"), "uint");
}

// A type whose entry holds no byte at all is mapped with the length 0, which reads as none given: a later
// meeting warns and measures the entry again. One that has bytes is stepped over silently.
TEST(DwarvikObjectsTest, AMappedTypeWithoutLengthWarnsWhenMetAgain) {
    for (bool bare : {true, false}) {
        Unit u = unitHead("GNU C");
        if (bare)
            u.entry(kPointerBare, "pointer");
        else
            u.entry(kPointer, "pointer").u8(4).ref("int");
        u.entry(kVariable).text("p").ref("pointer").address(0x1000).u8(1);
        u.end();
        Conversion c = convert(u);
        ASSERT_EQ(c.error, "");
        int warned = 0;
        for (const std::string& comment : c.oxf.comments)
            warned += comment.rfind("**** No length defined in TMap entry=", 0) == 0;
        EXPECT_EQ(warned, bare ? 1 : 0) << (bare ? "bare pointer" : "pointer to int");
        const OxfRecord* pointer = typeOfVariable(c.oxf, "p");
        ASSERT_NE(pointer, nullptr);
        EXPECT_EQ(pointer->fields.at("kind"), "pointer");
        EXPECT_EQ(pointer->fields.at("type"), bare ? "void" : "int");
    }
}

// Without a symbol table there is no range of global symbols to hold variables against.
TEST(DwarvikObjectsTest, VariablesOfAFileWithoutLabelsAreKept) {
    Unit u = unitHead("GNU C");
    u.entry(kVariable).text("visible").ref("word").address(0x2000).u8(1);
    u.entry(kVariable).text("hidden").ref("int").address(0x2004).u8(0);
    u.end();
    Conversion c = convert(u);
    const OxfRecord* visible = find(c.oxf, "Symbol", "visible");
    const OxfRecord* hidden = find(c.oxf, "Symbol", "hidden");
    ASSERT_NE(visible, nullptr);
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(visible->fields.count("storageClass"), 0u);
    EXPECT_EQ(hidden->fields.at("storageClass"), "static");
    EXPECT_EQ(typeOf(c.oxf, visible->fields.at("type"))->fields.at("kind"), "typedef");
}

TEST(DwarvikObjectsTest, FunctionWithoutExternalFlagIsStatic) {
    Unit u = unitHead("GNU C");
    u.entry(kStaticFunction).text("inner").u32(0x100).u32(0x120);
    u.entry(kExternalFunction).text("outer").u8(1).u32(0x120).u32(0x140);
    u.end();
    Conversion c = convert(u);
    const OxfRecord* inner = find(c.oxf, "Symbol", "inner");
    const OxfRecord* outer = find(c.oxf, "Symbol", "outer");
    ASSERT_NE(inner, nullptr);
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(inner->fields.at("storageClass"), "static");
    EXPECT_EQ(inner->fields.at("module"), "@Module.0");
    EXPECT_EQ(outer->fields.count("storageClass"), 0u);
    EXPECT_EQ(outer->fields.count("module"), 0u);
    EXPECT_EQ(c.oxf.all("Block").size(), 2u);
}

// A bit size without bit offset and byte size, over a type that is no basic one: the storage unit is
// the type's, and the fitting ends.
TEST(DwarvikObjectsTest, BitFieldWithoutStorageSizeIsFitted) {
    for (const char* producer : {"GNU C", "GHS C"}) {
        Unit u = unitHead(producer);
        u.entry(kStruct, "s").text("packed").u8(4);
        u.entry(kMemberWidth).text("wide").ref("word").u8(40).offset(0);
        u.entry(kMemberWidth).text("narrow").ref("word").u8(3).offset(0);
        u.end();
        u.end();
        Conversion c = convert(u);
        ASSERT_EQ(c.error, "") << producer;
        const OxfRecord* s = find(c.oxf, "Type", "packed");
        ASSERT_NE(s, nullptr) << producer;
        EXPECT_EQ(s->fields.at("count"), "2") << producer;
        int bitfields = 0;
        for (const OxfRecord* r : c.oxf.all("Type"))
            bitfields += r->fields.at("kind") == "bitfield";
        EXPECT_EQ(bitfields, std::string(producer) == "GNU C" ? 2 : 0) << producer;
    }
}

// Where a bit field's bits are counted from depends on the compiler: GHS counts them from the structure's
// start (its bit offset plus 8 times the byte offset, then fitted into a 4-byte unit); ARM stores a field
// without a byte size in a long whatever its declared type; GNU takes the declared type's size.
TEST(DwarvikObjectsTest, BitFieldPlacementByCompiler) {
    struct Case {
        const char* producer;
        const char* declared;
        uint32_t byteOffset, bitSize, bitOffset;
        const char* value; // the member's byte offset
        const char* count; // the field's bit offset from bit 0 of its unit
        const char* type;  // the unit's type
    };
    const Case cases[] = {
        {"GHS C", "int", 4, 5, 3, "1", "27", "int"},    {"GHS C", "int", 0, 5, 3, "0", "3", "int"},
        {"ARM C", "schar", 0, 3, 2, "0", "27", "long"}, {"ARM C", "ushort", 0, 5, 1, "0", "26", "ulong"},
        {"GNU C", "schar", 0, 3, 2, "0", "3", "char"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.producer) + " " + k.declared + " at " + std::to_string(k.byteOffset));
        Unit u = unitHead(k.producer);
        u.entry(kStruct).text("bits").u8(8);
        u.entry(kMemberBits).text("f").ref(k.declared).u8(k.bitSize).u8(k.bitOffset).offset(k.byteOffset);
        u.end();
        u.end();
        Conversion c = convert(u);
        ASSERT_EQ(c.error, "");
        const OxfRecord* member = find(c.oxf, "Member", "f");
        ASSERT_NE(member, nullptr);
        EXPECT_EQ(member->fields.at("value"), k.value);
        const OxfRecord* field = typeOf(c.oxf, member->fields.at("type"));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->fields.at("kind"), "bitfield");
        EXPECT_EQ(field->fields.at("size"), std::to_string(k.bitSize));
        EXPECT_EQ(field->fields.at("count"), k.count);
        EXPECT_EQ(field->fields.at("type"), k.type);
    }
}

TEST(DwarvikObjectsTest, UnknownChildKeepsTheMembersGathered) {
    {
        Unit u = unitHead("GNU C");
        u.entry(kStruct).text("pair").u8(8);
        u.entry(kMember).text("a").ref("int").offset(0);
        u.entry(kLabel).text("stray");
        u.entry(kMember).text("b").ref("uchar").offset(4);
        u.end();
        u.end();
        Conversion c = convert(u);
        const OxfRecord* pair = find(c.oxf, "Type", "pair");
        ASSERT_NE(pair, nullptr);
        EXPECT_EQ(pair->fields.at("count"), "2");
        EXPECT_TRUE(c.oxf.hasComment("**** ScanStruct2: unexpected TAG=a"));
        const OxfRecord* b = find(c.oxf, "Member", "b");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->fields.at("value"), "4");
    }
    {
        Unit u = unitHead("GNU C");
        u.entry(kStruct).text("cut").u8(8);
        u.entry(kMember).text("a").ref("int").offset(0);
        u.entry(99);
        u.end();
        u.end();
        Conversion c = convert(u);
        EXPECT_TRUE(c.oxf.hasComment("**** ScanStruct2: cannot find abbrev decl=63"));
        const OxfRecord* cut = find(c.oxf, "Type", "cut");
        ASSERT_NE(cut, nullptr);
        EXPECT_EQ(cut->fields.at("count"), "1");
        EXPECT_TRUE(cut->fields.count("info"));
    }
}

// A pointer whose pointee is itself would be converted without end.
TEST(DwarvikObjectsTest, PointerToItselfEnds) {
    Unit u = unitHead("GNU C");
    u.entry(kPointer, "loop").u8(4).ref("loop");
    u.entry(kVariable).text("p").ref("loop").address(0x1000).u8(1);
    u.end();
    Conversion c = convert(u);
    ASSERT_EQ(c.error, "");
    EXPECT_TRUE(c.oxf.hasComment("nested too deep"));
    EXPECT_NE(find(c.oxf, "Symbol", "p"), nullptr);
}

} // namespace
