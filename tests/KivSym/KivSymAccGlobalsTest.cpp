// The global symbol accessor over a hand-made database and a flat fake memory: binding by name and by
// typed address text, type resolution, sizes and type texts, descent into arrays, structures and
// pointers, addresses, enumerations, and values read and written.

#include "KivSym/KivSymAccGlobals.h"

#include "FlatTargetMemory.h"
#include "ProgramLogCapture.h"
#include "SymDbBuilder.h"
#include "TempFolder.h"
#include "core/KivOStream.h"
#include "core/KivframeDebug.h"

#include "Regex.h"
#include <cstring>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

using namespace kivdb;

namespace {

constexpr std::uint32_t NONE = KIVDB_NONE;

// Types: 100 int[4], 101 struct pair {int a @0; short b @4; unsigned bits:3 @ bit 5 of word 8},
// 102 pointer to pair, 103/104 typedef chain to unsigned short, 105 enum color, 106 bitfield, 107 ring,
// 108 reference to int, 109 struct named "$anon", 110 class with a virtual base, 111 pointer kind 51.
SymDbBuilder program() {
    // Records refer to each other by position, so a type or member inserted in the middle shifts
    // the numbers used by the later ones; new records belong at the end of their table.
    SymDbBuilder db({"arr",  "pr",         "ptr",         "count_t",   "u16_t",   "color", "RED",    "GREEN",
                     "BLUE", "hue",        "pair",        "a",         "b",       "bits",  "ring_t", "looped",
                     "ref",  "$anon",      "anon",        "big",       "ubig",    "LIMIT", "size_t", "_start",
                     "main", "local_only", "_local_only", "in_module", "derived", "base",  "vb",     "odd"});
    db.add(TYPE, {T_ARRAY, NONE, 16, 4, T_INT, NONE, 0});                 // 100
    // A structure takes its members from the one shared member table, by a count and a first
    // index: pair has 3 from 0, color has 3 from 3 and derived has 1 from 6.
    db.add(TYPE, {T_STRUCT, db.name("pair"), 12, 3, 0, 0, 0});            // 101
    db.add(TYPE, {T_POINTER, NONE, 4, 0, 101, NONE, 0});                  // 102
    db.add(TYPE, {T_TYPEDEF, db.name("count_t"), 0, 0, 104, NONE, 0});    // 103
    db.add(TYPE, {T_TYPEDEF, db.name("u16_t"), 0, 0, T_USHORT, NONE, 0}); // 104
    db.add(TYPE, {T_ENUM, db.name("color"), 4, 3, 0, 3, 0});              // 105
    // For a bit field the size column is the width in bits and the count column the bit position,
    // which later tests overwrite to damage the field.
    db.add(TYPE, {T_BITFIELD, NONE, 3, 5, T_UINT, NONE, 0});              // 106
    db.add(TYPE, {T_TYPEDEF, db.name("ring_t"), 0, 0, 107, NONE, 0});     // 107
    db.add(TYPE, {T_REFERENCE, NONE, 4, 0, T_INT, NONE, 0});              // 108
    db.add(TYPE, {T_STRUCT, db.name("$anon"), 4, 1, 0, 0, 0});            // 109
    db.add(TYPE, {T_CLASS, db.name("derived"), 8, 1, 0, 6, 0});           // 110
    db.add(TYPE, {T_MEMBERPOINTER, NONE, 4, 0, T_INT, NONE, 0});          // 111
    db.add(MEMB, {db.name("a"), T_INT, 0, 0});
    db.add(MEMB, {db.name("b"), T_SHORT, 4, 0});
    db.add(MEMB, {db.name("bits"), 106, 8, 0});
    // For an enumerator the third column is its value and not an offset. BLUE is 7, so 3 stays
    // free for the lookup that must fail.
    db.add(MEMB, {db.name("RED"), T_INT, 0, 0});
    db.add(MEMB, {db.name("GREEN"), T_INT, 1, 0});
    db.add(MEMB, {db.name("BLUE"), T_INT, 7, 0});
    db.add(MEMB, {db.name("vb"), T_INT, 2, 0x100});
    auto global = [&](const char* name, std::uint32_t address, std::uint32_t type,
                      std::uint32_t storage = SC_STATIC, std::uint32_t module = NONE,
                      std::uint32_t space = 6) {
        // The address is stored twice, and the space goes into the upper half of the last column:
        // 6 becomes 0x60000.
        db.add(SYMB, {address, db.name(name), type, storage, 0, module, NONE, NONE, 0, address, space << 16});
    };
    global("arr", 0x100, 100);
    global("pr", 0x120, 101);
    global("ptr", 0x130, 102);
    global("hue", 0x134, 105);
    global("big", 0x138, T_INT64);
    global("ubig", 0x140, T_UINT64);
    global("looped", 0x148, 107);
    global("ref", 0x14C, 108);
    global("anon", 0x150, 109);
    global("odd", 0x154, 111);
    global("vb", 0x160, 110);
    global("count_t", 0, 103, SC_TYPEDEF);
    global("LIMIT", 42, T_INT, SC_CONST);
    global("_start", 0x8000, T_LABEL, SC_STATIC, NONE, 5);
    global("main", 0x8010, T_VOID, SC_STATIC, NONE, 5);
    global("_local_only", 0x170, T_INT);
    global("in_module", 0x174, T_INT, SC_STATIC, 0);
    // Written out because it needs a value in the seventh column, which the lambda leaves at NONE.
    db.add(SYMB, {0x180, db.name("local_only"), T_INT, 1, 0, 0, 0, NONE, 0, 0x180, 6u << 16});
    return db;
}

// Holds the chain from database file to server, accessor and memory. Nothing is built until open()
// runs, so each test calls it first and can choose the model and the size of an address unit.
class KivSymAccGlobalsTest : public ::testing::Test {
protected:
    void open(int model = 11, std::uint32_t unitBytes = 1) {
        ASSERT_TRUE(program().write(temp.file("globals.kdb")));
        ASSERT_EQ(server.open(temp.file("globals.kdb")), 0);
        acc = std::make_unique<KivSymAccGlobals>("KivSymAccGlobalsTest.acc", model);
        // The memory ends at 0x400 units; the labels at 0x8000 and the typed addresses near 0x1F00
        // lie beyond it and cannot be read from it.
        universe = std::make_unique<FlatUniverse>("KivSymAccGlobalsTest.universe", unitBytes, 0x400);
        acc->symbolGate().connect(&server);
        acc->addressUniverse().connect(universe.get());
        // The gate stays on the source of the byte order in force now; a later setBigEndian
        // switches only the universe's own space.
        acc->memoryGate().connect(&universe->source());
    }
    void TearDown() override {
        // acc is null if open() was not reached or failed early. The universe is declared after
        // the accessor and is destroyed first, so the links are cut here while both exist.
        if (acc) {
            acc->symbolGate().disconnect();
            acc->addressUniverse().disconnect();
            acc->memoryGate().disconnect();
        }
    }
    std::string typeName(KivExprValue& key) {
        char text[256];
        acc->getTypeName(&key, text);
        return text;
    }

