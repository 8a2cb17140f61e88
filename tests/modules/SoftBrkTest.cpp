/*
 * Tests the table of software breakpoints, which swaps break codes into target memory and the
 * original bytes back out. Entries are added after init has set the memory space, the default code
 * and the starting capacity. Insert saves the old bytes, writes the code and reads it back;
 * restore first checks that the code is still there. Both reach memory through the emulator given
 * to the constructor, here a small array that counts accesses and can play ROM or a failing link.
 */
#include "modules/frame/SoftBrk.h"
#include "modules/frame/OrvEmuBase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Target memory of 64 bytes, counting accesses; a ROM range ignores writes.
class MemoryEmu : public OrvEmuBase {
public:
    // Each address holds its own number plus 0x10, so address 0x8 holds 0x18 and a byte restored
    // to the wrong place is noticed.
    MemoryEmu() {
        for (std::size_t i = 0; i < memory.size(); ++i)
            memory[i] = static_cast<std::uint8_t>(0x10 + i);
    }
    std::uint32_t MemRead(std::uint16_t space, std::uint8_t size, std::uint32_t addr, std::uint32_t len,
                          std::uint8_t* buf) override {
        // Counted before the range check, so failed accesses count as well.
        ++reads;
        lastSpace = space;
        lastSize = size;
        if (failReads || addr + len > memory.size())
            return ORV_EMU_LINK_FAILED;
        std::memcpy(buf, memory.data() + addr, len);
        return ORV_EMU_OK;
    }
    std::uint32_t MemWrite(std::uint16_t, std::uint8_t, std::uint32_t addr, std::uint32_t len,
                           const std::uint8_t* buf) override {
        ++writes;
        if (addr + len > memory.size())
            return ORV_EMU_LINK_FAILED;
        // The write reports success although nothing is stored, so only reading back can reveal
        // it. Just the start address is compared, and the default of 64 means no ROM, since
        // accesses beyond the array have already failed.
        if (addr >= romFrom)
            return ORV_EMU_OK;
        std::memcpy(memory.data() + addr, buf, len);
        return ORV_EMU_OK;
    }

    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(64);
    std::uint32_t romFrom = 64;
    bool failReads = false;
    int reads = 0;
    int writes = 0;
    std::uint16_t lastSpace = 0;
    std::uint8_t lastSize = 0;
};

const std::uint8_t TRAP[2] = {0xCC, 0xDD};

} // namespace

TEST(SoftBrkTest, NothingIsAddedBeforeInit) {
    SoftBrk table;
    EXPECT_FALSE(table.add(0x10, 4, -1, nullptr, 0));
    EXPECT_FALSE(table.remove(0x10));
    EXPECT_EQ(table.getCount(), 0);
}

TEST(SoftBrkTest, InitLimitsTheDefaultCode) {
    MemoryEmu emu;
    SoftBrk table(emu.asInterface());
    const std::uint8_t longCode[6] = {1, 2, 3, 4, 5, 6};
    // The six-byte code is cut to four, the most an entry can hold, and a requested capacity of 0
    // still gives room for two.
    ASSERT_TRUE(table.init(3, 6, longCode, 0));
    EXPECT_EQ(table.defaultCodeLength(), 4);
    EXPECT_EQ(table.capacity(), 2);

    // A second init replaces the first. The entry below carries a code of its own, yet the missing
    // default code alone makes insertAll and restoreAll succeed without any access.
    ASSERT_TRUE(table.init(3, 0, nullptr, 10));
    ASSERT_TRUE(table.add(0x4, SoftBrk::FLAG_IN_MEMORY, 2, TRAP, 0));
    EXPECT_TRUE(table.insertAll());
    EXPECT_TRUE(table.restoreAll());
    EXPECT_EQ(emu.reads + emu.writes, 0) << "without a default code the 'all' operations touch nothing";
}

TEST(SoftBrkTest, TableOperations) {
    // No emulator is attached: managing entries does not touch target memory.
    SoftBrk table;
    ASSERT_TRUE(table.init(0, 2, TRAP, 2));
    // A length of -1 with no code takes the default code, which is why entry 0 later reports two
    // bytes starting with 0xCC.
    ASSERT_TRUE(table.add(0x10, 4, -1, nullptr, 11));
    ASSERT_TRUE(table.add(0x20, 1, 1, TRAP + 1, 22));
    EXPECT_FALSE(table.add(0x30, 4, 5, TRAP, 0)) << "codes are at most four bytes";
    EXPECT_EQ(table.indexOf(0x20), 1);
    EXPECT_EQ(table.indexOf(0x99), -1);
    // An index past the end reads as address 0, which is also a possible address, so callers
    // should go by the count.
    EXPECT_EQ(table.getAddress(5), 0u);
    EXPECT_EQ(table.getUser(0), 11u);

    std::uint8_t code[4] = {};
    std::int32_t length = -1;
    table.getCode(1, &length, code);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(code[0], 0xDD);
    table.getCode(7, &length, code);
    EXPECT_EQ(length, 0);

    // An address already present keeps its code and takes the new flags and user word.
    ASSERT_TRUE(table.add(0x10, 0x8, 1, TRAP + 1, 33));
    EXPECT_EQ(table.getCount(), 2);
    EXPECT_EQ(table.getFlags(0), 0x8u);
    EXPECT_EQ(table.getUser(0), 33u);
    table.getCode(0, &length, code);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(code[0], 0xCC);

    EXPECT_TRUE(table.remove(0x10));
    EXPECT_EQ(table.getAddress(0), 0x20u) << "later entries move down";
    // One entry is left after the removal, so index 1 no longer exists.
    EXPECT_FALSE(table.removeAt(1));
    table.removeAll();
    EXPECT_EQ(table.getCount(), 0);
}

