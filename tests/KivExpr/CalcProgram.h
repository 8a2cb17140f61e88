/*
 * Builds a symbol database and the matching memory contents, so that expressions can be evaluated
 * on variables with known values. program() adds types, source lines, members and globals to a
 * builder and returns it for the caller to write out; loadProgramMemory() puts the values into a
 * flat memory. Only the literal addresses tie the two together, so a variable moved in one has to
 * move in the other. The order of the records matters too, because they refer to one another by
 * index.
 */
#pragma once
// A hand-made program of globals in a flat memory for the calculator and evaluator tests.

#include "KivDb/KivDbContent.h"

#include "FlatTargetMemory.h"
#include "SymDbBuilder.h"

#include <array>
#include <cstring>

namespace calcprogram {

using namespace kivdb;

constexpr std::uint32_t NONE = KIVDB_NONE;

// Types: 100 int[4], 101 struct S {int x; short y}, 102 int *, 103 enum color, 104 struct small {short a},
// 105 int[3], 106 int[2][3], 107 typedef int myint, 108 struct S *, 109 char *. Sources main.c and util.c
// with lines.
inline SymDbBuilder program() {
    SymDbBuilder db({"g_i",
                     "g_u",
                     "g_c",
                     "g_arr",
                     "g_p",
                     "g_s",
                     "g_e",
                     "g_ll",
                     "g_ull",
                     "g_d",
                     "g_f",
                     "g_small",
                     "g_grid",
                     "main",
                     "S",
                     "x",
                     "y",
                     "color",
                     "RED",
                     "GREEN",
                     "BLUE",
                     "small",
                     "a",
                     "myint",
                     "g_ps",
                     "g_far",
                     "C:\\src\\main.c",
                     "/home/u/util.c",
                     "odd.name",
                     "g_str",
                     "g_long",
                     "g_null"});
    // Type numbers follow from the order of these calls, so a type inserted in the middle would
    // shift the later ones and break references such as 105 in the grid and 101 in the struct
    // pointer.
    db.add(TYPE, {T_ARRAY, NONE, 16, 4, T_INT, NONE, 0});              // 100
    // A type with members gives their count and the index of the first MEMB record: S has 2 from
    // 0, color 3 from 2, small 1 from 5. S is 8 bytes although y ends at 6, as the int aligns it
    // to 4.
    db.add(TYPE, {T_STRUCT, db.name("S"), 8, 2, 0, 0, 0});             // 101
    db.add(TYPE, {T_POINTER, NONE, 4, 0, T_INT, NONE, 0});             // 102
    db.add(TYPE, {T_ENUM, db.name("color"), 4, 3, 0, 2, 0});           // 103
    db.add(TYPE, {T_STRUCT, db.name("small"), 2, 1, 0, 5, 0});         // 104
    db.add(TYPE, {T_ARRAY, NONE, 12, 3, T_INT, NONE, 0});              // 105
    db.add(TYPE, {T_ARRAY, NONE, 24, 2, 105, NONE, 0});                // 106
    db.add(TYPE, {T_TYPEDEF, db.name("myint"), 4, 0, T_INT, NONE, 0}); // 107
    db.add(TYPE, {T_POINTER, NONE, 4, 0, 101, NONE, 0});               // 108
    db.add(TYPE, {T_POINTER, NONE, 4, 0, T_CHAR, NONE, 0});            // 109
    db.add(SORC, {db.name("C:\\src\\main.c"), 0, 3});
    db.add(SORC, {db.name("/home/u/util.c"), 3, 1});
    for (auto [address, number, source] :
         {std::array<std::uint32_t, 3>{0x8000, 5, 0}, {0x8010, 12, 0}, {0x8020, 20, 0}, {0x8100, 3, 1}})
        db.add(LINE, {address, number, source, 0, address, 5 << 16});
    // The third value is a byte offset for a structure member and the constant itself for an
    // enumerator: y lies at 4, BLUE is 2.
    db.add(MEMB, {db.name("x"), T_INT, 0, 0});
    db.add(MEMB, {db.name("y"), T_SHORT, 4, 0});
    db.add(MEMB, {db.name("RED"), T_INT, 0, 0});
    db.add(MEMB, {db.name("GREEN"), T_INT, 1, 0});
    db.add(MEMB, {db.name("BLUE"), T_INT, 2, 0});
    db.add(MEMB, {db.name("a"), T_SHORT, 0, 0});
    // The space goes into the upper half of the last word, so 6 becomes 0x60000. main passes 5
    // instead, as the line records do.
    auto global = [&](const char* name, std::uint32_t address, std::uint32_t type, std::uint32_t space = 6) {
        db.add(SYMB, {address, db.name(name), type, SC_STATIC, 0, NONE, NONE, NONE, 0, address, space << 16});
    };
    global("g_i", 0x100, T_INT);
    global("g_u", 0x104, T_UINT);
    global("g_c", 0x108, T_CHAR);
    global("g_arr", 0x110, 100);
    global("g_p", 0x120, 102);
    global("g_s", 0x130, 101);
    global("g_e", 0x138, 103);
    global("g_ll", 0x140, T_INT64);
    global("g_ull", 0x148, T_UINT64);
    global("g_d", 0x150, T_DOUBLE);
    global("g_f", 0x158, T_FLOAT);
    global("g_small", 0x15C, 104);
    global("g_grid", 0x160, 106);
    global("g_ps", 0x180, 108);
    // Beyond the memory: neither read nor written.
    global("g_far", 0x1000, T_UINT);
    // A name the parser cannot read.
    global("odd.name", 0x184, T_INT);
    global("g_str", 0x188, 109);
    global("g_long", 0x18C, 109);
    global("g_null", 0x190, 109);
    global("main", 0x8010, T_FUNCTION, 5);
    return db;
}

// The bytes come out in the host's order: 0x1234 gives 34 12 on a little-endian one.
template <class T> Bytes bytesOf(T value) {
    Bytes bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

inline void loadProgramMemory(FlatUniverse& memory) {
    memory.put(0x100, bytesOf<std::int32_t>(-7));
    memory.put(0x104, bytesOf<std::uint32_t>(0x80000000u));
    memory.put(0x108, {'A'});
    for (int i = 0; i < 4; ++i)
        memory.put(0x110 + 4 * i, bytesOf<std::int32_t>(10 * (i + 1)));
    memory.put(0x120, bytesOf<std::uint32_t>(0x110));
    memory.put(0x130, bytesOf<std::int32_t>(5));
    memory.put(0x134, bytesOf<std::int16_t>(-2));
    memory.put(0x138, bytesOf<std::int32_t>(1));
    memory.put(0x140, bytesOf<std::int64_t>(-5));
    // The low word is 1, so a value cut to 32 bits shows up as 1.
    memory.put(0x148, bytesOf<std::uint64_t>(0x100000001ull));
    memory.put(0x150, bytesOf<double>(2.5));
    memory.put(0x158, bytesOf<float>(1.5f));
    memory.put(0x15C, bytesOf<std::uint16_t>(0x1234));
    // Rows lie one after the other: g_grid[1][0] is at 0x160 + 12 = 0x16C and holds 4.
    for (int i = 0; i < 6; ++i)
        memory.put(0x160 + 4 * i, bytesOf<std::int32_t>(i + 1));
    memory.put(0x180, bytesOf<std::uint32_t>(0x130));
    memory.put(0x188, bytesOf<std::uint32_t>(0x200));
    // The 50 letters at 0x240 get no terminator here, and g_null at 0x190 gets no bytes at all, so
    // both count on memory that starts out zeroed.
    memory.put(0x18C, bytesOf<std::uint32_t>(0x240));
    memory.put(0x200, {'h', 'e', 'l', 'l', 'o', 0});
    memory.put(0x240, Bytes(50, 'z'));
}

} // namespace calcprogram

using calcprogram::bytesOf;
using calcprogram::loadProgramMemory;
using calcprogram::program;
