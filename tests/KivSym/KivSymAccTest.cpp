// The accessor interface: basic-type sizes per target model, a fresh key, the neutral base accessor, and
// the type-reference functions over a database's type table.

#include "KivSym/KivSymAcc.h"
#include "KivSym/KivSymBase.h"

#include "SymDbBuilder.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <string>

using namespace kivdb;

namespace {

// Fills the type-record columns that refer to nothing, such as the name of an unnamed type.
constexpr std::uint32_t NO_ENTRY = KIVDB_NONE;

// Each row gives bit sizes in the order char, short, long, int, pointer, float, double, long
// double. The got array below lists the accessor's fields in that same order, with long before
// int, so the two lists must change together. Model 1 shows why the order matters: its long is 32
// bits and its int 16.
TEST(KivSymAcc, BasicTypeSizesFollowTheTargetModel) {
    struct Case {
        int model;
        std::int32_t sizes[8];
        std::uint32_t pointerKind, c3x;
    };
    const Case cases[] = {
        {1, {8, 16, 32, 16, 32, 32, 64, 64}, 1, 0},   {2, {16, 16, 32, 16, 16, 32, 32, 32}, 0, 0},
        {10, {16, 16, 32, 16, 16, 32, 32, 32}, 0, 0}, {3, {8, 16, 32, 32, 32, 32, 64, 64}, 0, 0},
        {7, {8, 16, 32, 32, 32, 32, 64, 64}, 0, 0},   {11, {8, 16, 32, 32, 32, 32, 64, 64}, 0, 0},
        {8, {32, 32, 32, 32, 32, 32, 32, 64}, 0, 1},  {0, {8, 16, 32, 16, 16, 32, 32, 32}, 0, 0},
        {4, {8, 16, 32, 16, 16, 32, 32, 32}, 0, 0},   {14, {8, 16, 32, 16, 16, 32, 32, 32}, 0, 0},
    };
    for (const Case& c : cases) {
        KivSymAcc acc("KivSymAccTest.sizes" + std::to_string(c.model), c.model, 1);
        const std::int32_t got[8] = {acc.charBits,    acc.shortBits, acc.longBits,   acc.intBits,
                                     acc.pointerBits, acc.floatBits, acc.doubleBits, acc.longDoubleBits};
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(got[i], c.sizes[i]) << "model " << c.model << " size " << i;
        EXPECT_EQ(acc.pointerAddressKind, c.pointerKind);
        EXPECT_EQ(acc.c3xFlag, c.c3x);
        EXPECT_EQ(acc.targetModel, c.model);
    }
}

// A key starts with -1 for types and indexes but 0 for its kind and marks, so a zero-filled key
// would not be a fresh one. The base accessor then answers each request as if it knew no symbol.
TEST(KivSymAcc, FreshKeyAndNeutralBase) {
    KivExprValue key;
    EXPECT_EQ(key.kind, 0);
    EXPECT_EQ(key.joinElement, 0);
    EXPECT_EQ(key.frameLevel, 0);
    EXPECT_EQ(key.globalsAddress.space, 4);
    EXPECT_EQ(key.localsAddress.space, 4);
    EXPECT_EQ(key.globalsType, -1);
    EXPECT_EQ(key.localsType, -1);
    EXPECT_EQ(key.valueMark, 0u);
    EXPECT_EQ(key.definitionWords[2], -1);
    EXPECT_EQ(key.enumQuery.getRecordIndex(), -1);

    KivSymAcc acc("dummySymAcc", 11, 1);
    EXPECT_EQ(acc.addressUniverse().name(), "dummySymAcc.addrUniv");
    // The kind is set to a non-zero value first, so the check after the refused parse shows that
    // parseKey resets the key even when it finds nothing.
    key.kind = 5;
    EXPECT_FALSE(acc.parseKey(&key, "counter"));
    EXPECT_EQ(key.kind, 0);
    EXPECT_EQ(acc.findSymbolType(0, "counter", nullptr, nullptr), -1);
    // The buffer starts with text in it to prove that getTypeName writes an empty string instead
    // of leaving the old one. The call after it shows that a null buffer is accepted.
    char text[8] = "xyz";
    acc.getTypeName(&key, text);
    EXPECT_STREQ(text, "");
    acc.getTypeName(&key, nullptr);
    std::uint8_t buffer[8] = {};
    EXPECT_FALSE(acc.read(&key, buffer));
    EXPECT_FALSE(acc.write(&key, buffer));
    EXPECT_EQ(acc.getSize(&key), 0u);
    EXPECT_EQ(acc.getFirst(&key, nullptr), nullptr);
    EXPECT_EQ(acc.getAge(), 0u);
}

class SymTypeRefTest : public ::testing::Test {
protected:
    // The order of the records is fixed by how they refer to each other: a type code of 100 + n
    // means record n of this table. The pointer in record 1 names code 102 and so leads to the
    // struct in record 2. Inserting a record before others shifts these codes and the record
    // numbers used in the tests.
    void SetUp() override {
        SymDbBuilder db({"pair", "count_t", "color"});
        db.add(TYPE, {T_ARRAY, NO_ENTRY, 20, 10, T_USHORT, NO_ENTRY, 0});      // 100: unsigned short [10]
        db.add(TYPE, {T_POINTER, NO_ENTRY, 2, 0, 102, NO_ENTRY, 0});           // 101: pointer to struct
        db.add(TYPE, {T_STRUCT, db.name("pair"), 8, 2, 0, 0, 0});              // 102
        db.add(TYPE, {T_TYPEDEF, db.name("count_t"), 0, 0, 104, NO_ENTRY, 0}); // 103: typedef of a typedef
        db.add(TYPE, {T_TYPEDEF, NO_ENTRY, 0, 0, T_UINT, NO_ENTRY, 0});        // 104
        // The size column of a bit field counts bits, here 3, where the array, pointer, struct and
        // enum records count bytes.
        db.add(TYPE, {T_BITFIELD, NO_ENTRY, 3, 12, T_INT, NO_ENTRY, 0});       // 105
        db.add(TYPE, {T_ENUM, db.name("color"), 4, 3, 0, 0, 0});               // 106
        db.add(TYPE, {T_TYPEDEF, NO_ENTRY, 0, 0, 107, NO_ENTRY, 0});           // 107: a ring
        ASSERT_TRUE(db.write(temp.file("types.kdb")));
        ASSERT_EQ(server.open(temp.file("types.kdb")), 0);
    }
    // A record of -1 makes a reference that has only a type code, as for a basic type or a struct
    // without details.
    SymTypeRef ref(std::int32_t code, std::int32_t record = -1) { return {&server, code, record}; }

