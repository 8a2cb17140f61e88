// The unwinder base's function, block and locals lookups and its ages, and the ARM unwinder's own walk,
// on hand-made symbol databases.

#include <gtest/gtest.h>

#include "ProgramLogCapture.h"
#include "StackUnwinderRig.h"

#include <set>
#include <string>
#include <vector>

using namespace kivdb;

namespace {

constexpr std::uint32_t NONE = 0xFFFFFFFFu;
constexpr std::uint32_t sp0 = 0x8000;

std::multiset<std::string> namesWith(std::vector<std::string> extra) {
    std::multiset<std::string> names{"outer", "loop",   "void_label", "leaf",  "untyped", "odd",
                                     "notfn", "intsym", "zero",       "deep",  "wide",    "x",
                                     "y",     "z",      "r",          "int_t", "f0",      "f1",
                                     "f2",    "f3",     "f4",         "f5",    "self",    "thumb"};
    names.insert(extra.begin(), extra.end());
    return names;
}

// A function symbol: address, name, type, block, location records.
void function(SymDbBuilder& db, std::uint32_t address, const char* name, std::uint32_t type,
              std::uint32_t block = NONE, std::uint32_t location = NONE, std::uint32_t count = 0) {
    db.add(SYMB, {address, db.name(name), type, 0, 0, 0, block, location, count, address, 0});
}

// A local of a block, at an address of its own far above the code.
void local(SymDbBuilder& db, std::uint32_t& next, const std::string& name, std::uint32_t block,
           std::uint32_t value, std::uint32_t location = NONE, std::uint32_t count = 0) {
    db.add(SYMB, {next++, db.name(name), T_INT, SC_AUTO, 0, 0, block, location, count, value, 2});
}

// Functions, labels and nested blocks for the base's lookups.
//   TYPE 100: function, attribute 0; 101: attribute 2; 102: attribute 3; 103: not a function.
//   BLOC 0 outer [0x1000, 0x10FF], 1 inner [0x1040, 0x107F], 2..26 deep's chain, 27 wide.
//   RANG 0: y lives in [0x1000, 0x103F]; 1: r is neither on the stack nor in a register; 2: inner x lives
//   in a register in [0x1040, 0x105F].
SymDbBuilder lookupProgram() {
    std::vector<std::string> extra;
    for (int k = 0; k < 25; ++k)
        extra.push_back("d" + std::to_string(k));
    for (int k = 0; k < 45; ++k)
        extra.push_back("w" + std::to_string(k));
    SymDbBuilder db(namesWith(extra));
    db.add(TYPE, {T_FUNCTION, db.name("int_t"), 0, 0, T_INT, NONE, 0});
    db.add(TYPE, {T_FUNCTION, db.name("int_t"), 0, 0, T_INT, NONE, 2});
    db.add(TYPE, {T_FUNCTION, db.name("int_t"), 0, 0, T_INT, NONE, 3});
    db.add(TYPE, {T_STRUCT, db.name("int_t"), 4, 0, 0, NONE, 0});
    db.add(BLOC, {0x1000, 0x10FF, NONE, 0, NONE, 0});
    db.add(BLOC, {0x1040, 0x107F, 0, 0, NONE, 0});
    for (std::uint32_t k = 0; k < 25; ++k)
        db.add(BLOC, {0x2000 + k, 0x2FFF - k, k == 0 ? NONE : 1 + k, 0, NONE, 0});
    db.add(BLOC, {0x3000, 0x30FF, NONE, 0, NONE, 0});
    db.add(RANG, {0x1000, 0x103F, std::uint32_t(-8), 1});
    db.add(RANG, {0x1000, 0x10FF, 0, 3});
    db.add(RANG, {0x1040, 0x105F, 4, 2});
    // 3 to 5: the frames of outer, deep and wide keep their stack pointer at SP + 8.
    db.add(RANG, {0x1000, 0x10FF, 8, 1});
    db.add(RANG, {0x2000, 0x2FFF, 8, 1});
    db.add(RANG, {0x3000, 0x30FF, 8, 1});

    function(db, 0x0000, "zero", T_LABEL);
    function(db, 0x1000, "outer", 100, NONE, 3, 1);
    function(db, 0x1010, "loop", T_LABEL);
    function(db, 0x1020, "void_label", T_VOID);
    function(db, 0x1200, "leaf", 101);
    db.add(SYMB, {0x1300, db.name("untyped"), T_LABEL, 0, 0, NONE, NONE, NONE, 0, 0x1300, 0});
    function(db, 0x1400, "odd", 102);
    function(db, 0x1500, "notfn", 103);
    function(db, 0x1600, "intsym", T_INT);
    function(db, 0x2000, "deep", 100, NONE, 4, 1);
    function(db, 0x3000, "wide", 100, NONE, 5, 1);

    std::uint32_t next = 0xF0000000;
    local(db, next, "x", 0, 0x100);
    local(db, next, "x", 1, 0x101, 2, 1);
    local(db, next, "y", 0, 0x200, 0, 1);
    local(db, next, "z", 0, 0x300);
    local(db, next, "r", 0, 0x400, 1, 1);
    for (std::uint32_t k = 0; k < 25; ++k)
        local(db, next, "d" + std::to_string(k), 2 + k, k);
    for (std::uint32_t k = 0; k < 45; ++k)
        local(db, next, "w" + std::to_string(k), 27, k);
    return db;
}

std::vector<std::string> localNames(StackUnwinderRig& rig) {
    std::vector<std::string> names;
    for (const std::uint32_t* row = rig.unwinder.readLocals(); row; row = rig.unwinder.getNextLocal(row))
        names.push_back(rig.nameOf(row));
    return names;
}

TEST(KivStackFrame, FindsTheFunctionOfAnAddress) {
    ProgramLogCapture log;
    StackUnwinderRig rig;
    SymDbBuilder db = lookupProgram();
    ASSERT_TRUE(rig.open(db));
    const struct {
        std::uint32_t address;
        int result;
        const char* function; // null: no valid function
        const char* logged;
    } cases[] = {
        {0x1000, 2, "outer", nullptr},
        {0x1014, 2, "outer", nullptr}, // back over the label "loop"
        {0x1024, 2, "outer", nullptr}, // back over an untyped label and "loop"
        {0x1210, 1, "leaf", nullptr},  // call attribute 2
        {0x1310, 1, "untyped", nullptr},
        {0x1410, 0, nullptr, "unknown attributes of symbol"},
        {0x1510, 0, nullptr, "symbol is not a function"},
        {0x1610, 0, nullptr, nullptr},
        {0x0008, 0, nullptr, nullptr}, // the label at 0 ends the lookup
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        log.clear();
        KivFrameRecord record;
        EXPECT_EQ(rig.unwinder.findFunction(record, c.address), c.result);
        EXPECT_EQ(record.valid != 0, c.function != nullptr);
        if (c.function != nullptr) {
            EXPECT_STREQ(rig.nameOf(record.function), c.function);
        }
        if (c.logged != nullptr) {
            EXPECT_TRUE(log.contains(c.logged)) << log.text();
        }
    }
    KivFrameRecord record;
    rig.unwinder.findFunction(record, 0x1050);
    EXPECT_EQ(record.block, 1u);
    EXPECT_EQ(record.blockRecord[bloc::blkbegin], 0x1040u);
    rig.unwinder.findFunction(record, 0x1300);
    EXPECT_EQ(record.block, NONE);
}

TEST(KivStackFrame, ListsTheLocalsVisibleAtTheFramesPc) {
    ProgramLogCapture log;
    StackUnwinderRig rig;
    SymDbBuilder db = lookupProgram();
    ASSERT_TRUE(rig.open(db));
    const auto at = [&](std::uint32_t pc) {
        rig.stopAt(pc, sp0);
        EXPECT_TRUE(rig.unwinder.getStackFrame(0, true));
        return localNames(rig);
    };
    // The inner x hides the outer one; y lives only up to 0x103F; r is not where a local can be.
    EXPECT_EQ(at(0x1050), (std::vector<std::string>{"x", "z"}));
    const std::uint32_t* first = rig.unwinder.readLocals();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first[symb::cpuValue], 0x101u);
    EXPECT_EQ(at(0x1020), (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(rig.unwinder.readLocals()[symb::cpuValue], 0x100u);

    // Only the innermost 20 blocks of a deeper chain are searched.
    std::vector<std::string> deep;
    for (int k = 24; k >= 5; --k)
        deep.push_back("d" + std::to_string(k));
    EXPECT_EQ(at(0x2100), deep);
    // The list grows past its first 40 records.
    EXPECT_EQ(at(0x3010).size(), 45u);

    log.clear();
    rig.unwinder.getStackFrame(0, true);
    EXPECT_EQ(rig.unwinder.getNextLocal(first), nullptr);
    EXPECT_TRUE(log.contains("Illegal call to getNextLocal")) << log.text();
}

TEST(KivStackFrame, FrameAgeMovesOnlyWhenTheInnermostFramesLocalsMayHaveChanged) {
    StackUnwinderRig rig;
    SymDbBuilder db = lookupProgram();
    ASSERT_TRUE(rig.open(db));
    rig.stopAt(0x1050, sp0);
    rig.unwinder.refresh();
    // The first refresh cannot know the frame's stack pointer yet; a selection gives it.
    rig.unwinder.getStackFrame(0, true);
    rig.stopAt(0x1050, sp0);
    const std::uint32_t built = rig.unwinder.refresh();
    EXPECT_EQ(localNames(rig).size(), 2u); // narrows the list's range to [0x1040, 0x105F]
    const struct {
        std::uint32_t pc, sp;
        bool moves;
        const char* why;
    } steps[] = {
        {0x1058, sp0, false, "same block, inside the range"},
        {0x1060, sp0, true, "same block, outside the range"},
        {0x1020, sp0, true, "another block"},
        {0x1020, sp0 - 8, true, "another stack pointer"},
    };
    std::uint32_t age = built;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.why);
        rig.stopAt(step.pc, step.sp);
        const std::uint32_t now = rig.unwinder.refresh();
        if (step.moves)
            EXPECT_GT(now, age);
        else
            EXPECT_EQ(now, age);
        age = now;
        rig.unwinder.getStackFrame(0, true);
        localNames(rig);
    }
    // Nothing changed: no target access, the same age.
    const std::size_t reads = rig.cpu.registerReads.size();
    EXPECT_EQ(rig.unwinder.refresh(), age);
    EXPECT_EQ(rig.cpu.registerReads.size(), reads);
}

