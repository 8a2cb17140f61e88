// The register-definition manager's tables: indices as handles, fields and memberships along a
// register's chain, groups, help texts and change ages.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "core/KivRegManager.h"

namespace {

// Drives KivRegManager purely through its public calls: each test builds its own manager, fills it
// with definitions from small helper functions, and checks the indices, counts and texts that come
// back. Registers are addressed by the index addRegister returned, fields by their position in the
// register's own chain, and groups by the order in which their names were added. Steps within a
// test depend on one another, because later expectations rest on entries freed and changes counted
// by earlier calls.
RegDef reg(const char* name, std::uint32_t address = 0) {
    RegDef def;
    std::strncpy(def.name, name, REG_NAME_SIZE - 1);
    def.address = address;
    def.size = 16;
    def.flags = REG_READ | REG_WRITE;
    return def;
}

RegFieldDef field(const char* name, std::uint8_t first, std::uint8_t count) {
    RegFieldDef def;
    std::strncpy(def.name, name, REG_NAME_SIZE - 1);
    def.access = REG_READ;
    def.ranges[0] = {first, count};
    return def;
}

// The address of a record made for one call.
template <class T> const T* p(const T& value) {
    // A temporary passed here lives until the end of the full expression containing the call, so
    // the manager may read it during that call; a pointer kept in a variable would dangle.
    return &value;
}

std::string fieldName(KivRegManager& m, int r, int f) {
    RegFieldDef out;
    return m.getField(r, f, &out) != 0 ? out.name : "<none>";
}

TEST(KivRegManagerTest, RemovedIndexIsTheNextReusedAndOthersKeepTheirs) {
    KivRegManager m;
    EXPECT_EQ(m.firstRegister(), -1);
    const int a = m.addRegister(p(reg("A", 1)));
    const int b = m.addRegister(p(reg("B", 2)));
    const int c = m.addRegister(p(reg("C", 3)));
    EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{0, 1, 2}));
    // Gives b a field and a membership, so that reusing its index can show that neither survives
    // the removal.
    ASSERT_EQ(m.addField(b, p(field("F", 0, 1))), 0);
    ASSERT_EQ(m.addToGroup(b, m.addGroupName("G")), 0);
    ASSERT_EQ(m.removeRegister(b), 1);
    EXPECT_EQ(m.getRegisterCount(), 2);
    // -1 means there is no such register, while 0 means a register without fields.
    EXPECT_EQ(m.getFieldCount(b), -1);
    EXPECT_EQ(m.getMembershipCount(b), -1);
    // The walk steps over the hole: from 0 straight to 2.
    EXPECT_EQ(m.nextRegister(a), c);
    RegDef out;
    ASSERT_EQ(m.getRegister(c, &out), 1);
    EXPECT_STREQ(out.name, "C");
    EXPECT_EQ(out.address, 3u);

    EXPECT_EQ(m.addRegister(p(reg("D"))), b);
    EXPECT_EQ(m.getFieldCount(b), 0) << "a reused entry starts without the old fields";
    EXPECT_EQ(m.getMembershipCount(b), 0);
    // With the hole at 1 filled by D, the table grows again and E gets 3.
    EXPECT_EQ(m.addRegister(p(reg("E"))), 3);
    EXPECT_EQ(m.nextRegister(3), -1);
}

TEST(KivRegManagerTest, FieldsFollowTheirChainAndShiftOnRemoval) {
    KivRegManager m;
    const int r = m.addRegister(p(reg("R")));
    const int other = m.addRegister(p(reg("O")));
    for (const char* name : {"F0", "F1", "F2"})
        m.addField(r, p(field(name, 0, 1)));
    m.addField(other, p(field("X", 0, 1)));
    // The help is set on F2 at position 2; removing F1 moves F2 to position 1, and its help must
    // move with it.
    ASSERT_EQ(m.setFieldHelp(r, 2, "last"), 1);
    ASSERT_EQ(m.removeField(r, 1), 1);
    EXPECT_EQ(m.getFieldCount(r), 2);
    EXPECT_EQ(fieldName(m, r, 1), "F2");
    EXPECT_STREQ(m.getFieldHelp(r, 1), "last");
    // The freed entry is the next one taken, by any register.
    EXPECT_EQ(m.addField(other, p(field("Y", 0, 1))), 1);
    EXPECT_EQ(fieldName(m, other, 1), "Y");
    EXPECT_EQ(m.setField(r, 0, p(field("G0", 4, 4))), 1);
    EXPECT_EQ(fieldName(m, r, 0), "G0");

    // Field -1 removes all of the register's fields; the other register's chain must stay whole,
    // including Y, which took an entry freed from this one.
    ASSERT_EQ(m.removeField(r, -1), 1);
    EXPECT_EQ(m.getFieldCount(r), 0);
    EXPECT_EQ(fieldName(m, other, 0), "X");
    EXPECT_EQ(fieldName(m, other, 1), "Y");
}

