// The symbol server over hand-made databases: opening and its failures, names, attributes, code
// attributes, blocks, lines and the symbol and source at an address, the unwinder's program file and the
// symbol age, and two readers at once.

#include "KivSym/KivSymBase.h"

#include "SymDbBuilder.h"
#include "TempFolder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace kivdb;

namespace {

// Marks a reference column with no target, such as a symbol without a module. Passed as a name
// index, it yields "Undefined_name".
constexpr std::uint32_t NONE = KIVDB_NONE;

// Keeps the arguments of each load in order. A null pointer is stored as nullopt, so the tests can
// tell it from an empty string, and the strings are copied because the caller's text need not
// outlive the call.
class RecordingUnwinder : public KivSymUnwinder {
public:
    const char* loadSymbols(const char* fileName, std::uint32_t offset, const char* options) override {
        calls.emplace_back(fileName ? std::optional<std::string>(fileName) : std::nullopt, offset,
                           options ? std::optional<std::string>(options) : std::nullopt);
        return nullptr;
    }
    std::vector<std::tuple<std::optional<std::string>, std::uint32_t, std::optional<std::string>>> calls;
};

// Hands out its unwinder only once one has been requested with create, or when a test sets made.
// The create flag of each request is kept, which shows whether the server asked for an unwinder to
// be made or only for an existing one.
class FakeTarget : public KivSymTarget {
public:
    explicit FakeTarget(std::string_view name) : KivSymTarget(name) {}
    // Calls shutdown() while the unwinder and the other members still exist, since they are
    // destroyed once this body has ended.
    ~FakeTarget() { shutdown(); }
    KivSymUnwinder* getCallStack(bool create) override {
        asked.push_back(create);
        if (create)
            made = true;
        return made ? &unwinder : nullptr;
    }
    RecordingUnwinder unwinder;
    bool made = false;
    std::vector<bool> asked;
};

// A program of two modules: main.c with main() holding an inner block, a label and lines that share
// addresses; util.c with accumulate(). Ranges of code attributes with a gap between them.
SymDbBuilder sampleProgram() {
    // The first list has 21 names, indexes 0 to 20. "late_name" comes after a hole at index 21, so
    // it can be fetched by its index but is not part of the sorted range that lookups by text
    // search. Attribute values are names too and have to be listed here.
    SymDbBuilder db({"_main",
                     "counter",
                     "accumulate",
                     "loop",
                     "_start",
                     "/src/main.c",
                     "/src/util.c",
                     "STARTPC",
                     "0x1000",
                     "CPU",
                     "ARM",
                     "_UNDERSCORED",
                     "yes",
                     "EIGHT",
                     "12345678",
                     "farlabel",
                     "regvar",
                     "anon",
                     "func_t",
                     std::string(300, 'a'),
                     std::string(255, 'b')},
                    {"late_name"});
    db.add(MODU, {db.name("/src/main.c"), 2, 0, 1});
    db.add(MODU, {db.name("/src/util.c"), 2, 1, 1});
    db.add(SORC, {db.name("/src/main.c"), 0, 5});
    db.add(SORC, {db.name("/src/util.c"), 5, 3});
    // The first type record, which symbols refer to by the code 100; it is what makes "_main" and
    // "accumulate" functions.
    db.add(TYPE, {T_FUNCTION, db.name("func_t"), 0, 0, T_INT, NONE, 0});
    // Blocks: main [0x1000, 0x10FF] with an inner scope, accumulate [0x1200, 0x123F].
    db.add(BLOC, {0x1000, 0x10FF, NONE, 0, NONE, 0});
    db.add(BLOC, {0x1010, 0x101F, 0, 0, NONE, 0});
    db.add(BLOC, {0x1200, 0x123F, NONE, 1, NONE, 0});
    // Added after the block at 0x1200 although its address is lower, so record numbers do not
    // follow the addresses. An address in it must still give record 3.
    db.add(BLOC, {0x1030, 0x103F, 0, 0, NONE, 0});
    //             address name type storage attr module block loc count cpuValue cpuTypeSpace
    db.add(SYMB, {0x1000, db.name("_main"), 100, 0, 0, 0, NONE, NONE, 0, 0x1000, 0});
    // Tests expect symbols by the order in which they are added: "_main" is 0, "loop" 1,
    // "accumulate" 2, "counter" 3. New symbols belong at the end. "loop" is a label inside module
    // 0, while "_start" and "farlabel" belong to no module, a difference that address lookups
    // depend on.
    db.add(SYMB, {0x1010, db.name("loop"), T_LABEL, 0, 0, 0, 0, NONE, 0, 0x1010, 0});
    db.add(SYMB, {0x1200, db.name("accumulate"), 100, 0, 0, 1, NONE, NONE, 0, 0x1200, 0});
    db.add(SYMB, {0x2000, db.name("counter"), T_INT, SC_DATA, 0, 0, NONE, NONE, 0, 0x2000, 0});
    db.add(SYMB, {0x0F00, db.name("_start"), T_LABEL, 0, 0, NONE, NONE, NONE, 0, 0x0F00, 0});
    db.add(SYMB, {0x1300, db.name("farlabel"), T_LABEL, 0, 0, NONE, NONE, NONE, 0, 0x1300, 0});
    // Lines: 12 and 10 at one address, then 13; a run at the index's end; util.c from 0x1200.
    db.add(LINE, {0x1000, 12, 0, 0, 0x1000, 0});
    db.add(LINE, {0x1000, 10, 0, 0, 0x1000, 0});
    db.add(LINE, {0x1004, 13, 0, 0, 0x1004, 0});
    db.add(LINE, {0x1010, 15, 0, 0, 0x1010, 0});
    db.add(LINE, {0x1020, 14, 0, 0, 0x1020, 0});
    db.add(LINE, {0x1200, 3, 1, 1, 0x1200, 0});
    db.add(LINE, {0x1208, 4, 1, 1, 0x1208, 0});
    // Two lines at the highest address of the index, 7 before 6, so there is no following line to
    // compare them with.
    db.add(LINE, {0x1230, 7, 1, 1, 0x1230, 0});
    db.add(LINE, {0x1230, 6, 1, 1, 0x1230, 0});
    // Both ends of a range belong to it. The first two ranges touch at 0x200, and 0x300 to 0x3FF
    // belongs to none.
    db.add(CATT, {0, 0x100, 0x1FF, 1});
    db.add(CATT, {0, 0x200, 0x2FF, 2});
    db.add(CATT, {0, 0x400, 0x4FF, 4});
    db.attribute("STARTPC", "0x1000");
    db.attribute("CPU", "ARM");
    db.attribute("_UNDERSCORED", "yes");
    db.attribute("EIGHT", "12345678");
    return db;
}

class KivSymBaseTest : public ::testing::Test {
protected:
    // Takes the builder by value, so the caller can go on asking its own copy for name indexes.
    // Writing again under the same name replaces the earlier file.
    std::string write(SymDbBuilder db, const std::string& name = "sample.kdb") {
        const std::string file = temp.file(name);
        EXPECT_TRUE(db.write(file));
        return file;
    }

