// The steps of a sheet run as a wizard: which buttons may be pressed, and what a page's refusal keeps.

#include "KivSheetWizard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Three pages that record what happened to them; a page's leave or next answers may be set by the test.
struct Rig {
    std::vector<std::string> log;
    bool leaves[3] = {true, true, true};
    bool applies[3] = {true, true, true};
    KivSheetWizard wizard{pages()};

    std::vector<KivSheetWizard::Page> pages() {
        std::vector<KivSheetWizard::Page> all;
        for (int i = 0; i < 3; ++i)
            all.push_back({[this, i] { log.push_back("enter" + std::to_string(i)); },
                           [this, i] {
                               log.push_back("leave" + std::to_string(i));
                               return leaves[i];
                           },
                           [this, i] {
                               log.push_back("next" + std::to_string(i));
                               return applies[i];
                           }});
        return all;
    }
};

TEST(KivSheetWizard, NextAndBackWalkThePagesAndFinishStandsInForNextOnTheLast) {
    Rig rig;
    EXPECT_EQ(rig.wizard.current(), -1);
    EXPECT_FALSE(rig.wizard.next());
    rig.wizard.start();
    ASSERT_EQ(rig.wizard.current(), 0);
    EXPECT_FALSE(rig.wizard.backEnabled());
    EXPECT_TRUE(rig.wizard.nextEnabled());
    EXPECT_FALSE(rig.wizard.finishEnabled());
    EXPECT_FALSE(rig.wizard.back());
    EXPECT_FALSE(rig.wizard.finish());

    // Next checks the page before applying it; Back only checks it.
    EXPECT_TRUE(rig.wizard.next());
    EXPECT_TRUE(rig.wizard.backEnabled());
    EXPECT_TRUE(rig.wizard.back());
    EXPECT_EQ(rig.wizard.current(), 0);
    EXPECT_TRUE(rig.wizard.next());
    EXPECT_TRUE(rig.wizard.next());
    EXPECT_EQ(rig.wizard.current(), 2);
    EXPECT_TRUE(rig.wizard.onLastPage());
    EXPECT_FALSE(rig.wizard.nextEnabled());
    EXPECT_TRUE(rig.wizard.finishEnabled());
    EXPECT_FALSE(rig.wizard.next());
    EXPECT_TRUE(rig.wizard.finish());
    EXPECT_EQ(rig.log,
              (std::vector<std::string>{"enter0", "leave0", "next0", "enter1", "leave1", "enter0", "leave0",
                                        "next0", "enter1", "leave1", "next1", "enter2", "leave2"}));
}

TEST(KivSheetWizard, ARefusingPageKeepsTheWizardOnIt) {
    const struct {
        const char* name;
        bool leaves;
        bool applies;
        std::vector<std::string> logged;
    } rows[] = {
        // A page that cannot be left is not applied.
        {"refused leave", false, true, {"enter0", "leave0"}},
        {"refused apply", true, false, {"enter0", "leave0", "next0"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.leaves[0] = row.leaves;
        rig.applies[0] = row.applies;
        rig.wizard.start();
        EXPECT_FALSE(rig.wizard.next());
        EXPECT_EQ(rig.wizard.current(), 0);
        EXPECT_EQ(rig.log, row.logged);
    }
    // Neither Back nor Finish leaves a page that refuses.
    Rig rig;
    rig.wizard.start();
    rig.wizard.next();
    rig.wizard.next();
    rig.leaves[2] = false;
    EXPECT_FALSE(rig.wizard.back());
    EXPECT_FALSE(rig.wizard.finish());
    EXPECT_EQ(rig.wizard.current(), 2);
}

TEST(KivSheetWizard, APageMayTakeBackOrNextAway) {
    Rig rig;
    rig.wizard.start();
    rig.wizard.next();
    rig.wizard.setButtons(WizardNext);
    EXPECT_FALSE(rig.wizard.backEnabled());
    EXPECT_FALSE(rig.wizard.back());
    EXPECT_TRUE(rig.wizard.nextEnabled());
    rig.wizard.setButtons(WizardBack);
    EXPECT_FALSE(rig.wizard.next());
    EXPECT_EQ(rig.wizard.current(), 1);
    // What was asked holds on the pages after it until another page asks otherwise.
    EXPECT_TRUE(rig.wizard.back());
    EXPECT_FALSE(rig.wizard.nextEnabled());
    rig.wizard.setButtons(WizardBack | WizardNext);
    EXPECT_TRUE(rig.wizard.next());
}

TEST(KivSheetWizard, ASheetWithoutPagesOffersNothing) {
    KivSheetWizard wizard({});
    wizard.start();
    EXPECT_FALSE(wizard.backEnabled());
    EXPECT_FALSE(wizard.nextEnabled());
    EXPECT_FALSE(wizard.finishEnabled());
    EXPECT_FALSE(wizard.finish());

    // A page without hooks moves freely.
    KivSheetWizard plain({{}, {}});
    plain.start();
    EXPECT_TRUE(plain.next());
    EXPECT_TRUE(plain.finish());
}

} // namespace