TEST(KivStackFrame, NameIsCutToTheRecordsLength) {
    SymDbBuilder db({std::string(300, 'n'), "int_t"});
    db.add(TYPE, {T_FUNCTION, db.name("int_t"), 0, 0, T_INT, NONE, 0});
    db.add(BLOC, {0x1000, 0x10FF, NONE, 0, NONE, 0});
    function(db, 0x1000, std::string(300, 'n').c_str(), 100);
    StackUnwinderRig rig;
    ASSERT_TRUE(rig.open(db));
    EXPECT_STREQ(rig.unwinder.getName(), "???");
    rig.stopAt(0x1004, sp0);
    rig.unwinder.refresh();
    EXPECT_EQ(std::string(rig.unwinder.getName()), std::string(255, 'n'));
}

// The own walk. Every function keeps its frame's stack pointer at SP + 8 and the return address in the
// stack word named by its location record; the chain f0 -> f1 -> ... -> f5 reads slot k for fk.
class OwnWalk : public testing::Test {
protected:
    void SetUp() override {
        SymDbBuilder db(namesWith({"int_t"}));
        db.add(TYPE, {T_FUNCTION, db.name("int_t"), 0, 0, T_INT, NONE, 0});
        RelativeAddr encoder;
        std::uint32_t range = 0;
        const auto walked = [&](std::uint32_t address, const char* name, std::uint32_t slot) {
            db.add(RANG, {address, address + 0xFF, encoder.encode(RelativeAddr::FrameSP, false, -1, 8), 1});
            db.add(RANG, {address, address + 0xFF,
                          encoder.encode(RelativeAddr::ReturnAddress, true, 13, 4 * slot), 1});
            db.add(BLOC, {address, address + 0xFF, NONE, 0, NONE, 0});
            function(db, address, name, 100, NONE, range, 2);
            range += 2;
        };
        for (std::uint32_t k = 0; k < 6; ++k)
            walked(0x4000 + 0x100 * k, ("f" + std::to_string(k)).c_str(), k);
        walked(0x5000, "self", 8);
        walked(0x5100, "thumb", 9);
        // f0 has the local x, f1 the locals y and z, the others none.
        std::uint32_t next = 0xF0000000;
        local(db, next, "x", 0, 0x100);
        local(db, next, "y", 1, 0x200);
        local(db, next, "z", 1, 0x300);
        ASSERT_TRUE(rig.open(db));
        for (std::uint32_t k = 0; k < 6; ++k)
            rig.word(sp0 + 4 * k, 0x4000 + 0x100 * (k + 1) + 0x10);
        rig.word(sp0 + 32, 0x5010);
        rig.word(sp0 + 36, 0x4011); // a Thumb return into f0
    }