    TempFolder temp;
    KivSymBase server{"SymTypeRefTest.KivSym"};
};

// A code without a name leaves the caller's string alone, and the result is null only because that
// string is empty; with "kept" in it the same call returns "kept". A reference with a record adds
// the array count or the stored name, one without gives the bare kind.
TEST_F(SymTypeRefTest, Names) {
    std::string text;
    SymTypeRef unknown = ref(20);
    EXPECT_EQ(symTypeName(&unknown, &text), nullptr);
    text = "kept";
    EXPECT_STREQ(symTypeName(&unknown, &text), "kept");
    const std::pair<SymTypeRef, const char*> cases[] = {
        {ref(4), "unsigned short"},      {ref(53, 0), "array [10]"}, {ref(55, 2), "struct pair"},
        {ref(60, 3), "typedef count_t"}, {ref(60, 4), "typedef"},    {ref(58, 6), "enum color"},
        {ref(50, 1), "pointer"},         {ref(55), "struct"},        {ref(51), "this ptr"},
    };
    for (const auto& [r, expected] : cases) {
        std::string out;
        EXPECT_STREQ(symTypeName(&r, &out), expected);
    }
    EXPECT_EQ(symTypeName(nullptr, &text), nullptr);
    SymTypeRef pointer = ref(50, 1);
    EXPECT_STREQ(symTypeName(&pointer, nullptr), "pointer");
}

// Byte sizes are multiplied by 8, so the array of 20 bytes gives 160. Typedefs are followed to
// their end: record 3 leads to 4 and then to unsigned int, 32 bits. The typedef that names itself
// must end in -1 and not loop. Basic codes need neither record nor server, as the null server in
// the last case shows.
TEST_F(SymTypeRefTest, Bits) {
    const std::pair<SymTypeRef, std::int32_t> cases[] = {
        {ref(12), 1},      {ref(50, 1), 16}, {ref(30), -1},         {ref(7), 64},    {ref(55), 0},
        {ref(53, 0), 160}, {ref(55, 2), 64}, {ref(58, 6), 32},      {ref(59, 5), 3}, {ref(60, 3), 32},
        {ref(60, 7), -1},  {ref(1, 0), 8},   {{nullptr, 5, 3}, 32},
    };
    for (const auto& [r, bits] : cases)
        EXPECT_EQ(symTypeBits(&r), bits) << r.code << "/" << r.record;
}

// One call takes one step: the typedef in record 3 yields the typedef in record 4, not the
// unsigned int behind it. The out record is the code less 100, or -1 when the target is a basic
// type.
TEST_F(SymTypeRefTest, Targets) {
    SymTypeRef out;
    SymTypeRef array = ref(53, 0);
    EXPECT_EQ(symTypeTarget(&array, &out), 4);
    EXPECT_EQ(out.code, 4);
    EXPECT_EQ(out.record, -1);
    SymTypeRef pointer = ref(50, 1);
    EXPECT_EQ(symTypeTarget(&pointer, &out), T_STRUCT);
    EXPECT_EQ(out.record, 2);
    SymTypeRef typedefRef = ref(60, 3);
    EXPECT_EQ(symTypeTarget(&typedefRef, &out), T_TYPEDEF);
    EXPECT_EQ(out.record, 4);
    SymTypeRef structRef = ref(55, 2), basic = ref(50);
    EXPECT_EQ(symTypeTarget(&structRef, &out), -1);
    EXPECT_EQ(symTypeTarget(&basic, &out), -1);
    EXPECT_EQ(symTypeTarget(&pointer, nullptr), -1);
    // The table holds records 0 to 7, so 99 lies past its end and must be refused.
    SymTypeRef missing = ref(50, 99);
    EXPECT_EQ(symTypeTarget(&missing, &out), -1);
}

} // namespace