    // Asks for names, addresses and attributes that the sample program does hold, so a table or a
    // remembered answer left over from an earlier open would show up as a hit. The record, source
    // and number start with known contents to see which of them are reset.
    void expectCleared() {
        std::uint32_t record[11] = {};
        char source[64] = "x";
        std::uint32_t number = 7;
        EXPECT_STREQ(server.getName(0), "Undefined_name");
        EXPECT_STREQ(server.getName(NONE), "Undefined_name");
        EXPECT_EQ(server.findNameIndex("counter"), -1);
        EXPECT_EQ(server.findNameCached("counter"), -1);
        EXPECT_EQ(server.findSymbolAt(0x2000, false), -1);
        EXPECT_EQ(server.findRange(0x150), 0u);
        EXPECT_EQ(server.getAttribute("CPU", source, sizeof source), -1);
        EXPECT_EQ(server.getAttributeString("CPU"), "");
        std::int32_t value = 0;
        EXPECT_EQ(server.getAttributeNumber("STARTPC", &value), -1);
        EXPECT_EQ(server.getBlockAt(0x1010, record), -1);
        EXPECT_EQ(server.getLineAt(0x1000, record), -1);
        EXPECT_EQ(server.findByAddress(0x1008, record, source, sizeof source, &number, 0), 0);
        EXPECT_EQ(record[symb::type], 0u);
        EXPECT_STREQ(source, "");
        EXPECT_EQ(server.sortedNameCount(), 0u);
    }

