// The locals accessor over a fake unwinder and a hand-made database: which record of a name binds for the
// frame's PC, where its location puts it on each target model, enumeration, rows kept across a rebuilt
// list, and the joined accessor finding a local before a global.

#include "KivSym/KivSymAccLocals.h"
#include "KivSym/KivSymAccGlobals.h"
#include "KivSym/KivSymAccJoin.h"
#include "KivSym/KivSymAccWithWrite.h"

#include "FakeStackFrame.h"
#include "FlatTargetMemory.h"
#include "SymDbBuilder.h"
#include "TempFolder.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace kivdb;

namespace {

constexpr std::uint32_t NO_REF = KIVDB_NONE;
constexpr std::uint32_t PC = 0x250, FRAME_BASE = 0x100;

// Ranges: 0 "i" in the first block (not at PC), 1 "i" in the second block at -4 in ARM form, 2 "n" at +16,
// 3 "r" in register 5, 4 "u" with an unknown kind, 5 "u" in register 7, 6 "gone" elsewhere.
SymDbBuilder localsProgram(std::vector<FakeStackFrame::Record>& locals) {
    SymDbBuilder db({"i", "n", "r", "s", "u", "gone", "count", "p", "h", "holder", "x", "vb", "f"});
    db.add(RANG, {0x100, 0x1FF, 8, 1});
    db.add(RANG, {0x200, 0x2FF, 0x80FFFFFC, 1});
    db.add(RANG, {0x200, 0x2FF, 16, 1});
    db.add(RANG, {0x240, 0x260, 5, 2});
    db.add(RANG, {0x200, 0x2FF, 9, 3});
    db.add(RANG, {0x200, 0x2FF, 7, 2});
    db.add(RANG, {0x300, 0x3FF, 4, 1});
    db.add(TYPE, {T_POINTER, NO_REF, 4, 0, T_INT, NO_REF, 0});  // 100
    db.add(TYPE, {T_STRUCT, db.name("holder"), 4, 2, 0, 0, 0}); // 101
    db.add(MEMB, {db.name("x"), T_SHORT, 0, 0});
    db.add(MEMB, {db.name("vb"), T_SHORT, 2, 0x100}); // a virtual base: the object holds its offset
    db.add(SYMB, {0x180, db.name("count"), T_INT, SC_STATIC, 0, NO_REF, NO_REF, NO_REF, 0, 0x180, 6u << 16});
    auto local = [&](const char* name, std::uint32_t type, std::uint32_t location, std::uint32_t count,
                     std::uint32_t address = 0, std::uint32_t typeSpace = 6u << 16) {
        locals.push_back({address, db.name(name), type, 1, 0, 0, 0, location, count, address, typeSpace});
    };
    local("i", T_SHORT, 0, 1);
    local("i", T_INT, 1, 1);
    local("n", T_INT, 2, 1);
    local("r", T_INT, 3, 1);
    local("s", T_INT, NO_REF, 0, 0x140);
    local("u", T_INT, 4, 2);
    local("gone", T_INT, 6, 1);
    local("count", T_INT, NO_REF, 0, 0x144);
    // Frame-relative in the record itself, without a location list.
    local("f", T_INT, NO_REF, 0, std::uint32_t(-8), (std::uint32_t{CPU_SPACE_STACK} << 16) | CPU_ADDR_FRAME);
    local("p", 100, 2, 1);
    local("h", 101, 2, 1);
    return db;
}

class KivSymAccLocalsTest : public ::testing::Test {
protected:
    void open(int model = 11) {
        if (stack.frames.empty()) {
            std::vector<FakeStackFrame::Record> locals;
            ASSERT_TRUE(localsProgram(locals).write(temp.file("locals.kdb")));
            ASSERT_EQ(server.open(temp.file("locals.kdb")), 0);
            stack.frames = {{PC, FRAME_BASE, locals}, {0x900, 0x200, {}}};
        }
        acc = std::make_unique<KivSymAccLocals>("KivSymAccLocalsTest.acc", model);
        acc->symbolGate().connect(&server);
        acc->stackGate().connect(&stack);
        acc->addressUniverse().connect(&universe);
    }
    void TearDown() override {
        if (acc) {
            acc->symbolGate().disconnect();
            acc->stackGate().disconnect();
            acc->addressUniverse().disconnect();
        }
    }
    std::uint32_t word(std::uint32_t address, std::uint32_t value) {
        std::memcpy(universe.memory.data() + address, &value, 4);
        return value;
    }

