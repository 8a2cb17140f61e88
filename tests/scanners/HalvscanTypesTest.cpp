// TASKING type descriptions as FST type records and OXF Type and Member records: the type map, the
// typedef map, references to types defined later, and bitfields laid out in their units.

#include "HalvscanTestSupport.h"

#include "FstRecords.h"

#include <gtest/gtest.h>

namespace {

using fst::getU16;
using fst::getU32;

// A file whose debug part is the given types blocks, and public names when given.
std::string withTypes(const std::string& processor, const std::string& debug,
                      const std::string& external = "") {
    // The strings are the eight parts of the module in the order of its part pointers: public
    // names go fourth and the debug part fifth. The other six are passed empty, so a failure
    // points at the types or the names.
    return taskingModule(processor, {"", "", "", external, debug, "", "", ""});
}

// Wraps the descriptions in one block of type 1 that carries the module's name. Joining the
// results of two calls gives a debug part with two modules, which is how the same type index can
// be defined once in each.
std::string typesBlock(const std::function<void(Ieee695Builder&)>& body,
                       const std::string& module = "main.c") {
    Ieee695Builder d;
    d.BB(1, 0).name(module);
    body(d);
    d.BE();
    return d.str();
}

// Reads staged type records back by type number. Numbers start at 100, so type 100 is the record
// at index 0 and type 103 the one at index 3. Only a reference to the tables is held, so the
// tables must outlive it.
struct Types {
    halvscan::HalvscanTables& t;
    uint32_t count() const { return t.header.typeCount; }
    std::array<uint8_t, 24> operator[](uint32_t number) const {
        std::array<uint8_t, 24> r{};
        // The subtraction is unsigned, so a number below 100 wraps to a huge one and fails here
        // too. EXPECT_LT records the failure without returning, so the range is tested again
        // before the read, and a bad number gives 24 zero bytes.
        EXPECT_LT(number - 100, count()) << number;
        if (number - 100 < count())
            t.read_staged(fst::Staged::Types, number - 100, r.data(), r.size());
        return r;
    }
    // The member or enumerator entries of a list: offset or value, name, type.
    std::vector<std::array<uint32_t, 3>> list(uint32_t offset, uint32_t n) const {
        std::vector<std::array<uint32_t, 3>> out;
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t e[16] = {};
            // Lists lie in the image, not in the staged records, and a record holds only their
            // offset. Entries are 16 bytes apart, so entry 2 of a list at offset 0x40 is read at
            // 0x60; the last four bytes of an entry are not returned.
            t.image.read_at(static_cast<int32_t>(offset + 16 * i), e, sizeof e);
            out.push_back({getU32(e), getU32(e + 4), getU32(e + 8)});
        }
        return out;
    }
};

// The kinds of the records in number order, the here_type_index of each agreeing with its position.
std::vector<int> kinds(const Types& types) {
    std::vector<int> out;
    for (uint32_t n = 100; n < 100 + types.count(); ++n) {
        auto r = types[n];
        // A record carries its own number in its first four bytes and its kind in byte 4. If a
        // type took a number without writing a record, the records after it would disagree with
        // their position here.
        EXPECT_EQ(getU32(r.data()), n);
        out.push_back(r[4]);
    }
    return out;
}

