// The joined accessor over accessors that stand for user definitions, locals, globals and registers:
// the order in which names are found, forwarding to the binding element, enumeration across the
// elements, and the ages and type lookups of all of them.

#include "KivSym/KivSymAccJoin.h"

#include "ProgramLogCapture.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// An accessor over a list of named 32-bit values; its sizes tell which element answered.
class ListAcc : public KivSymAcc {
public:
    // The size doubles as a fingerprint: the fixture gives the accessor at element n the size 8 *
    // (n + 1), so 24 can only have come from element 2.
    ListAcc(std::string_view name, std::uint32_t size,
            std::vector<std::pair<std::string, std::int32_t>> values)
        : KivSymAcc(name, 11, 1), size_(size), values_(std::move(values)) {}
    // Runs shutdown() while the object is still a ListAcc; in the base destructor, virtual calls
    // would no longer reach these overrides and values_ would already be destroyed.
    ~ListAcc() { shutdown(); }

    bool parseKey(KivExprValue* key, const char* text) override {
        for (std::size_t i = 0; i < values_.size(); ++i)
            if (values_[i].first == text) {
                key->kind = KEY_VARIABLE;
                // Word 0 holds the bound row, which read() uses as an index without a range check,
                // so a key must pass through parseKey before it is read.
                key->definitionWords[0] = std::int32_t(i);
                return true;
            }
        return false;
    }
    const char* getFirst(KivExprValue* key, std::uint32_t* record) override {
        // The walk keeps its position in word 1, apart from the bound row in word 0, so listing
        // names does not disturb a binding.
        key->definitionWords[1] = 0;
        return getNext(key, record);
    }
    const char* getNext(KivExprValue* key, std::uint32_t*) override {
        const std::size_t next = std::size_t(key->definitionWords[1]);
        // At the end the position is left as it is, so further calls keep returning null.
        if (next >= values_.size())
            return nullptr;
        key->definitionWords[1] = std::int32_t(next + 1);
        // The text belongs to values_, so the pointer is good only while this accessor lives.
        return values_[next].first.c_str();
    }
    std::uint32_t getSize(KivExprValue*) override { return size_; }
    bool read(KivExprValue* key, void* buffer) override {
        std::memcpy(buffer, &values_[std::size_t(key->definitionWords[0])].second, 4);
        return true;
    }
    void getTypeName(KivExprValue*, char* buffer) override { std::strcpy(buffer, "int"); }
    std::uint32_t getAge() override { return age; }
    std::uint32_t getDataAge(KivExprValue*) override { return dataAge; }
    std::int32_t findSymbolType(std::uint32_t, const char*, CpuAddress*, SymTypeRef*) override {
        return typeAnswer;
    }

    std::uint32_t age = 0, dataAge = 0;
    // -1 stands for "type not found"; a test sets another number to make this accessor answer.
    std::int32_t typeAnswer = -1;

private:
    std::uint32_t size_;
    std::vector<std::pair<std::string, std::int32_t>> values_;
};

class KivSymAccJoinTest : public ::testing::Test {
protected:
    KivSymAccJoinTest() {
        join.element(0).connect(&user);
        join.element(1).connect(&locals);
        join.element(2).connect(&globals);
        // Element 3 is left unconnected on purpose, so searches and walks have to step over a gap.
        join.element(4).connect(&registers);
    }
    // Members are destroyed in reverse order, which would end the four accessors before the join
    // that refers to them. Disconnecting in the destructor body happens while all of them still
    // exist.
    ~KivSymAccJoinTest() override {
        for (int i = 0; i < KivSymAccJoin::elementCount; ++i)
            join.element(i).disconnect();
    }
    std::int32_t value(KivExprValue& key) {
        std::int32_t v = 0;
        EXPECT_TRUE(join.read(&key, &v));
        return v;
    }

    ProgramLogCapture log;
    KivSymAccJoin join{"KivSymAccJoinTest.KivSymAccJoin", 11};
    // The repeated names carry different values, so the value read shows whose entry was bound:
    // "both" gives 100 here, 2 from the locals and 4 from the globals.
    ListAcc user{"KivSymAccJoinTest.user", 8, {{"both", 100}}};
    ListAcc locals{"KivSymAccJoinTest.locals", 16, {{"i", 1}, {"both", 2}, {"shadow", 3}}};
    ListAcc globals{"KivSymAccJoinTest.globals", 24, {{"both", 4}, {"shadow", 5}, {"g", 6}}};
    ListAcc registers{"KivSymAccJoinTest.registers", 40, {{"ax", 7}, {"g", 8}}};
};