    StackUnwinderRig rig;
};

TEST_F(OwnWalk, FollowsTheLocationRecordsToLevelFour) {
    rig.stopAt(0x4004, sp0);
    for (std::int32_t level = 0; level < 5; ++level) {
        SCOPED_TRACE(level);
        ASSERT_TRUE(rig.unwinder.getStackFrame(level, true));
        EXPECT_EQ(rig.unwinder.getFramePC(), level == 0 ? 0x4004u : 0x4000u + 0x100 * level + 0x10);
        EXPECT_EQ(rig.unwinder.getFrameSP(), sp0 + 8);
        EXPECT_STREQ(rig.unwinder.getName(), ("f" + std::to_string(level)).c_str());
    }
    EXPECT_FALSE(rig.unwinder.getStackFrame(5, true));
    EXPECT_EQ(rig.unwinder.getFramePC(), 0u);
    EXPECT_EQ(KivStackFrame::lastReturnAddress(), 0x4110u);
}

TEST_F(OwnWalk, EachSelectedFrameListsItsOwnLocals) {
    rig.stopAt(0x4004, sp0);
    const struct {
        std::int32_t level;
        std::vector<std::string> locals;
    } frames[] = {{0, {"x"}}, {1, {"y", "z"}}, {2, {}}, {1, {"y", "z"}}, {0, {"x"}}};
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.level);
        ASSERT_TRUE(rig.unwinder.getStackFrame(frame.level, true));
        EXPECT_EQ(localNames(rig), frame.locals);
    }
    // The same frame read again keeps its list, as its rows may be remembered by their place.
    const std::uint32_t age = rig.unwinder.getLocalsAge();
    ASSERT_TRUE(rig.unwinder.getStackFrame(0, true));
    EXPECT_EQ(localNames(rig), (std::vector<std::string>{"x"}));
    EXPECT_EQ(rig.unwinder.getLocalsAge(), age);
}