TEST(HalvscanTypesTest, DescriptionsBecomeRecords) {
    struct Case {
        const char* what;
        const char* processor;
        // Writes the descriptions under test. After tkType comes a code with its operands, such as
        // 'S' and a size, and then the members as name, type and offset. A type is either a basic
        // number, an index from 256 up, or a nested description such as 'P', 300.
        std::function<void(Ieee695Builder&)> body;
        // Expected kinds in number order. In these cases 35 is a pointer, 36 an array, 37 a
        // struct, 38 a union, 39 a bitfield, 40 a function, 41 a typedef or placeholder, and 43 an
        // enumeration.
        std::vector<int> kinds;
        // Checks of the records and member lists.
        std::function<void(const Types&)> check;
    };
    const Case cases[] = {
        {"struct holding a pointer to itself",
         "tri",
         [](Ieee695Builder& b) {
             // The struct takes its number only after its members are read, so the nested pointer
             // becomes 100 and the struct 101. The pointer must then lead forward to 101, and the
             // member "next" back to 100.
             tkType(b, 300, "node").numbers({'S', 8});
             b.name("next").numbers({'P', 300, 0}).name("value").numbers({16, 4});
         },
         {35, 37},
         [](const Types& ty) {
             EXPECT_EQ(getU32(&ty[100][8]), 101u);
             EXPECT_EQ(ty[100][13], 4);
             auto s = ty[101];
             // In a struct record the size is at 12, the offset of the member list at 16 and the
             // member count at 20. The basic type 16 of the description comes out as type 6.
             EXPECT_EQ(getU32(&s[12]), 8u);
             EXPECT_EQ(getU16(&s[20]), 2);
             auto m = ty.list(getU32(&s[16]), 2);
             EXPECT_EQ(m[0][2], 100u);
             EXPECT_EQ(m[1][0], 4u);
             EXPECT_EQ(m[1][2], 6u);
         }},
        {"two members at offset 0 make a union",
         "tri",
         [](Ieee695Builder& b) {
             // Both members start at offset 0 and the last is no bitfield, so the size of 4 does
             // not matter and the record is a union. The next case differs in its last member
             // only.
             tkType(b, 300, "u").numbers({'S', 4});
             b.name("a").numbers({16, 0}).name("b").numbers({3, 0});
         },
         {38},
         nullptr},
        {"a bitfield as last member keeps it a struct",
         "tri",
         [](Ieee695Builder& b) {
             // The final 0 of "b" is its position in bits. Bitfields commonly share offset 0 with
             // their neighbour, so a last member of this kind must not turn the struct into a
             // union. It adds two records: the description's own and the one laid out for the
             // member.
             tkType(b, 300, "s").numbers({'S', 4});
             b.name("a").numbers({3, 0}).name("b").numbers({'g', 0, 4, 0, 0});
         },
         {39, 39, 37},
         nullptr},
        {"80C196 bitfields share a ushort unit",
         "296sa_c",
         [](Ieee695Builder& b) {
             // The fields take bits 0 to 2 and bits 3 to 6. Seven bits would fit a byte, but on
             // this processor the unit is still type 3, the ushort, and both members are at offset
             // 0.
             tkType(b, 300, "s").numbers({'S', 2});
             b.name("a").numbers({'g', 0, 3, 0, 0}).name("b").numbers({'g', 0, 4, 0, 3});
         },
         {39, 39, 39, 39, 37},
         [](const Types& ty) {
             auto m = ty.list(getU32(&ty[104][16]), 2);
             EXPECT_EQ(m[0][0], 0u);
             EXPECT_EQ(m[1][0], 0u);
             for (int i = 0; i < 2; ++i) {
                 // The member leads to the bitfield laid out for it, not to the generic one. In
                 // that record byte 8 is the first bit within the unit, byte 9 the width, and the
                 // value at 12 the type of the unit.
                 auto r = ty[m[i][2]];
                 EXPECT_EQ(r[4], 39);
                 EXPECT_EQ(getU32(&r[12]), 3u) << i;
                 EXPECT_EQ(r[8], i == 0 ? 0 : 3);
                 EXPECT_EQ(r[9], i == 0 ? 3 : 4);
             }
         }},
        {"TriCore bitfields in a byte and in a ushort unit",
         "tri",
         [](Ieee695Builder& b) {
             // Bit 12 with width 4 is byte 1, bit 4, and ends within that byte, so the unit is a
             // uchar at offset 1. The second field has 12 bits from bit 4: it needs 4 + 12 = 16
             // bits, so its unit is two bytes at offset 0.
             tkType(b, 300, "a").numbers({'S', 4});
             b.name("x").numbers({'g', 0, 4, 0, 12});
             tkType(b, 301, "b").numbers({'S', 4});
             b.name("y").numbers({'g', 1, 12, 0, 4});
         },
         {39, 39, 37, 39, 39, 37},
         [](const Types& ty) {
             auto x = ty.list(getU32(&ty[102][16]), 1)[0];
             EXPECT_EQ(x[0], 1u);
             EXPECT_EQ(getU32(&ty[x[2]][12]), 1u);
             EXPECT_EQ(ty[x[2]][8], 4);
             auto y = ty.list(getU32(&ty[105][16]), 1)[0];
             EXPECT_EQ(y[0], 0u);
             EXPECT_EQ(getU32(&ty[y[2]][12]), 4u); // signed: short
             EXPECT_EQ(ty[y[2]][8], 4);
         }},
        {"an unsigned 1-bit field named bit is type 12 without a record",
         "tri",
         [](Ieee695Builder& b) {
             // The 1-bit field gets the built-in type 12, so no bitfield record appears at all.
             // The last member is a plain one at offset 0, which is why the only record is a
             // union.
             tkType(b, 300, "s").numbers({'S', 1});
             b.name("bit").numbers({'g', 0, 1, 0, 0}).name("c").numbers({3, 0});
         },
         {38},
         [](const Types& ty) { EXPECT_EQ(ty.list(getU32(&ty[100][16]), 2)[0][2], 12u); }},
        {"arrays: 10 ints, and an open bound",
         "tri",
         [](Ieee695Builder& b) {
             // The operand after the element type is the last index, not the count: 9 gives 10
             // elements of 4 bytes, 40 in total. The bound 0xFFFFFFFF marks an open array, whose
             // count and size are both 0.
             tkType(b, 300, "t").numbers({'Z', 16, 9});
             tkType(b, 301, "open").numbers({'Z', 16}).number(0xFFFFFFFF);
         },
         {36, 36},
         [](const Types& ty) {
             EXPECT_EQ(getU32(&ty[100][8]), 40u);
             EXPECT_EQ(getU32(&ty[100][12]), 10u);
             EXPECT_EQ(getU32(&ty[101][8]), 0u);
             EXPECT_EQ(getU32(&ty[101][12]), 0u);
         }},
        {"typedefs of a basic and of a typedef'd type add nothing",
         "tri",
         [](Ieee695Builder& b) {
             // Basic type 5 is type 3 in the records. Index 300 maps to it and 301 maps through
             // 300, so the pointer to 301 must hold 3, and its own record is the only one written.
             tkType(b, 300, "word").numbers({'T', 5});
             tkType(b, 301, "w2").numbers({'t', 300});
             tkType(b, 302, "p").numbers({'P', 301});
         },
         {35},
         [](const Types& ty) { EXPECT_EQ(getU32(&ty[100][8]), 3u); }},
        {"enumeration of byte size has base char",
         "tri",
         [](Ieee695Builder& b) {
             // The second operand is the size in bytes, and size 1 selects base type 2, char. The
             // record holds the list at 12, the enumerator count at 16 and the base type at 20; a
             // list entry starts with the enumerator's value.
             tkType(b, 300, "color").numbers({'N', 0, 1});
             b.name("RED").number(0).name("BLUE").number(7);
         },
         {43},
         [](const Types& ty) {
             EXPECT_EQ(getU32(&ty[100][20]), 2u);
             EXPECT_EQ(getU32(&ty[100][16]), 2u);
             EXPECT_EQ(ty.list(getU32(&ty[100][12]), 2)[1][0], 7u);
         }},
        // Type numbers and record positions stay in step: the function keeps the number it took before
        // its parameters, whose own records come after it.
        {"function numbered before the records of its parameters",
         "tri",
         [](Ieee695Builder& b) {
             // The operand 16 is the return type and the 2 after it the parameter count, followed
             // by a pointer to type 3 and a plain 16. The function is 100 and its parameter's
             // pointer 101, so the pointer to the function, described next, is 102.
             tkType(b, 300, "fn").numbers({'x', 0x22, 0, 0, 16, 2, 'P', 3, 16, 1});
             tkType(b, 301, "pf").numbers({'P', 300});
         },
         {40, 35, 35},
         [](const Types& ty) {
             auto f = ty[100];
             EXPECT_EQ(getU32(&f[8]), 6u);
             EXPECT_EQ(f[12], 10);
             EXPECT_EQ(f[13], 2);
             auto params = ty.list(getU32(&f[16]), 2);
             EXPECT_EQ(params[0][2], 101u);
             EXPECT_EQ(params[1][2], 6u);
             EXPECT_EQ(getU32(&ty[102][8]), 100u);
         }},
        // A corrupted typedef keeps a placeholder record, so the struct after it is found at its number.
        {"corrupted typedef gets a placeholder",
         "tri",
         [](Ieee695Builder& b) {
             // Index 999 is never defined. Without a record for "bad" the struct would be written
             // at 100 while later references expect 101; the placeholder of kind 41 refers to type
             // 1 and holds the place.
             tkType(b, 300, "bad").numbers({'T', 999});
             tkType(b, 301, "s").numbers({'S', 2});
             b.name("a").numbers({5, 0});
             tkType(b, 302, "ps").numbers({'P', 301});
         },
         {41, 37, 35},
         [](const Types& ty) {
             EXPECT_EQ(getU32(&ty[100][8]), 1u);
             EXPECT_EQ(getU32(&ty[102][8]), 101u);
         }},
        {"an enumeration without enumerators ends at the next record",
         "tri",
         [](Ieee695Builder& b) {
             // Enumerators have no count in the description, so the list ends where something
             // other than a name follows. Here that is at once: the count is 0, and the pointer's
             // description must still be read from its start.
             tkType(b, 300, "none").numbers({'N', 0, 4});
             tkType(b, 301, "p").numbers({'P', 300});
         },
         {43, 35},
         [](const Types& ty) {
             EXPECT_EQ(getU32(&ty[100][16]), 0u);
             EXPECT_EQ(getU32(&ty[100][20]), 8u);
         }},
        {"a reference never defined keeps its mark",
         "tri",
         [](Ieee695Builder& b) {
             // The reference stays as 0x800000 with the TASKING index in the low bits: 999 is
             // 0x3E7, so the record holds 0x8003E7. The conversion still succeeds.
             tkType(b, 300, "p").numbers({'P', 999});
         },
         {35},
         [](const Types& ty) { EXPECT_EQ(getU32(&ty[100][8]), 0x800000u | 999); }},
    };
    for (const Case& c : cases) {
        HalvscanRun run;
        ASSERT_EQ(run.convert(withTypes(c.processor, typesBlock(c.body))), "") << c.what;
        Types types{*run.halvscan.tables()};
        EXPECT_EQ(kinds(types), c.kinds) << c.what;
        // The checks fetch records by fixed numbers and follow the offsets in them, so they run
        // only when the kinds came out as expected. Two cases have no checks beyond the kinds.
        if (c.check && kinds(types) == c.kinds) {
            SCOPED_TRACE(c.what);
            c.check(types);
        }
    }
}