TEST_F(KivSymAccJoinTest, NamesAreFoundInElementOrder) {
    EXPECT_EQ(join.element(3).name(), "KivSymAccJoinTest.KivSymAccJoin.elem3");
    const struct {
        const char* name;
        std::int32_t element, value;
    } cases[] = {
        {"both", 0, 100}, // a user definition hides a local and a global
        {"shadow", 1, 3}, // a local hides a global
        {"g", 2, 6},      // a program symbol hides a register
        {"ax", 4, 7},     // the missing element 3 is skipped
    };
    for (const auto& c : cases) {
        KivExprValue key;
        ASSERT_TRUE(join.parseKey(&key, c.name)) << c.name;
        EXPECT_EQ(key.joinElement, c.element) << c.name;
        EXPECT_EQ(value(key), c.value) << c.name;
        EXPECT_EQ(join.getSize(&key), std::uint32_t(8 * (c.element + 1))) << c.name;
    }
    KivExprValue key;
    // A preset element shows that a failed parse leaves the key's element unchanged; a fresh key's
    // 0 would not tell that apart from a reset.
    key.joinElement = 4;
    EXPECT_FALSE(join.parseKey(&key, "nosuch"));
    EXPECT_EQ(key.joinElement, 4);
}

TEST_F(KivSymAccJoinTest, AKeyWhoseElementIsGoneGetsNothing) {
    KivExprValue key;
    ASSERT_TRUE(join.parseKey(&key, "g"));
    // The key still names element 2 after this; it is not moved to the registers, although they
    // also have a "g".
    join.element(2).disconnect();
    EXPECT_EQ(join.getSize(&key), 0u);
    EXPECT_TRUE(log.contains("Cannot get key to elem\n"));
    // A value no accessor holds, so an unchanged -1 proves that the failed read wrote nothing.
    std::int32_t v = -1;
    EXPECT_FALSE(join.read(&key, &v));
    EXPECT_EQ(v, -1);
    char type[16] = "untouched";
    join.getTypeName(&key, type);
    EXPECT_STREQ(type, "untouched");
    ASSERT_TRUE(join.parseKey(&key, "g")); // now the registers' g
    EXPECT_EQ(key.joinElement, 4);
    EXPECT_EQ(value(key), 8);
}

TEST_F(KivSymAccJoinTest, EnumerationRunsAcrossTheElements) {
    // With the locals gone, elements 1 and 3 are both gaps in the walk.
    join.element(1).disconnect();
    std::vector<std::string> listed;
    KivExprValue list;
    std::uint32_t record = 0;
    for (const char* name = join.getFirst(&list, &record); name; name = join.getNext(&list, &record))
        listed.emplace_back(name);
    // Hidden names are listed too: "both" comes from the user and the globals, "g" from the
    // globals and the registers.
    EXPECT_EQ(listed, (std::vector<std::string>{"both", "both", "shadow", "g", "ax", "g"}));
    EXPECT_EQ(join.getNext(&list, &record), nullptr);
    // The key's other operations still go to the element of its last parseKey: 0 for a fresh key.
    EXPECT_EQ(list.joinEnumElement, 4);
    EXPECT_EQ(join.getSize(&list), 8u);
    // A client binds each listed name and reads it.
    for (const std::string& name : listed) {
        KivExprValue key;
        // Binding goes by name, not by walk position, so both listed "g" entries bind the globals'
        // one.
        ASSERT_TRUE(join.parseKey(&key, name.c_str())) << name;
        EXPECT_NE(join.getSize(&key), 0u);
    }
    KivExprValue ended;
    // One past the last element is the finished state, and getNext must answer null for it.
    ended.joinEnumElement = KivSymAccJoin::elementCount;
    EXPECT_EQ(join.getNext(&ended, &record), nullptr);
}

TEST_F(KivSymAccJoinTest, AgesAndTypeLookupsOfAllElements) {
    locals.age = 7;
    registers.age = 9;
    globals.dataAge = 12;
    // The newest age counts: of 0, 7, 0 and 9 the join reports 9.
    EXPECT_EQ(join.getAge(), 9u);
    EXPECT_EQ(join.getDataAge(nullptr), 12u);
    EXPECT_EQ(join.findSymbolType(0, "t", nullptr, nullptr), -1);
    globals.typeAnswer = 3;
    registers.typeAnswer = 5;
    // Both the globals and the registers now have an answer; the lower element wins, so 3 is
    // returned and not 5.
    EXPECT_EQ(join.findSymbolType(0, "t", nullptr, nullptr), 3);
    for (int i = 0; i < KivSymAccJoin::elementCount; ++i)
        join.element(i).disconnect();
    EXPECT_EQ(join.getAge(), 0u);
    EXPECT_EQ(join.findSymbolType(0, "t", nullptr, nullptr), -1);
    KivExprValue key;
    EXPECT_FALSE(join.parseKey(&key, "g"));
    std::uint32_t record = 0;
    EXPECT_EQ(join.getFirst(&key, &record), nullptr);
}

} // namespace