    TempFolder temp;
    KivSymBase server{"KivSymAccLocalsTest.KivSym"};
    FakeStackFrame stack{"KivSymAccLocalsTest.stack"};
    FlatUniverse universe{"KivSymAccLocalsTest.universe", 1, 0x400};
    std::unique_ptr<KivSymAccLocals> acc;
};

TEST_F(KivSymAccLocalsTest, BindsTheRecordWhoseRangeCoversThePc) {
    struct Case {
        int model;
        const char* name;
        bool bound;
        CpuAddress address;
    };
    const Case cases[] = {
        {11, "i", true, {FRAME_BASE - 4, 0, 6}}, // the first "i" lives in another block
        {11, "n", true, {FRAME_BASE + 16, 0, 6}},
        {11, "r", true, {5, 4, 2}},
        {11, "s", true, {0x140, 0, 6}}, // no location list: the record's own address
        {11, "u", true, {7, 4, 2}},     // an unknown location kind tries the next range
        {11, "gone", false, {}},
        {11, "nothing", false, {}},
        {1, "n", true, {16, 2, 7}}, // frame-relative, resolved by the universe at transfer time
        {1, "i", true, {0x80FFFFFC, 2, 7}},
    };
    for (const Case& c : cases) {
        TearDown();
        open(c.model);
        KivExprValue key;
        ASSERT_EQ(acc->parseKey(&key, c.name), c.bound) << c.model << " " << c.name;
        if (!c.bound)
            continue;
        EXPECT_EQ(key.kind, KEY_VARIABLE) << c.name;
        EXPECT_EQ(key.localsAddress.value, c.address.value) << c.model << " " << c.name;
        EXPECT_EQ(key.localsAddress.type, c.address.type) << c.model << " " << c.name;
        EXPECT_EQ(key.localsAddress.space, c.address.space) << c.model << " " << c.name;
        EXPECT_EQ(key.frameBase, FRAME_BASE);
    }
    KivExprValue key;
    ASSERT_TRUE(acc->parseKey(&key, "i"));
    EXPECT_EQ(acc->getSize(&key), 16u); // the 80186 "i" in the second block is the int one
}

TEST_F(KivSymAccLocalsTest, AFrameMissingOrAServerMissingBindsNothing) {
    open();
    KivExprValue key;
    key.frameLevel = 2;
    EXPECT_FALSE(acc->parseKey(&key, "n"));
    EXPECT_EQ(acc->getFirst(&key, nullptr), nullptr);
    key.frameLevel = 1;
    EXPECT_EQ(acc->getFirst(&key, nullptr), nullptr); // an outer frame without locals
    key.frameLevel = 0;
    acc->symbolGate().disconnect();
    EXPECT_FALSE(acc->parseKey(&key, "n"));
    EXPECT_EQ(acc->getFirst(&key, nullptr), nullptr);
    EXPECT_EQ(acc->findSymbolType(0, "n", nullptr, nullptr), -1);
}

TEST_F(KivSymAccLocalsTest, ReadsAndWritesThroughTheFrame) {
    open();
    word(FRAME_BASE + 16, 0x12345678);
    KivExprValue key;
    ASSERT_TRUE(acc->parseKey(&key, "n"));
    std::int32_t value = 0;
    ASSERT_TRUE(acc->read(&key, &value));
    EXPECT_EQ(value, 0x12345678);
    value = -3;
    ASSERT_TRUE(acc->write(&key, &value));
    std::int32_t stored = 0;
    std::memcpy(&stored, universe.memory.data() + FRAME_BASE + 16, 4);
    EXPECT_EQ(stored, -3);
    CpuAddress address;
    ASSERT_TRUE(acc->getAddress(&key, &address, 0));
    EXPECT_EQ(address.value, FRAME_BASE + 16);
}

// An ARM frame-relative record lies below the frame base the unwinder gives for the frame, not below the
// stack pointer that the address universe would measure it from.
TEST_F(KivSymAccLocalsTest, AnArmFrameRecordIsReadAndWrittenAtItsFrameBase) {
    open();
    word(FRAME_BASE - 8, 0x5A5A1234);
    KivExprValue key;
    ASSERT_TRUE(acc->parseKey(&key, "f"));
    EXPECT_EQ(key.localsAddress.type, CPU_ADDR_FRAME);
    std::int32_t value = 0;
    ASSERT_TRUE(acc->read(&key, &value));
    EXPECT_EQ(value, 0x5A5A1234);
    value = 77;
    ASSERT_TRUE(acc->write(&key, &value));
    std::int32_t stored = 0;
    std::memcpy(&stored, universe.memory.data() + FRAME_BASE - 8, 4);
    EXPECT_EQ(stored, 77);
    CpuAddress address;
    ASSERT_TRUE(acc->getAddress(&key, &address, 0));
    EXPECT_EQ(address.value, FRAME_BASE - 8);
    EXPECT_EQ(address.type, CPU_ADDR_LINEAR);
}

TEST_F(KivSymAccLocalsTest, TransfersUseTheCacheSourceInItsOwnUnitWidth) {
    // 16-bit units: an int spans two of them, and writing it leaves the next unit alone.
    FlatUniverse wide{"KivSymAccLocalsTest.wide", 2, 0x400};
    open();
    acc->addressUniverse().disconnect();
    acc->addressUniverse().connect(&wide);
    wide.put(FRAME_BASE + 18, {0xAA, 0xAA});
    wide.dropPlainSource(); // locals never go past the cache
    KivExprValue key;
    ASSERT_TRUE(acc->parseKey(&key, "n"));
    std::int32_t value = -3;
    ASSERT_TRUE(acc->write(&key, &value));
    EXPECT_EQ(Bytes(wide.memory.begin() + 2 * (FRAME_BASE + 16), wide.memory.begin() + 2 * (FRAME_BASE + 19)),
              (Bytes{0xFD, 0xFF, 0xFF, 0xFF, 0xAA, 0xAA}));
    value = 0;
    ASSERT_TRUE(acc->read(&key, &value));
    EXPECT_EQ(value, -3);

    // On big-endian memory the two units change places, each keeping its bytes; without a cache there is
    // nothing to read.
    wide.setBigEndian(true);
    wide.dropPlainSource();
    wide.put(FRAME_BASE + 16, {0x12, 0x34, 0x56, 0x78});
    ASSERT_TRUE(acc->read(&key, &value));
    EXPECT_EQ(std::uint32_t(value), 0x34127856u);
    wide.dropCache();
    EXPECT_FALSE(acc->read(&key, &value));
    EXPECT_FALSE(acc->write(&key, &value));
    acc->addressUniverse().disconnect();
}

// The 80186 view of the frame: a frame-relative address lies in the stack segment at the frame base, and
// a linear address is shown as an offset in that segment.
class FrameUniverse : public FlatUniverse {
public:
    using FlatUniverse::FlatUniverse;
    std::optional<std::uint32_t> getLinearAddress(const CpuAddress& address) override {
        if (address.type == CPU_ADDR_FRAME)
            return FRAME_BASE + address.value;
        return FlatUniverse::getLinearAddress(address);
    }
};

TEST_F(KivSymAccLocalsTest, AVirtualBaseOfAFrameObjectStaysFrameRelative) {
    FrameUniverse frame{"KivSymAccLocalsTest.frame", 1, 0x400};
    open(1);
    acc->addressUniverse().disconnect();
    acc->addressUniverse().connect(&frame);
    // The object is at frame offset 16; its base part lies 0x20 further, an offset the object holds in
    // its segment's terms.
    frame.put(FRAME_BASE + 18, {0x30, 0x01});
    frame.put(FRAME_BASE + 0x30, {0x39, 0x30});
    KivExprValue key;
    ASSERT_TRUE(acc->parseKey(&key, "h"));
    ASSERT_EQ(key.kind, KEY_STRUCT);
    ASSERT_TRUE(acc->getElement(&key, 1));
    EXPECT_EQ(key.localsAddress.value, 0x30u);
    EXPECT_EQ(key.localsAddress.type, CPU_ADDR_FRAME);
    std::int16_t value = 0;
    ASSERT_TRUE(acc->read(&key, &value));
    EXPECT_EQ(value, 0x3039);
    acc->addressUniverse().disconnect();
}

TEST_F(KivSymAccLocalsTest, StructureTextsAndMembersNeedTheSymbols) {
    open();
    KivExprValue key;
    ASSERT_TRUE(acc->parseKey(&key, "h"));
    char text[256];
    acc->getTypeName(&key, text);
    EXPECT_STREQ(text, "struct holder");
    EXPECT_STREQ(acc->getMemberName(&key, 1), "vb");
    KivExprValue odd = key;
    odd.localsTypeRecord.kind = T_ENUM; // a structure key whose record is no structure
    acc->getTypeName(&odd, text);
    EXPECT_STREQ(text, "...");
    acc->symbolGate().disconnect();
    acc->getTypeName(&key, text);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(acc->getMemberName(&key, 1), nullptr);
}

TEST_F(KivSymAccLocalsTest, APointerLocalLeadsIntoDataSpace) {
    open();
    word(FRAME_BASE + 16, 0x200);
    word(0x208, 99);
    KivExprValue key;
    ASSERT_TRUE(acc->parseKey(&key, "p"));
    ASSERT_EQ(key.kind, KEY_POINTER);
    ASSERT_TRUE(acc->getElement(&key, 2));
    EXPECT_EQ(key.localsAddress.value, 0x208u);
    EXPECT_EQ(key.localsAddress.space, CPU_SPACE_DATA);
    EXPECT_EQ(key.frameBase, 0u);
    std::int32_t value = 0;
    ASSERT_TRUE(acc->read(&key, &value));
    EXPECT_EQ(value, 99);
}

TEST_F(KivSymAccLocalsTest, EnumerationListsEveryRecordAndLeavesTheBindingAlone) {
    open();
    KivExprValue key;
    ASSERT_TRUE(acc->parseKey(&key, "r"));
    const CpuAddress bound = key.localsAddress;
    std::vector<std::string> names;
    std::uint32_t record[symb::COLUMNS] = {};
    for (const char* name = acc->getFirst(&key, record); name; name = acc->getNext(&key, record))
        names.push_back(name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"i", "i", "n", "r", "s", "u", "gone", "count", "f", "p", "h"}));
    EXPECT_EQ(record[symb::cpuValue], 0u); // the last record, "h", copied whole
    EXPECT_EQ(record[symb::type], 101u);
    EXPECT_EQ(key.kind, KEY_VARIABLE);
    EXPECT_EQ(key.localsAddress.value, bound.value);
    EXPECT_EQ(key.localsAddress.type, bound.type);
    EXPECT_EQ(key.localsType, std::int32_t(T_INT));
}

