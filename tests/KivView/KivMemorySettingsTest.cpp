// What the memory window keeps in the profile: the 44-byte format record (whose pattern texts are never
// trusted), the top address with its space, and the switches.

#include <gtest/gtest.h>

#include <fstream>

#include "KivView/KivMemorySettings.h"
#include "MemoryRig.h"
#include "TempFolder.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "platform/Profile.h"

namespace {

// The profile of one test, behind the process's settings gate.
struct SettingsRig {
    explicit SettingsRig(const std::string& text = "") {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the profile opens the file.
        std::ofstream(folder.file("kiv.ini")) << text;
        profile = std::make_unique<platform::Profile>(folder.file("kiv.ini"));
        config = std::make_unique<KivConfig>("KivConfig", "GLOBAL", *profile);
        kivConfigGate.connect(config.get());
    }
    // The gate is cleared before the members go, so the process never sees a destroyed
    // configuration.
    ~SettingsRig() { kivConfigGate.disconnect(); }
    std::string read(const char* key, const char* object = "T:Memory.1") {
        std::string text;
        config->readString(1, object, key, text);
        return text;
    }
    // Members are destroyed in reverse order: the configuration before the profile it refers to,
    // and the folder with the file last.
    TempFolder folder;
    std::unique_ptr<platform::Profile> profile;
    std::unique_ptr<KivConfig> config;
};

// Writes a byte list as the profile stores it, the count first and then each byte in decimal. The
// count is a parameter, so a test can also make a list of the wrong length.
std::string recordText(const std::uint8_t* record, int count) {
    std::string text = std::to_string(count);
    for (int i = 0; i < count; ++i)
        text += " " + std::to_string(record[i]);
    return text;
}

// Pins the record's layout: width at 0, radix at 1, output pattern at 2, input pattern at 18,
// flags at 36 and the base segment from 40, low byte first. Stored profiles depend on these
// offsets, so moving one would make existing records read wrongly.
TEST(KivMemorySettingsTest, TheFormatRecordKeepsWidthRadixAndFlags) {
    KivFormat format(16, KivFormat::Hexadecimal, 1);
    format.baseSegment = 0x1234;
    std::uint8_t record[kivFormatRecordSize];
    encodeFormatRecord(format, record);
    EXPECT_EQ(record[0], 16);
    EXPECT_EQ(record[1], 16);
    EXPECT_STREQ(reinterpret_cast<const char*>(record + 2), format.outputPattern);
    EXPECT_STREQ(reinterpret_cast<const char*>(record + 18), format.inputPattern);
    EXPECT_EQ(record[36], KivFormat::PrefixOrSign);
    EXPECT_EQ(record[40], 0x34);
    EXPECT_EQ(record[41], 0x12);
    const std::optional<KivFormat> back = decodeFormatRecord(record);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 16);
    EXPECT_EQ(back->kind, KivFormat::Hexadecimal);
    EXPECT_STREQ(back->outputPattern, format.outputPattern);
    EXPECT_EQ(back->baseSegment, 0x1234);
}

TEST(KivMemorySettingsTest, RecordsOfUnknownRadixOrWidthAreRefused) {
    std::uint8_t record[kivFormatRecordSize] = {};
    // The first two pairs have a bad radix with a good width; the others have widths of 0, 12 and
    // 255 bits. The remaining bytes stay zero, so only these two decide.
    for (const auto& [width, kind] :
         std::vector<std::pair<int, int>>{{16, 3}, {16, 200}, {0, 16}, {12, 16}, {255, 2}}) {
        record[0] = std::uint8_t(width);
        record[1] = std::uint8_t(kind);
        EXPECT_FALSE(decodeFormatRecord(record)) << width << " " << kind;
    }
}

// A profile can hold any pattern text; the window formats by the width and radix alone.
TEST(KivMemorySettingsTest, StoredPatternTextsAreNeverUsed) {
    std::uint8_t record[kivFormatRecordSize] = {};
    record[0] = 16;
    record[1] = KivFormat::Hexadecimal;
    // The lengths 9 and 5 include the terminating zero. Given to a printf function, "%s" and "%n"
    // would read and write through arguments that were never passed, so the model must build its
    // patterns from width and radix: "%04lX" for 16-bit hexadecimal.
    std::memcpy(record + 2, "%s%n%s%n", 9);
    std::memcpy(record + 18, "%s%n", 5);
    SettingsRig settings("[T]\nMemory.1.Format=" + recordText(record, kivFormatRecordSize) + "\n");
    MemoryRig rig;
    rig.memory.poke(0x1000, {0x34, 0x12});
    rig.model.readSettings();
    rig.open(40, 2);
    EXPECT_STREQ(rig.model.dataFormat().outputPattern, "%04lX");
    EXPECT_STREQ(rig.model.dataFormat().inputPattern, "%lX");
    EXPECT_EQ(rig.line(0).substr(0, 15), "0x00001000 1234");
}

