/*
 * Checks the macro library by direct calls: how its storage grows, how entries with their titles,
 * files, targets and options are inserted and removed, and how its name is set. Reading at an
 * index outside the list gives an empty string or 0 instead of failing. The last test changes and
 * reads one library from two threads.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "KivTerm/MacroLib.h"

namespace {

TEST(MacroLibrary, GrowsTwentySlotsAtATimeAndKeepsItsEntries) {
    MacroLib library;
    EXPECT_EQ(library.capacity(), 0);
    for (int i = 0; i < 20; ++i)
        library.add(("/m/file" + std::to_string(i) + ".mac").c_str(), nullptr, 132);
    EXPECT_EQ(library.capacity(), 20);
    // The 21st entry does not fit into the first 20 slots. add returns its index, 20, and the loop
    // below proves that the older entries survived the growth.
    EXPECT_EQ(library.add("/m/last.mac", "Last", 4), 20);
    EXPECT_EQ(library.capacity(), 40);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(library.getTitle(i), "file" + std::to_string(i));
    EXPECT_EQ(library.getOptions(20), 4u);
}

TEST(MacroLibrary, InsertRemoveAndRangesAsTheMacroBarUsesThem) {
    MacroLib library;
    EXPECT_EQ(library.remove(-1), 1) << "emptying an empty library";
    EXPECT_EQ(library.insert(0, "C:\\macros\\boot.mac", nullptr, 132), 0);
    EXPECT_EQ(library.getTitle(0), "boot") << "a null title is the base name";
    EXPECT_EQ(library.insert(1, "/m/b.mac", "B", 4), 1) << "at count appends";
    // A refused insert returns 0, the same value as a successful insert at index 0, so the count
    // checked below is what tells the two apart.
    EXPECT_EQ(library.insert(3, "/m/c.mac", "C", 4), 0) << "beyond count";
    EXPECT_EQ(library.insert(-1, "/m/c.mac", "C", 4), 0);
    EXPECT_EQ(library.getCount(), 2);
    EXPECT_EQ(library.insert(0, "/m/first.mac", "", 0), 0);
    EXPECT_EQ(library.getTitle(0), "") << "an empty title is kept";
    EXPECT_EQ(library.getFile(1), "C:\\macros\\boot.mac");

    EXPECT_EQ(library.setTargets(1, "T1 T2"), 1);
    EXPECT_EQ(library.getTargets(1), "T1 T2");
    EXPECT_EQ(library.getTargets(2), "") << "no targets: every target";
    EXPECT_EQ(library.setTargets(3, "T1"), 0);
    EXPECT_EQ(library.getFile(3), "");
    EXPECT_EQ(library.getTitle(-1), "");
    EXPECT_EQ(library.getOptions(7), 0u);

    // remove returns 1 when it removed something or was asked to empty the list with -1, and 0 for
    // an index beyond the end.
    EXPECT_EQ(library.remove(3), 0);
    EXPECT_EQ(library.remove(0), 1);
    EXPECT_EQ(library.getTitle(0), "boot");
    EXPECT_EQ(library.getTargets(0), "T1 T2") << "targets move with their entry";
    EXPECT_EQ(library.remove(-1), 1);
    EXPECT_EQ(library.getCount(), 0);
}

TEST(MacroLibrary, NameIsSetOnceUnlessReplaced) {
    MacroLib library;
    // An empty name does not count as set, so the next initName still takes effect; after "set"
    // only setName can replace the name.
    library.initName("");
    EXPECT_EQ(library.getName(), "");
    library.initName("set");
    library.initName("other");
    EXPECT_EQ(library.getName(), "set");
    EXPECT_EQ(library.nameCapacity(), 203u);
    library.setName("other");
    EXPECT_EQ(library.getName(), "other");
    library.setName(nullptr);
    EXPECT_EQ(library.getName(), "");
    EXPECT_EQ(library.reserved1(1, 2) + library.reserved2(1, 2) + library.reserved3(1, 2), 0);
}

// A shell's MACRO /ADD changes the library while the main window rebuilds its macro bar from it.
TEST(MacroLibrary, ShellThreadAddsWhileTheWindowReads) {
    MacroLib library;
    std::thread shell([&] {
        for (int i = 0; i < 2000; ++i) {
            library.add("/m/added.mac", nullptr, 132);
            if (i % 100 == 99)
                library.remove(0);
        }
    });
    // The count is read once per round and the shell may remove an entry meanwhile, so the last
    // index can lie past the end and give an empty title. Every entry has the same title, so
    // shifted positions do not matter.
    for (int round = 0; round < 2000; ++round)
        for (int i = 0, n = library.getCount(); i < n; ++i) {
            const std::string title = library.getTitle(i);
            EXPECT_TRUE(title.empty() || title == "added");
        }
    shell.join();
    // An entry is removed at i = 99, 199 and so on up to 1999, which makes 20 removals.
    EXPECT_EQ(library.getCount(), 2000 - 20);
}

} // namespace