TEST_F(KivSymAccLocalsTest, ARebuiltListEndsTheEnumerationAndABoundKeyStillReads) {
    open();
    KivExprValue walk;
    ASSERT_NE(acc->getFirst(&walk, nullptr), nullptr);
    ASSERT_NE(acc->getNext(&walk, nullptr), nullptr);
    stack.rebuild(); // the target ran and stopped
    EXPECT_EQ(acc->getNext(&walk, nullptr), nullptr);
    EXPECT_EQ(acc->getNext(&walk, nullptr), nullptr);

    word(0x140, 4711);
    KivExprValue key;
    ASSERT_TRUE(acc->parseKey(&key, "s"));
    stack.rebuild();
    std::int32_t value = 0;
    ASSERT_TRUE(acc->read(&key, &value));
    EXPECT_EQ(value, 4711);
}

TEST_F(KivSymAccLocalsTest, AgesFollowTheSymbolsAndTheUnwinder) {
    open();
    const std::uint32_t symbols = server.getAge();
    stack.frameAge = symbols + 5;
    stack.stateAge = symbols + 9;
    EXPECT_EQ(acc->getAge(), symbols + 5);
    EXPECT_EQ(acc->getDataAge(nullptr), symbols + 9);
    stack.frameAge = 0;
    stack.stateAge = 0;
    EXPECT_EQ(acc->getAge(), symbols);
    acc->stackGate().disconnect();
    EXPECT_EQ(acc->getDataAge(nullptr), symbols);
}