TEST_F(OwnWalk, AnExistenceTestLeavesTheSelection) {
    rig.stopAt(0x4004, sp0);
    ASSERT_TRUE(rig.unwinder.getStackFrame(2, true));
    EXPECT_TRUE(rig.unwinder.getStackFrame(1, false));
    EXPECT_TRUE(rig.unwinder.hasStackFrame(3));
    EXPECT_FALSE(rig.unwinder.getStackFrame(7, false));
    EXPECT_EQ(rig.unwinder.getFramePC(), 0x4210u);
    EXPECT_STREQ(rig.unwinder.getName(), "f2");
}

TEST_F(OwnWalk, ReturnToTheSamePcEndsAndThumbBitIsCleared) {
    rig.stopAt(0x5010, sp0);
    EXPECT_TRUE(rig.unwinder.getStackFrame(0, true));
    EXPECT_FALSE(rig.unwinder.getStackFrame(1, true));
    rig.stopAt(0x5104, sp0);
    ASSERT_TRUE(rig.unwinder.getStackFrame(1, true));
    EXPECT_EQ(rig.unwinder.getFramePC(), 0x4010u);
    EXPECT_EQ(KivStackFrame::lastReturnAddress(), 0x4010u);
}

TEST_F(OwnWalk, CachedFramesLastUntilTheStateMoves) {
    rig.stopAt(0x4004, sp0);
    ASSERT_TRUE(rig.unwinder.getStackFrame(2, true));
    // The stack changes behind the unwinder's back: the cached frames still answer.
    rig.word(sp0, 0x4310);
    ASSERT_TRUE(rig.unwinder.getStackFrame(1, true));
    EXPECT_EQ(rig.unwinder.getFramePC(), 0x4110u);
    rig.state.change(KivState::MEMORY_STATE);
    ASSERT_TRUE(rig.unwinder.getStackFrame(1, true));
    EXPECT_EQ(rig.unwinder.getFramePC(), 0x4310u);
}

