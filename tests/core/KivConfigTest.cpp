/*
 * Checks how a configuration store maps an object and key to a section and entry of an ini
 * profile, and how typed values are kept there as text. Each test gets its own profile file in a
 * temporary folder. Several tests write through the store and read the profile directly, or the
 * other way round, so that the stored text is checked as well as the round trip. The last test
 * reaches the store through its process gate.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TempFolder.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"

namespace {

// The member order matters: the profile needs the folder's path and the store needs the profile,
// so they are built in that order and destroyed in reverse.
class KivConfigTest : public ::testing::Test {
protected:
    TempFolder folder;
    platform::Profile profile{folder.file("demo.ini")};
    KivConfig config{"KivConfig", nullptr, profile};
};

// Scope 0 uses GLOBAL and keeps the object name whole. Scope 1 uses the current section: a colon
// moves the part before it into the section name, so "Trace:Cursor" gives TRACE-CUSTOM2 and
// Cursor.Font, and a space cuts off the rest, so "Trace Window" gives Trace.Font. A colon or space
// in first place has nothing before it and leaves the name whole.
TEST_F(KivConfigTest, SectionsAndEntriesFollowScopeAndObjectName) {
    config.setSection("Custom2");
    struct Case {
        int scope;
        const char* object;
        const char* section;
        const char* entry;
    } cases[] = {
        {0, "Editor", "GLOBAL", "Editor.Font"},
        {1, "Editor", "Custom2", "Editor.Font"},
        {1, "Trace:Cursor", "TRACE-CUSTOM2", "Cursor.Font"},
        {0, "Trace:Cursor", "GLOBAL", "Trace:Cursor.Font"},
        {1, "Trace Window", "Custom2", "Trace.Font"},
        {1, " lead", "Custom2", " lead.Font"},
        {1, ":x", "Custom2", ":x.Font"},
    };
    for (const Case& c : cases) {
        KivConfig::Place at = config.place(c.scope, c.object, "Font");
        EXPECT_EQ(at.section, c.section) << c.object;
        EXPECT_EQ(at.entry, c.entry) << c.object;
    }
    // A null section means GLOBAL, and then the colon form gets no suffix: TRACE, not
    // TRACE-GLOBAL.
    config.setSection(nullptr);
    EXPECT_EQ(config.getSection(), "GLOBAL");
    EXPECT_EQ(config.place(1, "Trace:Cursor", "Pos").section, "TRACE");
    KivConfig own("KivConfig", "Base", profile);
    // The fixture's store is still alive under the same name, and the second one gets a numbered
    // name.
    EXPECT_EQ(own.name(), "KivConfig:1");
    EXPECT_EQ(own.getSection(), "Base");
}

TEST_F(KivConfigTest, TypedValuesRoundTripThroughTheProfileText) {
    EXPECT_TRUE(config.writeInt(0, "Win", "Left", -12));
    EXPECT_TRUE(config.writeUInt(0, "Win", "Big", 70000u));
    EXPECT_TRUE(config.writeHex(0, "Win", "Mask", 255));
    const std::uint8_t bytes[] = {1, 2, 255};
    EXPECT_TRUE(config.writeBytes(0, "Win", "Bytes", bytes, 3));
    EXPECT_TRUE(config.writeString(1, "Trace Window", "K", "text"));
    EXPECT_EQ(profile.getString("GLOBAL", "Win.Left", ""), "-12");
    EXPECT_EQ(profile.getString("GLOBAL", "Win.Big", ""), "70000");
    // Hex values are padded to eight digits without a prefix; byte arrays start with their count,
    // so three bytes are stored as four numbers.
    EXPECT_EQ(profile.getString("GLOBAL", "Win.Mask", ""), "000000FF");
    EXPECT_EQ(profile.getString("GLOBAL", "Win.Bytes", ""), "3 1 2 255");
    EXPECT_EQ(profile.getString("GLOBAL", "Trace.K", ""), "text");

    std::int32_t left = 0;
    std::uint32_t big = 0;
    std::uint32_t mask = 0;
    std::uint8_t read[3] = {};
    std::string text;
    EXPECT_TRUE(config.readInt(0, "Win", "Left", left));
    EXPECT_TRUE(config.readUInt(0, "Win", "Big", big));
    EXPECT_TRUE(config.readHex(0, "Win", "Mask", mask));
    EXPECT_TRUE(config.readBytes(0, "Win", "Bytes", read, 3));
    // Written as "Trace Window" but read as "Trace": both are cut to the entry Trace.K.
    EXPECT_TRUE(config.readString(1, "Trace", "K", text));
    EXPECT_EQ(left, -12);
    EXPECT_EQ(big, 70000u);
    EXPECT_EQ(mask, 255u);
    EXPECT_EQ(read[2], 255);
    EXPECT_EQ(text, "text");

    // Filled with other characters so that the terminator must come from the call. Three bytes
    // hold "te" and the null, and a shortened text still counts as found.
    char buffer[3] = {'?', '?', '?'};
    EXPECT_TRUE(config.readStringBuf(1, "Trace", "K", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "te");
}

// A failed read must leave the caller's variable as it was, so callers can preset their default.
// An empty entry is treated like a missing one.
TEST_F(KivConfigTest, ValuesThatAreMissingEmptyOrDoNotParseAreNotFound) {
    profile.writeString("GLOBAL", "V.empty", "");
    profile.writeString("GLOBAL", "V.word", "abc");
    profile.writeString("GLOBAL", "V.lower", "ff");
    profile.writeString("GLOBAL", "V.short", "3 1 2");
    // This is 2^32, one more than an unsigned 32-bit value can hold, so it must be refused and not
    // wrap to 0.
    profile.writeString("GLOBAL", "V.wide", "4294967296");
    profile.writeString("GLOBAL", "V.negative", "-1");

    std::string text = "kept";
    EXPECT_FALSE(config.readString(0, "V", "empty", text));
    EXPECT_FALSE(config.readString(0, "V", "missing", text));
    EXPECT_EQ(text, "kept");

    std::int32_t number = 5;
    EXPECT_FALSE(config.readInt(0, "V", "word", number));
    EXPECT_EQ(number, 5);
    std::uint32_t unsignedNumber = 6;
    EXPECT_FALSE(config.readUInt(0, "V", "word", unsignedNumber));
    EXPECT_FALSE(config.readUInt(0, "V", "wide", unsignedNumber));
    EXPECT_FALSE(config.readUInt(0, "V", "negative", unsignedNumber));
    EXPECT_EQ(unsignedNumber, 6u);
    EXPECT_TRUE(config.readHex(0, "V", "lower", unsignedNumber));
    EXPECT_EQ(unsignedNumber, 255u);

    std::uint8_t bytes[4] = {9, 9, 9, 9};
    // The stored count of 3 does not fit the 4 bytes asked for. The 9s checked below show that no
    // partial result is copied, even though 1 and 2 can be read.
    EXPECT_FALSE(config.readBytes(0, "V", "short", bytes, 4));
    EXPECT_FALSE(config.readBytes(0, "V", "short", bytes, 3)); // the count says 3, only 2 follow
    EXPECT_EQ(bytes[0], 9);
    EXPECT_EQ(bytes[3], 9);
}

TEST_F(KivConfigTest, NullKeyDeletesTheObjectsSection) {
    config.writeString(0, "A", "k", "1");
    profile.writeString("Other", "x", "2");
    // The entry of object A goes too, because the whole section is removed and not just the
    // entries of one object; other sections stay.
    EXPECT_TRUE(config.writeString(0, "GLOBAL", nullptr, ""));
    EXPECT_EQ(profile.getString("GLOBAL", "A.k", "gone"), "gone");
    EXPECT_EQ(profile.getString("Other", "x", ""), "2");
}

TEST_F(KivConfigTest, ACountIsHeldToTheEntriesItsSectionHolds) {
    for (const char* key : {"Count", "ID0", "ID1"})
        config.writeString(0, "Colors", key, "1");
    // At scope 1 this lands in section TRACE, apart from the Colors entries in GLOBAL. It is the
    // only entry there, so a stored 99 is read as 1.
    config.writeString(1, "Trace:Cursor", "Count", "-1");
    struct Case {
        int scope;
        const char* object;
        const char* stored;
        std::int32_t read;
    } cases[] = {
        {0, "Colors", "2147483647", 3}, // the section holds Count, ID0 and ID1
        {0, "Colors", "2", 2},
        {0, "Colors", "0", 0},
        {0, "Colors", "-1", -1}, // negative counts keep their meaning to their readers
        {1, "Trace:Cursor", "99", 1},
    };
    for (const Case& c : cases) {
        // Overwrites an existing entry, so the number of entries in the section, and with it the
        // limit, stays the same through the loop.
        config.writeString(c.scope, c.object, "Count", c.stored);
        std::int32_t count = 12345;
        EXPECT_TRUE(config.readCount(c.scope, c.object, "Count", count)) << c.stored;
        EXPECT_EQ(count, c.read) << c.object << " " << c.stored;
    }
    std::int32_t untouched = 7;
    EXPECT_FALSE(config.readCount(0, "Missing", "Count", untouched));
    EXPECT_EQ(untouched, 7);
}

TEST_F(KivConfigTest, ComponentsReachTheStoreThroughItsProcessGate) {
    KivGateManager::setLocking(true);
    kivConfigGate.connect(&config);
    {
        // The inner block ends the key's life before the gate is disconnected.
        KivKey<KivConfig> key(kivConfigGate);
        ASSERT_TRUE(key);
        EXPECT_TRUE(key->writeInt(0, "Gate", "Used", 1));
    }
    kivConfigGate.disconnect();
    // A key taken on a disconnected gate tests false, so users must check it before going through
    // it.
    KivKey<KivConfig> key(kivConfigGate);
    EXPECT_FALSE(key);
    // The locking switch is static and would otherwise stay on for later tests in the same
    // process.
    KivGateManager::setLocking(false);
}

} // namespace
