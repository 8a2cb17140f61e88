// The module browser's list without windows: common folder, modes, filter, order, ages, the recent list
// in the settings store and the popup menu's commands.

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "core/KivConfig.h"
#include "platform/Profile.h"
#include "shell/KivModuleList.h"

namespace {

// Drives KivModuleList without a window, through a fake symbol source whose age, names and table
// size each test sets by hand. A test calls refill with a target name, the source, a filter and a
// mode, then compares the rows and the count text. The list keeps what it read under target and
// age, so a test that changes the names must also raise currentAge, and the reads counter shows
// whether the source was asked again. The recent names and the menu decoding need no source and
// are tested by themselves.
struct FakeSymbols : KivModuleList::Source {
    std::uint32_t currentAge = 1;
    std::vector<std::string> names;
    std::uint32_t tableRecords = 0; // 0: as many as names
    int reads = 0;
    std::uint32_t age() override { return currentAge; }
    // Counts each call, so that a test can tell a fresh read from a reuse. The snapshot carries
    // the age it was taken at.
    KivModuleSnapshot modules() override {
        ++reads;
        KivModuleSnapshot snapshot;
        snapshot.age = currentAge;
        // Lets a test claim source files that have no modules: with tableRecords 3 and no names
        // the snapshot says 3 files but lists none.
        snapshot.sourceFiles = tableRecords != 0 ? tableRecords : std::uint32_t(names.size());
        for (std::size_t i = 0; i < names.size(); ++i)
            snapshot.modules.push_back({int(i), names[i]});
        return snapshot;
    }
};

// Keeps the order of the rows, so comparing the result checks the sorting as well as the texts.
std::vector<std::string> texts(const KivModuleList& list) {
    std::vector<std::string> out;
    for (const auto& row : list.rows())
        out.push_back(row.text);
    return out;
}

// All entries share the id 0, as the folder cases depend on the names alone.
std::vector<KivModuleEntry> entries(std::initializer_list<const char*> names) {
    std::vector<KivModuleEntry> out;
    for (const char* name : names)
        out.push_back({0, name});
    return out;
}

} // namespace

TEST(KivModuleListTest, CommonFolderIsFoundWithoutRegardToCase) {
    struct Case {
        std::vector<KivModuleEntry> names;
        std::size_t length;
    };
    // The length includes the closing separator: "C:\prj\" is 7 characters and "/home/u/prj/" is
    // 12. Only whole folders count, so "/a/b/c.c" and "/a/bc/d.c" share the text "/a/b" but are
    // cut back to "/a/", which is 3. One name without a folder brings the result to 0, as does an
    // empty list.
    const Case cases[] = {
        {entries({R"(C:\prj\src\main.c)", R"(C:\prj\lib\util.c)"}), 7},
        {entries({R"(C:\prj\src\main.c)", R"(C:\prj\lib\util.c)", R"(c:\PRJ\src\a.c)"}), 7},
        {entries({"/home/u/prj/src/main.c", "/home/u/prj/lib/util.c"}), 12},
        {entries({"/home/u/prj/src/main.c", "/home/u/prj/src/b.c"}), 16},
        {entries({R"(C:\prj\src\main.c)", "util.c"}), 0},
        {entries({"main.c", "/a/util.c"}), 0},
        {entries({"/a/b/c.c", "/a/bc/d.c"}), 3},
        {entries({"/abc/x.c", "/ab"}), 1},
        {{}, 0},
    };
    // The last case has no names, and back() on an empty vector is undefined, so the failure text
    // checks for that first.
    for (const Case& c : cases)
        EXPECT_EQ(KivModuleList::commonFolderLength(c.names), c.length)
            << (c.names.empty() ? "" : c.names.back().name);
}