// The pointer is read before its struct has a number: first the mark, then the struct's number.
TEST(HalvscanTypesTest, ForwardReferenceIsMarkedThenResolved) {
    HalvscanRun run;
    ASSERT_EQ(run.convert(withTypes("tri", typesBlock([](Ieee695Builder& b) {
                                        tkType(b, 300, "node").numbers({'S', 4});
                                        b.name("next").numbers({'P', 300, 0});
                                    })),
                          1),
              "");
    // The steps of one resolution: index 300 is not in the map when the pointer is read, the
    // struct is then given number 101, and the pointer is updated to it. Only the presence of the
    // messages is tested, not their order.
    for (const char* line :
         {"TMAP:Cannot find TASKING_type=300", "Run UpdateTypes for fst_ti=101 as tk_ti=300\n",
          "PTR:Updated tk_ti=300 as fst_ti=101\n"})
        EXPECT_NE(run.printed.find(line), std::string::npos) << line;
    auto types = run.result.all("Type");
    ASSERT_EQ(types.size(), 2u);
    // References in the text count from 0 where type numbers count from 100, so type 101 is
    // "@Type.1", the second Type record.
    EXPECT_EQ(types[0]->fields.at("type"), "@Type.1");
    EXPECT_EQ(types[1]->fields.at("kind"), "struct");
    EXPECT_EQ(unquote(types[1]->fields.at("name")), "node");
}