    TempFolder temp;
    KivSymBase server{"KivSymBaseTest.KivSym"};
};

// The second half stores the same tables in reverse order, so the server must find each by the
// directory and not by a fixed place.
TEST_F(KivSymBaseTest, OpensTheSampleAndFindsTablesThroughTheDirectory) {
    ASSERT_EQ(server.open(write(sampleProgram())), 0);
    EXPECT_EQ(server.sortedNameCount(), 21u);
    EXPECT_EQ(server.getTable(SYMB)->header.nofRecords, 6u);
    EXPECT_EQ(server.findNameCached("counter"), 3);
    EXPECT_EQ(server.open(""), 0); // an empty name just clears
    expectCleared();

    SymDbBuilder reversed = sampleProgram();
    reversed.reverseTables();
    ASSERT_EQ(server.open(write(reversed, "reversed.kdb")), 0);
    // Table numbers start at 1. In reverse order the last content comes first, so content c is
    // found at 1 + (CONTENT_COUNT - 1 - c).
    EXPECT_EQ(server.getTable(SYMB)->number(), 1 + CONTENT_COUNT - 1 - SYMB);
    EXPECT_EQ(server.findNameCached("counter"), 3);
    std::uint32_t line[6];
    EXPECT_GE(server.getLineAt(0x1000, line), 0);
    EXPECT_EQ(line[1], 10u);
    EXPECT_EQ(server.getAttributeString("CPU"), "ARM");
}

// The result tells the failures apart: -4 for a missing table, -3 for a table of the wrong shape
// or a file that is no database, and -1 for a file that does not exist.
TEST_F(KivSymBaseTest, EveryOpenFailureLeavesAClearedServer) {
    struct Case {
        const char* what;
        void (*damage)(SymDbBuilder&);
        int result;
    };
    const Case cases[] = {
        {"no SYMB", [](SymDbBuilder& db) { db.omit(SYMB); }, -4},
        {"no CODE", [](SymDbBuilder& db) { db.omit(CODE); }, -4},
        {"no NAME", [](SymDbBuilder& db) { db.omit(NAME); }, -4},
        {"no INAM", [](SymDbBuilder& db) { db.omit(INAM); }, -4},
        {"no CODB", [](SymDbBuilder& db) { db.omit(CODB); }, -4},
        {"SYMB of 10 columns", [](SymDbBuilder& db) { db.reshape(SYMB, 10); }, -3},
        {"LINE of 7 columns", [](SymDbBuilder& db) { db.reshape(LINE, 7); }, -3},
        {"MEMB of 3 columns", [](SymDbBuilder& db) { db.reshape(MEMB, 3); }, -3},
        {"CATT of 3 columns", [](SymDbBuilder& db) { db.reshape(CATT, 3); }, -3},
        {"NAME of fixed records", [](SymDbBuilder& db) { db.reshape(NAME, 1); }, -3},
    };
    const std::string good = write(sampleProgram(), "good.kdb");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SymDbBuilder db = sampleProgram();
        c.damage(db);
        const std::string file = write(db, "damaged.kdb");
        // Opens a good database before each damaged one. Without it the server would still be
        // empty from the case before, and the check for a cleared server could not fail.
        ASSERT_EQ(server.open(good), 0);
        EXPECT_EQ(server.open(file), c.result);
        expectCleared();
    }
    ASSERT_EQ(server.open(good), 0);
    EXPECT_EQ(server.open(temp.file("absent.kdb")), -1);
    expectCleared();
    std::FILE* junk = std::fopen(temp.file("junk.kdb").c_str(), "wb");
    std::fputs("this is not a symbol database at all", junk);
    std::fclose(junk);
    EXPECT_EQ(server.open(temp.file("junk.kdb")), -3);
    expectCleared();
}

// Without these two tables the open succeeds and their lookups just find nothing. This holds for
// absence only: a code attribute table with the wrong number of columns is refused by the test
// above.
TEST_F(KivSymBaseTest, AttributeAndCodeAttributeTablesAreOptional) {
    SymDbBuilder db = sampleProgram();
    db.omit(ATTR);
    db.omit(CATT);
    ASSERT_EQ(server.open(write(db)), 0);
    char text[16];
    EXPECT_EQ(server.getAttribute("CPU", text, sizeof text), -1);
    EXPECT_EQ(server.findRange(0x150), 0u);
    EXPECT_EQ(server.findNameCached("counter"), 3);
}

// Callers may hold on to the returned pointers. The same index gives the same pointer again, and a
// name that had to be copied must not move or be overwritten when another name is fetched.
TEST_F(KivSymBaseTest, NamesInPlaceThroughTheBufferAndUndefined) {
    SymDbBuilder db = sampleProgram();
    ASSERT_EQ(server.open(write(db)), 0);
    const char* counter = server.getName(db.name("counter"));
    EXPECT_STREQ(counter, "counter");
    EXPECT_EQ(server.getName(db.name("counter")), counter);
    // A name behind the hole of the name index is copied out once and stays put.
    const char* late = server.getName(db.name("late_name"));
    EXPECT_STREQ(late, "late_name");
    EXPECT_STREQ(server.getName(db.name("counter")), "counter");
    EXPECT_EQ(server.getName(db.name("late_name")), late);
    EXPECT_STREQ(server.getName(21), "Undefined_name"); // the hole itself
    EXPECT_STREQ(server.getName(NONE), "Undefined_name");
    EXPECT_STREQ(server.getName(5000), "Undefined_name");
}

// The text is tried as it stands and, if that fails, once more with an underscore in front. "main"
// therefore finds "_main", while "_counter" is tried as "__counter" and fails, since "counter" is
// never reached by taking an underscore away.
TEST_F(KivSymBaseTest, NameLookupRetriesOnceWithAnUnderscore) {
    SymDbBuilder db = sampleProgram();
    ASSERT_EQ(server.open(write(db)), 0);
    const std::pair<const char*, int> cases[] = {
        {"main", int(db.name("_main"))},
        {"_main", int(db.name("_main"))},
        {"start", int(db.name("_start"))},
        {"counter", int(db.name("counter"))},
        {"_counter", -1}, // no second underscore, and no underscore taken away
        {"_", -1},
        {"", -1},
        {"/", -1},         // before every stored name
        {"zzz", -1},       // after every stored name
        {"late_name", -1}, // behind the hole: not among the sorted names
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(server.findNameIndex(text), expected) << text;
}

// "beta" is stored at indexes 2 and 3, and a search may stop at either of them, so both are
// accepted.
TEST_F(KivSymBaseTest, NameLookupWithEqualStoredNamesSearchesTheSortedOrder) {
    // A database whose names were never merged: the lookup cannot use a table of distinct names.
    SymDbBuilder db({"_x", "alpha", "beta", "beta", "gamma", "zeta"});
    db.add(SYMB, {0x100, db.name("beta"), T_INT, SC_DATA, 0, 0, NONE, NONE, 0, 0x100, 0});
    ASSERT_EQ(server.open(write(db)), 0);
    const std::pair<const char*, std::vector<int>> cases[] = {
        {"alpha", {1}},   {"beta", {2, 3}}, {"gamma", {4}}, {"zeta", {5}}, {"x", {0}},
        {"_alpha", {-1}}, {"a", {-1}},      {"zz", {-1}},   {"", {-1}},
    };
    for (const auto& [text, allowed] : cases) {
        const int found = server.findNameIndex(text);
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), found), allowed.end()) << text << " " << found;
    }
    // The only symbol refers to the name at index 2. It is found just when the lookup settled on
    // that one of the two equal names, so the expected value depends on the lookup's own answer.
    EXPECT_EQ(server.findNameCached("beta"), server.findNameIndex("beta") == 2 ? 0 : -1);
}

