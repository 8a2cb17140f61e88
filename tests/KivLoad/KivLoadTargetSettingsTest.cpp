/*
 * Drives the target part of the load window's model, the virtual I/O style and the flash settings,
 * against fakes that record what they are sent. setUp() comes first: it fills the style and policy
 * lists from the objects it is given, and either pointer may be null. After that refresh() follows
 * the virtual I/O status by age and flashTick() carries flash settings both ways, while
 * selectStyle(), flashEnableClicked() and policySelected() pass on the user's choices. The model
 * keeps list indexes, so a policy's index is not its number in the flash access.
 */
#include <gtest/gtest.h>

#include "KivLoad/KivLoadTargetSettings.h"

#include "KivLoadFakes.h"

namespace {

using Strings = std::vector<std::string>;

TEST(KivLoadTargetSettingsTest, WithoutVirtualIoOnlyDisabledIsOfferedAndTheStatusSaysWhy) {
    KivLoadTargetSettings model;
    model.setUp(nullptr, nullptr);
    EXPECT_EQ(model.styles, Strings{"Disabled"});
    EXPECT_EQ(model.styleIndex, 0);
    EXPECT_FALSE(model.vioAvailable);
    EXPECT_EQ(model.vioStatus, "VIO is not available for this type of target");
}

TEST(KivLoadTargetSettingsTest, StylesAreTheFirstWordOfEachListedLineAndTheStatusSelectsOne) {
    FakeVio vio;
    KivLoadTargetSettings model;
    model.setUp(&vio, nullptr);
    // The command enable sent alone asks for the list; with a style after it, it selects that
    // style. Disabled is put in front of the listed ones, so semihost has index 1 and dcc2 index
    // 2.
    EXPECT_EQ(model.styles, (Strings{"Disabled", "semihost", "dcc2"}));
    EXPECT_EQ(vio.commands, (Strings{"enable", "<status>"}));
    EXPECT_EQ(model.styleIndex, 1);
    EXPECT_EQ(model.vioStatus, "semihost active\r\nline two");

    // Set up again (the list is filled once).
    vio.commands.clear();
    model.setUp(&vio, nullptr);
    EXPECT_EQ(vio.commands, Strings{"<status>"});
}

TEST(KivLoadTargetSettingsTest, AFailingListingLeavesOnlyDisabledAndAFailingStatusShowsItsText) {
    FakeVio vio;
    vio.failures["enable"] = "no list";
    vio.failures["<status>"] = "link down";
    KivLoadTargetSettings model;
    model.setUp(&vio, nullptr);
    EXPECT_EQ(model.styles, Strings{"Disabled"});
    EXPECT_EQ(model.styleIndex, 0);
    EXPECT_EQ(model.vioStatus, "link down");
}

TEST(KivLoadTargetSettingsTest, ChoosingAStyleSendsEnableOrDisableAndAFailureKeepsThePreviousStyle) {
    FakeVio vio;
    KivLoadTargetSettings model;
    model.setUp(&vio, nullptr);
    vio.commands.clear();

    // An empty result means the style was taken; on failure the result holds the error text. A
    // choice that succeeds is followed by a status query, so two choices give four commands.
    EXPECT_FALSE(model.selectStyle(2, &vio));
    EXPECT_EQ(model.styleIndex, 2);
    EXPECT_FALSE(model.selectStyle(0, &vio));
    EXPECT_EQ(model.styleIndex, 0);
    EXPECT_EQ(vio.commands, (Strings{"enable dcc2", "<status>", "disable", "<status>"}));

    vio.failures["enable semihost"] = "Target program is running";
    const auto error = model.selectStyle(1, &vio);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "Target program is running");
    EXPECT_EQ(model.styleIndex, 0);
}

TEST(KivLoadTargetSettingsTest, AGrownStateAgeSelectsTheCurrentStyleAgain) {
    FakeVio vio;
    KivLoadTargetSettings model;
    model.setUp(&vio, nullptr);
    // Set by hand, away from what the status names, so that only refresh() can move it.
    model.styleIndex = 0;
    vio.status = "DCC2 now";
    vio.commands.clear();
    model.refresh(&vio, 1); // not newer than the start age
    EXPECT_TRUE(vio.commands.empty());
    // Age 7 is newer, so the status is read once and its first word, DCC2, finds dcc2 whatever the
    // case. The repeated age 7 below sends nothing, which leaves one command in all.
    model.refresh(&vio, 7);
    EXPECT_EQ(model.styleIndex, 2);
    EXPECT_EQ(model.lastVioAge, 7u);
    model.refresh(&vio, 7);
    EXPECT_EQ(vio.commands.size(), 1u);
}

