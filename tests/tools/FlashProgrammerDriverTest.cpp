// The flash programmer as the flash module drives it: configuration from the memory map, the bracket
// around the programmer's work, and flash writes gathered a sector at a time, proven by the stand-in's
// record of every call and by what its flash holds.

#include <gtest/gtest.h>

#include <algorithm>

#include "QuorraRig.h"

namespace {

class FlashProgrammerDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(rig.voidrel.emu, nullptr) << rig.voidrel.error;
        // BOOT's flash starts with a pattern, so that what is read back shows.
        std::vector<std::uint8_t> pattern(0x400);
        for (std::size_t i = 0; i < pattern.size(); ++i)
            pattern[i] = static_cast<std::uint8_t>(0x80 + i % 0x40);
        rig.state.preset("BOOT", 0x10000, pattern);
        original = pattern;
    }
    int read(std::uint32_t address, std::uint32_t length, std::uint8_t* buffer) {
        return rig.quorra.MemRead(0, 1, address, length, buffer);
    }
    int write(std::uint32_t address, const std::vector<std::uint8_t>& data) {
        return rig.quorra.MemWrite(0, 1, address, static_cast<std::uint32_t>(data.size()), data.data());
    }
    // What BOOT's flash should hold: the pattern with the given bytes over it.
    std::vector<std::uint8_t> bootWith(std::uint32_t address, const std::vector<std::uint8_t>& data) {
        std::vector<std::uint8_t> expected = original;
        std::copy(data.begin(), data.end(), expected.begin() + (address - 0x10000));
        return expected;
    }
    // Fails the configuration at the first access; the message it wrote.
    std::string configurationError(const char* map) {
        rig.map(map);
        rig.errors.clear();
        std::uint8_t byte = 0;
        EXPECT_EQ(read(0, 1, &byte), -1) << map;
        return rig.errors.text();
    }
    QuorraRig rig;
    std::vector<std::uint8_t> original;
};

TEST_F(FlashProgrammerDriverTest, ConfigurationSetsUpRamAndEveryFlashRegion) {
    rig.map("ram=64K@0x809800 ram=1M@0x100000 flash=AM29@0x400000,x16 -flash BOOT");
    std::uint8_t byte = 0;
    ASSERT_EQ(read(0, 0, &byte), 0);
    EXPECT_EQ(rig.state.takeCalls(),
              (std::vector<std::string>{"Attach IOrvEmu", "Attach IOrvTerminal", "Reset",
                                        "SetOption ramaddr 0x809800", "SetOption ramsize 0x10000",
                                        "SetOption ramaddr 0x100000", "SetOption ramsize 0x100000", "Reset",
                                        "Configure AM29 0x400000,x16", "Begin", "HasFeature ReadBlock", "End",
                                        "Reset", "Configure BOOT ", "Begin", "HasFeature ReadBlock"}));
    EXPECT_EQ(rig.log.lines(), (std::vector<std::string>{"# Begin(2)", "# End(2)", "# Begin(3)",
                                                         "--- Read: addr=0x0, len=0x0 ---"}));
    const FlashProgrammerDriver& driver = *rig.quorra.driver();
    // The address BOOT had no "@" for came from the programmer.
    EXPECT_EQ(driver.regions()[3].address, 0x10000u);
    EXPECT_EQ(driver.regions()[2].parameters, "0x400000,x16");
    EXPECT_TRUE(driver.regions()[3].readThrough);
    // The sector map in address order, whatever order the regions came in.
    ASSERT_EQ(driver.groups().size(), 2u);
    EXPECT_EQ(driver.groups()[0].start, 0x10000u);
    EXPECT_EQ(driver.groups()[0].region, 3);
    EXPECT_EQ(driver.groups()[1].start, 0x400000u);
    EXPECT_EQ(driver.groups()[1].count, 8u);
    EXPECT_EQ(driver.cache().capacity(), 0x1000u);
}

