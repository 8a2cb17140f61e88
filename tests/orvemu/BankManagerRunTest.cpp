/*
 * Follows breakpoints through a run and a stop when one window, 0xE000 to 0xFFFF, shows one of
 * several banks. Rig sets up a target, a breakpoint table and a manager; beforeGo() plants what is
 * visible and writes the structure, and afterStop() takes it out again and resynchronises. The
 * tests compare the target's memory, registers and counters after each step.
 */
#include <gtest/gtest.h>

#include "BankedTarget.h"
#include "ProgramLogCapture.h"
#include "modules/frame/SoftBrk.h"
#include "orvemu/BankManager.h"

namespace {

// The table keeps to the target it was given, so target is declared before it and outlives it.
struct Rig {
    Rig() {
        banks.setEmulator(&target);
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return from the
        // function and cannot be used in a constructor.
        EXPECT_TRUE(banks.execCommand("@ 0xE000 0x2000", nullptr, std::cout, true));
        const std::uint8_t breakCode[2] = {0xCC, 0xCC};
        table.init(0, 2, breakCode, 4);
        table.add(0x1000, SoftBrk::FLAG_IN_MEMORY, -1, nullptr, 0);     // unbanked code
        // The bank number starts at bit 20: 0x0030E100 is bank 3 at 0xE100, and 0x0010E200 below
        // is bank 1 at 0xE200.
        table.add(0x0030E100, SoftBrk::FLAG_IN_MEMORY, -1, nullptr, 0); // the selected bank
        table.add(0x0010E200, SoftBrk::FLAG_IN_MEMORY, -1, nullptr, 0); // another bank
        target.code[0xE100] = 0x12;
        target.code[0xE101] = 0x34;
    }
    ProgramLogCapture log;
    BankedTarget target;
    SoftBrk table{&target};
    BankManager banks;
};

TEST(BankManagerRunTest, BeforeGoPlantsTheSelectedBankAndWritesTheStructure) {
    Rig rig;
    rig.banks.beforeGo(&rig.table);
    EXPECT_EQ(rig.banks.getCurrentBank(0), 0xFFFFu) << "unknown while running";
    EXPECT_EQ(rig.target.code[0x1000], 0xCC);
    EXPECT_EQ(rig.target.code[0xE100], 0xCC) << "planted at its offset in the window";
    EXPECT_EQ(rig.target.code[0xE200], 0x90) << "another bank's breakpoint waits in the structure";
    // A window defined by "@" has room for one record: the other bank's breakpoint is reported.
    const std::vector<std::uint8_t> expected = {0x03, 0x00,                         // current bank
                                                0x03, 0x00, 0x00, 0xE1, 0x12, 0x34, // bank 3, saved bytes
                                                0xFF, 0xFF};
    // The structure starts at 4 and takes 2 + 6 + 2 = 10 bytes: current bank, one record, end
    // mark. The 18 bytes after it must stay zero.
    EXPECT_EQ(
        std::vector<std::uint8_t>(rig.target.structures.begin() + 4, rig.target.structures.begin() + 14),
        expected);
    EXPECT_EQ(
        std::vector<std::uint8_t>(rig.target.structures.begin() + 14, rig.target.structures.begin() + 32),
        std::vector<std::uint8_t>(18, 0))
        << "nothing written past the structure";
    EXPECT_TRUE(rig.log.contains("No room in brk_stru for breakpoint at 0x10e200"));
    EXPECT_TRUE(rig.log.contains("  Applying breakpoint at 0x1000"));
    EXPECT_TRUE(rig.log.contains("  Applying AREA breakpoint at 0x30e100 (0xe100)"));
    EXPECT_TRUE(rig.log.contains("  Writing brk_stru 0x4[10 bytes]"));

    rig.banks.afterStop(&rig.table);
    EXPECT_EQ(rig.banks.getCurrentBank(0), 3u);
    EXPECT_EQ(rig.target.code[0x1000], 0x90);
    EXPECT_EQ(rig.target.code[0xE100], 0x12) << "restored from the structure's saved bytes";
    EXPECT_EQ(rig.target.code[0xE101], 0x34);
    EXPECT_EQ(rig.target.steps, 1) << "resynchronised";
    EXPECT_EQ(rig.target.registers[16], 0x2000u);
    EXPECT_EQ(rig.target.code[0x200A], 0x90) << "the scratch bytes are put back";

    // Emptied so that the message looked for next can only come from the second run. The structure
    // would get the same ten bytes, so the write count stays at 1.
    rig.log.clear();
    rig.banks.beforeGo(&rig.table);
    EXPECT_TRUE(rig.log.contains("  Skipping brk_stru write 0x4[10 bytes]"));
    EXPECT_EQ(rig.target.structureWrites, 1);
    rig.banks.afterStop(&rig.table);
}

TEST(BankManagerRunTest, IsBreakpointAtFollowsTheCurrentBank) {
    Rig rig;
    EXPECT_TRUE(rig.banks.isBreakpointAt(&rig.table, 0x1000));
    // A plain 0xE100 matches the entry 0x0030E100 because bank 3 is selected.
    EXPECT_TRUE(rig.banks.isBreakpointAt(&rig.table, 0xE100));
    EXPECT_FALSE(rig.banks.isBreakpointAt(&rig.table, 0xE200)) << "bank 1 is not switched in";
}

TEST(BankManagerRunTest, TheResynchronisationRestoresOnEveryPath) {
    Rig rig;
    rig.banks.beforeGo(&rig.table);
    // Set after beforeGo(), so that planting goes normally and the failure meets only the scratch
    // write of the resynchronisation.
    rig.target.failWriteAt = 0x200A;
    rig.banks.afterStop(&rig.table);
    EXPECT_EQ(rig.target.steps, 0) << "no step over bytes that were not written";
    EXPECT_EQ(rig.target.registers[16], 0x2000u);
    EXPECT_EQ(rig.target.code[0x200A], 0x90);
}

} // namespace