TEST(KivModuleListTest, ModesShowFileNamePathBelowTheCommonFolderOrFullPath) {
    FakeSymbols symbols;
    symbols.names = {R"(C:\prj\src\main.c)", R"(C:\prj\lib\util.c)", R"(c:\PRJ\src\a.c)"};
    KivModuleList list;
    list.refill("T1", &symbols, "", KivModuleList::FileNameOnly);
    EXPECT_EQ(texts(list), (std::vector<std::string>{"a.c", "main.c", "util.c"}));
    EXPECT_EQ(list.countText(), "3");
    list.refill("T1", &symbols, "", KivModuleList::UniquePath);
    // The 7 characters of the common folder are cut from each name, also from the one spelled
    // "c:\PRJ\".
    EXPECT_EQ(texts(list), (std::vector<std::string>{R"(lib\util.c)", R"(src\a.c)", R"(src\main.c)"}));
    list.refill("T1", &symbols, "", KivModuleList::FullPath);
    // The order ignores case: by character codes "c:\PRJ\src\a.c" would come last, as 'c' follows
    // 'C', but here it stands between the other two.
    EXPECT_EQ(texts(list), (std::vector<std::string>{R"(C:\prj\lib\util.c)", R"(c:\PRJ\src\a.c)",
                                                     R"(C:\prj\src\main.c)"}));
    // Each row names its entry, whatever the order.
    for (const auto& row : list.rows())
        EXPECT_EQ(list.entries()[std::size_t(row.entry)].name, row.text);

    symbols.names.push_back("b.c"); // a module without folder: no common prefix at all
    // Without a new age the refill would reuse the snapshot already read for T1, and "b.c" would
    // not appear.
    ++symbols.currentAge;
    list.refill("T1", &symbols, "", KivModuleList::UniquePath);
    // With a common length of 0 the other names stay whole, and "b.c" sorts before "C:\" because
    // case is ignored.
    EXPECT_EQ(texts(list).front(), "b.c");
    EXPECT_EQ(texts(list).back(), R"(C:\prj\src\main.c)");
}

TEST(KivModuleListTest, FilterSearchesOnlyTheFileNameWithoutRegardToCase) {
    FakeSymbols symbols;
    symbols.names = {R"(C:\prj\main.c)", R"(C:\ma\x.c)", "/src/Mailbox.c", "/src/util.c"};
    KivModuleList list;
    list.refill("T1", &symbols, "ma", KivModuleList::FullPath);
    // "C:\ma\x.c" has the filter text only in its folder and drops out, while "Mailbox.c" matches
    // despite its capital.
    EXPECT_EQ(texts(list), (std::vector<std::string>{"/src/Mailbox.c", R"(C:\prj\main.c)"}));
    EXPECT_EQ(list.countText(), "2");
    list.refill("T1", &symbols, "MA", KivModuleList::UniquePath);
    EXPECT_EQ(list.rows().size(), 2u);
    list.refill("T1", &symbols, "zz", KivModuleList::FileNameOnly);
    EXPECT_TRUE(list.rows().empty());
    EXPECT_EQ(list.countText(), "0");
}

TEST(KivModuleListTest, NoTargetSymbolsOrSourceFilesShowQuestionMarks) {
    KivModuleList list;
    list.refill("", nullptr, "", 0);
    EXPECT_EQ(list.countText(), "??");
    list.refill("T1", nullptr, "", 0);
    EXPECT_EQ(list.countText(), "??");
    FakeSymbols empty;
    // Here a source exists, but it reports 0 source files, which counts as having no table.
    list.refill("T1", &empty, "", 0);
    EXPECT_EQ(list.countText(), "??");
    EXPECT_TRUE(list.rows().empty());
    // Source files without line records: the table is there, nothing passes.
    FakeSymbols unlisted;
    unlisted.tableRecords = 3;
    list.refill("T2", &unlisted, "", 0);
    EXPECT_EQ(list.countText(), "0");
}

TEST(KivModuleListTest, AgesDecideWhenTheDatabaseIsReadAgain) {
    FakeSymbols one, two;
    one.names = {"/a/one.c"};
    two.names = {"/b/two.c"};
    KivModuleList list;
    list.refill("T1", &one, "", 0);
    EXPECT_EQ(one.reads, 1);
    EXPECT_TRUE(list.isCurrent("T1", 1));
    list.refill("T1", &one, "", 0); // a refill for the filter reuses what was read
    EXPECT_EQ(one.reads, 1);
    // Another target at the same age is read all the same.
    EXPECT_FALSE(list.isCurrent("T2", 1));
    // Both sources are at age 1, so comparing ages alone would leave "one.c" in the list.
    list.refill("T2", &two, "", 0);
    EXPECT_EQ(two.reads, 1);
    EXPECT_EQ(texts(list), std::vector<std::string>{"two.c"});
    // For the same target, a changed age is enough to cause a second read.
    two.currentAge = 2;
    EXPECT_FALSE(list.isCurrent("T2", 2));
    list.refill("T2", &two, "", 0);
    EXPECT_EQ(two.reads, 2);
}