// Repeats each kind of lookup, found and not found, so the second answer can come from the cache.
// The two added symbols are records 6 and 7, with names of 300 and 255 characters on either side
// of the length the cache can hold.
TEST_F(KivSymBaseTest, SymbolByNameCachesOnlyNamesThatFitTheCache) {
    SymDbBuilder db = sampleProgram();
    db.add(SYMB, {0x3000, db.name(std::string(300, 'a')), T_INT, SC_DATA, 0, 0, NONE, NONE, 0, 0x3000, 0});
    db.add(SYMB, {0x3004, db.name(std::string(255, 'b')), T_INT, SC_DATA, 0, 0, NONE, NONE, 0, 0x3004, 0});
    ASSERT_EQ(server.open(write(db)), 0);
    EXPECT_EQ(server.findNameCached("main"), 0);
    EXPECT_EQ(server.findNameCached("main"), 0);
    EXPECT_EQ(server.findNameCached("nothing"), -1);
    EXPECT_EQ(server.findNameCached("nothing"), -1);
    const std::string longName(300, 'a');
    EXPECT_EQ(server.findNameCached(longName.c_str()), 6);
    // Cut to the cache's length the long name would match this shorter one; it must not.
    EXPECT_EQ(server.findNameCached(std::string(256, 'a').c_str()), -1);
    EXPECT_EQ(server.findNameCached(std::string(255, 'a').c_str()), -1);
    EXPECT_EQ(server.findNameCached(longName.c_str()), 6);
    EXPECT_EQ(server.findNameCached(std::string(255, 'b').c_str()), 7);
    // This name has 256 characters, and its first 255 equal a stored name that was looked up just
    // before. Comparing only the part that fits would wrongly return symbol 7.
    EXPECT_EQ(server.findNameCached((std::string(255, 'b') + "c").c_str()), -1);
    EXPECT_EQ(server.findNameCached(std::string(255, 'b').c_str()), 7);
    // The cache goes with the database.
    EXPECT_EQ(server.findNameCached("counter"), 3);
    // In this database "counter" is symbol 1, where the sample has it as symbol 3. An entry kept
    // in the cache across the open would give the old number.
    SymDbBuilder other({"counter", "x"});
    other.add(SYMB, {0x500, other.name("x"), T_INT, SC_DATA, 0, 0, NONE, NONE, 0, 0x500, 0});
    other.add(SYMB, {0x504, other.name("counter"), T_INT, SC_DATA, 0, 0, NONE, NONE, 0, 0x504, 0});
    ASSERT_EQ(server.open(write(other, "other.kdb")), 0);
    EXPECT_EQ(server.findNameCached("counter"), 1);
}

// The result is the full length of the value, 8 here, however much was copied, so a caller can ask
// with size 0 and a null buffer first. A size of 4 leaves room for three characters and the
// terminator; a size of 9 is the smallest that holds the whole value.
TEST_F(KivSymBaseTest, AttributesCopyCutAndReadAsNumbers) {
    ASSERT_EQ(server.open(write(sampleProgram())), 0);
    char text[16];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(server.getAttribute("EIGHT", text, 0), 8);
    EXPECT_EQ(text[0], 'x');
    EXPECT_EQ(server.getAttribute("EIGHT", text, 4), 8);
    EXPECT_STREQ(text, "123");
    EXPECT_EQ(text[4], 'x');
    EXPECT_EQ(server.getAttribute("EIGHT", text, 9), 8);
    EXPECT_STREQ(text, "12345678");
    EXPECT_EQ(server.getAttribute("EIGHT", nullptr, 0), 8);
    EXPECT_EQ(server.getAttribute("UNDERSCORED", text, sizeof text), 3); // found as _UNDERSCORED
    EXPECT_EQ(server.getAttribute("MISSING", text, sizeof text), -1);
    EXPECT_EQ(server.getAttribute("counter", text, sizeof text), -1); // a name, but no attribute
    EXPECT_EQ(server.getAttributeString("CPU"), "ARM");
    EXPECT_EQ(server.getAttributeString("MISSING"), "");
}

