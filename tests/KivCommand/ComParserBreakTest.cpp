// The breakpoint commands on the emulator without hardware, through the module-family debug-resource
// layer, with program memory from 0 to 0xFFFF.

#include <gtest/gtest.h>

#include "KivSym/KivSymBase.h"
#include "SymDbBuilder.h"
#include "TempFolder.h"
#include "VoidrelRunRig.h"

namespace {

class BreakCommandsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(rig.voidrel.emu, nullptr) << rig.voidrel.error; }
    void expect(const std::string& line, std::int32_t result, const std::string& output) {
        const auto [got, text] = rig.run(line);
        EXPECT_EQ(got, result) << line;
        EXPECT_EQ(text, output) << line;
    }
    std::vector<std::uint32_t> breakpoints() {
        std::vector<std::uint32_t> found;
        for (std::uint32_t address = 0; rig.drm->userList->findNext(&address) != 0; ++address)
            found.push_back(address);
        return found;
    }
    std::uint32_t setupAge() { return rig.state.getAge(KivState::SETUP_STATE); }

    VoidrelRunRig rig;
};

TEST_F(BreakCommandsTest, SetChecksEveryAddressBeforeSettingAny) {
    expect("BREAK SET 0x100 0x20000", -1, "Address 0x20000 out of program memory range\n");
    expect("BRKSET 0x100 nosuch", -1, "Unknown address nosuch\n");
    EXPECT_TRUE(breakpoints().empty());
    expect("BREAK", 1, "No breakpoints set\n");
}

TEST_F(BreakCommandsTest, SetListAndClearByIndexAndByAddress) {
    const std::uint32_t before = setupAge();
    expect("BREAK SET 0x300 0x100 0x200", 1, "");
    EXPECT_GT(setupAge(), before) << "views learn of the new breakpoints";
    expect("BREAK LIST", 1, " #  Where\n 0: 0x00000100\n 1: 0x00000200\n 2: 0x00000300\n");
    // A number without a breakpoint removes nothing and says so; the command still succeeds.
    expect("BREAK CLEAR # 5", 1, "No breakpoint with index 5.\n");
    expect("BREAKCLEAR # 1 1", 1, "");
    EXPECT_EQ(breakpoints(), (std::vector<std::uint32_t>{0x100, 0x300})) << "numbers of the listing before";
    expect("BREAK CLEAR # nosuch", -1, "Wrong index nosuch\n");
    expect("BREAK CLEAR 0x200", -1, "No breakpoint in specified address.\n");

    // Removed before a failure stays removed, and the views must hear of it.
    const std::uint32_t partial = setupAge();
    expect("BREAK CLEAR 0x300 0x200", -1, "No breakpoint in specified address.\n");
    EXPECT_EQ(breakpoints(), std::vector<std::uint32_t>{0x100});
    EXPECT_GT(setupAge(), partial);
    expect("BRKCLR", 1, "");
    EXPECT_TRUE(breakpoints().empty());
}

TEST_F(BreakCommandsTest, ListNamesTheSymbolAndSourceLineOfEachBreakpoint) {
    // main spans 0x100 to 0x1FF with lines 12 and 14 of main.c; 0x300 is past its lines but within the
    // reach of its name.
    SymDbBuilder db({"main", "main.c"});
    db.add(kivdb::TYPE, {kivdb::T_FUNCTION, 0xFFFFFFFF, 0, 0, 0, 0, 0});
    db.add(kivdb::SYMB,
           {0x100, db.name("main"), kivdb::TYPE_RECORD_BASE, 0, 0, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0, 0x100, 0});
    db.add(kivdb::BLOC, {0x100, 0x1FF, 0xFFFFFFFF, 0, 0, 1});
    db.add(kivdb::SORC, {db.name("main.c"), 0, 2});
    db.add(kivdb::LINE, {0x100, 12, 0, 0, 0x100, 0});
    db.add(kivdb::LINE, {0x180, 14, 0, 0, 0x180, 0});
    TempFolder folder;
    ASSERT_TRUE(db.write(folder.file("program.sdb")));
    KivSymBase symbols("Break.symbols");
    ASSERT_EQ(symbols.open(folder.file("program.sdb")), 0);
    rig.breakSet->symGate.connect(&symbols);

    expect("BREAK SET 0x100 0x180 0x300", 1, "");
    expect("BREAK LIST", 1,
           " #  Where\n"
           " 0: 0x00000100 = main = {\"main.c\"}@12\n"
           " 1: 0x00000180 = main+0x80 = {\"main.c\"}@14\n"
           " 2: 0x00000300 = main+0x200\n");
    rig.breakSet->symGate.disconnect();
}

TEST_F(BreakCommandsTest, AFullListRefusesFurtherBreakpoints) {
    for (std::uint32_t address = 0; address < KivComParserBreak::maxBreakpoints - 1; ++address)
        rig.drm->userList->set(0x8000 + address, 1, nullptr);
    const std::uint32_t before = setupAge();
    expect("BREAK SET 0x100 0x200", -1, "Max number of breakpoints reached\nERROR: Cannot set breakpoint\n");
    EXPECT_NE(rig.drm->userList->find(0x100), 0u) << "the first one was set";
    EXPECT_EQ(rig.drm->userList->find(0x200), 0u);
    EXPECT_GT(setupAge(), before) << "and the views hear of it";
}