// The second module's numbers start after the first's; its forward references resolve as in the first.
TEST(HalvscanTypesTest, ForwardReferenceInALaterModule) {
    std::string debug = typesBlock([](Ieee695Builder& b) {
                            tkType(b, 300, "a").numbers({'S', 4});
                            b.name("x").numbers({16, 0});
                        }) +
                        typesBlock(
                            [](Ieee695Builder& b) {
                                // Index 300 is defined again, so the map of the first module must
                                // no longer apply. The pointer is 101, this struct 102 and the
                                // alias 103: unlike a typedef of a basic type, a typedef of a
                                // struct gets a record, again of kind 37.
                                tkType(b, 300, "node").numbers({'S', 4});
                                b.name("next").numbers({'P', 300, 0});
                                tkType(b, 301, "alias").numbers({'T', 300});
                            },
                            "other.c");
    Ieee695Builder external;
    // The last argument is the type index of the name. Index 300 must give 102 from the second
    // module and not 100 from the first, 301 gives the alias, and 999 is defined in neither.
    publicName(external, 32, "_head", 0x100, 19, 1, 300);
    publicName(external, 33, "_copy", 0x104, 19, 1, 301);
    publicName(external, 34, "_lost", 0x108, 19, 1, 999);
    HalvscanRun run;
    ASSERT_EQ(run.convert(withTypes("tri", debug, external.str())), "");
    Types types{*run.halvscan.tables()};
    EXPECT_EQ(kinds(types), (std::vector<int>{37, 35, 37, 37}));
    EXPECT_EQ(getU32(&types[101][8]), 102u);
    // Public names take the last module's types; one never defined becomes void.
    std::vector<uint32_t> symbolTypes;
    PagedBuffer& globals = run.halvscan.tables()->staging(fst::Staged::Globals);
    // Staged globals are records of 36 bytes with the type number at offset 20. The condition
    // stops before a partial record at the end.
    for (int32_t at = 0; at + 36 <= globals.size(); at += 36) {
        uint8_t r[36];
        globals.read_at(at, r, sizeof r);
        symbolTypes.push_back(getU32(r + 20));
    }
    EXPECT_EQ(symbolTypes, (std::vector<uint32_t>{102, 103, 0}));
    auto oxfTypes = run.result.all("Type");
    ASSERT_EQ(oxfTypes.size(), 4u);
    EXPECT_EQ(oxfTypes[1]->fields.at("type"), "@Type.2");
}

