#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "ProgramLogCapture.h"
#include "modules/frame/OrvEmuBase.h"
#include "modules/frame/SoftBrk.h"
#include "orvemu/BankManager.h"

namespace {

// An emulator with code memory (space 0), the breakpoint-structure memory (space 1), register 16 and
// the current bank; it can fail one chosen memory write.
class BankedTarget : public OrvEmuBase {
public:
    BankedTarget() : code(0x10000, 0x90), structures(0x100, 0) {}

    std::uint32_t KivEscape(std::uint16_t inSize, const std::uint8_t* cmd, std::uint16_t* outSize,
                            std::uint8_t* results) override {
        if (inSize != 2 || cmd[0] != 0x06 || cmd[1] != 0x01)
            return 1;
        results[0] = static_cast<std::uint8_t>(bank);
        results[1] = static_cast<std::uint8_t>(bank >> 8);
        *outSize = 2;
        return 0;
    }
    std::uint32_t MemRead(std::uint16_t space, std::uint8_t, std::uint32_t addr, std::uint32_t len,
                          std::uint8_t* buf) override {
        std::vector<std::uint8_t>& memory = space == 0 ? code : structures;
        if (addr + len > memory.size())
            return 1;
        std::copy_n(memory.begin() + addr, len, buf);
        return 0;
    }
    std::uint32_t MemWrite(std::uint16_t space, std::uint8_t, std::uint32_t addr, std::uint32_t len,
                           const std::uint8_t* buf) override {
        std::vector<std::uint8_t>& memory = space == 0 ? code : structures;
        if (addr + len > memory.size() || (space == 0 && addr == failWriteAt))
            return 1;
        if (space == 1)
            ++structureWrites;
        std::copy_n(buf, len, memory.begin() + addr);
        return 0;
    }
    std::uint32_t CpuRegListGet(std::uint8_t, const std::uint32_t* index, std::uint32_t* buf) override {
        buf[0] = registers[index[0]];
        return 0;
    }
    std::uint32_t CpuRegListSet(std::uint8_t, const std::uint32_t* index, const std::uint32_t* buf) override {
        registers[index[0]] = buf[0];
        return 0;
    }
    std::uint32_t CpuStep() override {
        ++steps;
        return 0;
    }
    std::uint32_t CpuStatus(std::uint8_t* status) override {
        *status = 0;
        return 0;
    }

    std::vector<std::uint8_t> code;
    std::vector<std::uint8_t> structures;
    std::map<std::uint32_t, std::uint32_t> registers{{16, 0x2000}};
    std::uint16_t bank = 3;
    std::uint32_t failWriteAt = 0xFFFFFFFF;
    int structureWrites = 0;
    int steps = 0;
};

struct Rig {
    Rig() {
        banks.setEmulator(&target);
        EXPECT_TRUE(banks.execCommand("@ 0xE000 0x2000", nullptr, std::cout, true));
        const std::uint8_t breakCode[2] = {0xCC, 0xCC};
        table.init(0, 2, breakCode, 4);
        table.add(0x1000, SoftBrk::FLAG_IN_MEMORY, -1, nullptr, 0);     // unbanked code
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

    rig.log.clear();
    rig.banks.beforeGo(&rig.table);
    EXPECT_TRUE(rig.log.contains("  Skipping brk_stru write 0x4[10 bytes]"));
    EXPECT_EQ(rig.target.structureWrites, 1);
    rig.banks.afterStop(&rig.table);
}

TEST(BankManagerRunTest, IsBreakpointAtFollowsTheCurrentBank) {
    Rig rig;
    EXPECT_TRUE(rig.banks.isBreakpointAt(&rig.table, 0x1000));
    EXPECT_TRUE(rig.banks.isBreakpointAt(&rig.table, 0xE100));
    EXPECT_FALSE(rig.banks.isBreakpointAt(&rig.table, 0xE200)) << "bank 1 is not switched in";
}

TEST(BankManagerRunTest, TheResynchronisationRestoresOnEveryPath) {
    Rig rig;
    rig.banks.beforeGo(&rig.table);
    rig.target.failWriteAt = 0x200A;
    rig.banks.afterStop(&rig.table);
    EXPECT_EQ(rig.target.steps, 0) << "no step over bytes that were not written";
    EXPECT_EQ(rig.target.registers[16], 0x2000u);
    EXPECT_EQ(rig.target.code[0x200A], 0x90);
}

} // namespace
