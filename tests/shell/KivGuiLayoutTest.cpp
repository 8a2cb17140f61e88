/*
 * Checks how the open windows and the tool bars are stored in the profile and brought back. The
 * list is kept in the GLOBAL section as Open.Count and Open.Window0 upwards; tests either let
 * saveLayout write it or write the keys by hand, then judge restoreWindows by the window titles,
 * its result and the system log. Where there is a stored list, the result is its length, not the
 * number of windows opened.
 */
#include "ShellGuiFixture.h"

#include <QToolBar>

using KivGuiLayoutTest = ShellGuiTest;

// Saving stores the top window first, so restoring runs from the last entry to the first and the
// former top window is opened after the one it covered: here T1:source.1, then T2:status, then the
// module browser.
TEST_F(KivGuiLayoutTest, SavedLayoutIsReplayedInReverse) {
    manager->openNamed("T1:source.1");
    manager->openNamed("T2:status");
    QWidget browser;
    KivGuiManager::setModuleBrowser(&browser);
    frame->getMDIClient()->setActiveSubWindow(window("T2:status"));
    // The module browser is stored although the name Module does not match T*.
    EXPECT_EQ(manager->saveLayout("T*"), 1);
    // The browser is a local of this test and must not stay registered past it.
    KivGuiManager::setModuleBrowser(nullptr);
    EXPECT_EQ(profile->getString("GLOBAL", "Open.Window0", ""), "Module");
    EXPECT_EQ(profile->getString("GLOBAL", "Open.Window1", ""), "T2:status"); // the top window first
    EXPECT_EQ(profile->getString("GLOBAL", "Open.Window2", ""), "T1:source.1");
    EXPECT_EQ(profile->getString("GLOBAL", "Open.Count", ""), "3");
    EXPECT_EQ(profile->getString("GLOBAL", "Magic.Toolbar", ""), "1005");
    EXPECT_FALSE(profile->getString("Kivframe.GLOBAL.BarState", "State", "").empty());

    manager->closeWindows("*", true);
    std::vector<std::string> opened;
    manager->setKindHandler("MODULE", [&](const KivViewContext& context) {
        opened.push_back(context.title + " after " + std::to_string(titles().size()));
        return 1;
    });
    frame->rebuildTargetList("T1");
    EXPECT_EQ(manager->restoreWindows(), 3);
    EXPECT_EQ(titles(), (std::vector<std::string>{"T1:source.1", "T2:status"}));
    // The module browser, saved first, is opened last, for the current target.
    EXPECT_EQ(opened, std::vector<std::string>{"T1:module after 2"});
    EXPECT_TRUE(sysLogText.str().find("Restoring windows") != std::string::npos);
}

TEST_F(KivGuiLayoutTest, RestoringForATargetOpensOnlyItsWindows) {
    profile->writeString("GLOBAL", "Open.Count", "2");
    profile->writeString("GLOBAL", "Open.Window0", "T1:memory.1");
    profile->writeString("GLOBAL", "Open.Window1", "Syslog");
    // Neither stored entry is for T2, so T2 gets its initial status window, while the result still
    // counts both entries. Syslog, which has no target, is not opened either.
    EXPECT_EQ(manager->restoreWindows("T2"), 2);
    EXPECT_EQ(titles(), std::vector<std::string>{"T2:status"});
    EXPECT_NE(sysLogText.str().find("T2: Restoring windows"), std::string::npos);

    manager->closeWindows("*", true);
    EXPECT_EQ(manager->restoreWindows("t1"), 2);
    EXPECT_EQ(titles(), std::vector<std::string>{"T1:memory.1"});
}

TEST_F(KivGuiLayoutTest, NoStoredListGivesTheInitialWindows) {
    EXPECT_EQ(manager->restoreWindows(), 0);
    EXPECT_TRUE(titles().empty());
    EXPECT_NE(sysLogText.str().find("Displaying initial windows"), std::string::npos);
    EXPECT_EQ(manager->restoreWindows("T1"), 0);
    EXPECT_EQ(titles(), std::vector<std::string>{"T1:status"});

    kivConfigGate.disconnect();
    // -1 tells a missing configuration server from a missing list, which gives 0.
    EXPECT_EQ(manager->restoreWindows(), -1);
    kivConfigGate.connect(config.get());
}

TEST_F(KivGuiLayoutTest, BarStateNeedsItsCheckValue) {
    QToolBar* cpu = frame->toolBars()[4];
    manager->saveLayout("*");
    // The state was saved with the bar showing: a wrong check value leaves it hidden, the right
    // one brings it back.
    cpu->hide();
    profile->writeString("GLOBAL", "Magic.Toolbar", "1004");
    manager->restoreBarState();
    EXPECT_TRUE(cpu->isHidden());
    profile->writeString("GLOBAL", "Magic.Toolbar", "1005");
    manager->restoreBarState();
    EXPECT_TRUE(cpu->isVisible());
}

namespace {

// Reads only as many entries as Open.Count says, so keys left over from a longer list do not show;
// no count gives an empty list.
std::vector<std::string> storedLayout(platform::Profile& profile) {
    std::vector<std::string> names;
    const long count = profile.getInt("GLOBAL", "Open.Count", 0);
    for (long i = 0; i < count; ++i)
        names.push_back(profile.getString("GLOBAL", "Open.Window" + std::to_string(i), ""));
    return names;
}

} // namespace

// A layout saved before a target's windows came back (a start asked to end while it started, a target not
// active yet) keeps that target's stored windows before the open ones; once its windows were restored,
// what is open is what counts. The windows of a target that is gone are not kept.
TEST_F(KivGuiLayoutTest, ASaveKeepsTheStoredWindowsOfTargetsNotRestoredYet) {
    manager->setKindHandler("MODULE", [](const KivViewContext&) { return 1; });
    profile->writeString("GLOBAL", "Open.Count", "4");
    profile->writeString("GLOBAL", "Open.Window0", "T1:memory.1");
    profile->writeString("GLOBAL", "Open.Window1", "T2:status");
    profile->writeString("GLOBAL", "Open.Window2", "Gone:status");
    profile->writeString("GLOBAL", "Open.Window3", "Module");
    manager->openNamed("Syslog");

    EXPECT_EQ(manager->saveLayout("*"), 1);
    std::vector<std::string> stored = storedLayout(*profile);
    ASSERT_GE(stored.size(), 4u);
    // Gone:status drops out, the other three keep their order, and the open Syslog follows them.
    EXPECT_EQ(std::vector<std::string>(stored.begin(), stored.begin() + 4),
              (std::vector<std::string>{"T1:memory.1", "T2:status", "Module", "Syslog"}));

    ASSERT_EQ(manager->restoreWindows("T2"), static_cast<int>(stored.size()));
    EXPECT_NE(window("T2:status"), nullptr);
    // T2 has been restored by now, so closing its window takes it out of the next save, while T1,
    // not yet restored, stays at the front.
    manager->closeWindows("T2:*", true);
    EXPECT_EQ(manager->saveLayout("*"), 1);
    stored = storedLayout(*profile);
    EXPECT_EQ(stored.front(), "T1:memory.1");
    for (const char* gone : {"T2:status", "Gone:status", "Module"})
        EXPECT_EQ(std::count(stored.begin(), stored.end(), gone), 0) << gone;
}