TEST_F(OwnWalk, AFrameWithoutAFunctionIsFoundButNotSelected) {
    rig.word(sp0, 0x0010); // returns below every function
    rig.stopAt(0x4004, sp0);
    EXPECT_TRUE(rig.unwinder.getStackFrame(1, true));
    EXPECT_EQ(rig.unwinder.getFramePC(), 0u);
    EXPECT_FALSE(rig.unwinder.getStackFrame(2, true));
}

TEST_F(OwnWalk, NoStackWithoutTheCpuOrItsMemory) {
    ProgramLogCapture log;
    rig.stopAt(0x4004, sp0);
    rig.unwinder.cpuGate().disconnect();
    EXPECT_FALSE(rig.unwinder.getStackFrame(0, true));
    EXPECT_TRUE(log.contains("No access to KivLoCpu"));
    rig.unwinder.cpuGate().connect(&rig.cpu);
    rig.cpu.setStatus(KivLoCpu::STATUS_POWER | KivLoCpu::STATUS_RUNNING);
    EXPECT_FALSE(rig.unwinder.getStackFrame(0, true));
    rig.cpu.setStatus(KivLoCpu::STATUS_POWER);
    EXPECT_TRUE(rig.unwinder.getStackFrame(0, true));
}

TEST_F(OwnWalk, AStateWhoseProcessorCannotBeReadStaysUnseenAndIsReportedOnce) {
    ProgramLogCapture log;
    rig.stopAt(0x4004, sp0);
    const std::uint32_t before = rig.unwinder.refresh();
    rig.cpu.registers.erase(13);
    rig.stopAt(0x4104, sp0);
    rig.cpu.registers.erase(13);
    EXPECT_EQ(rig.unwinder.refresh(), before);
    EXPECT_EQ(rig.unwinder.refresh(), before);
    EXPECT_FALSE(rig.unwinder.getStackFrame(0, true));
    const std::string text = log.text();
    const std::size_t first = text.find("Cannot read the processor");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("Cannot read the processor", first + 1), std::string::npos);
    // Readable again without a further stop: the state not yet seen is read now.
    rig.cpu.registers[13] = sp0;
    EXPECT_NE(rig.unwinder.refresh(), before);
    ASSERT_TRUE(rig.unwinder.getStackFrame(0, true));
    EXPECT_EQ(rig.unwinder.getFramePC(), 0x4104u);
}

// A reader over a given register file and memory words.
class ScriptedReader : public RelativeAddr {
public:
    bool readRegister(std::uint32_t reg, std::uint32_t& value) override {
        value = reg == 13 ? 0x8000 : reg == 11 ? 0x9000 : 0;
        return reg <= 15;
    }
    bool readMemory(std::uint32_t address, std::uint32_t& value) override {
        value = address ^ 0xA5A50000;
        return address != 0xBAD0;
    }
};

TEST(RelativeAddr, ReadsRegisterRelativeValues) {
    ScriptedReader reader;
    const struct {
        std::uint32_t encoded;
        RelativeAddr::Kind kind;
        std::uint32_t value;
    } cases[] = {
        {0xFFFFFFF8, RelativeAddr::FrameSP, 0x7FF8}, // SP - 8, plain
        {0x00000010, RelativeAddr::FrameSP, 0x8010}, // SP + 16, plain
        {reader.encode(RelativeAddr::FrameSP, true, 13, 4), RelativeAddr::FrameSP, 0x8004 ^ 0xA5A50000},
        {reader.encode(RelativeAddr::ReturnAddress, false, 11, -4), RelativeAddr::ReturnAddress, 0x8FFC},
        {reader.encode(RelativeAddr::Ignored, false, -1, 0), RelativeAddr::Ignored, 0x8000},
        {reader.encode(RelativeAddr::Unassigned, false, 13, 0), RelativeAddr::Unassigned, 0x8000},
        {reader.encode(RelativeAddr::FrameSP, true, 11, 0xBAD0 - 0x9000), RelativeAddr::Failed, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoded);
        const RelativeAddr::Result result = reader.resolve(c.encoded);
        EXPECT_EQ(result.kind, c.kind);
        if (c.kind != RelativeAddr::Failed) {
            EXPECT_EQ(result.value, c.value);
        }
    }
    EXPECT_EQ(reader.encode(RelativeAddr::ReturnAddress, true, 13, 4), 0xDD000004u);
    RelativeAddr base;
    EXPECT_EQ(base.resolve(0).kind, RelativeAddr::Failed);
}

} // namespace