// A structure whose bitfield is defined after it: its members are laid out again once the bitfield is.
TEST(HalvscanTypesTest, BitfieldDefinedAfterItsStructure) {
    HalvscanRun run;
    ASSERT_EQ(run.convert(withTypes("tri", typesBlock([](Ieee695Builder& b) {
                                        // The operand 12 can be placed only once type 301 is
                                        // known: for a plain member it counts bytes, for a
                                        // bitfield bits. As bits it is byte 1, bit 4. The struct
                                        // keeps number 100, the description becomes 101 and the
                                        // laid out field 102.
                                        tkType(b, 300, "s").numbers({'S', 4});
                                        b.name("a").numbers({3, 0}).name("f").numbers({301, 12});
                                        tkType(b, 301, "bits").numbers({'g', 0, 4, 0});
                                    }))),
              "");
    Types types{*run.halvscan.tables()};
    EXPECT_EQ(kinds(types), (std::vector<int>{37, 39, 39}));
    auto f = types.list(getU32(&types[100][16]), 2)[1];
    EXPECT_EQ(f[0], 1u);
    EXPECT_EQ(f[2], 102u);
    EXPECT_EQ(types[102][8], 4);
    EXPECT_EQ(getU32(&types[102][12]), 1u);
}

TEST(HalvscanTypesTest, OutputOfTheTypes) {
    HalvscanRun run;
    ASSERT_EQ(run.convert(taskingProgram("tri")), "");
    auto types = run.result.all("Type");
    ASSERT_EQ(types.size(), 9u);
    std::vector<std::string> kindsWritten;
    for (auto* t : types)
        kindsWritten.push_back(t->fields.at("kind"));
    // The generic bitfields of the descriptions come before the members' own, laid out in their units.
    EXPECT_EQ(kindsWritten, (std::vector<std::string>{"pointer", "bitfield", "bitfield", "bitfield",
                                                      "bitfield", "struct", "enum", "function", "array"}));
    // Position n in this list is type 100 + n, so the pointer's "@Type.5" is the struct at
    // position 5. For a bitfield "count" is the width in bits, while for a struct it is the number
    // of members.
    EXPECT_EQ(types[0]->fields.at("type"), "@Type.5");
    EXPECT_EQ(types[2]->fields.at("type"), "uchar");
    EXPECT_EQ(types[4]->fields.at("type"), "char");
    EXPECT_EQ(types[4]->fields.at("count"), "3");
    EXPECT_EQ(types[5]->fields.at("count"), "3");
    EXPECT_EQ(types[6]->fields.at("size"), "1");
    EXPECT_EQ(types[8]->fields.at("size"), "40");
    auto members = run.result.all("Member");
    ASSERT_EQ(members.size(), 5u);
    EXPECT_EQ(unquote(members[2]->fields.at("name")), "mode");
    EXPECT_EQ(members[2]->fields.at("value"), "4");
    EXPECT_EQ(members[2]->fields.at("type"), "@Type.4");
}