// The text must be a number up to its last character: white space and a sign are taken in front,
// but "12 " fails on the space behind. Values wrap or stop at 32 bits, so 0xFFFFFFFF reads as -1
// and 39 ones read as INT32_MAX. A text of 40 characters is refused for its length.
TEST_F(KivSymBaseTest, AttributeNumbersAcceptOnlyWholeNumbers) {
    const std::vector<std::pair<std::string, std::optional<std::int32_t>>> cases = {
        {"0x1F", 31},
        {"0X1f", 31},
        {"-12", -12},
        {" 42", 42},
        {"+7", 7},
        {"\t0x10", 16},
        {"0xFFFFFFFF", -1},
        {"0", 0},
        {"0x", std::nullopt},
        {"12 ", std::nullopt},
        {"1e3", std::nullopt},
        {"-", std::nullopt},
        {"0x1G", std::nullopt},
        {"abc", std::nullopt},
        {" ", std::nullopt},
        {std::string(39, '1'), INT32_MAX},
        {std::string(40, '1'), std::nullopt},
    };
    // The builder needs each attribute value among its names, so all texts are collected with the
    // attribute's own name. One set of names then serves every case.
    std::set<std::string> names = {"VALUE"};
    for (const auto& c : cases)
        names.insert(c.first);
    for (const auto& [value, expected] : cases) {
        SymDbBuilder db({names.begin(), names.end()});
        db.attribute("VALUE", value);
        ASSERT_EQ(server.open(write(db)), 0);
        std::int32_t number = 1234;
        const int result = server.getAttributeNumber("VALUE", &number);
        if (expected) {
            EXPECT_EQ(result, 1) << '"' << value << '"';
            EXPECT_EQ(number, *expected) << '"' << value << '"';
        } else {
            EXPECT_EQ(result, -1) << '"' << value << '"';
        }
    }
}

// The order of the walk is part of the test, because a lookup starts from the range found before
// it. It stays in a range, steps to the next one, enters the gap, jumps ahead and comes back down,
// and the borders 0x1FF and 0x200 are met from both sides.
TEST_F(KivSymBaseTest, CodeAttributesFollowTheRememberedRangeAndItsNeighbours) {
    ASSERT_EQ(server.open(write(sampleProgram())), 0);
    const std::pair<std::uint32_t, std::uint32_t> walk[] = {
        {0x150, 1}, {0x1FF, 1}, {0x200, 2}, {0x2FF, 2}, {0x300, 0}, {0x450, 4}, {0x3FF, 0},
        {0x100, 1}, {0x0FF, 0}, {0x500, 0}, {0x400, 4}, {0x2FF, 2}, {0x1FF, 1}, {0, 0},
    };
    for (const auto& [address, attr] : walk)
        EXPECT_EQ(server.findRange(address), attr) << std::hex << address;
}

// The smallest block around the address wins. 0x1015 lies in main and in its inner scope and gives
// the scope, record 1; 0x1020 is one past that scope and falls back to main, record 0. Last
// addresses such as 0x10FF still belong to their block, and 0x1100 belongs to none.
TEST_F(KivSymBaseTest, InnermostBlockFromTheCursorOutwards) {
    ASSERT_EQ(server.open(write(sampleProgram())), 0);
    const std::pair<std::uint32_t, int> cases[] = {
        {0x1000, 0},  {0x1015, 1}, {0x101F, 1}, {0x1020, 0},  {0x1035, 3}, {0x1040, 0},      {0x10FF, 0},
        {0x1100, -1}, {0x1200, 2}, {0x123F, 2}, {0x0FFF, -1}, {0, -1},     {0xFFFFFFFF, -1},
    };
    for (const auto& [address, expected] : cases) {
        std::uint32_t block[6] = {};
        EXPECT_EQ(server.getBlockAt(address, block), expected) << std::hex << address;
        if (expected >= 0) {
            EXPECT_TRUE(block[0] <= address && address <= block[1]);
        }
    }
}

TEST_F(KivSymBaseTest, LineAtAnAddressTakesTheStatementOfARun) {
    ASSERT_EQ(server.open(write(sampleProgram())), 0);
    const std::pair<std::uint32_t, int> cases[] = {
        {0x1000, 10}, // 12 and 10 here, 13 next: the smaller line below the next one
        {0x1002, 10}, // inside the block, after the run: the line under the cursor
        {0x1004, 13}, {0x1012, 15}, {0x10FF, 14}, {0x1100, -1}, // outside every block
        {0x0FFF, -1}, {0x1230, 6}, // a run at the end of the index: its last line
        {0x1234, 6},  {0x1208, 4},
    };
    for (const auto& [address, expected] : cases) {
        std::uint32_t line[6] = {};
        const int record = server.getLineAt(address, line);
        if (expected < 0) {
            EXPECT_EQ(record, -1) << std::hex << address;
        } else {
            EXPECT_GE(record, 0) << std::hex << address;
            EXPECT_EQ(line[1], std::uint32_t(expected)) << std::hex << address;
        }
    }
}

