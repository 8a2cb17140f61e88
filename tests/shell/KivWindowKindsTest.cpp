/*
 * Checks the plain functions and tables behind the shell's windows, with no window opened. Names
 * are split into target, kind and instance, turned into titles and matched against patterns. The
 * kind table is compared row by row with an expected copy, and layout strings are turned into
 * pixel values. The last test covers the stored form of a window placement and the text of a
 * version number.
 */
#include "shell/KivWindowKinds.h"
#include "shell/KivVersion.h"
#include "shell/WindowPlacement.h"

#include <gtest/gtest.h>

// Target and kind come back in upper case, while the full name keeps its spelling and gains ".1"
// if it had no number. So "t1:Source" gives "t1:Source.1", T1 and SOURCE, with instance 0 to tell
// that no number was given. "PLUGIN.view" is left without a number.
TEST(KivWindowKindsTest, SplitsWindowNames) {
    const struct {
        const char* name;
        const char* full;
        const char* target;
        const char* kind;
        int instance;
    } cases[] = {
        {"T1:source.2", "T1:source.2", "T1", "SOURCE", 2}, {"t1:Source", "t1:Source.1", "T1", "SOURCE", 0},
        {"SYSLOG", "SYSLOG.1", "", "SYSLOG", 0},           {"memory.3", "memory.3", "", "MEMORY", 3},
        {"PLUGIN.view", "PLUGIN.view", "", "PLUGIN", 0},
    };
    for (const auto& c : cases) {
        const KivWindowName split = splitWindowName(c.name);
        EXPECT_EQ(split.fullName, c.full) << c.name;
        EXPECT_EQ(split.target, c.target) << c.name;
        EXPECT_EQ(split.kind, c.kind) << c.name;
        EXPECT_EQ(split.instance, c.instance) << c.name;
    }
    // An instance is a decimal number from 1; the words of a caption after a blank are no part of it.
    const struct {
        // A missing number is valid, but a dot must be followed by a proper one: zero, a leading
        // zero, a sign or trailing letters fail, and so does 999999999999, which is too large for
        // a 32-bit int.
        const char* name;
        bool valid;
    } instances[] = {{"T1:source.2", true},         {"T1:source", true},     {"T1:source.12 - mixed", true},
                     {"T1:source.0", false},        {"T1:source.x", false},  {"T1:source.", false},
                     {"T1:source.01", false},       {"T1:source.2x", false}, {"T1:source.-1", false},
                     {"memory.999999999999", false}};
    for (const auto& c : instances)
        EXPECT_EQ(splitWindowName(c.name).validInstance, c.valid) << c.name;
    // The title puts the kind in lower case after a target, and capitalises it when it stands
    // alone, without adding an instance number.
    EXPECT_EQ(windowTitle("T1:COMMAND.1"), "T1:command.1");
    EXPECT_EQ(windowTitle("SYSLOG"), "Syslog");
}

// Matching ignores case and whatever follows a blank, in the name as well as in the pattern.
// Without a star the whole name has to agree, so "T1:vi" does not match "T1:vio".
TEST(KivWindowKindsTest, MatchesNamesAgainstPatterns) {
    EXPECT_TRUE(windowNameMatches("T1:source.1", "T1:*"));
    EXPECT_TRUE(windowNameMatches("T1:memory.2", "t1:*"));
    EXPECT_FALSE(windowNameMatches("T2:source.1", "T1:*"));
    EXPECT_TRUE(windowNameMatches("Syslog", "*"));
    EXPECT_TRUE(windowNameMatches("Syslog extra words", "SYSLOG"));
    EXPECT_TRUE(windowNameMatches("T1:vio", "T1:VIO more"));
    EXPECT_FALSE(windowNameMatches("T1:vio", "T1:vi"));
}