TEST(SoftBrkTest, InsertAndRestoreGoThroughTheEmulator) {
    MemoryEmu emu;
    SoftBrk table(emu.asInterface());
    ASSERT_TRUE(table.init(5, 2, TRAP, 2));
    ASSERT_TRUE(table.add(0x8, SoftBrk::FLAG_IN_MEMORY, -1, nullptr, 0));
    ASSERT_TRUE(table.insert(0));
    EXPECT_EQ(emu.memory[0x8], 0xCC);
    EXPECT_EQ(emu.memory[0x9], 0xDD);
    EXPECT_EQ(emu.lastSpace, 5);
    EXPECT_EQ(emu.lastSize, 2) << "the access size is the code length";
    // The bytes saved by the insert come back: 0x10 + 8 = 0x18 and 0x10 + 9 = 0x19.
    ASSERT_TRUE(table.restore(0));
    EXPECT_EQ(emu.memory[0x8], 0x18);
    EXPECT_EQ(emu.memory[0x9], 0x19);

    // An explicit access size takes the place of the code length from the next access on.
    table.setAccessSize(1);
    ASSERT_TRUE(table.insert(0));
    EXPECT_EQ(emu.lastSize, 1);
}

TEST(SoftBrkTest, AnInsertThatDoesNotReadBackPutsThePreviousBytesBack) {
    MemoryEmu emu;
    emu.romFrom = 0x20;
    SoftBrk table(emu.asInterface());
    ASSERT_TRUE(table.init(0, 2, TRAP, 2));
    ASSERT_TRUE(table.add(0x20, SoftBrk::FLAG_IN_MEMORY, -1, nullptr, 0));
    ASSERT_TRUE(table.add(0x04, SoftBrk::FLAG_IN_MEMORY, -1, nullptr, 0));
    // Taken just before the insert, so the difference counts its writes alone.
    int writesBefore = emu.writes;
    EXPECT_FALSE(table.insert(0));
    EXPECT_EQ(emu.writes - writesBefore, 2) << "the code, then the saved bytes";
    EXPECT_EQ(emu.memory[0x20], 0x30);
    // A false result does not mean that memory is unchanged: entry 1 now holds its break code and
    // still has to be restored.
    EXPECT_FALSE(table.insertAll()) << "one failed, the other was still inserted";
    EXPECT_EQ(emu.memory[0x04], 0xCC);
}

TEST(SoftBrkTest, RestoreLeavesMemoryThatNoLongerHoldsTheBreakCode) {
    MemoryEmu emu;
    SoftBrk table(emu.asInterface());
    ASSERT_TRUE(table.init(0, 2, TRAP, 2));
    ASSERT_TRUE(table.add(0x8, SoftBrk::FLAG_IN_MEMORY, -1, nullptr, 0));
    ASSERT_TRUE(table.insert(0));
    emu.memory[0x8] = 0x77; // the program loaded new code there
    int writesBefore = emu.writes;
    // Memory now holds 0x77 0xDD instead of 0xCC 0xDD. Writing the saved bytes would destroy the
    // newly loaded code, so the restore fails without a write.
    EXPECT_FALSE(table.restore(0));
    EXPECT_EQ(emu.writes, writesBefore);
    EXPECT_EQ(emu.memory[0x8], 0x77);

    emu.failReads = true;
    // Without the old bytes there would be nothing to restore later, so a failed read makes the
    // insert fail.
    EXPECT_FALSE(table.insert(0));
}

TEST(SoftBrkTest, GrowingTheTableKeepsTheSavedBytes) {
    MemoryEmu emu;
    SoftBrk table(emu.asInterface());
    ASSERT_TRUE(table.init(0, 2, TRAP, 2));
    ASSERT_TRUE(table.add(0x0, SoftBrk::FLAG_IN_MEMORY, -1, nullptr, 0));
    ASSERT_TRUE(table.add(0x4, SoftBrk::FLAG_IN_MEMORY, -1, nullptr, 0));
    ASSERT_TRUE(table.insertAll());
    // The third entry makes the table grow from 2 to 3 while the first two are in target memory;
    // losing their saved bytes would leave the break codes there for good. The new entry was never
    // inserted and does not make restoreAll fail.
    ASSERT_TRUE(table.add(0x8, 0, -1, nullptr, 0));
    EXPECT_EQ(table.capacity(), 3);
    ASSERT_TRUE(table.restoreAll());
    EXPECT_EQ(emu.memory[0x0], 0x10);
    EXPECT_EQ(emu.memory[0x5], 0x15);
}
