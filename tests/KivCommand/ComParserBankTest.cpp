// The bank commands over the bank manager of a target whose symbols name a definition file with two bank
// windows; synchronisation runs its GO line through the chain's head to the CPU set.

#include <gtest/gtest.h>

#include "KivSym/KivSymBase.h"
#include "ProgramLogCapture.h"
#include "SymDbBuilder.h"
#include "TempFolder.h"
#include "VoidrelRunRig.h"
#include "modules/frame/OrvEmuBase.h"

namespace {

// Stored in the symbols as the value of the BANKDEF attribute, through which loadBankDef() gets to
// the file.
const std::string twoBanks = std::string(KIV_TEST_DATA_DIR) + "/banks/two.def";

// An emulator that tells which bank the windows show.
class BankEmulator : public OrvEmuBase {
public:
    // Answers just the two-byte command 06 01 and returns 1 for anything else. outSize works both
    // ways: on entry it is the room in results, which must be at least 2, and on success the
    // number of bytes written.
    std::uint32_t KivEscape(std::uint16_t inSize, const std::uint8_t* cmd, std::uint16_t* outSize,
                            std::uint8_t* results) override {
        if (inSize != 2 || cmd[0] != 0x06 || cmd[1] != 0x01 || *outSize < 2)
            return 1;
        results[0] = 3;
        results[1] = 0;
        *outSize = 2;
        return 0;
    }
};

// The target in rig holds a plain pointer to banks, and banks was loaded from symbols. Destruction
// runs in reverse order, so rig goes first and symbols last; keep the members in this order.
class BankCommandsTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes the test framework skip the test body, so the tests may use
    // the rig without checking it again.
    void SetUp() override { ASSERT_NE(rig.voidrel.emu, nullptr) << rig.voidrel.error; }
    // Bank windows from the symbols; withExit names the bank-exit routine at 0x100.
    void defineBanks(bool withExit) {
        // Without the exit, only the name changes: a symbol still stands at 0x100 but is called
        // "unused", so the bank windows load as before and just the lookup of the exit routine
        // fails.
        SymDbBuilder db(
            {"BANKDEF", twoBanks, withExit ? "brk_bank_exit" : "unused", "brk_stru", "brk_stru2"});
        db.attribute("BANKDEF", twoBanks);
        db.add(kivdb::SYMB, {0x0100, db.name(withExit ? "brk_bank_exit" : "unused"), 0, 0, 0, 0xFFFFFFFF,
                             0xFFFFFFFF, 0xFFFFFFFF, 0, 0x0100, 0});
        db.add(kivdb::SYMB,
               {0x0200, db.name("brk_stru"), 0, 1, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0x0200, 0});
        db.add(kivdb::SYMB,
               {0x0240, db.name("brk_stru2"), 0, 1, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0x0240, 0});
        ASSERT_TRUE(db.write(folder.file("banked.sdb")));
        ASSERT_EQ(symbols.open(folder.file("banked.sdb")), 0);
        std::string error;
        ASSERT_TRUE(banks.loadBankDef(&symbols, &error)) << error;
        // Comes last, since the commands refuse to work until the target has a manager, and by now
        // its definition is loaded.
        rig.target->banks = &banks;
    }
    void expect(const std::string& line, std::int32_t result, const std::string& output) {
        const auto [got, text] = rig.run(line);
        EXPECT_EQ(got, result) << line;
        EXPECT_EQ(text, output) << line;
    }
    std::uint32_t age() { return rig.state.getAge(KivState::SYMBOLS_STATE); }

    ProgramLogCapture log;
    TempFolder folder;
    KivSymBase symbols{"BankSymbols"};
    BankManager banks;
    VoidrelRunRig rig;
};

TEST_F(BankCommandsTest, ATargetWithoutBanksRefusesEveryForm) {
    for (const char* line : {"BANK", "BANK LIST", "BANK SYNC", "BANK CLEAR"})
        expect(line, -1, "ERROR: Banking not allowed for this target.\n");
}