TEST(KivModuleListTest, RecentListKeepsTenDistinctNamesMostRecentFirst) {
    KivModuleList list;
    for (int i = 0; i < 10; ++i)
        list.addRecent("m" + std::to_string(i) + ".c");
    // The name is already at the front, so the list stays at ten.
    list.addRecent("m9.c");
    EXPECT_EQ(list.recentModules().size(), 10u);
    EXPECT_EQ(list.recentModules().front(), "m9.c");
    list.addRecent("m3.c"); // moves to the front, one entry only
    EXPECT_EQ(list.recentModules().front(), "m3.c");
    EXPECT_EQ(std::count(list.recentModules().begin(), list.recentModules().end(), "m3.c"), 1);
    EXPECT_EQ(list.recentModules().size(), 10u);
    list.addRecent("new.c"); // the eleventh drops the oldest
    EXPECT_EQ(list.recentModules().size(), 10u);
    EXPECT_EQ(list.recentModules().front(), "new.c");
    EXPECT_EQ(std::count(list.recentModules().begin(), list.recentModules().end(), "m0.c"), 0);
    // After "m3.c" moved up, the order ended in m2, m1, m0. The new name pushes out "m0.c", which
    // leaves "m1.c" last.
    EXPECT_EQ(list.recentModules().back(), "m1.c");
}

TEST(KivModuleListTest, RecentListLivesInTheProfile) {
    TempFolder dir;
    platform::Profile profile(dir.file("unit.ini"));
    KivConfig config("KivConfig", "GLOBAL", profile);
    KivModuleList list;
    list.addRecent("/a/one.c");
    list.addRecent(R"(C:\b\two.c)");
    list.saveRecent(&config);
    EXPECT_EQ(profile.getString("GLOBAL", "Mod.Recent.Count", ""), "2");
    // Entry0 is the most recent name, so the stored numbers follow the order of the list.
    EXPECT_EQ(profile.getString("GLOBAL", "Mod.Recent.Entry0", ""), R"(C:\b\two.c)");
    EXPECT_EQ(profile.getString("GLOBAL", "Mod.Recent.Entry1", ""), "/a/one.c");

    KivModuleList again;
    again.loadRecent(&config);
    EXPECT_EQ(again.recentModules(), list.recentModules());

    // No store: nothing read, nothing written, the list kept.
    again.loadRecent(nullptr);
    again.saveRecent(nullptr);
    EXPECT_EQ(again.recentModules().size(), 2u);
    // A count beyond the list's size is cut to it, and missing entries are skipped.
    profile.writeString("GLOBAL", "Mod.Recent.Count", "1000000");
    // Only Entry0 and Entry1 are stored, so two names result although the count says a million.
    again.loadRecent(&config);
    EXPECT_EQ(again.recentModules().size(), 2u);
}

TEST(KivModuleListTest, MenuCommandsDecodeToTheirActions) {
    using L = KivModuleList;
    EXPECT_TRUE(L::decodeMenuCommand(L::cmdOpen).openSelection);
    EXPECT_EQ(L::decodeMenuCommand(L::recentCommand(0)).openRecent, 0);
    // The index of the recent file travels inside the command number and must come back unchanged.
    EXPECT_EQ(L::decodeMenuCommand(L::recentCommand(7)).openRecent, 7);
    const auto recent = L::decodeMenuCommand(L::cmdClearRecent);
    EXPECT_TRUE(recent.clearRecent && !recent.clearFilters);
    const auto filters = L::decodeMenuCommand(L::cmdClearFilters);
    EXPECT_TRUE(!filters.clearRecent && filters.clearFilters);
    const auto both = L::decodeMenuCommand(L::cmdClearBoth);
    EXPECT_TRUE(both.clearRecent && both.clearFilters);
    // Command 0 asks for nothing; the panel's menu gives it to "Open" when no module is under the
    // pointer.
    const auto none = L::decodeMenuCommand(0);
    EXPECT_FALSE(none.openSelection || none.openRecent || none.clearRecent || none.clearFilters);
}
