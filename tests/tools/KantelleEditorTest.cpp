// The register editor's work on the real register manager: the working copy, its fields, info and groups,
// the register tree, the DEF text, and each outcome of the comparison on OK.

#include "KantelleBench.h"
#include "tools/Kantelle/RegDefEditor.h"

#include <gtest/gtest.h>

using namespace kantelle;

namespace {

// The working copy is a register of its own inside the manager, so loading raises the count from 3
// to 4 while source() still gives the index of the register being edited. The comparison straight
// after loading must report no change. Otherwise an untouched register would be offered for
// update.
TEST(KantelleEditor, LoadingMakesAWorkingCopyWithFieldsInfoAndGroups) {
    Bench b;
    RegDefEditor editor(b.manager);
    ASSERT_TRUE(editor.load(b.ctrl));
    EXPECT_EQ(editor.source(), b.ctrl);
    EXPECT_EQ(b.manager.getRegisterCount(), 4);
    EXPECT_EQ(editor.record(), b.record(b.ctrl));
    ASSERT_EQ(editor.fieldCount(), 2);
    // A range is its lowest bit and a bit count, so {4, 3} covers bits 4, 5 and 6.
    EXPECT_EQ(editor.field(1), (FieldRecord{"MODE", REG_WRITE | REG_FIXED0, {{4, 3}}}));
    EXPECT_EQ(editor.fieldInfo(0), "enables");
    // The text is brought to carriage-return line ends before it is compared, because the manager
    // stores plain newlines.
    EXPECT_EQ(withCarriageReturns(editor.info()), "first\r\nsecond");
    ASSERT_EQ(editor.groups().size(), 1u);
    EXPECT_EQ(editor.groups()[0].name, "Timers");
    ASSERT_EQ(editor.availableGroups().size(), 1u);
    EXPECT_EQ(editor.availableGroups()[0].name, "Ports");
    EXPECT_EQ(editor.compare().kind, Comparison::NoChange);

    // Loading another register replaces the copy; discarding leaves the manager as it was.
    ASSERT_TRUE(editor.load(b.data));
    // Still 4 and not 5: the second load removes the first copy, so no stale copies pile up in the
    // manager.
    EXPECT_EQ(b.manager.getRegisterCount(), 4);
    EXPECT_EQ(editor.groups().size(), 2u);
    editor.discard();
    EXPECT_EQ(b.manager.getRegisterCount(), 3);
}

// While the tree is built the manager holds the copy as a fourth register, so the editor has to
// leave it out itself. A register that belongs to two groups is listed under both, as b.data is
// here.
TEST(KantelleEditor, TheTreeListsGroupsAndUngroupedRegistersButNotTheCopy) {
    Bench b;
    RegDefEditor editor(b.manager);
    ASSERT_TRUE(editor.load(b.loose));
    const RegisterTree tree = editor.registerTree();
    ASSERT_EQ(tree.groups.size(), 2u);
    EXPECT_EQ(tree.groups[0].label, "Group Timers");
    EXPECT_EQ(tree.groups[0].registers, (std::vector<int>{b.ctrl, b.data}));
    EXPECT_EQ(tree.groups[1].label, "Group Ports");
    EXPECT_EQ(tree.groups[1].registers, std::vector<int>{b.data});
    EXPECT_EQ(tree.ungrouped, std::vector<int>{b.loose});
}

TEST(KantelleEditor, OnlyTheInfoChanged) {
    Bench b;
    RegDefEditor editor(b.manager);
    ASSERT_TRUE(editor.load(b.ctrl));
    // The record is written back unchanged and only the second line of the info differs, so "info"
    // must be the one difference reported.
    editor.writeRegister(editor.record(), "first\r\nthird");
    const Comparison c = editor.compare();
    EXPECT_EQ(c.kind, Comparison::Modified);
    EXPECT_EQ(c.message, "Differences: info\n\nDo you want to update it");
    EXPECT_EQ(c.caption, "Register modified");
    // update() returns the index of the source register: the edit goes into the existing entry and
    // the index stays valid for the caller.
    EXPECT_EQ(editor.update(), b.ctrl);
    EXPECT_STREQ(b.manager.getRegisterHelp(b.ctrl), "first\nthird");
    EXPECT_EQ(b.manager.getRegisterCount(), 3) << "the copy is gone";
    // The first update used up the copy. The second must fail without touching the register, which
    // the unchanged field count below confirms.
    EXPECT_EQ(editor.update(), -1) << "a second update has no copy to take over";
    EXPECT_EQ(b.manager.getFieldCount(b.ctrl), 2);
}

// One edit touches the record, the fields and the groups together, to show that update() carries
// all three back to the source and that compare() names each changed part.
TEST(KantelleEditor, UpdateCopiesRecordFieldsAndGroupsBack) {
    Bench b;
    RegDefEditor editor(b.manager);
    ASSERT_TRUE(editor.load(b.ctrl));
    RegisterRecord r = editor.record();
    r.address = 0x20;
    r.size = 8;
    r.attributes |= REG_VOLATILE;
    editor.writeRegister(r, editor.info());
    // With field 0 gone, MODE moves down to index 0 and the new field lands at index 1. The count
    // therefore ends at 2 again, and the checks after the update read index 1.
    editor.deleteField(0);
    const int added = editor.addField("NEW");
    editor.writeField(added, {"NEW", REG_READ, {{7, 1}}}, "a\r\nb");
    editor.removeFromGroup(b.timers);
    editor.addToGroup(b.ports);
    const Comparison c = editor.compare();
    // The vector comparison fixes the order of the names as well as their presence, and the
    // message shown to the user is built from such names.
    EXPECT_EQ(c.differences, (std::vector<std::string>{"address", "size", "attributes", "fields", "groups"}));
    ASSERT_EQ(editor.update(), b.ctrl);
    EXPECT_EQ(b.record(b.ctrl).address, 0x20u);
    EXPECT_EQ(b.manager.getFieldCount(b.ctrl), 2);
    RegFieldDef f;
    ASSERT_TRUE(b.manager.getField(b.ctrl, 1, &f));
    EXPECT_EQ(fromRegFieldDef(f), (FieldRecord{"NEW", REG_READ, {{7, 1}}}));
    EXPECT_STREQ(b.manager.getFieldHelp(b.ctrl, 1), "a\nb");
    int group = -1;
    ASSERT_EQ(b.manager.getMembershipCount(b.ctrl), 1);
    b.manager.getMembership(b.ctrl, 0, &group);
    EXPECT_EQ(group, b.ports);
    EXPECT_EQ(b.manager.getRegisterCount(), 3);
}

// The first comparison has a changed value but no REG_INIT, so it finds nothing. Setting the flag
// on the same record brings out two differences, the attribute itself and the value 0x99 that now
// counts.
TEST(KantelleEditor, TheInitialValueCountsOnlyWithInit) {
    Bench b;
    RegDefEditor editor(b.manager);
    ASSERT_TRUE(editor.load(b.ctrl));
    RegisterRecord r = editor.record();
    r.initialValue = 0x99;
    editor.writeRegister(r, editor.info());
    EXPECT_EQ(editor.compare().kind, Comparison::NoChange);
    r.attributes |= REG_INIT;
    editor.writeRegister(r, editor.info());
    EXPECT_EQ(editor.compare().differences, (std::vector<std::string>{"attributes", "initial value"}));
}

// A changed name means a new register, not a modified one. keepAsNew() then leaves the copy in the
// manager and returns its index, and the source keeps its old name.
TEST(KantelleEditor, ANewNameKeepsTheCopyAsANewRegister) {
    Bench b;
    RegDefEditor editor(b.manager);
    ASSERT_TRUE(editor.load(b.ctrl));
    RegisterRecord r = editor.record();
    r.name = "CTRL2";
    editor.writeRegister(r, editor.info());
    const Comparison c = editor.compare();
    EXPECT_EQ(c.kind, Comparison::NewName);
    EXPECT_EQ(c.message, "Do you want to add it");
    EXPECT_EQ(c.caption, "New register");
    const int added = editor.keepAsNew();
    EXPECT_EQ(b.record(added).name, "CTRL2");
    EXPECT_EQ(b.manager.getFieldCount(added), 2);
    EXPECT_EQ(b.record(b.ctrl).name, "CTRL");
    // After keepAsNew() the editor no longer owns the copy, so discard() has nothing to remove and
    // the count stays at 3 + 1 = 4.
    editor.discard();
    EXPECT_EQ(b.manager.getRegisterCount(), 4) << "a kept copy is not discarded";
}

TEST(KantelleEditor, WithoutARegisterTheCopyStartsEmptyAndIsNew) {
    Bench b;
    RegDefEditor editor(b.manager);
    // An index of -1 means no source: the copy starts from a default record, and the comparison
    // has no original to hold it against.
    ASSERT_TRUE(editor.load(-1));
    EXPECT_EQ(editor.source(), -1);
    EXPECT_EQ(editor.record(), RegisterRecord{});
    EXPECT_EQ(editor.compare().kind, Comparison::NewName);
}

TEST(KantelleEditor, ASourceRemovedMeanwhileIsAnInternalError) {
    Bench b;
    RegDefEditor editor(b.manager);
    ASSERT_TRUE(editor.load(b.data));
    // The source goes while its copy is still loaded, so compare() must report the failed lookup
    // and not treat the edit as a change or a new name.
    b.manager.removeRegister(b.data);
    const Comparison c = editor.compare();
    EXPECT_EQ(c.kind, Comparison::Error);
    EXPECT_EQ(c.message, "Internal error - cannot get description");
}

TEST(KantelleEditor, TheDefTextIsTheManagersRecordCutAtItsLimit) {
    Bench b;
    RegDefEditor editor(b.manager);
    ASSERT_TRUE(editor.load(b.ctrl));
    const std::string text = editor.defText();
    // rfind with position 0 can match only at the very start, so a result of 0 means that the text
    // begins with this prefix.
    EXPECT_EQ(text.rfind("Register {\n  Name = \"CTRL\";", 0), 0u) << text;
    EXPECT_NE(text.find("Field { Name = \"MODE\"; Bits = \"6-4\";"), std::string::npos) << text;

    // An info of 20000 characters pushes the record's text past the limit.
    editor.writeRegister(editor.record(), std::string(20000, 'h'));
    const std::string cut = editor.defText();
    // The mark comes after the cut and is not counted in the limit, so the result is longer than
    // MAX_DEF_TEXT by exactly the mark's length.
    EXPECT_EQ(cut.size(), MAX_DEF_TEXT + std::string(DEF_CUT_MARK).size());
    EXPECT_EQ(cut.substr(MAX_DEF_TEXT), DEF_CUT_MARK);
}

} // namespace
