#include "shell/KivWindowKinds.h"
#include "shell/KivVersion.h"
#include "shell/WindowPlacement.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(windowTitle("T1:COMMAND.1"), "T1:command.1");
    EXPECT_EQ(windowTitle("SYSLOG"), "Syslog");
}

TEST(KivWindowKindsTest, MatchesNamesAgainstPatterns) {
    EXPECT_TRUE(windowNameMatches("T1:source.1", "T1:*"));
    EXPECT_TRUE(windowNameMatches("T1:memory.2", "t1:*"));
    EXPECT_FALSE(windowNameMatches("T2:source.1", "T1:*"));
    EXPECT_TRUE(windowNameMatches("Syslog", "*"));
    EXPECT_TRUE(windowNameMatches("Syslog extra words", "SYSLOG"));
    EXPECT_TRUE(windowNameMatches("T1:vio", "T1:VIO more"));
    EXPECT_FALSE(windowNameMatches("T1:vio", "T1:vi"));
}

TEST(KivWindowKindsTest, KindTableAndLayoutValues) {
    const WindowKindRow* row = findWindowKind("SysLog");
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->layout, "lx33ty20");
    EXPECT_EQ(findWindowKind("trace")->capabilities, 0x1u);
    EXPECT_EQ(findWindowKind("error")->keepVisible, 0);
    EXPECT_EQ(findWindowKind("memory2"), nullptr);
    int rows = 0;
    for (const WindowKindRow* r = windowKindTable; r->name != nullptr; ++r)
        ++rows;
    EXPECT_EQ(rows, 28);

    EXPECT_EQ(layoutValue('x', "lx33ty20", 1000), 330);
    EXPECT_EQ(layoutValue('l', "lx33ty20", 1000), 0);
    EXPECT_EQ(layoutValue('b', "lx33ty20", 1000), -1);
    EXPECT_EQ(layoutValue('y', "lx33ty20", 599), 119); // truncates
}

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
    auto wrongLength = bytes;
    wrongLength[0] = 40;
    EXPECT_FALSE(back.fromBytes(wrongLength.data()));

    const int sp[4] = {2, 1, 3, 4};
    const int plain[4] = {2, 1, 3, 0};
    EXPECT_EQ(formatVersion(sp), "2.01.03 [SP 4]");
    EXPECT_EQ(formatVersion(plain), "2.01.03");
}