TEST(KivRegManagerTest, GroupNamesMatchInAnyCaseAndMembershipsAreUnique) {
    KivRegManager m;
    EXPECT_EQ(m.addGroupName("TIMERS"), 0);
    EXPECT_EQ(m.addGroupName("Serial"), 1);
    // Finds the existing name and returns its index; the first spelling, "TIMERS", is the one
    // kept.
    EXPECT_EQ(m.addGroupName("Timers"), 0);
    EXPECT_EQ(m.addGroupName(""), -1);
    EXPECT_EQ(m.addGroupName(nullptr), -1);
    EXPECT_EQ(m.getGroupCount(), 2);
    char name[8] = "x";
    ASSERT_EQ(m.getGroupName(0, name, sizeof name), 1);
    EXPECT_STREQ(name, "TIMERS");
    ASSERT_EQ(m.getGroupName(5, name, sizeof name), 1);
    EXPECT_STREQ(name, "") << "beyond the last name";
    // A size of 4 leaves room for three characters and the terminator.
    ASSERT_EQ(m.getGroupName(1, name, 4), 1);
    EXPECT_STREQ(name, "Ser") << "cut to the buffer";

    const int r = m.addRegister(p(reg("R")));
    // The result is the membership's position within the register, not the group: group 1 lands at
    // position 0, then group 0 at position 1.
    EXPECT_EQ(m.addToGroup(r, 1), 0);
    EXPECT_EQ(m.addToGroup(r, 0), 1);
    const std::uint32_t count = m.getChangeCount();
    EXPECT_EQ(m.addToGroup(r, 1), 0) << "an existing membership";
    EXPECT_EQ(m.getChangeCount(), count) << "changes nothing";
    int group = -1;
    ASSERT_EQ(m.getMembership(r, 1, &group), 1);
    EXPECT_EQ(group, 0);
    // Removal takes a group number, whereas getMembership takes a position; once group 1 is gone,
    // group 0 slides from position 1 to 0.
    EXPECT_EQ(m.removeFromGroup(r, 1), 1);
    EXPECT_EQ(m.removeFromGroup(r, 1), 0) << "no longer a member";
    // A null output is accepted and merely tells whether the membership exists.
    ASSERT_EQ(m.getMembership(r, 0, nullptr), 1);
    ASSERT_EQ(m.getMembership(r, 0, &group), 1);
    EXPECT_EQ(group, 0);
    EXPECT_EQ(m.removeFromGroup(r, -1), 1);
    EXPECT_EQ(m.getMembershipCount(r), 0);

    KivRegManager empty;
    EXPECT_EQ(empty.getGroupName(0, name, sizeof name), 0) << "no names at all";
}

TEST(KivRegManagerTest, ChangesStampTheRegisterWithTheNewCount) {
    KivRegManager m;
    const int r = m.addRegister(p(reg("R")));
    const int s = m.addRegister(p(reg("S")));
    EXPECT_EQ(m.getRegisterAge(r), 1u);
    EXPECT_EQ(m.getRegisterAge(s), 2u);
    // The steps share one manager and must run in this order: setField needs the field from
    // addField, and removeFromGroup needs the membership just added. Group 3 has no name, and the
    // membership is accepted all the same.
    struct Step {
        const char* what;
        std::function<int()> change;
        bool counts, stamps;
    } steps[] = {
        {"setRegister", [&] { return m.setRegister(r, p(reg("R2"))); }, true, true},
        {"addField", [&] { return m.addField(r, p(field("F", 0, 1))); }, true, true},
        {"setField", [&] { return m.setField(r, 0, p(field("F", 1, 1))); }, true, true},
        {"setRegisterHelp", [&] { return m.setRegisterHelp(r, "help"); }, true, true},
        {"setFieldHelp", [&] { return m.setFieldHelp(r, 0, "help"); }, true, true},
        {"addToGroup", [&] { return m.addToGroup(r, 3); }, true, true},
        {"removeFromGroup", [&] { return m.removeFromGroup(r, 3); }, true, true},
        {"removeField", [&] { return m.removeField(r, 0); }, false, false},
        {"removeRegister", [&] { return m.removeRegister(s); }, true, false},
    };
    // The count starts at 2 and seven stamping steps bring both it and r's age to 9. removeField
    // changes neither, and removing s raises the count to 10 while r's age stays 9.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const std::uint32_t before = m.getChangeCount();
        const std::uint32_t age = m.getRegisterAge(r);
        step.change();
        EXPECT_EQ(m.getChangeCount(), before + (step.counts ? 1 : 0));
        EXPECT_EQ(m.getRegisterAge(r), step.stamps ? m.getChangeCount() : age);
    }
    EXPECT_STREQ(m.getRegisterHelp(r), "help");
    m.setRegisterHelp(r, "");
    EXPECT_STREQ(m.getRegisterHelp(r), "");

    m.clear();
    EXPECT_EQ(m.getChangeCount(), 0u);
    EXPECT_EQ(m.getRegisterCount(), 0);
    EXPECT_EQ(m.getGroupCount(), 0);
    // Numbering restarts at 0 after clear, regardless of the indices used or freed before.
    EXPECT_EQ(m.addRegister(p(reg("N"))), 0);
}