TEST_F(KivSymBaseTest, RunRuleTakesTheSmallestLineOfTheFollowingSource) {
    // (line, source) at 0x100, then the following line; the expected line of the run.
    struct Case {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> run;
        std::pair<std::uint32_t, std::uint32_t> following;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {{{12, 0}, {10, 0}}, {13, 0}, 10},
        {{{10, 0}, {12, 0}}, {13, 0}, 10},
        {{{14, 0}, {15, 0}, {16, 0}, {14, 0}}, {15, 0}, 14},
        {{{20, 0}, {21, 0}}, {13, 0}, 20}, // nothing below the following line: the first
        {{{5, 1}, {9, 0}}, {13, 0}, 9},    // only lines of the following line's source count
        {{{7, 0}, {3, 0}, {7, 0}}, {8, 0}, 3},
    };
    for (const Case& c : cases) {
        SymDbBuilder db({"/a.c", "/b.c", "f"});
        db.add(SORC, {db.name("/a.c"), 0, 0});
        db.add(SORC, {db.name("/b.c"), 0, 0});
        // A line is only found for an address inside a block, so the run needs this one around it.
        db.add(BLOC, {0x100, 0x1FF, NONE, 0, NONE, 0});
        for (const auto& [number, source] : c.run)
            db.add(LINE, {0x100, number, source, 0, 0x100, 0});
        db.add(LINE, {0x108, c.following.first, c.following.second, 0, 0x108, 0});
        ASSERT_EQ(server.open(write(db)), 0);
        std::uint32_t line[6] = {};
        ASSERT_GE(server.getLineAt(0x100, line), 0);
        EXPECT_EQ(line[1], c.expected);
    }
}

// Flag 1 asks for the symbol, 2 for the source line, 4 for a label outside every module, and 0 for
// symbol and source together. The result is built from the same bits, but 0 does not mean that no
// symbol was found: at 0x0F10 flag 1 returns 0 and still fills the record with "_start". The
// record's type of 0 is what marks a miss.
TEST_F(KivSymBaseTest, SymbolAndSourceAtAnAddress) {
    SymDbBuilder db = sampleProgram();
    ASSERT_EQ(server.open(write(db)), 0);
    struct Case {
        std::uint32_t address;
        int flags;
        int result;
        const char* symbol; // null: the record's type is 0
        const char* source;
        std::uint32_t line;
    };
    // A symbol reaches less than 4 KiB upwards: 0x2500 is 0x500 above "counter" and is named by
    // it, 0x3000 is exactly 0x1000 above and is not. In the last case the line number is written
    // although no source is found and the result is 0.
    const Case cases[] = {
        {0x1008, 1, 1, "_main", "", 0},
        {0x1014, 1, 1, "_main", "", 0}, // past the label that starts the inner block
        {0x1014, 4, 1, "_main", "", 0}, // labels inside a module are passed over
        {0x1014, 5, 1, "_main", "", 0},
        {0x1008, 2, 2, nullptr, "/src/main.c", 13},
        {0x1000, 2, 2, nullptr, "/src/main.c", 12}, // the lowest line at the address
        {0x1008, 0, 3, "_main", "/src/main.c", 13},
        {0x1210, 3, 3, "accumulate", "/src/util.c", 4},
        {0x0F10, 1, 0, "_start", "", 0}, // a label outside every module
        {0x0F10, 4, 4, "_start", "", 0},
        {0x1310, 4, 4, "farlabel", "", 0},
        {0x2500, 1, 0, "counter", "", 0}, // a data symbol below, within reach
        {0x3000, 1, 0, nullptr, "", 0},   // 4 KiB above the last symbol
        {0x0E00, 1, 0, nullptr, "", 0},   // below every symbol
        {0x1100, 2, 0, nullptr, "", 14},  // between main.c's last line and util.c's first
    };
    // The second pass is answered from what the first remembered of each block and source.
    for (int pass = 0; pass < 2; ++pass)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.address) + " flags " + std::to_string(c.flags) + " pass " +
                         std::to_string(pass));
            std::uint32_t record[11];
            // Record, source and line are filled with leftovers before each call, so an output
            // that was not written cannot pass for a correct one.
            std::memset(record, 0xEE, sizeof record);
            char source[64] = "stale";
            std::uint32_t line = 99;
            EXPECT_EQ(server.findByAddress(c.address, record, source, sizeof source, &line, c.flags),
                      c.result);
            if ((c.flags & 5) && c.symbol) {
                EXPECT_STREQ(server.getName(record[symb::name]), c.symbol);
                EXPECT_NE(record[symb::type], 0u);
            } else if (c.flags & 5) {
                EXPECT_EQ(record[symb::type], 0u);
            }
            // The source buffer is touched only when the source was asked for, by flag 2 or by
            // flags 0; otherwise the old text has to remain.
            if (c.flags == 0 || (c.flags & 2)) {
                EXPECT_STREQ(source, c.source);
                EXPECT_EQ(line, c.line);
            } else {
                EXPECT_STREQ(source, "stale");
            }
        }
}