    TempFolder temp;
    KivSymBase server{"KivSymAccGlobalsTest.KivSym"};
    std::unique_ptr<KivSymAccGlobals> acc;
    std::unique_ptr<FlatUniverse> universe;
};

TEST_F(KivSymAccGlobalsTest, BindsGlobalsByNameWithOneUnderscoreRetry) {
    open();
    struct Case {
        const char* text;
        bool bound;
        std::int32_t kind;
        std::uint32_t address;
    };
    // The retry adds an underscore and never removes one: "start" finds "_start", but "_arr" does
    // not find "arr". A module's global is found by name too, and a symbol whose type cannot be
    // resolved is not bound.
    const Case cases[] = {
        {"arr", true, KEY_ARRAY, 0x100},
        {"pr", true, KEY_STRUCT, 0x120},
        {"ptr", true, KEY_POINTER, 0x130},
        {"hue", true, KEY_VARIABLE, 0x134},
        {"count_t", true, KEY_TYPEDEF, 0},
        {"LIMIT", true, KEY_CONST, 42},
        {"start", true, KEY_LABEL, 0x8000},
        {"main", true, KEY_LABEL, 0x8010}, // void in code space
        {"ref", true, KEY_POINTER, 0x14C},
        {"in_module", true, KEY_VARIABLE, 0x174},
        {"local_only", true, KEY_VARIABLE, 0x170}, // held by a local: the global "_local_only"
        {"_arr", false, 0, 0},
        {"nothing", false, 0, 0},
        {"looped", false, 0, 0},
        {"odd", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        KivExprValue key;
        EXPECT_EQ(acc->parseKey(&key, c.text), c.bound) << c.text;
        if (!c.bound)
            continue;
        EXPECT_EQ(acc->getKind(&key), c.kind) << c.text;
        EXPECT_EQ(key.globalsAddress.value, c.address) << c.text;
    }
    KivExprValue key;
    ASSERT_TRUE(acc->parseKey(&key, "count_t"));
    // The key keeps the typedef's own record, 103, not the 104 or the unsigned short that it leads
    // to.
    EXPECT_EQ(key.globalsType, 103);
}

TEST_F(KivSymAccGlobalsTest, TypedAddressTexts) {
    open();
    KivExprValue key;
    // The number after the dot counts from the first program type, so 1 is type 101, pair; the
    // address after the space is hexadecimal without a prefix.
    ASSERT_TRUE(acc->parseKey(&key, ".1 1f0"));
    EXPECT_EQ(key.kind, KEY_STRUCT);
    EXPECT_EQ(key.globalsAddress.value, 0x1F0u);
    EXPECT_EQ(key.valueMark, 1u);
    KivExprValue scalarKey;
    ASSERT_TRUE(acc->parseKey(&scalarKey, ".5 1f00"));
    EXPECT_EQ(scalarKey.kind, KEY_VARIABLE);
    std::uint32_t value = 0;
    ASSERT_TRUE(acc->read(&scalarKey, &value)); // the address value itself
    EXPECT_EQ(value, 0x1F00u);

    KivExprValue pointer;
    // With a star the key is a pointer to the type, and 1f00 is the value of that pointer and not
    // the place where it is stored.
    ASSERT_TRUE(acc->parseKey(&pointer, ".*1 1f00"));
    EXPECT_EQ(pointer.kind, KEY_POINTER);
    EXPECT_EQ(pointer.valueMark, 2u);
    ASSERT_TRUE(acc->getElement(&pointer, 2)); // no memory read: the text gave the pointer's value
    EXPECT_EQ(pointer.kind, KEY_STRUCT);
    // Index 2 skips two pairs of 12 bytes: 0x1F00 + 0x18 = 0x1F18.
    EXPECT_EQ(pointer.globalsAddress.value, 0x1F00u + 2 * 12);
    // The mark is cleared by the step, since the text gave a value for the pointer and not for the
    // element it leads to.
    EXPECT_EQ(pointer.valueMark, 0u);

    // These lack an address, a type number or both, or have a type that is no number, is negative
    // or lies past the twelve types of the program.
    for (const char* refused : {".12", ".", ".x 1f", ".*", ".*7", ".-1 5", ".99 1f00"}) {
        KivExprValue bad;
        EXPECT_FALSE(acc->parseKey(&bad, refused)) << refused;
    }
}

TEST_F(KivSymAccGlobalsTest, SizesAndTypeTexts) {
    open();
    struct Case {
        const char* text;
        std::uint32_t size;
        const char* type;
    };
    // Sizes are in bits, and 0 for arrays, structures, classes and typedef names. An enumeration
    // counts as an unsigned int of its 4 bytes, 64-bit integers carry their width after a colon,
    // and the made-up name "$anon" is left out of the text.
    const Case cases[] = {
        {"LIMIT", 4, "const"},      {"arr", 0, "ARRAY"},
        {"pr", 0, "struct pair"},   {"anon", 0, "struct "},
        {"ptr", 32, "POINTER"},     {"hue", 32, "unsigned int"},
        {"big", 64, "int:64"},      {"ubig", 64, "unsigned int:64"},
        {"count_t", 0, "TYPE"},     {"start", 64, "LABEL"},
        {"vb", 0, "class derived"},
    };
    for (const Case& c : cases) {
        KivExprValue key;
        ASSERT_TRUE(acc->parseKey(&key, c.text)) << c.text;
        EXPECT_EQ(acc->getSize(&key), c.size) << c.text;
        EXPECT_EQ(typeName(key), c.type) << c.text;
    }
    KivExprValue big, ubig;
    ASSERT_TRUE(acc->parseKey(&big, "big"));
    ASSERT_TRUE(acc->parseKey(&ubig, "ubig"));
    EXPECT_TRUE(acc->isSigned(&big));
    EXPECT_FALSE(acc->isSigned(&ubig));
    KivExprValue bits;
    ASSERT_TRUE(acc->parseKey(&bits, "pr"));
    ASSERT_TRUE(acc->getElement(&bits, 2));
    EXPECT_TRUE(acc->isBitfield(&bits));
    EXPECT_EQ(acc->getSize(&bits), 3u);
    EXPECT_EQ(typeName(bits), "unsigned int:3");
    EXPECT_FALSE(acc->isSigned(&bits));
    char* none = nullptr;
    // A null buffer must be tolerated; the check is that the call returns.
    acc->getTypeName(&bits, none);
}

TEST_F(KivSymAccGlobalsTest, DescentIntoArraysStructuresAndPointers) {
    open();
    KivExprValue key;
    ASSERT_TRUE(acc->parseKey(&key, "arr"));
    EXPECT_EQ(acc->getArrayLength(&key), 4u);
    // The refused steps run on a copy. They must leave the key as it was, still the whole array at
    // 0x100, so that a caller can go on using it.
    KivExprValue outside = key;
    EXPECT_FALSE(acc->getElement(&outside, 4));
    EXPECT_EQ(outside.kind, KEY_ARRAY);
    EXPECT_EQ(outside.globalsAddress.value, 0x100u);
    EXPECT_FALSE(acc->getElement(&outside, -1));
    ASSERT_TRUE(acc->getElement(&key, 3));
    EXPECT_EQ(key.kind, KEY_VARIABLE);
    // Element 3 is the last valid one: 0x100 + 3 * 4 = 0x10C.
    EXPECT_EQ(key.globalsAddress.value, 0x10Cu);

    KivExprValue pair;
    ASSERT_TRUE(acc->parseKey(&pair, "pr"));
    EXPECT_STREQ(acc->getMemberName(&pair, 1), "b");
    // pair has members 0 to 2, so 3 is the first index past the end.
    EXPECT_EQ(acc->getMemberName(&pair, 3), nullptr);
    ASSERT_TRUE(acc->getElement(&pair, 1));
    EXPECT_EQ(pair.globalsAddress.value, 0x124u);
    EXPECT_EQ(typeName(pair), "short");

    // A pointer is followed through its value in memory.
    universe->put(0x130, {0x00, 0x02, 0x00, 0x00});
    KivExprValue pointer;
    ASSERT_TRUE(acc->parseKey(&pointer, "ptr"));
    // The bytes stored at 0x130 read as 0x200 in little-endian order, and index 1 moves on by one
    // pair of 12 bytes to 0x20C.
    ASSERT_TRUE(acc->getElement(&pointer, 1));
    EXPECT_EQ(pointer.kind, KEY_STRUCT);
    EXPECT_EQ(pointer.globalsAddress.value, 0x200u + 12);
    EXPECT_EQ(pointer.globalsAddress.space, 6);

    // An address with an index moves the key to the element type.
    KivExprValue element;
    ASSERT_TRUE(acc->parseKey(&element, "arr"));
    CpuAddress address;
    // Index 0 gives the address of the object itself and leaves the key on the array; it does not
    // descend to the first element.
    ASSERT_TRUE(acc->getAddress(&element, &address, 0));
    EXPECT_EQ(address.value, 0x100u);
    EXPECT_EQ(element.kind, KEY_ARRAY);
    // Index 2 does descend: 0x100 + 2 * 4 = 0x108, and the key is now an int.
    ASSERT_TRUE(acc->getAddress(&element, &address, 2));
    EXPECT_EQ(address.value, 0x108u);
    EXPECT_EQ(element.kind, KEY_VARIABLE);
    KivExprValue typeKey;
    ASSERT_TRUE(acc->parseKey(&typeKey, "count_t"));
    // A typedef name stands for no object, so it has no address.
    EXPECT_FALSE(acc->getAddress(&typeKey, &address, 0));
}

TEST_F(KivSymAccGlobalsTest, MemberOffsetsCountAddressUnits) {
    open(2, 2); // 16-bit units
    KivExprValue pair;
    ASSERT_TRUE(acc->parseKey(&pair, "pr"));
    ASSERT_TRUE(acc->getElement(&pair, 1));
    // The database gives the offset of b as 4 bytes, which is 2 units of two bytes each.
    EXPECT_EQ(pair.globalsAddress.value, 0x120u + 2);
}

TEST_F(KivSymAccGlobalsTest, VirtualBaseOffsetIsReadOnThe80186) {
    open(1);
    // The member's offset, 2, is where the base's position is stored: 0x160 + 2 = 0x162. The
    // 16-bit word found there replaces the address and is not added to the object's start, so the
    // result is 0x1234 and not 0x1394.
    universe->put(0x162, {0x34, 0x12});
    KivExprValue key;
    ASSERT_TRUE(acc->parseKey(&key, "vb"));
    ASSERT_TRUE(acc->getElement(&key, 0));
    EXPECT_EQ(key.globalsAddress.value, 0x1234u);
}

TEST_F(KivSymAccGlobalsTest, EnumerationsAndEnumerators) {
    open();
    KivExprValue key;
    ASSERT_TRUE(acc->parseKey(&key, "hue"));
    EXPECT_TRUE(acc->isEnum(&key));
    // The lookup goes by value and not by position: 7 finds the third enumerator, and 3, which
    // none has, gives null.
    EXPECT_STREQ(acc->getEnumName(&key, 7), "BLUE");
    EXPECT_EQ(acc->getEnumName(&key, 3), nullptr);
    std::uint32_t value = 0;
    EXPECT_TRUE(acc->findEnumValue(&key, "GREEN", &value));
    EXPECT_EQ(value, 1u);
    // Enumerator names are matched by exact case.
    EXPECT_FALSE(acc->findEnumValue(&key, "green", &value));

    // Listing gives the globals outside modules, each bound when a record is asked for.
    std::vector<std::string> listed;
    KivExprValue walker;
    std::uint32_t record[symb::COLUMNS];
    for (const char* name = acc->getFirst(&walker, record); name; name = acc->getNext(&walker, record))
        listed.push_back(name);
    // These are the seventeen globals less in_module. looped and odd are among them, although
    // parseKey refuses both: listing a name does not depend on its type being resolved.
    EXPECT_EQ(listed.size(), 16u);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "in_module"), 0);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "local_only"), 0);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "arr"), 1);
    KivExprValue first;
    ASSERT_NE(acc->getFirst(&first, record), nullptr);
    EXPECT_NE(first.kind, KEY_NONE);
}