TEST(KivMemorySettingsTest, AFormatListOfAnotherCountIsIgnored) {
    std::uint8_t record[kivFormatRecordSize] = {};
    KivFormat format(32, KivFormat::Decimal);
    encodeFormatRecord(format, record);
    // The record is a proper 32-bit decimal format, but the list holds 43 bytes instead of 44. The
    // window then keeps its 8-bit hexadecimal default, and the split view switch is off as the
    // profile says.
    SettingsRig settings("[T]\nMemory.1.Format=" + recordText(record, 43) + "\nMemory.1.SplitView=0\n");
    MemoryRig rig;
    rig.model.readSettings();
    EXPECT_EQ(rig.model.dataFormat().width, 8);
    EXPECT_EQ(rig.model.dataFormat().kind, KivFormat::Hexadecimal);
    EXPECT_FALSE(rig.model.splitView());
}

TEST(KivMemorySettingsTest, AStoredAddressOutsideTheSourceIsReplacedByItsFirstAddress) {
    std::uint8_t bytes[8];
    // 0x5000 is beyond the fixture's memory, so opening falls back to 0x1000. The second half
    // stores 0x1800 and reads it with a fresh rig, which shows that an address within the bounds
    // is kept.
    cpuAddressToBytes({0x5000, CPU_ADDR_LINEAR, CPU_SPACE_DATA}, bytes);
    SettingsRig settings("[T]\nMemory.1.Addr=" + recordText(bytes, 8) + "\n");
    MemoryRig rig;
    rig.model.readSettings();
    rig.open(40, 2);
    EXPECT_EQ(rig.model.topAddr(), 0x1000u);
    cpuAddressToBytes({0x1800, CPU_ADDR_LINEAR, CPU_SPACE_DATA}, bytes);
    settings.config->writeBytes(1, "T:Memory.1", "Addr", bytes, 8);
    MemoryRig again;
    again.model.readSettings();
    again.open(40, 2);
    EXPECT_EQ(again.model.topAddr(), 0x1800u);
}

TEST(KivMemorySettingsTest, ClosingWritesTheSettingsAndAnUnderscoreSpaceAsTheDefaultSpace) {
    SettingsRig settings;
    {
        MemoryRig rig;
        rig.model.readSettings();
        rig.model.applyFormat(16, KivFormat::Octal, 1, false);
        rig.open(40, 2);
        rig.model.scrollToAddress(0x1100);
        rig.model.writeSettings();
    }
    // After the count 8 come the address bytes, low byte first: 0 and 17 make 0x1100. The seventh
    // byte tells the space; it is 6 here and 4 in the record of the underscore space below.
    EXPECT_EQ(settings.read("Addr"), "8 0 17 0 0 0 0 6 0");
    EXPECT_EQ(settings.read("SplitView"), "0");
    std::uint8_t record[kivFormatRecordSize];
    ASSERT_TRUE(settings.config->readBytes(1, "T:Memory.1", "Format", record, kivFormatRecordSize));
    EXPECT_EQ(record[0], 16);
    EXPECT_EQ(record[1], KivFormat::Octal);
    EXPECT_EQ(record[36], KivFormat::PrefixOrSign);

    MemoryRig hidden;
    // The title names the profile entry, so this window writes under Memory.2 and leaves the first
    // window's settings alone.
    hidden.model.setTitle("T:Memory.2");
    CpuAddressSpace space("T.univ.sys", "_Sys");
    space.setIndex(CPU_SPACE_SFR);
    space.dataSrc().connect(&hidden.memory);
    hidden.universe.addSpace(&space);
    hidden.model.setAddress({0, CPU_ADDR_LINEAR, CPU_SPACE_SFR});
    hidden.open(40, 2);
    // The open window still works in "_Sys"; only the stored address names the default space
    // instead.
    EXPECT_EQ(hidden.model.spaceName(), "_Sys");
    hidden.model.writeSettings();
    EXPECT_EQ(settings.read("Addr", "T:Memory.2"), "8 0 0 0 0 0 0 4 0");
    // The space is declared after the rig and goes first, so both gates are released by hand.
    hidden.model.addrUnivGate.disconnect();
    space.dataSrc().disconnect();
}

} // namespace