TEST(HalvscanTypesTest, DamagedDescriptionsStop) {
    struct {
        const char* what;
        std::function<void(Ieee695Builder&)> body;
        const char* message;
    } cases[] = {
        {"index below 256",
         [](Ieee695Builder& b) {
             // Indexes below 256 are refused for a description, since they would collide with the
             // basic types that the descriptions name by small numbers.
             tkType(b, 200, "x").numbers({'P', 3});
         },
         "Unrecognized compound type at "},
        {"TY naming another NN",
         [](Ieee695Builder& b) { b.NN(300, "x").byte(0xF2).number(300).byte(0xCE).number(301).number(3); },
         "Unexpected type ident at "},
        {"no type code", [](Ieee695Builder& b) { tkType(b, 300, "x"); }, "Cannot scan type index at "},
        {"struct without size", [](Ieee695Builder& b) { tkType(b, 300, "x").number('S'); },
         "Invalid struct type encountered at "},
        {"bitfield without width",
         [](Ieee695Builder& b) {
             tkType(b, 300, "x").numbers({'g', 0});
         },
         "Invalid bitfield type encountered at "},
        {"pointers nested beyond any program",
         [](Ieee695Builder& b) {
             tkType(b, 300, "x");
             for (int i = 0; i < 200; ++i)
                 b.number('P');
             b.number(3);
         },
         "Unexpected record at "},
    };
    for (const auto& c : cases) {
        HalvscanRun run;
        // The messages end with a position, so only the beginning is compared: rfind with start 0
        // finds the text at the very front or not at all.
        EXPECT_EQ(run.convert(withTypes("tri", typesBlock(c.body))).rfind(c.message, 0), 0u) << c.what;
    }
    // An enumeration that runs into the end of the file.
    Ieee695Builder d;
    // No BE closes this block, and the last byte of the file is cut off as well. The search for
    // enumerators must stop at the end of the data instead of reading on.
    d.BB(1, 0).name("main.c");
    tkType(d, 300, "e").numbers({'N', 0, 4});
    std::string bytes = withTypes("tri", d.str());
    HalvscanRun run;
    EXPECT_EQ(run.convert(bytes.substr(0, bytes.size() - 1)).rfind("Unexpected record at ", 0), 0u);
}

// Attributes that lead to each other: sizing an array of them ends.
TEST(HalvscanTypesTest, CircularTypesAreBounded) {
    HalvscanRun run;
    ASSERT_EQ(run.convert(withTypes("tri", typesBlock([](Ieee695Builder& b) {
                                        // Type 300 refers to 301 and 301 back to 300, so following
                                        // them for an element size never reaches a sized type. The
                                        // conversion must end all the same, with both attribute
                                        // records and the array written.
                                        tkType(b, 300, "a").numbers({'Q', 1, 301});
                                        tkType(b, 301, "b").numbers({'Q', 1, 300});
                                        tkType(b, 302, "arr").numbers({'Z', 300, 3});
                                    }))),
              "");
    Types types{*run.halvscan.tables()};
    EXPECT_EQ(kinds(types), (std::vector<int>{41, 41, 36}));
    EXPECT_EQ(getU32(&types[100][8]), 101u);
}

} // namespace