TEST_F(KivSymAccGlobalsTest, ValuesReadAndWrittenThroughTheUniverse) {
    open();
    universe->put(0x104, {0x78, 0x56, 0x34, 0x12});
    KivExprValue key;
    ASSERT_TRUE(acc->parseKey(&key, "arr"));
    ASSERT_TRUE(acc->getElement(&key, 1));
    std::uint32_t value = 0;
    ASSERT_TRUE(acc->read(&key, &value));
    EXPECT_EQ(value, 0x12345678u);
    const std::uint32_t next = 0xCAFEBABE;
    ASSERT_TRUE(acc->write(&key, &next));
    // The low byte comes first, so the array now holds BE BA FE CA from 0x104 on.
    EXPECT_EQ(universe->memory[0x104], 0xBE);
    universe->source().dataAge = 5;
    universe->source().attrAge = 9;
    // Of the data age 5 and the attribute age 9, the larger is reported.
    EXPECT_EQ(acc->getDataAge(nullptr), 9u);
    // Only the reported byte order changes. The same four bytes, BE BA FE CA, now read as
    // 0xBEBAFECA through the same key.
    universe->setBigEndian(true);
    ASSERT_TRUE(acc->read(&key, &value));
    EXPECT_EQ(value, 0xBEBAFECAu);

    KivExprValue label;
    ASSERT_TRUE(acc->parseKey(&label, "start"));
    std::uint8_t address[8] = {};
    acc->addressUniverse().disconnect();
    ASSERT_TRUE(acc->read(&label, address)); // a label's value is its address: no memory needed
    EXPECT_EQ(address[0] | (address[1] << 8), 0x8000);
    // A variable's value does have to come from memory, so without the universe the read fails.
    EXPECT_FALSE(acc->read(&key, &value));
}