// A function's block is its extent: every address of it is the function's, however far in; an address no
// such block holds is named by a symbol at most 4 KiB below it.
TEST_F(KivSymBaseTest, AFunctionNamesEveryAddressOfItsBlock) {
    SymDbBuilder db({"bigfn", "after", "table"});
    db.add(TYPE, {T_FUNCTION, NONE, 0, 0, T_INT, NONE, 0});
    // bigfn [0x1000, 0x2A0F] with a scope deep inside it that starts with no symbol of its own.
    db.add(BLOC, {0x1000, 0x2A0F, NONE, 0, NONE, 0});
    // Its parent is block 0, so a lookup that starts in this scope has to go outwards to reach the
    // function that names it.
    db.add(BLOC, {0x2800, 0x28FF, 0, 0, NONE, 0});
    db.add(SYMB, {0x1000, db.name("bigfn"), 100, 0, 0, 0, NONE, NONE, 0, 0x1000, 0});
    db.add(SYMB, {0x2A10, db.name("after"), T_LABEL, 0, 0, NONE, NONE, NONE, 0, 0x2A10, 0});
    db.add(SYMB, {0x4000, db.name("table"), T_INT, SC_DATA, 0, 0, NONE, NONE, 0, 0x4000, 0});
    ASSERT_EQ(server.open(write(db)), 0);
    // The offsets 4590 and 6224 lie more than 4 KiB above the start of "bigfn" and would be lost
    // if distance alone decided. Outside a function's block the distance does decide: "after" at
    // 0x2A10 names addresses up to 0x2A10 + 0xFFF = 0x3A0F, and 0x3A10 has no name.
    const struct {
        std::uint32_t address;
        int result;
        const char* symbol; // null: none
    } cases[] = {
        {0x1000, 1, "bigfn"},
        {0x1000 + 4095, 1, "bigfn"},
        {0x1000 + 4590, 1, "bigfn"},
        {0x1000 + 6224, 1, "bigfn"},
        {0x2850, 1, "bigfn"},
        {0x2A0F, 1, "bigfn"},
        // Past its end a label outside every module names what lies within 4 KiB above it.
        {0x2A10, 0, "after"},
        {0x3A0F, 0, "after"},
        {0x3A10, 0, nullptr},
        {0x4FFF, 0, "table"},
        {0x5000, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.address));
        std::uint32_t record[11];
        std::memset(record, 0xEE, sizeof record);
        EXPECT_EQ(server.findByAddress(c.address, record, nullptr, 0, nullptr, 1), c.result);
        if (c.symbol)
            EXPECT_STREQ(server.getName(record[symb::name]), c.symbol);
        else
            EXPECT_EQ(record[symb::type], 0u);
    }
}

// Room for five characters holds "/src" and its terminator, and the byte behind them must stay
// untouched. The source still counts as found when it is cut, but without a buffer for its name
// the result is 0.
TEST_F(KivSymBaseTest, SourceNameIsCutToTheBuffer) {
    ASSERT_EQ(server.open(write(sampleProgram())), 0);
    char source[8];
    std::memset(source, 'x', sizeof source);
    std::uint32_t line = 0;
    EXPECT_EQ(server.findByAddress(0x1008, nullptr, source, 5, &line, 2), 2);
    EXPECT_STREQ(source, "/src");
    EXPECT_EQ(source[5], 'x');
    EXPECT_EQ(line, 13u);
    EXPECT_EQ(server.findByAddress(0x1008, nullptr, nullptr, 0, &line, 2), 0);
}

// All three symbols have flat address 0, so the address cannot choose between them. The one with a
// function type has to be taken, although a data symbol was added before it and an untyped one
// after it.
TEST_F(KivSymBaseTest, SymbolWithoutFlatAddressFindsTheFunctionAmongThemAtZero) {
    SymDbBuilder db({"seg_func", "seg_var", "near"});
    db.add(TYPE, {T_FUNCTION, NONE, 0, 0, T_INT, NONE, 0});
    db.add(SYMB, {0, db.name("seg_var"), T_INT, SC_DATA, 0, 0, NONE, NONE, 0, 0, 0});
    db.add(SYMB, {0, db.name("seg_func"), 100, 0, 0, 0, NONE, NONE, 0, 0, 0});
    db.add(SYMB, {0, db.name("near"), 0, 0, 0, 0, NONE, NONE, 0, 0x1234, 0x10000});
    ASSERT_EQ(server.open(write(db)), 0);
    std::uint32_t record[11] = {};
    EXPECT_EQ(server.findByAddress(0x10, record, nullptr, 0, nullptr, 1), 1);
    EXPECT_STREQ(server.getName(record[symb::name]), "seg_func");
}

// The flag picks the kind of symbol: true finds "_main", which has storage class 0, and false
// finds "counter", which has SC_DATA. Only the exact address counts, so 0x2004 finds nothing.
TEST_F(KivSymBaseTest, SymbolAtAnAddressByStorageClass) {
    ASSERT_EQ(server.open(write(sampleProgram())), 0);
    EXPECT_EQ(server.findSymbolAt(0x1000, true), 0);
    EXPECT_EQ(server.findSymbolAt(0x1000, false), -1);
    EXPECT_EQ(server.findSymbolAt(0x2000, false), 3);
    EXPECT_EQ(server.findSymbolAt(0x2000, true), -1);
    EXPECT_EQ(server.findSymbolAt(0x2004, false), -1);
}