TEST_F(BreakCommandsTest, ListPutsAHeaderBeforeEveryTwentyLines) {
    expect("BREAK SET 0x10 0x11 0x12 0x13 0x14 0x15 0x16 0x17 0x18 0x19", 1, "");
    expect("BREAK SET 0x20 0x21 0x22 0x23 0x24 0x25 0x26 0x27 0x28 0x29", 1, "");
    expect("BREAK SET 0x30 0x31 0x32 0x33 0x34", 1, "");
    std::string expected;
    for (int number = 0; number < 25; ++number) {
        if (number % 20 == 0)
            expected += " #  Where\n";
        char line[32];
        std::snprintf(line, sizeof line, "%2d: 0x%08X\n", number, 0x10 + number / 10 * 0x10 + number % 10);
        expected += line;
    }
    expect("BREAKLIST", 1, expected);
}

TEST_F(BreakCommandsTest, ClearingAllWhileRunningIsRefusedByThisEmulator) {
    expect("BREAK SET 0x100", 1, "");
    expect("GO", 1, "");
    ASSERT_TRUE(rig.cpu->isBusy());
    expect(
        "BREAK CLEAR", -1,
        "This CPU does not allow to change breakpoints while CPU is running.\nPlease stop the CPU first.\n");
    ASSERT_TRUE(rig.stopped());
    expect("BREAK CLEAR", 1, "");
}

// Records the attributes each new breakpoint asks for and keeps it in its list only, and stands for an
// emulator that offers both breakpoint types: the emulator without hardware cannot set breakpoints of a
// kind.
class AttributeDrm : public KivLoDrmOrvEmu {
public:
    AttributeDrm() : KivLoDrmOrvEmu("Attr.drm") {}
    ~AttributeDrm() override { shutdown(); }
    std::int32_t setBreak(std::int32_t kind, std::int32_t op, std::uint32_t address, std::uint32_t attribute,
                          std::int32_t running) override {
        if (op != 1)
            return KivLoDrmOrvEmu::setBreak(kind, op, address, attribute, running);
        attributes.push_back(attribute);
        userList->set(address, attribute, nullptr);
        return 0;
    }
    std::int32_t controlExt(std::int32_t code, std::uintptr_t a1, std::uintptr_t a2, std::uintptr_t a3,
                            std::uintptr_t a4, std::uintptr_t a5) override {
        if (code == 9 && a1 == 0)
            return static_cast<std::int32_t>(capability);
        if (code == 10 && a1 == 0) {
            capability = static_cast<std::uint32_t>(a2);
            return 0;
        }
        return KivLoDrmOrvEmu::controlExt(code, a1, a2, a3, a4, a5);
    }
    std::vector<std::uint32_t> attributes;
    std::uint32_t capability = 1;
};

TEST_F(BreakCommandsTest, TypeInAnyCaseChoosesTheAttributes) {
    AttributeDrm drm;
    drm.setTarget(rig.target.get());
    rig.breakSet->drmGate.disconnect();
    rig.breakSet->drmGate.connect(&drm);
    const auto capability = [&] { return drm.control(9, 0, 0, 0, 0); };

    expect("BREAK TYPE", 1, "BREAK TYPE SW\n");
    expect("BREAK SET 0x10", 1, "");
    expect("BREAK TYPE hw", 1, "");
    EXPECT_EQ(capability(), 9);
    expect("BREAK TYPE", 1, "BREAK TYPE HW\n");
    expect("break type Auto", 1, "");
    EXPECT_EQ(capability(), 13);
    expect("BREAK TYPE", 1, "BREAK TYPE AUTO\n");
    expect("BREAK TYPE xx", -1, "ERROR: Type AUTO HW or SW is expected.\n");
    expect("BREAK SET 0x20", 1, "");
    expect("BREAK SETSW 0x30", 1, "");
    expect("BREAK SETHW 0x40", 1, "");
    // A stored default adds its bit where the layer offers one.
    drm.control(10, 0, 0xF, 0, 0);
    drm.control(9, 2, 0x10, 0, 0);
    expect("BREAK SET 0x50", 1, "");
    EXPECT_EQ(drm.attributes, (std::vector<std::uint32_t>{1, 13, 5, 9, 15}));
    expect("BREAK TYPE Sw", 1, "");
    EXPECT_EQ(capability(), 7);
    expect("BREAK TYPE", 1, "BREAK TYPE SW\n");
    rig.breakSet->drmGate.disconnect();
}

// The emulator without hardware offers no breakpoint type (it has no BreakSetAttr): a type it cannot give
// is refused with a reason and changes nothing, so breakpoints and runs keep working.
TEST_F(BreakCommandsTest, ATypeTheTargetCannotGiveIsRefusedAndChangesNothing) {
    const auto capability = [&] { return rig.drm->control(9, 0, 0, 0, 0); };
    ASSERT_EQ(capability(), 1);
    expect("BREAK TYPE hw", -1, "ERROR: Breakpoint type HW is not available on this target\n");
    expect("BREAK TYPE Auto", -1, "ERROR: Breakpoint type AUTO is not available on this target\n");
    EXPECT_EQ(capability(), 1);
    expect("BREAK TYPE", 1, "BREAK TYPE SW\n");
    // What the target has is accepted.
    expect("BREAK TYPE sw", 1, "");
    EXPECT_EQ(capability(), 1);
    // The layer itself keeps no type bit the emulator did not offer.
    rig.drm->control(10, 0, 0xD, 0, 0);
    EXPECT_EQ(capability(), 1);
    expect("BREAK SET 0x100", 1, "");
    EXPECT_EQ(breakpoints(), std::vector<std::uint32_t>{0x100});
    expect("GO", 1, "");
    ASSERT_TRUE(rig.stopped());
}

TEST_F(BreakCommandsTest, WithoutTheDebugResourceLayerNothingIsSet) {
    rig.breakSet->drmGate.disconnect();
    expect("BREAK SET 0x100", -1, "Cannot set breakpoints in this configuration\n");
}

} // namespace
