/*
 * Checks how a bank definition file, named by the symbol database or by a "def" command, becomes
 * the areas of a BankManager. The fixture writes a small database to a temporary folder and opens
 * it; the tests then load the definition and read it back through getters and the "list" text. One
 * test goes on through beforeGo() and afterStop() to compare the breakpoint structures byte by
 * byte. The others cover files that are refused and a manager that has no symbols.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "BankedTarget.h"
#include "KivSym/KivSymBase.h"
#include "ProgramLogCapture.h"
#include "SymDbBuilder.h"
#include "TempFolder.h"
#include "modules/frame/SoftBrk.h"
#include "orvemu/BankManager.h"

namespace {

const std::string bankDefFolder = std::string(KIV_TEST_DATA_DIR) + "/banks/";

// Symbols of a banked program whose database names a bank definition file.
class BankDefTest : public ::testing::Test {
protected:
    // ASSERT_EQ ends the setup when the database cannot be opened, and GoogleTest then skips the
    // test body, so no test works on missing symbols.
    void SetUp() override { ASSERT_EQ(openSymbols(bankDefFolder + "two.def"), 0); }
    int openSymbols(const std::string& bankDef) {
        // The symbol addresses written below come back from the manager: 0x0100 as BrkExit, 0x0200
        // as the BrkStru of area low and 0x0240 as that of area high.
        SymDbBuilder db({"BANKDEF", bankDef, "brk_bank_exit", "brk_stru", "brk_stru2"});
        db.attribute("BANKDEF", bankDef);
        //             address name type storage attr module block loc count cpuValue cpuTypeSpace
        db.add(kivdb::SYMB,
               {0x0100, db.name("brk_bank_exit"), 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0x0100, 0});
        db.add(kivdb::SYMB,
               {0x0200, db.name("brk_stru"), 0, 1, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0x0200, 0});
        db.add(kivdb::SYMB,
               {0x0240, db.name("brk_stru2"), 0, 1, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0x0240, 0});
        // A failed write gives -100, so that SetUp() reports it as a failure just as it does a
        // nonzero result of open().
        if (!db.write(folder.file("banked.sdb")))
            return -100;
        return symbols.open(folder.file("banked.sdb"));
    }
    // Runs a command for real, as the last argument of execCommand() is true, and returns what it
    // printed; success and error text go through the pointers, which must not be null.
    std::string command(const std::string& text, bool* ok, std::string* error) {
        std::ostringstream out;
        *ok = manager.execCommand(text.c_str(), error, out, true);
        return out.str();
    }

    ProgramLogCapture log;
    TempFolder folder;
    KivSymBase symbols{"BankDefSymbols"};
    BankManager manager;
};

TEST_F(BankDefTest, TheSymbolsNameTheDefinitionFile) {
    std::string error;
    ASSERT_TRUE(manager.loadBankDef(&symbols, &error)) << error;
    EXPECT_TRUE(log.contains("BANKDEF file " + bankDefFolder + "two.def loaded."));
    ASSERT_EQ(manager.getAreaCount(), 2u);
    EXPECT_STREQ(manager.getAreaName(1), "high");
    // Areas are addressed from zero, while the Index they carry starts at one here: position 1
    // holds Index 2.
    EXPECT_EQ(manager.getAreaIndex(1), 2u);
    EXPECT_EQ(manager.getAreaStart(0), 0x8000u);
    EXPECT_EQ(manager.getAreaEnd(0), 0xBFFFu);
    EXPECT_EQ(manager.getBrkExit(), 0x100u);
    EXPECT_EQ(manager.getSyncFlag(), 1u);
    EXPECT_EQ(manager.getCurrentBank(0), 0xFFFFu) << "no emulator to ask";

    bool ok = false;
    EXPECT_EQ(command("list", &ok, &error), "Bank configuration:\n"
                                            "  BrkExit  = 0x0100\n"
                                            "  SyncFlag = on\n"
                                            "  BankArea\n"
                                            "    Name      = low\n"
                                            "    Index     = 1\n"
                                            "    BankIndex = ??\n"
                                            "    Range     = 0x8000 .. 0xBFFF\n"
                                            "    BrkStru   = 0x0200\n"
                                            "  BankArea\n"
                                            "    Name      = high\n"
                                            "    Index     = 2\n"
                                            "    BankIndex = ??\n"
                                            "    Range     = 0xE000 .. 0xFFFF\n"
                                            "    BrkStru   = 0x0240\n"
                                            "DONE\n");
    EXPECT_EQ(command("", &ok, &error), "BankIndex(low)=? BankIndex(high)=?\n");
}

TEST_F(BankDefTest, TheStructureListsTheBreakpointsOfEveryBank) {
    BankedTarget target;
    // Decides which of the two breakpoints below is planted directly: the one in bank 1 is, the
    // one in bank 2 is not.
    target.bank = 1;
    manager.setEmulator(&target);
    std::string error;
    ASSERT_TRUE(manager.loadBankDef(&symbols, &error)) << error;
    SoftBrk table(&target);
    const std::uint8_t breakCode[2] = {0xCC, 0xCC};
    table.init(0, 2, breakCode, 4);
    table.add(manager.makeBankedAddress(0x8100, 0, 1).value, SoftBrk::FLAG_IN_MEMORY, -1, nullptr, 0);
    table.add(manager.makeBankedAddress(0x8200, 0, 2).value, SoftBrk::FLAG_IN_MEMORY, -1, nullptr, 0);
    // Must be in place before beforeGo(), which saves this byte in the structure before it writes
    // the break code over it.
    target.code[0x8100] = 0xAB;

    manager.beforeGo(&table);
    EXPECT_EQ(target.code[0x8100], 0xCC) << "bank 1 is switched in";
    EXPECT_EQ(target.code[0x8200], 0x90) << "bank 2 is planted by the target when it switches";
    // All values are 16 bits with the low byte first. A record is bank, address and two saved
    // bytes, so 0x8100 reads 0x00, 0x81. The list ends with 0xFFFF: 2 + 2 * 6 + 2 = 16 bytes, from
    // 0x200 up to 0x210.
    const std::vector<std::uint8_t> low = {0x01, 0x00,                         // current bank
                                           0x01, 0x00, 0x00, 0x81, 0xAB, 0x90, // bank 1, saved bytes
                                           0x02, 0x00, 0x00, 0x82, 0x00, 0x00, // bank 2, as before
                                           0xFF, 0xFF};
    EXPECT_EQ(std::vector<std::uint8_t>(target.structures.begin() + 0x200, target.structures.begin() + 0x210),
              low);
    EXPECT_EQ(std::vector<std::uint8_t>(target.structures.begin() + 0x240, target.structures.begin() + 0x244),
              (std::vector<std::uint8_t>{0x01, 0x00, 0xFF, 0xFF}))
        << "the other window has no breakpoints";
    // One write for each area, the empty one included, since its structure still needs the current
    // bank and the end mark.
    EXPECT_EQ(target.structureWrites, 2);

    // Puts back both bytes that the two-byte break code covered, 0xAB and the 0x90 after it.
    manager.afterStop(&table);
    EXPECT_EQ(target.code[0x8100], 0xAB);
    EXPECT_EQ(target.code[0x8101], 0x90);
    EXPECT_TRUE(manager.isBreakpointAt(&table, 0x8100));
    // The address is plain, so the bank now switched in decides: the entry at 0x8200 belongs to
    // bank 2, and bank 1 is in.
    EXPECT_FALSE(manager.isBreakpointAt(&table, 0x8200));
}

TEST_F(BankDefTest, FilesThatCannotDefineBanksLeaveNone) {
    struct Case {
        const char* file;
        std::string error;
        const char* output;
    } cases[] = {
        {"noarea.def", "No BankArea records defined in " + bankDefFolder + "noarea.def file.",
         "  WARNING: Symbol bank_exit not defined\n"},
        {"badrange.def", "Area upside(#0) - invalid address range", ""},
        {"missing.def", "Area nostru(#3) - symbol no_such_symbol not defined", ""},
    };
    std::string error;
    // Starts from a good definition, so the first refused file also shows that the areas held
    // before are dropped rather than kept.
    ASSERT_TRUE(manager.loadBankDef(&symbols, &error));
    for (const Case& c : cases) {
        bool ok = true;
        std::string out = command("def " + bankDefFolder + c.file, &ok, &error);
        EXPECT_FALSE(ok) << c.file;
        EXPECT_EQ(error, c.error) << c.file;
        // The loading line is printed even when the file is refused. For noarea.def the undefined
        // symbol is only a warning in the output; the error is the lack of areas.
        EXPECT_EQ(out, "Loading bank definitions from " + bankDefFolder + c.file + " file ...\n" + c.output)
            << c.file;
        EXPECT_EQ(manager.getAreaCount(), 0u) << c.file;
    }
}

TEST(BankManagerDefTest, WithoutSymbolsThereIsNoBanking) {
    BankManager manager;
    std::ostringstream out;
    std::string error;
    EXPECT_FALSE(manager.execCommand(("def " + bankDefFolder + "two.def").c_str(), &error, out, true));
    EXPECT_EQ(error, "No symbols loaded - cannot define banking.");
    // Loading without symbols counts as success with zero areas, whereas the explicit "def"
    // command above fails in the same state.
    EXPECT_TRUE(manager.loadBankDef(nullptr, &error)) << "nothing to load";
    EXPECT_EQ(manager.getAreaCount(), 0u);
}

} // namespace