TEST_F(BankCommandsTest, SyncRunsOneGoToTheBankExitThroughTheChain) {
    defineBanks(true);
    // No emulator is there to tell the bank, so both windows show a question mark. An unknown bank
    // is also what makes the next command start a run.
    expect("BANK", 1, "BankIndex(low)=? BankIndex(high)=?\n");
    // The emulator without hardware cannot run to the exit, and the run says so.
    expect("BANK SYNC", 1, "Synchronizing banks by: go till 0x100\nERROR: CPU execution not started\n");

    // Without the chain nothing ran, which is no synchronisation.
    rig.bankSet->commandGate.disconnect();
    // The announcement still appears, because it is printed before the missing handler is noticed;
    // only the result changes from 1 to -1.
    expect("BANK SYNC", -1, "Synchronizing banks by: go till 0x100\nNo access to command handler\n");
}

TEST_F(BankCommandsTest, SyncWithKnownBanksOrWithoutExitRunsNothing) {
    BankEmulator emulator;
    banks.setEmulator(&emulator);
    defineBanks(true);
    expect("BANK", 1, "BankIndex(low)=3 BankIndex(high)=3\n");
    expect("BANK SYNC", 1, "Banks already synchronized.\n");
    // The emulator is local to this test while banks belongs to the fixture and outlives it, so
    // the pointer must be taken back before the test ends.
    banks.setEmulator(nullptr);

    BankManager noExit;
    rig.target->banks = &noExit;
    // A manager without areas has nothing to bring in step.
    expect("BANK SYNC", 1, "Banks already synchronized.\n");
}

TEST_F(BankCommandsTest, SyncWithoutTheExitNameIsAnError) {
    defineBanks(false);
    expect("BANK SYNC", -1, "ERROR: BrkExitName not defined - cannot synchronize banks\n");
}

TEST_F(BankCommandsTest, StopBringsTheBanksInStepWhenSyncIsOn) {
    defineBanks(true);
    expect("GO", 1, "");
    // The synchronising run is part of STOP, so the CPU must be idle again when the command
    // returns.
    expect("STOP", 1, "Synchronizing banks by: go till 0x100\n");
    EXPECT_FALSE(rig.cpu->isBusy());
    expect("BANK SYNC OFF", 1, "");
    expect("GO", 1, "");
    expect("STOP", 1, "");
}

TEST_F(BankCommandsTest, StopWithoutTheExitNameOnlyStops) {
    defineBanks(false);
    expect("GO", 1, "");
    // The same message makes BANK SYNC fail with -1, but STOP has done its own job and answers 1.
    expect("STOP", 1, "ERROR: BrkExitName not defined - cannot synchronize banks\n");
    EXPECT_FALSE(rig.cpu->isBusy());
}

TEST_F(BankCommandsTest, ListClearDefineAndSyncSwitch) {
    defineBanks(true);
    const auto [listed, listing] = rig.run("BANK LIST");
    EXPECT_EQ(listed, 1);
    // rfind with position 0 can match only at the start, so this checks the heading and leaves the
    // rest of the listing open.
    EXPECT_EQ(listing.rfind("Bank configuration:\n", 0), 0u) << listing;
    expect("BANK SYNC OFF", 1, "");
    EXPECT_EQ(banks.getSyncFlag(), 0u);
    expect("BANK SYNC ON", 1, "");
    EXPECT_EQ(banks.getSyncFlag(), 1u);

    // Taken just before BANK CLEAR, so that the SYNC switches above cannot account for the rise.
    const std::uint32_t before = age();
    expect("BANK CLEAR", 1, "");
    EXPECT_EQ(banks.getAreaCount(), 0u);
    EXPECT_GT(age(), before) << "every category changes";
    const auto [defined, text] = rig.run("BANK DEF " + folder.file("nosuch.def"));
    EXPECT_EQ(defined, -1);
    EXPECT_NE(text.find("\nERROR: " + folder.file("nosuch.def") + " file cannot be opened\n"),
              std::string::npos)
        << text;
}

TEST_F(BankCommandsTest, TheShortTableKnowsBankAndBankListOnly) {
    KivComParserBank shortSet("Short.KivComParserBank", 2);
    std::ostringstream out;
    // The short table knows the word BANK but not this form, hence -99. No target is connected, so
    // the syntax is judged before any target is asked for.
    EXPECT_EQ(shortSet.execute("BANK CLEAR", nullptr, &out), -99);
    EXPECT_EQ(shortSet.descriptorCount(), 2u);
    EXPECT_EQ(shortSet.title(), "Bank control");
}

} // namespace