TEST_F(KivSymAccLocalsTest, TheJoinFindsALocalBeforeAGlobalAndBindsListedNames) {
    open();
    KivSymAccGlobals globals("KivSymAccLocalsTest.globals", 11);
    globals.symbolGate().connect(&server);
    globals.addressUniverse().connect(&universe);
    KivSymAccJoin join("KivSymAccLocalsTest.join", 11);
    join.element(1).connect(acc.get());
    join.element(2).connect(&globals);
    word(0x144, 1); // the local "count"
    word(0x180, 2); // the global "count"
    KivExprValue key;
    ASSERT_TRUE(join.parseKey(&key, "count"));
    std::int32_t value = 0;
    ASSERT_TRUE(join.read(&key, &value));
    EXPECT_EQ(value, 1);

    std::set<std::string> listed;
    KivExprValue walk;
    for (const char* name = join.getFirst(&walk, nullptr); name; name = join.getNext(&walk, nullptr)) {
        listed.insert(name);
        KivExprValue bound;
        // "gone" is a local of a block the PC is not in.
        EXPECT_EQ(join.parseKey(&bound, name), std::strcmp(name, "gone") != 0) << name;
    }
    EXPECT_TRUE(listed.count("n") && listed.count("count"));

    // A user definition hides both.
    KivSymAccWithWrite user("KivSymAccLocalsTest.user", 1);
    KivExprValue defined;
    ASSERT_TRUE(user.defineConstant(&defined, "count", 3, 0, false));
    join.element(0).connect(&user);
    ASSERT_TRUE(join.parseKey(&key, "count"));
    ASSERT_TRUE(join.read(&key, &value));
    EXPECT_EQ(value, 3);
    join.element(0).disconnect();
    join.element(1).disconnect();
    join.element(2).disconnect();
    globals.symbolGate().disconnect();
    globals.addressUniverse().disconnect();
}

} // namespace