// MULTI_CNT gives the number of object files, and the first one with a name is passed on. Number 0
// has an empty name, so number 1 is used together with its own offset 0x100, and number 2 is never
// loaded. A call with null arguments comes before it to drop the old symbols.
TEST_F(KivSymBaseTest, UnwinderLearnsTheFirstObjectFile) {
    FakeTarget target("KivSymBaseTest.target");
    server.targetGate().connect(&target);
    SymDbBuilder db({"MULTI_CNT", "3", "MULTI_NAME0", "", "MULTI_NAME1", "prog.elf", "MULTI_OFFSET1", "0x100",
                     "MULTI_NAME2", "other.elf", "COMPILER", "GNU"});
    db.attribute("MULTI_CNT", "3");
    db.attribute("MULTI_NAME0", "");
    db.attribute("MULTI_NAME1", "prog.elf");
    db.attribute("MULTI_OFFSET1", "0x100");
    db.attribute("MULTI_NAME2", "other.elf");
    db.attribute("COMPILER", "GNU");
    ASSERT_EQ(server.open(write(db)), 0);
    using Call = std::tuple<std::optional<std::string>, std::uint32_t, std::optional<std::string>>;
    EXPECT_EQ(target.unwinder.calls,
              (std::vector<Call>{{std::nullopt, 0, std::nullopt}, {"prog.elf", 0x100, "COMPILER=GNU"}}));
    EXPECT_EQ(target.asked, std::vector<bool>{true});

    // Without a compiler and an offset that is no number.
    SymDbBuilder plain({"MULTI_CNT", "1", "MULTI_NAME0", "p.elf", "MULTI_OFFSET0", "12 "});
    plain.attribute("MULTI_CNT", "1");
    plain.attribute("MULTI_NAME0", "p.elf");
    plain.attribute("MULTI_OFFSET0", "12 ");
    target.unwinder.calls.clear();
    target.asked.clear();
    ASSERT_EQ(server.open(write(plain)), 0);
    EXPECT_EQ(target.unwinder.calls, (std::vector<Call>{{std::nullopt, 0, std::nullopt}, {"p.elf", 0, ""}}));

    // Without a count the unwinder is not asked at all.
    target.unwinder.calls.clear();
    target.asked.clear();
    ASSERT_EQ(server.open(write(sampleProgram())), 0);
    EXPECT_TRUE(target.unwinder.calls.empty());
    EXPECT_TRUE(target.asked.empty());
    // The target is a local of this test and is destroyed before the fixture's server, so the
    // connection must be undone first.
    server.targetGate().disconnect();
}

// Clearing asks for the unwinder with create false. While none exists nothing is called; once one
// has been made, it gets a single call to drop its symbols.
TEST_F(KivSymBaseTest, ClearingNeverMakesAnUnwinder) {
    FakeTarget target("KivSymBaseTest.target2");
    server.targetGate().connect(&target);
    server.clear();
    EXPECT_EQ(target.asked, std::vector<bool>{false});
    EXPECT_TRUE(target.unwinder.calls.empty());
    target.made = true;
    server.clear();
    EXPECT_EQ(target.unwinder.calls.size(), 1u);
    server.targetGate().disconnect();
}

TEST_F(KivSymBaseTest, AgeComesFromTheStateServerAndIsRemembered) {
    EXPECT_EQ(server.getAge(), 0u);
    std::uint32_t loaded = 0;
    {
        // The state lives only in this inner scope. The age read while it was connected has to be
        // remembered, because the last check asks for it after the state is gone.
        KivState state("KivSymBaseTest.state");
        server.stateGate().connect(&state);
        loaded = state.change(KivState::SYMBOLS_STATE);
        state.change(KivState::MEMORY_STATE); // other kinds of change leave the symbols as they were
        EXPECT_EQ(server.getAge(), loaded);
        EXPECT_NE(loaded, 0u);
        server.stateGate().disconnect();
    }
    EXPECT_EQ(server.getAge(), loaded);
}

// Both threads use the lookups that remember something between calls: copied names, the name
// cache, the line and the code range. An answer that mixes the two threads' requests shows up as a
// wrong value.
TEST_F(KivSymBaseTest, TwoReadersShareOneServer) {
    SymDbBuilder db = sampleProgram();
    ASSERT_EQ(server.open(write(db)), 0);
    const std::uint32_t late = db.name("late_name"), counter = db.name("counter");
    std::atomic<bool> failed{false};
    // The offset makes the threads ask for different names at the same step, so one looks up
    // "main" while the other looks up "counter" and they compete for the cache. A failure only
    // sets a flag, which ends both loops early and is checked after the threads have been joined.
    auto reader = [&](int offset) {
        for (int i = 0; i < 3000 && !failed; ++i) {
            // This pointer is compared at the start and again at the end of the check, with other
            // lookups in between, so it must stay valid while both threads fetch names.
            const char* held = server.getName(late);
            const char* name =
                server.findNameCached((i + offset) % 2 ? "main" : "counter") == 0 ? "main" : "counter";
            std::uint32_t line[6];
            const bool ok = std::strcmp(held, "late_name") == 0 &&
                            std::strcmp(server.getName(counter), "counter") == 0 &&
                            server.findNameCached(name) == (name[0] == 'm' ? 0 : 3) &&
                            server.getLineAt(0x1000 + std::uint32_t(i % 2) * 4, line) >= 0 &&
                            line[1] == (i % 2 ? 13u : 10u) &&
                            server.findRange(0x100 + std::uint32_t(i % 3) * 0x100) ==
                                std::uint32_t(i % 3 == 2 ? 0 : i % 3 + 1) &&
                            std::strcmp(held, "late_name") == 0;
            if (!ok)
                failed = true;
        }
    };
    std::thread first(reader, 0), second(reader, 1);
    first.join();
    second.join();
    EXPECT_FALSE(failed);
}

} // namespace