// Every rule of every kind, in the table's order: one wrong flag opens a second stack window, a virtual
// I/O window without its target, or a window a target cannot show.
TEST(KivWindowKindsTest, KindTableAndLayoutValues) {
    const struct {
        const char* name;
        int singleInstance, keepVisible, fitToForm, needsTarget;
        // Each nonzero value is a single bit, and kinds may share one: source, memory, watch,
        // symbols, load and module all have 0x20.
        std::uint32_t capabilities;
        const char* layout;
    } kinds[] = {
        {"syslog", 1, 1, 0, 0, 0, "lx33ty20"},
        {"vio", 1, 1, 1, 1, 0x10, "lx33t20y20"},
        {"registers", 0, 1, 0, 1, 0x100, "lx33t40y20"},
        {"command", 0, 1, 0, 1, 0, "lx33t60y36"},
        {"source", 0, 1, 0, 1, 0x20, "l33x40ty30"},
        {"memory", 0, 1, 0, 1, 0x20, "l33x40t30y20"},
        {"watch", 0, 1, 0, 1, 0x20, "l33x40t50y23"},
        {"locals", 1, 1, 0, 1, 0x800, "l33x40t73y23"},
        {"status", 1, 1, 1, 1, 0x2, "rt"},
        {"stack", 1, 1, 0, 1, 0x400, "rx27t60y18"},
        {"callstack", 1, 1, 0, 1, 0x800, "rx27t78y18"},
        {"symbols", 1, 1, 0, 1, 0x20, nullptr},
        {"setup", 1, 1, 1, 1, 0x40, nullptr},
        {"assistant", 1, 1, 0, 0, 0, nullptr},
        {"gates", 1, 1, 0, 0, 0, nullptr},
        {"servers", 1, 1, 0, 0, 0, nullptr},
        {"log", 0, 1, 0, 0, 0, nullptr},
        {"mapper", 0, 1, 1, 1, 0x8, nullptr},
        {"load", 1, 1, 0, 1, 0x20, nullptr},
        {"codescope", 1, 1, 1, 1, 0x4, nullptr},
        {"debug", 1, 1, 0, 0, 0, nullptr},
        {"trace", 1, 1, 0, 1, 0x1, nullptr},
        {"tty", 1, 1, 0, 1, 0x80, nullptr},
        {"error", 1, 0, 1, 1, 0, nullptr},
        {"multictrl", 1, 1, 0, 0, 0, nullptr},
        {"performanceanalysis", 1, 1, 0, 1, 0x1000, nullptr},
        {"coverage", 1, 1, 1, 1, 0x2000, nullptr},
        {"module", 1, 1, 0, 1, 0x20, nullptr},
    };
    // The row pointer moves in step with the expected list. The assertion on the name stops the
    // test at the table's null-named end row, so a table that is too short is never read past its
    // end.
    const WindowKindRow* row = windowKindTable;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        ASSERT_NE(row->name, nullptr);
        EXPECT_STREQ(row->name, kind.name);
        EXPECT_EQ(row->singleInstance, kind.singleInstance);
        EXPECT_EQ(row->keepVisible, kind.keepVisible);
        EXPECT_EQ(row->fitToForm, kind.fitToForm);
        EXPECT_EQ(row->needsTarget, kind.needsTarget);
        EXPECT_EQ(row->capabilities, kind.capabilities);
        EXPECT_EQ(row->layout == nullptr, kind.layout == nullptr);
        if (row->layout != nullptr && kind.layout != nullptr) {
            EXPECT_STREQ(row->layout, kind.layout);
        }
        ++row;
    }
    EXPECT_EQ(row->name, nullptr) << "no kind beyond the table's";
    // The lookup ignores case and returns the table's own row, not a copy. It needs the whole
    // name: "memory2" is not taken for "memory".
    EXPECT_EQ(findWindowKind("SysLog"), &windowKindTable[0]);
    EXPECT_EQ(findWindowKind("memory2"), nullptr);

    // A letter's number is a percentage of the given size: x33 of 1000 is 330. A letter without
    // digits gives 0, an absent letter gives -1, and y20 of 599 is 119.8, cut to 119.
    EXPECT_EQ(layoutValue('x', "lx33ty20", 1000), 330);
    EXPECT_EQ(layoutValue('l', "lx33ty20", 1000), 0);
    EXPECT_EQ(layoutValue('b', "lx33ty20", 1000), -1);
    EXPECT_EQ(layoutValue('y', "lx33ty20", 599), 119); // truncates
}

// Eleven words of four bytes make 44, which the first word holds as the record's length. The show
// command is the third word, at byte 8; left is at 28 and right at 36. As -5 is 0xFFFFFFFB, its
// lowest byte 0xFB comes first, and 0x1234 is stored as 0x34, 0x12.
TEST(KivWindowKindsTest, PlacementRecordIsElevenLittleEndianWords) {
    WindowPlacement placement;
    placement.showCmd = WindowPlacement::ShowMaximized;
    placement.left = -5;
    placement.top = 10;
    placement.right = 0x1234;
    placement.bottom = 300;
    const auto bytes = placement.toBytes();
    EXPECT_EQ(bytes[0], 44);
    EXPECT_EQ(bytes[8], 3);
    EXPECT_EQ(bytes[28], 0xFB); // -5
    EXPECT_EQ(bytes[31], 0xFF);
    EXPECT_EQ(bytes[36], 0x34);
    EXPECT_EQ(bytes[37], 0x12);
    WindowPlacement back;
    ASSERT_TRUE(back.fromBytes(bytes.data()));
    EXPECT_EQ(back.left, -5);
    EXPECT_EQ(back.right, 0x1234);
    EXPECT_EQ(back.showCmd, WindowPlacement::ShowMaximized);
    // A record whose length word is not 44 must be refused, even though the rest of it is intact.
    auto wrongLength = bytes;
    wrongLength[0] = 40;
    EXPECT_FALSE(back.fromBytes(wrongLength.data()));

    // The second and third numbers are padded to two digits, and a fourth number of zero drops the
    // bracketed part.
    const int sp[4] = {2, 1, 3, 4};
    const int plain[4] = {2, 1, 3, 0};
    EXPECT_EQ(formatVersion(sp), "2.01.03 [SP 4]");
    EXPECT_EQ(formatVersion(plain), "2.01.03");
}