TEST_F(FlashProgrammerDriverTest, AConfigurationThatCannotWorkFailsWithItsMessage) {
    rig.state.defineType("NOGEO", 0x500000, {});
    rig.state.defineType("ZERO", 0x500000, {{4, 0, 0}});
    rig.state.defineType("HUGE", 0x1000000, {{1, 0x1100000, 0}});
    rig.state.defineType("TWICE", 0x600000, {{2, 0x100, 0}, {2, 0x100, 0x100}});
    struct Case {
        const char* map;
        const char* message;
    };
    const Case cases[] = {
        {"flash=AM29 flash=AM29", "Flash config error: flash regions overlap.\n"},
        {"flash=TWICE", "Flash config error: flash regions overlap.\n"},
        {"ram=1M@0x3FFFFF flash=AM29", "Flash config error: flash regions overlap RAM.\n"},
        {"ram=1@0x400000 ram=2@0x400004 ram=2@0x10 flash=AM29",
         "Flash config error: flash regions overlap RAM.\n"},
        {"flash=NOGEO", "Flash initialization error: unknown flash geometry.\n"},
        // The cache is sized from the sector and addresses are taken modulo it.
        {"flash=ZERO", "Flash initialization error: unknown flash geometry.\n"},
        {"flash=HUGE", "Flash initialization error: unknown flash geometry.\n"},
        {"flash=XYZ", "Flash programmer configuration error: unknown flash type XYZ.\n"},
        {"ram=x", "Flash config syntax error: RAM size (a number) expected after \"ram=\". Correct syntax: "
                  "ram=<size>@<addr>.\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(configurationError(c.map), c.message) << c.map;

    rig.state.setFeature("IOrvFlashGeo", false);
    EXPECT_EQ(configurationError("flash=AM29"), "Flash initialization error: internal error #CMM1.\n");
    rig.state.setFeature("IOrvFlashGeo", true);

    // Any refused RAM option fails, not only one for the last RAM region.
    rig.state.setFault("SetOption", "no RAM there\n");
    EXPECT_EQ(configurationError("ram=1K@0 ram=1K@0x1000 flash=AM29"),
              "Flash programmer configuration error: no RAM there.\n");
    rig.state.setFault("SetOption", "");
    rig.state.setFault("Configure", "device does not answer");
    EXPECT_EQ(configurationError("flash=AM29"),
              "Flash programmer configuration error: device does not answer.\n");
}

TEST_F(FlashProgrammerDriverTest, OnlyTheLargestRamRegionIsCheckedAgainstFlash) {
    rig.map("ram=16@0x400800 ram=1M@0 flash=AM29");
    std::uint8_t byte = 0;
    EXPECT_EQ(read(0x400000, 1, &byte), 1);
}

// Dropping the eleventh region would load the data of a flash left out into plain memory and call it
// loaded: such a map is refused when it is set, with the reason, and the map before it stays.
TEST_F(FlashProgrammerDriverTest, AMapWithAnEleventhRegionIsRefusedWhenSetAndTheMapBeforeStays) {
    rig.map("flash=AM29");
    std::string map;
    for (int i = 0; i < 9; ++i)
        map += "ram=16@0x" + std::to_string(i) + "000 ";
    map += "flash=BOOT flash=AM29";
    EXPECT_EQ(rig.quorra.ParamSet("MemoryMap", map.c_str()), 0);
    EXPECT_EQ(rig.errors.lines(),
              std::vector<std::string>{"Flash config error : too many regions defined (max=10)."});
    char kept[ORV_TEXT_BUFFER_SIZE];
    ASSERT_EQ(rig.quorra.ParamGetValue("MemoryMap", kept), 1);
    EXPECT_STREQ(kept, "flash=AM29");
    const std::vector<std::uint8_t> data(4, 0x11);
    ASSERT_EQ(write(0x400000, data), 4);
    EXPECT_EQ(rig.state.flash("AM29", 0x400000, 4), std::vector<std::uint8_t>(4, 0xFF))
        << "held in the sector";
    ASSERT_EQ(rig.quorra.driver()->groups().size(), 1u);
}

// A map that came in another way (a driver configured by hand) fails its configuration as an overlap does.
TEST_F(FlashProgrammerDriverTest, AMapWithAnEleventhRegionFailsItsConfiguration) {
    std::string map;
    for (int i = 0; i < 10; ++i)
        map += "ram=16@0x" + std::to_string(i) + "000 ";
    map += "flash=AM29";
    rig.quorra.driver()->memoryMap = map;
    rig.quorra.driver()->initialised = false;
    const std::vector<std::uint8_t> before = rig.ram(0x400000, 4);
    EXPECT_EQ(write(0x400000, std::vector<std::uint8_t>(4, 0x11)), -1);
    EXPECT_EQ(rig.errors.lines(),
              std::vector<std::string>{"Flash config error : too many regions defined (max=10)."});
    EXPECT_EQ(rig.ram(0x400000, 4), before) << "nothing went to plain memory";
}

TEST_F(FlashProgrammerDriverTest, BytesWithinOneSectorAreHeldUntilTheSectorIsLeftReadOrFlushed) {
    const std::vector<std::uint8_t> three{1, 2, 3};
    enum Trigger { Flush, OtherSector, ReadIt };
    for (Trigger trigger : {Flush, OtherSector, ReadIt}) {
        SCOPED_TRACE(trigger);
        rig.state.preset("BOOT", 0x10000, original);
        rig.map("flash=BOOT");
        ASSERT_EQ(write(0x10010, three), 3);
        EXPECT_TRUE(rig.flashWork().empty());
        std::uint8_t back[3] = {};
        if (trigger == Flush) {
            EXPECT_EQ(rig.quorra.Flush(0), 0);
        } else if (trigger == OtherSector) {
            ASSERT_EQ(write(0x10310, three), 3);
        } else {
            ASSERT_EQ(read(0x10010, 3, back), 3);
            EXPECT_EQ(std::vector<std::uint8_t>(back, back + 3), three);
        }
        std::vector<std::string> expected{"Read 0x10000 0x10", "Read 0x10013 0xED", "Erase 0x10000 0x100",
                                          "Program 0x10000 0x100"};
        if (trigger == ReadIt)
            expected.push_back("Read 0x10010 0x3");
        EXPECT_EQ(rig.flashWork(), expected);
        const std::vector<std::uint8_t> boot = bootWith(0x10010, three);
        EXPECT_EQ(rig.state.flash("BOOT", 0x10000, 0x100),
                  std::vector<std::uint8_t>(boot.begin(), boot.begin() + 0x100));
        rig.quorra.Flush(0);
        rig.flashWork();
    }
}

TEST_F(FlashProgrammerDriverTest, AWholeAlignedSectorGoesStraightToTheProgrammer) {
    rig.map("flash=BOOT");
    const std::vector<std::uint8_t> sector(0x100, 0x5A);
    ASSERT_EQ(write(0x10100, sector), 0x100);
    EXPECT_EQ(rig.flashWork(), (std::vector<std::string>{"Erase 0x10100 0x100", "Program 0x10100 0x100"}));
    EXPECT_EQ(rig.quorra.Flush(0), 0);
    EXPECT_TRUE(rig.flashWork().empty());
    EXPECT_EQ(rig.state.flash("BOOT", 0x10100, 0x100), sector);
    // A write across sectors: the head and tail are held, the sectors between them written at once.
    const std::vector<std::uint8_t> wide(0x220, 0x33);
    ASSERT_EQ(write(0x100F0, wide), 0x220);
    // The tail leaves the head's sector, which is written back then.
    EXPECT_EQ(rig.flashWork(),
              (std::vector<std::string>{"Erase 0x10100 0x200", "Program 0x10100 0x200", "Read 0x10000 0xF0",
                                        "Erase 0x10000 0x100", "Program 0x10000 0x100"}));
    EXPECT_EQ(rig.quorra.Flush(0), 0);
    EXPECT_EQ(rig.flashWork(), (std::vector<std::string>{"Read 0x10310 0xF0", "Erase 0x10300 0x100",
                                                         "Program 0x10300 0x100"}));
    EXPECT_EQ(rig.state.flash("BOOT", 0x10000, 0x400), bootWith(0x100F0, wide));
}

TEST_F(FlashProgrammerDriverTest, ACommitCausedByAReadKeepsTheSectorForLaterWrites) {
    rig.map("flash=BOOT");
    ASSERT_EQ(write(0x10010, {1, 2, 3}), 3);
    std::uint8_t byte = 0;
    ASSERT_EQ(read(0x10000, 1, &byte), 1);
    EXPECT_EQ(byte, original[0]);
    rig.flashWork();
    ASSERT_EQ(write(0x10020, {4, 5}), 2);
    EXPECT_EQ(rig.quorra.Flush(0), 0);
    // Nothing is read back: the kept sector already holds the flash's bytes.
    EXPECT_EQ(rig.flashWork(), (std::vector<std::string>{"Erase 0x10000 0x100", "Program 0x10000 0x100"}));
    std::vector<std::uint8_t> expected = bootWith(0x10010, {1, 2, 3});
    expected[0x20] = 4;
    expected[0x21] = 5;
    EXPECT_EQ(rig.state.flash("BOOT", 0x10000, 0x400), expected);
}

TEST_F(FlashProgrammerDriverTest, AWholeSectorWriteReplacesWhatTheCacheHeldOfIt) {
    rig.map("flash=BOOT");
    ASSERT_EQ(write(0x10010, {1, 2, 3}), 3);
    const std::vector<std::uint8_t> sector(0x100, 0xAA);
    ASSERT_EQ(write(0x10000, sector), 0x100);
    EXPECT_EQ(rig.quorra.Flush(0), 0);
    // The older bytes must not come back over the newer sector.
    EXPECT_EQ(rig.state.flash("BOOT", 0x10000, 0x100), sector);
}

TEST_F(FlashProgrammerDriverTest, AProgrammerWithoutSectorEraseIsNotAskedToErase) {
    rig.state.setFeature("EraseSectors", false);
    rig.state.setFeature("ReadBlock", false);
    rig.map("flash=BOOT");
    ASSERT_EQ(write(0x10010, {1, 2, 3}), 3);
    EXPECT_EQ(rig.quorra.Flush(0), 0);
    EXPECT_EQ(rig.flashWork(),
              (std::vector<std::string>{"Read 0x10000 0x10", "Read 0x10013 0xED", "Program 0x10000 0x100"}));
    EXPECT_EQ(rig.state.flash("BOOT", 0x10000, 0x400), bootWith(0x10010, {1, 2, 3}));
    // Without "ReadBlock" flash is read as memory, through the emulator.
    std::uint8_t back[3] = {};
    ASSERT_EQ(read(0x10010, 3, back), 3);
    EXPECT_EQ(back[2], 3);
    EXPECT_TRUE(rig.flashWork().empty());
}

TEST_F(FlashProgrammerDriverTest, AFailedWriteBackIsReportedByFlush) {
    rig.map("flash=BOOT");
    rig.state.setFault("Program", "verify error at 0x10010\n");
    ASSERT_EQ(write(0x10010, {1}), 1);
    EXPECT_EQ(rig.quorra.Flush(0), -1);
    EXPECT_EQ(rig.errors.lines(), std::vector<std::string>{"verify error at 0x10010."});
    rig.state.setFault("Program", "");
    rig.state.setFault("Erase", "erase timeout");
    const std::vector<std::uint8_t> sector(0x100, 0);
    EXPECT_EQ(write(0x10000, sector), 0);
    EXPECT_EQ(rig.errors.lines().back(), "erase timeout.");
}

TEST_F(FlashProgrammerDriverTest, SectorsAreCountedFromTheStartOfTheirGroup) {
    // A device whose sectors do not start at a multiple of their size: a sector taken modulo the size
    // alone would begin before the device.
    rig.state.defineType("ODD", 0x20080, {{2, 0x100, 0}});
    rig.map("flash=ODD");
    ASSERT_EQ(write(0x20090, {7, 7}), 2);
    EXPECT_EQ(rig.quorra.Flush(0), 0);
    EXPECT_EQ(rig.flashWork(), (std::vector<std::string>{"Read 0x20080 0x10", "Read 0x20092 0xEE",
                                                         "Erase 0x20080 0x100", "Program 0x20080 0x100"}));
    const std::vector<std::uint8_t> sector(0x100, 0x44);
    ASSERT_EQ(write(0x20180, sector), 0x100);
    EXPECT_EQ(rig.flashWork(), (std::vector<std::string>{"Erase 0x20180 0x100", "Program 0x20180 0x100"}));
    EXPECT_EQ(rig.state.flash("ODD", 0x20180, 0x100), sector);
}

} // namespace
