// The variable table: definitions, values in their pools, growth, and pools that cannot grow.

#include <gtest/gtest.h>

#include <string>

#include "KivCommand/VarTable.h"

namespace {

// Tests a table in which a variable is known by the number that define returns, while its values
// live in a number pool or a string pool shared by the variables. The first value stored fixes a
// variable's type. The cases go from plain storing and refusals to the pools: their growth,
// pointers into them, and a lock that stops them from growing.
TEST(VarTable, ValuesDefinitionsAndTypes) {
    VarTable table;
    const std::int32_t a = table.define("A");
    for (std::uint32_t v : {1u, 2u, 3u})
        table.addNumber(a, v);
    const std::int32_t b = table.define("B");
    table.addNumber(b, 7);
    EXPECT_EQ(table.getNumber(a, 2), 3u);
    EXPECT_EQ(table.getNumber(b, 0), 7u);
    EXPECT_EQ(table.getSize(a), 3);
    EXPECT_EQ(*table.getNumberPtr(a, 2), 1u); // the first number, whatever index was asked
    EXPECT_EQ(table.find("B"), b);
    EXPECT_EQ(table.find("b"), -1);

    EXPECT_EQ(table.define("A"), -1);
    // Releasing drops type and values but keeps the name's place: A gets its old number back once,
    // and a further define is refused again.
    table.releaseAll();
    EXPECT_EQ(table.define("A"), a);
    EXPECT_EQ(table.getType(a), VarUndefined);
    EXPECT_EQ(table.getSize(a), 0);
    EXPECT_EQ(table.define("A"), -1);

    const std::int32_t s = table.define("S");
    table.addString(s, "ab");
    table.addString(s, "");
    table.addNumber(s, 5);   // a number to a string variable changes nothing
    table.addString(b, "x"); // and a string to a number variable
    EXPECT_EQ(table.getSize(s), 2);
    EXPECT_STREQ(table.getString(s, 0), "ab");
    EXPECT_STREQ(table.getString(s, 1), "");
    EXPECT_EQ(table.getString(s, 2), nullptr);
    EXPECT_EQ(table.getString(b, 0), nullptr);
    EXPECT_EQ(table.getSize(b), 1);
    EXPECT_EQ(table.getNumber(s, 0), 0u);
    EXPECT_EQ(table.getNumberPtr(s, 0), nullptr);

    for (std::int32_t bad : {-1, 99}) {
        EXPECT_EQ(table.getSize(bad), 0);
        EXPECT_EQ(table.getEntry(bad), nullptr);
        EXPECT_EQ(table.getType(bad), VarUndefined);
        EXPECT_EQ(table.getNumber(bad, 0), 0u);
        EXPECT_EQ(table.getString(bad, 0), nullptr);
        table.addNumber(bad, 1);
    }
    // Defining A again reused its entry, so the table holds A, B and S. Unlike releaseAll, clear
    // also removes the names.
    EXPECT_EQ(table.getCount(), 3);
    table.clear();
    EXPECT_EQ(table.getCount(), 0);
    EXPECT_EQ(table.find("A"), -1);
}

TEST(VarTable, GrowthKeepsEveryValue) {
    VarTable table;
    for (int i = 0; i < 11; ++i) {
        const std::int32_t var = table.define(("V" + std::to_string(i)).c_str());
        ASSERT_EQ(var, i);
        table.addNumber(var, 100u + i);
        // The tenth number just fills the first ten places; the eleventh makes the pool grow to
        // 20.
        if (i == 9) {
            EXPECT_EQ(table.numberPool().capacity(), 10);
        }
    }
    EXPECT_EQ(table.numberPool().capacity(), 20);
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(table.getNumber(i, 0), 100u + i);
        EXPECT_STREQ(table.getEntry(i)->name, ("V" + std::to_string(i)).c_str());
    }
}

TEST(VarTable, CallersCopyStringsBeforeThePoolGrows) {
    VarTable table;
    const std::int32_t s = table.define("S");
    table.addString(s, "first");
    // getString returns a pointer into the pool, which may move when it grows, so the text must be
    // copied before more is added.
    const std::string kept = table.getString(s, 0);
    for (int i = 0; i < 50; ++i)
        table.addString(s, "a longer value that moves the pool");
    EXPECT_EQ(kept, "first");
    EXPECT_STREQ(table.getString(s, 0), "first");
    EXPECT_STREQ(table.getString(s, 50), "a longer value that moves the pool");
}

TEST(VarTable, PoolThatCannotGrowStoresNothing) {
    VarTable table;
    table.addNumber(table.define("M"), 9);
    const std::int32_t n = table.define("N");
    const std::int32_t s = table.define("S");
    table.addString(s, "keep");
    // A reader on another thread holds the pools.
    ASSERT_NE(table.stringPool().lock(0), nullptr);
    ASSERT_NE(table.numberPool().lock(0), nullptr);
    table.addNumber(n, 1);
    table.addString(s, "lost");
    // The failed add must leave no half-made variable: no type, no size and no first value.
    EXPECT_EQ(table.getType(n), VarUndefined);
    EXPECT_EQ(table.getSize(n), 0);
    EXPECT_EQ(table.getEntry(n)->firstValue, -1);
    EXPECT_EQ(table.getSize(s), 1);
    EXPECT_EQ(table.getString(s, 0), nullptr); // locked by the other reader
    table.stringPool().unlock();
    table.numberPool().unlock();
    EXPECT_STREQ(table.getString(s, 0), "keep");
    // With the lock gone the same variable takes a number, so the failure did no lasting harm.
    table.addNumber(n, 2);
    EXPECT_EQ(table.getNumber(n, 0), 2u);
    EXPECT_EQ(table.getNumber(0, 0), 9u);
}

TEST(VarTable, NamesLongerThanTheFieldAreRefused) {
    VarTable table;
    // A name may have at most 259 characters; one more is refused, not cut short.
    const std::string longest(259, 'n');
    EXPECT_EQ(table.define(longest.c_str()), 0);
    EXPECT_EQ(table.find(longest.c_str()), 0);
    const std::string tooLong(260, 'n');
    EXPECT_EQ(table.define(tooLong.c_str()), -1);
    EXPECT_EQ(table.define(std::string(100000, 'x').c_str()), -1);
    // The refused names left no entry behind.
    EXPECT_EQ(table.getCount(), 1);
    EXPECT_EQ(table.define(nullptr), -1);
}

} // namespace