TEST_F(KivSymAccGlobalsTest, SymbolTypeByName) {
    open();
    SymTypeRef ref;
    CpuAddress address;
    EXPECT_EQ(acc->findSymbolType(0, "ptr", &address, &ref), T_POINTER);
    // The record number is relative to the first program type, so type 102 gives 2.
    EXPECT_EQ(ref.record, 2);
    EXPECT_EQ(address.value, 0x130u);
    EXPECT_EQ(acc->findSymbolType(0, "ref", nullptr, &ref), T_POINTER);
    EXPECT_EQ(acc->findSymbolType(0, "main", nullptr, &ref), T_LABEL);
    EXPECT_EQ(acc->findSymbolType(0, "big", nullptr, &ref), T_INT64);
    // A built-in type has no record in the database, which -1 shows.
    EXPECT_EQ(ref.record, -1);
    EXPECT_EQ(acc->findSymbolType(0, "nothing", nullptr, &ref), -1);
    // A failed lookup also clears the server in the reference, so no earlier result is left in it.
    EXPECT_EQ(ref.server, nullptr);
}

TEST_F(KivSymAccGlobalsTest, TypeResolutionReportsToTheProgramLog) {
    open();
    std::stringbuf text;
    KivOStream stream(&text, "Log.1");
    KivframeDebug log;
    // The log is a local registered for the accessor's messages, so it must be taken out again
    // before the test ends, or later messages would go to a destroyed object.
    KivframeDebug::setInstance(&log);
    log.connect(&stream);
    const std::pair<const char*, const char*> cases[] = {
        {"ref", "Reference treated as pointer"},      // the bind succeeds
        {"looped", "Cannot read type from database"}, // a typedef ring ends at a fixed depth
        {"odd", "Unknown type kind"},
    };
    for (const auto& [name, message] : cases) {
        text.str("");
        KivExprValue key;
        // Only the reference still binds after its message; the other two messages go with a
        // refused bind.
        EXPECT_EQ(acc->parseKey(&key, name), name == std::string("ref")) << name;
        EXPECT_NE(text.str().find(message), std::string::npos) << text.str();
    }
    KivExprValue bits;
    ASSERT_TRUE(acc->parseKey(&bits, "pr"));
    ASSERT_TRUE(acc->getElement(&bits, 2));
    // Three bits from position 30 end at bit 33, one past the 32-bit word.
    bits.globalsTypeRecord.count = 30; // a damaged position: the field would need five bytes
    std::uint32_t value = 0;
    text.str("");
    EXPECT_FALSE(acc->read(&bits, &value));
    EXPECT_NE(text.str().find("bitfield larger than DWORD"), std::string::npos);
    log.disconnect();
    KivframeDebug::setInstance(nullptr);
}

