// The PLC dialect's type descriptions read from types blocks built here: records and their numbers,
// structures with bitfield units and unions, pointer forms by processor, fractional types, and forward
// references across modules taking their types when the type is described.

#include "FerrowTestSupport.h"
#include "Ieee695Builder.h"
#include "Ieee695Readers.h"

#include <gtest/gtest.h>

namespace {

using B = Ieee695Builder;
using fst::FstType;

// A structure or union member as the tests compare it: the name as text and the type as a table
// number, where numbers from 100 up belong to types the module describes.
struct Member {
    std::string name;
    uint32_t offset;
    uint16_t type;
    bool operator==(const Member&) const = default;
};
// Lets a failed comparison print members readably, for example "next@2:100" for next at offset 2
// with type 100.
std::ostream& operator<<(std::ostream& out, const Member& m) {
    return out << m.name << "@" << m.offset << ":" << m.type;
}

// The vectors run in parallel: members[i] belongs to types[i], and symbolTypes[i] to symbols[i].
// Described types are numbered from 100 in table order, so types[3] is the type that others refer
// to as 103.
struct TypesResult {
    std::vector<FstType> types;
    std::vector<std::vector<Member>> members; // per type, for structures and unions
    std::vector<SymbolRow> symbols;
    std::vector<uint16_t> symbolTypes;
    std::string fatal;
    std::string printed;
};

// Wraps the debug blocks in an otherwise empty module, reads it and copies the tables out. Verbose
// output is always on, because one test looks for a message and others show the text on failure. A
// fatal error during the read leaves the vectors empty and fills fatal; printed is set in both
// cases.
TypesResult runTypes(const std::string& debug, const char* processor = "Z8") {
    FerrowRun r;
    r.ferrow.processor = processor;
    r.ferrow.tables.options.verbose = true;
    TypesResult out;
    try {
        auto image = read(r.ferrow, B::module({"", "", "", "", debug, "", "", B().ME().str()}),
                          ferrow::compile_plc_ieee695);
        for (uint32_t i = 0; auto t = image.fst_type(i); ++i) {
            out.types.push_back(*t);
            std::vector<Member> members;
            if (t->kind == fst::kStruct || t->kind == fst::kUnion) {
                for (uint32_t m = 0; m < t->count; ++m) {
                    // A member entry takes 12 bytes: the offset at 0, the place of the name at 4
                    // and the type number at 8. The member "next" of the first test is thus offset
                    // 2, its name, and type 100.
                    uint8_t entry[12];
                    EXPECT_TRUE(image.fst_read(t->members + 12 * m, entry, 12));
                    members.push_back({image.read_text(fst::getU32(entry + 4), 64), fst::getU32(entry),
                                       fst::getU16(entry + 8)});
                }
            }
            // Added for other kinds too, as an empty list; without it the indexes of members and
            // types would no longer agree.
            out.members.push_back(members);
        }
        for (uint32_t i = 0; auto s = image.fst_symbol(i); ++i) {
            out.symbols.push_back({image.read_text(s->name, 64), s->value, s->space, s->storageClass});
            out.symbolTypes.push_back(static_cast<uint16_t>(s->type));
        }
    } catch (const fst::FstFatal& f) {
        out.fatal = f.what();
    }
    out.printed = r.printed;
    return out;
}

// One described type: its opening TY, the components, the closing null TY.
std::string described(uint32_t index, const std::string& components) {
    // The index 0 ends the description, so components must not hold a null TY of their own. The
    // components are passed as bytes that a builder has already made.
    return B().TY(index, {0}).raw(components).TY(0, {0}).str();
}

// Types blocks are of kind 1 and the scope blocks below of kind 3. Tests give both the module's
// name and put the types first, ahead of the variables that use them.
std::string typesBlock(const std::string& module, const std::string& descriptions) {
    return B().BB(1, 0).name(module).raw(descriptions).BE().str();
}

std::string scopeBlock(const std::string& module, const std::string& variables) {
    return B().BB(3, 0).name(module).raw(variables).BE().str();
}

TEST(FerrowPlcIeee695TypesTest, StructuresPointersAndForwardReferences) {
    // a.c: pair { int lo; pointer to 0x101 next; } refers forward to 0x101, which a.c describes next;
    // holder { 0x103 p; } refers to a type that only b.c describes; 0x104 is never described.
    const std::string a = typesBlock("a.c", described(0x100, B().NN(40, "pair")
                                                                 .TY(8, {40})
                                                                 .ASN(40, 4)
                                                                 .NN(41, "lo")
                                                                 .TY(4, {41})
                                                                 .ASN(41, 0)
                                                                 .NN(42, "next")
                                                                 .TY(32, {42})
                                                                 .TY(0x101, {42})
                                                                 .ASN(42, 2)
                                                                 .str()) +
                                                described(0x102, B().NN(43, "holder")
                                                                     .TY(8, {43})
                                                                     .ASN(43, 2)
                                                                     .NN(44, "p")
                                                                     .TY(0x103, {44})
                                                                     .ASN(44, 0)
                                                                     .str()) +
                                                described(0x101, B().TY(32, {0}).TY(0x100, {0}).str())) +
                          scopeBlock("a.c", B().NN(45, "_head")
                                                .ATN(45, 0x101, 3)
                                                .ASN(45, 0x40)
                                                .NN(46, "_lost")
                                                .ATN(46, 0x104, 3)
                                                .ASN(46, 0x42)
                                                .str());
    // This module describes 0x103, a pointer to type 2, after a.c has already used it. Its scope
    // block is empty but still present.
    const std::string b =
        typesBlock("b.c", described(0x103, B().TY(32, {0}).TY(2, {0}).str())) + scopeBlock("b.c", "");
    // The order matters: with a.c first, the holder's member p has no known type when it is read
    // and must be completed while b.c is read.
    TypesResult r = runTypes(a + b);
    ASSERT_EQ(r.fatal, "") << r.printed;
    // Four descriptions give five types, because the pointer inside pair needs an entry of its
    // own. It is stored before pair, since pair's components are read before the structure is
    // complete.
    ASSERT_EQ(r.types.size(), 5u);
    // 100 the member pointer, 101 pair, 102 holder, 103 pointer to pair, 104 pointer to char.
    EXPECT_EQ(r.types[0].kind, fst::kPointer);
    // The member pointer's target index 0x101 is still unknown when pair is read. It becomes table
    // number 103 once 0x101 is described, after holder has taken 102.
    EXPECT_EQ(r.types[0].target, 103) << "typed when 0x101 was described";
    EXPECT_EQ(r.types[0].pointerSize, 2);
    EXPECT_EQ(r.types[1].kind, fst::kStruct);
    EXPECT_EQ(r.types[1].size, 4u);
    // In built-in numbers, the module's type 4 is table type 6 here. next follows at offset 2, and
    // its two bytes fill the structure's size of 4.
    EXPECT_EQ(r.members[1], (std::vector<Member>{{"lo", 0, 6}, {"next", 2, 100}}));
    EXPECT_EQ(r.members[2], (std::vector<Member>{{"p", 0, 104}})) << "typed by the later module";
    EXPECT_EQ(r.types[3].target, 101);
    EXPECT_EQ(r.types[4].target, 2);
    // Symbols: a described type, and one never described, which ends as uchar.
    ASSERT_EQ(r.symbols.size(), 2u);
    EXPECT_EQ(r.symbols[0].name, "head");
    EXPECT_EQ(r.symbolTypes[0], 103);
    EXPECT_EQ(r.symbolTypes[1], 1);
    // The message gives the index in decimal: 260 is 0x104, the type that neither module
    // describes. The symbol is kept, with type 1.
    EXPECT_NE(r.printed.find("TMAP Update:Cannot find PLCtype=260, using UCHAR\n"), std::string::npos);
}

TEST(FerrowPlcIeee695TypesTest, BitfieldUnitsUnionsAndFractions) {
    // A bitfield has two ASN records, position and then width: a covers bits 0 to 2 and b bits 3
    // to 12. Both fit in the structure's two bytes, so they share one 16-bit unit.
    const std::string flags = described(0x100, B().NN(50, "flags")
                                                   .TY(8, {50})
                                                   .ASN(50, 2)
                                                   .NN(51, "a")
                                                   .TY(16, {51})
                                                   .ASN(51, 0)
                                                   .ASN(51, 3)
                                                   .NN(52, "b")
                                                   .TY(16, {52})
                                                   .ASN(52, 3)
                                                   .ASN(52, 10)
                                                   .str());
    // Two ordinary members at the same offset 0. Unlike the bitfields above, these make the type a
    // union, although its opening TY 8 is the same as for a structure.
    const std::string either = described(0x101, B().NN(60, "either")
                                                    .TY(8, {60})
                                                    .ASN(60, 4)
                                                    .NN(61, "i")
                                                    .TY(4, {61})
                                                    .ASN(61, 0)
                                                    .NN(62, "l")
                                                    .TY(5, {62})
                                                    .ASN(62, 0)
                                                    .str());
    const std::string fractions = described(0x102, B().TY(19, {0}).str()) +
                                  described(0x103, B().TY(23, {0}).str()) +
                                  described(0x104, B().TY(17, {0}).str());
    // The array comes last, so the union it refers to is already known. Its ASN gives the number
    // of elements, 3.
    const std::string array = described(0x105, B().TY(96, {0}).ASN(0, 3).TY(0x101, {0}).str());
    TypesResult r = runTypes(typesBlock("a.c", flags + either + fractions + array));
    ASSERT_EQ(r.fatal, "") << r.printed;
    // The bitfields take numbers 100 and 101, the structure 102, the union 103 and the uchar
    // arrays 104 to 106, which leaves 107 for the array. The checks below depend on this order.
    ASSERT_EQ(r.types.size(), 8u);
    // Two bitfields in one ushort unit at offset 0: a structure, not a union.
    EXPECT_EQ(r.types[0].kind, fst::kBitfield);
    EXPECT_EQ(r.types[0].target, 3);
    EXPECT_EQ(r.types[1].bitPosition, 3);
    EXPECT_EQ(r.types[1].bitCount, 10);
    EXPECT_EQ(r.types[2].kind, fst::kStruct);
    // Both members have offset 0, the offset of their shared unit; the place within the unit is in
    // the bitfield types 100 and 101.
    EXPECT_EQ(r.members[2], (std::vector<Member>{{"a", 0, 100}, {"b", 0, 101}}));
    EXPECT_EQ(r.types[3].kind, fst::kUnion);
    // Fractions stand for no type; 16 bits add a 2- and a 4-element uchar array, 32 bits only the latter.
    for (size_t i : {4, 5, 6}) {
        EXPECT_EQ(r.types[i].kind, fst::kArray) << i;
        EXPECT_EQ(r.types[i].elementType, 1) << i;
    }
    EXPECT_EQ(r.types[4].count, 2u);
    EXPECT_EQ(r.types[5].count, 4u);
    EXPECT_EQ(r.types[6].count, 4u);
    // An array of three unions.
    EXPECT_EQ(r.types[7].elementType, 103);
    // Three unions of 4 bytes each make 12.
    EXPECT_EQ(r.types[7].size, 12u);
    EXPECT_EQ(r.types[7].count, 3u);
}

TEST(FerrowPlcIeee695TypesTest, PointerFormsByProcessor) {
    // Three pointer forms: 128, 32 and 192. The second points to the first, to show that a
    // pointer's size can depend on its target.
    const std::string forms = typesBlock("a.c", described(0x100, B().TY(128, {0}).TY(2, {0}).str()) +
                                                    described(0x101, B().TY(32, {0}).TY(0x100, {0}).str()) +
                                                    described(0x102, B().TY(192, {0}).TY(1, {0}).str()));
    TypesResult z8 = runTypes(forms, "Z8");
    ASSERT_EQ(z8.fatal, "");
    EXPECT_EQ(z8.types[0].pointerSize, 1);
    EXPECT_EQ(z8.types[0].smallPointer, 1);
    // Form 32 is two bytes wide in the structure test, also on the Z8; here it takes one byte,
    // since its target does.
    EXPECT_EQ(z8.types[1].pointerSize, 1) << "a pointer to a one-byte pointer";
    EXPECT_EQ(z8.types[2].codePointer, 1);
    EXPECT_EQ(z8.types[2].pointerSize, 2);

    // The same bytes are an error for the Z80. Only the first 38 characters are compared, because
    // the message goes on after "at".
    EXPECT_EQ(runTypes(forms, "Z80").fatal.substr(0, 38), "Unexpected pointer type encountered at");
    // The Z380 gets the 192 form alone, and its pointer is four bytes wide where the Z8 has two.
    TypesResult z380 =
        runTypes(typesBlock("a.c", described(0x102, B().TY(192, {0}).TY(1, {0}).str())), "Z380");
    ASSERT_EQ(z380.fatal, "");
    EXPECT_EQ(z380.types[0].pointerSize, 4);
}

TEST(FerrowPlcIeee695TypesTest, DamagedDescriptionsStop) {
    // Each case breaks one rule, and fatal holds the start of the expected message. The first ends
    // with TY 7 where the null type belongs, the second gives the opening TY the name 5 instead of
    // 0, the third describes index 0x20, and the fourth has a structure whose name index is 0. In
    // the last the structure is 1 byte, 8 bits, but the field starts at bit 4 and is 5 wide, so it
    // would end at bit 9.
    const struct {
        const char* what;
        std::string block;
        std::string fatal;
    } cases[] = {
        {"not closed by a null type",
         typesBlock("a.c", B().TY(0x100, {0}).TY(32, {0}).TY(2, {0}).TY(7, {0}).str()),
         "Unexpected Null types encountered at"},
        {"a named type ident", typesBlock("a.c", B().TY(0x100, {5}).TY(2, {5}).TY(0, {0}).str()),
         "Unexpected type ident at"},
        {"a built-in index", typesBlock("a.c", described(0x20, B().TY(2, {0}).str())),
         "Unrecognized compound type at"},
        {"a structure without a name", typesBlock("a.c", described(0x100, B().TY(8, {0}).ASN(0, 2).str())),
         "Unrecognized compound type at"},
        {"a bitfield past its structure",
         typesBlock(
             "a.c",
             described(0x100,
                       B().NN(1, "s").TY(8, {1}).ASN(1, 1).NN(2, "f").TY(16, {2}).ASN(2, 4).ASN(2, 5).str())),
         "Invalid bitfield at"},
    };
    for (const auto& c : cases) {
        std::string fatal = runTypes(c.block).fatal;
        // Cuts the message to the length of the expected text, as the rest varies. A read that
        // does not fail gives an empty string and so fails here too.
        EXPECT_EQ(fatal.substr(0, c.fatal.size()), c.fatal) << c.what << ": " << fatal;
    }
    // Nesting far beyond any real type stops instead of exhausting the stack.
    B deep;
    // One description holding 10000 pointers nested in each other and no closing null type. The
    // expected message is the one for an unrecognized type, so reading ends at a depth limit on
    // the way down and not at the missing end.
    deep.TY(0x100, {0});
    for (int i = 0; i < 10000; ++i)
        deep.TY(32, {0});
    EXPECT_EQ(runTypes(typesBlock("a.c", deep.str())).fatal.substr(0, 29), "Unrecognized compound type at");
}

} // namespace