// Every operation refuses a bad register or field and leaves the manager as it was.
TEST(KivRegManagerTest, BadIndicesFailAndChangeNothing) {
    KivRegManager m;
    const int r = m.addRegister(p(reg("R")));
    m.addField(r, p(field("F", 0, 1)));
    const int removed = m.addRegister(p(reg("Gone")));
    m.removeRegister(removed);
    m.addGroupName("G");
    // Named objects, because their addresses are used across many calls.
    const RegDef def = reg("X");
    const RegFieldDef fdef = field("Y", 0, 1);
    // Collects whatever writeDefinition sends, so the end of the test can show that a refused
    // register produced no text at all.
    struct NullOutput : IRegTextOutput {
        std::string text;
        void write(const char* t, int n) override { text.append(t, static_cast<std::size_t>(n)); }
    } out;
    // Three kinds of bad index: negative, past the end, and 1, which was valid until its register
    // was removed.
    for (int bad : {-2, 7, removed}) {
        SCOPED_TRACE(bad);
        const std::uint32_t count = m.getChangeCount();
        RegDef rout;
        RegFieldDef fout;
        int group = 0;
        EXPECT_EQ(m.addField(bad, &fdef), -1);
        EXPECT_EQ(m.setRegister(bad, &def), 0);
        EXPECT_EQ(m.setField(bad, 0, &fdef), 0);
        EXPECT_EQ(m.removeRegister(bad), 0);
        EXPECT_EQ(m.removeField(bad, 0), 0);
        EXPECT_EQ(m.getRegister(bad, &rout), 0);
        EXPECT_EQ(m.getFieldCount(bad), -1);
        EXPECT_EQ(m.getField(bad, 0, &fout), 0);
        EXPECT_EQ(m.writeDefinition(bad, &out), 0);
        EXPECT_EQ(m.addToGroup(bad, 0), -1);
        EXPECT_EQ(m.removeFromGroup(bad, -1), 0);
        EXPECT_EQ(m.getMembershipCount(bad), -1);
        EXPECT_EQ(m.getMembership(bad, 0, &group), 0);
        EXPECT_EQ(m.setRegisterHelp(bad, "h"), 0);
        EXPECT_EQ(m.setFieldHelp(bad, 0, "h"), 0);
        EXPECT_STREQ(m.getRegisterHelp(bad), "");
        EXPECT_STREQ(m.getFieldHelp(bad, 0), "");
        // Age 0 is distinct from that of a real register, since the first addition already stamps
        // 1.
        EXPECT_EQ(m.getRegisterAge(bad), 0u);
        EXPECT_EQ(m.getChangeCount(), count);
    }
    // -2 stands for the negatives because -1 means all fields to removeField; 1 is the first
    // position past r's single field.
    for (int badField : {-2, 1, 5}) {
        SCOPED_TRACE(badField);
        const std::uint32_t count = m.getChangeCount();
        RegFieldDef fout;
        EXPECT_EQ(m.setField(r, badField, &fdef), 0);
        EXPECT_EQ(m.removeField(r, badField), 0);
        EXPECT_EQ(m.getField(r, badField, &fout), 0);
        EXPECT_EQ(m.setFieldHelp(r, badField, "h"), 0);
        EXPECT_STREQ(m.getFieldHelp(r, badField), "");
        EXPECT_EQ(m.getChangeCount(), count);
    }
    // -1 selects every group only when removing; as a group to join it is refused.
    EXPECT_EQ(m.addToGroup(r, -1), -1);
    EXPECT_EQ(m.getMembership(r, 0, nullptr), 0);
    EXPECT_EQ(m.getRegisterCount(), 1);
    EXPECT_EQ(m.getFieldCount(r), 1);
    EXPECT_TRUE(out.text.empty());
}

} // namespace