TEST_F(KivSymAccGlobalsTest, TransferFailuresAreLoggedUnderTheAccessorsTag) {
    open();
    ProgramLogCapture log;
    KivExprValue element, bits;
    ASSERT_TRUE(acc->parseKey(&element, "arr"));
    ASSERT_TRUE(acc->getElement(&element, 1));
    ASSERT_TRUE(acc->parseKey(&bits, "pr"));
    ASSERT_TRUE(acc->getElement(&bits, 2));
    // The damaged keys are copies, so bits stays intact for the last case, where only the missing
    // universe may cause the failure.
    KivExprValue wideBits = bits;
    wideBits.globalsTypeRecord.count = 30; // a damaged position: the field would need five bytes
    KivExprValue widerThanAWord = bits;
    widerThanAWord.globalsTypeRecord.size = 40; // a field of 40 bits, which no 32-bit word holds
    KivExprValue outside = element;
    outside.globalsAddress.value = 0x1000; // beyond the memory
    struct Case {
        KivExprValue* key;
        bool write;
        bool universe;
        const char* message;
    };
    // The case without a universe must stay last, because the loop disconnects it and does not
    // connect it again.
    const Case cases[] = {
        {&wideBits, false, true, "bitfield larger than DWORD"},
        {&wideBits, true, true, "bitfield larger than DWORD"},
        {&widerThanAWord, false, true, "bitfield larger than DWORD"},
        {&widerThanAWord, true, true, "bitfield larger than DWORD"},
        {&outside, false, true, "Cannot read memory"},
        {&outside, true, true, "Cannot write memory"},
        {&bits, true, false, "Cannot access memory"},
    };
    // Requires the accessor's own source file name before the message, with any line number, and
    // captures the text up to the end of the line.
    const Regex line(R"(KivSymAccGlobals\.cpp\(\d+\): ([^\n]*)\n)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        if (!c.universe)
            acc->addressUniverse().disconnect();
        // Cleared for each case, so that a message from the case before cannot satisfy the match.
        log.clear();
        std::uint32_t value = 0;
        EXPECT_FALSE(c.write ? acc->write(c.key, &value) : acc->read(c.key, &value));
        const std::string text = log.text();
        RegexMatch match;
        ASSERT_TRUE(regexSearch(text, match, line)) << text;
        EXPECT_EQ(match[1].str(), c.message);
    }
}

TEST_F(KivSymAccGlobalsTest, WithoutSymbolServerEverythingFailsQuietly) {
    open();
    acc->symbolGate().disconnect();
    KivExprValue key;
    EXPECT_FALSE(acc->parseKey(&key, "arr"));
    EXPECT_EQ(acc->getFirst(&key, nullptr), nullptr);
    // Both outputs may be null, here and when a symbol server is present but the caller wants only
    // the kind.
    EXPECT_EQ(acc->findSymbolType(0, "arr", nullptr, nullptr), -1);
    EXPECT_EQ(acc->getAge(), 0u);
}

} // namespace