TEST(KivLoadTargetSettingsTest, ErasePoliciesOfferedAreThoseTheModuleReadsBack) {
    FakeFlash flash;
    KivLoadTargetSettings model;
    model.setUp(nullptr, &flash);
    // Each policy number from 0 to 2 is written and read back, and one that does not come back the
    // same is left out. Policy 1 drops out here, so index 0 stands for policy 0 and index 1 for
    // policy 2.
    ASSERT_EQ(model.policies.size(), 2u);
    EXPECT_EQ(model.policies[0].name, "Erase Chip");
    EXPECT_EQ(model.policies[1].name, "Read-Modify-Write");
    EXPECT_EQ(model.policyIndex, 1); // the flash access's policy 2
    EXPECT_TRUE(model.flashEnable);
    EXPECT_EQ(model.flashOptions, "-v");
    const Strings probes(flash.calls.begin(), flash.calls.end());
    EXPECT_EQ(probes,
              (Strings{"ParamSet ErasePolicy 0", "ParamGetValue ErasePolicy", "ParamSet ErasePolicy 1",
                       "ParamGetValue ErasePolicy", "ParamSet ErasePolicy 2", "ParamGetValue ErasePolicy"}));

    // A policy the module does not offer is replaced by the first offered one.
    FakeFlash other;
    other.policy = 1;
    other.accepted = {"0"};
    KivLoadTargetSettings second;
    second.setUp(nullptr, &other);
    ASSERT_EQ(second.policies.size(), 1u);
    EXPECT_EQ(second.policies[0].name, "Erase Chip");
    EXPECT_EQ(other.policy, 0);

    FakeFlash none;
    none.accepted.clear();
    none.param = "x";
    KivLoadTargetSettings third;
    third.setUp(nullptr, &none);
    // With nothing read back as written there is no entry to select, hence the index -1.
    EXPECT_TRUE(third.policies.empty());
    EXPECT_EQ(third.policyIndex, -1);
}

TEST(KivLoadTargetSettingsTest, EmptyOptionsAtSetUpSwitchFlashOffAndThePolicyToZero) {
    FakeFlash flash;
    flash.options.clear();
    KivLoadTargetSettings model;
    model.setUp(nullptr, &flash);
    EXPECT_FALSE(model.flashEnable);
    EXPECT_EQ(flash.policy, 0);
    EXPECT_EQ(model.policyIndex, 0);
    // The window only shows it: the flash access keeps its enable bit, which the next tick takes over.
    EXPECT_TRUE(flash.enable);
    EXPECT_TRUE(model.flashTick(&flash, std::nullopt));
    EXPECT_TRUE(model.flashEnable);
}

TEST(KivLoadTargetSettingsTest, TicksFollowTheFlashAccessAndPassTheUsersEdits) {
    FakeFlash flash;
    KivLoadTargetSettings model;
    model.setUp(nullptr, &flash);
    flash.calls.clear();

    // The second argument is the text of the options box while the user edits it, and nullopt
    // otherwise. The result is true only when the model took a value from the access, so passing
    // on an edit gives false.
    EXPECT_FALSE(model.flashTick(&flash, std::nullopt));
    flash.enable = false;
    flash.options = "-target";
    EXPECT_TRUE(model.flashTick(&flash, std::nullopt));
    EXPECT_FALSE(model.flashEnable);
    EXPECT_EQ(model.flashOptions, "-target");

    // While the user edits, the target's change does not overwrite the box; the edit goes to the access.
    flash.options = "-changed-meanwhile";
    EXPECT_FALSE(model.flashTick(&flash, std::string("-mine")));
    EXPECT_EQ(model.flashOptions, "-mine");
    EXPECT_EQ(flash.options, "-mine");

    EXPECT_EQ(model.flashRefusal, "");
    // An edit the flash access refuses stays in the box with the reason; the access keeps its options.
    flash.refusal = "The flash programmer refused the memory map: too many regions.";
    EXPECT_FALSE(model.flashTick(&flash, std::string("-eleven")));
    EXPECT_EQ(model.flashOptions, "-eleven");
    EXPECT_EQ(model.flashRefusal, flash.refusal);
    EXPECT_EQ(flash.options, "-mine");
    flash.refusal.clear();
    // An accepted edit clears the reason left by the refused one.
    EXPECT_FALSE(model.flashTick(&flash, std::string("-mine")));
    EXPECT_EQ(model.flashRefusal, "");

    flash.policy = 0;
    EXPECT_TRUE(model.flashTick(&flash, std::nullopt));
    EXPECT_EQ(model.policyIndex, 0);

    model.flashEnableClicked(true, &flash);
    EXPECT_TRUE(flash.enable);
    model.policySelected(1, &flash);
    EXPECT_EQ(flash.policy, 2);
    flash.calls.clear();
    model.writeBack(&flash);
    EXPECT_EQ(flash.calls, (Strings{"enable 1", "options -mine", "policy 2"}));
}

} // namespace
