// The memory window's model over targets activated from CPU definitions and memory maps on the emulator
// without hardware: big-endian words, 16-bit memory units, a mapper that leaves a memory outside target
// and emulator memory, and a device range, as the target's own address universe and layers give them.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivManager/KivTargetActivation.h"
#include "KivView/KivMemoryModel.h"
#include "MemoryRig.h"
#include "ModuleTargetRig.h"
#include "interfaces/IOrvEmu.h"
#include "orvemu/CpuAddressUniverseOrvEmu.h"
#include "orvemu/KivLoCpuOrvEmu.h"
#include "orvemu/KivLoMemoryOrvEmu.h"

namespace {

class KivMemoryTargetsTest : public ModuleTargetTest {
protected:
    // Connects to the shipped Cortex on the emulator without hardware and activates with the definition;
    // memSpec gives the emulator the unit sizes of its memories ("<index>=<bytes>").
    void activate(const char* name, const char* cpuFile, const char* memSpec = "") {
        targetHeld = std::make_unique<KivTargetOrvEmu>(name, orvEmuKind);
        KivTargetOrvEmu& target = *targetHeld;
        target.setProperty("SelectedTarget", "Cortex");
        target.setProperty("SelectedEmulator", "Voidrel");
        target.setProperty("SelectedInterface", "None");
        ASSERT_EQ(target.connect(false), 1);
        ASSERT_NE(target.emulator(), nullptr);
        ASSERT_EQ(target.emulator()->ParamSet("MemSpec", memSpec), 1);
        target.setCpuDef(compileFixture(cpuFile));
        ASSERT_EQ(target.activate(true), 1);
    }
    // A window's model over the target's universe at the space, laid out in a client area of cells.
    void open(std::uint16_t space, std::uint32_t at, int columns, int rows) {
        KivTargetOrvEmu& target = *targetHeld;
        ASSERT_NE(target.activation(), nullptr);
        model = std::make_unique<KivMemoryModel>(&host);
        model->addrUnivGate.connect(target.activation()->universe);
        model->evalGate.connect(target.activation()->eval);
        model->cpuGate.connect(target.activation()->cpu);
        model->setTitle(target.name() + ":Memory.1");
        model->setAddress({at, CPU_ADDR_LINEAR, space});
        model->setClientCells(columns, rows);
        model->recalcLayout(false);
        if (at > model->minAddr())
            model->setTopAddress({at, CPU_ADDR_LINEAR, space});
    }
    const std::string& line(std::size_t row) const { return model->lines().at(row).text; }

    RecordingHost host;
    // The window goes before its target.
    std::unique_ptr<KivTargetOrvEmu> targetHeld;
    std::unique_ptr<KivMemoryModel> model;
};

// "0x00001000": the universe's address text, the width of the address column.
constexpr int W = 10;

TEST_F(KivMemoryTargetsTest, WordsOfABigEndianMemoryShowAndWriteInItsByteOrder) {
    activate("MW1", "bigendian.def");
    KivDataSrc* memory = targetHeld->activation()->dataDataSrc;
    ASSERT_NE(memory, nullptr);
    const std::uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    ASSERT_EQ(memory->writeData(0x1000, 8, bytes, 0, 0, 0), 0);
    open(CPU_SPACE_DATA, 0x1000, 60, 2);
    ASSERT_EQ(model->unitBytes(), 1u);
    struct Case {
        int width;
        std::string shown;
    } cases[] = {{8, "12 34 56 78 9A BC DE F0"}, {16, "1234 5678 9ABC DEF0"}, {32, "12345678 9ABCDEF0"}};
    for (const Case& c : cases) {
        model->applyFormat(c.width, KivFormat::Hexadecimal, 0, true);
        EXPECT_EQ(line(0).substr(0, W + 1 + c.shown.size()), "0x00001000 " + c.shown) << c.width;
        EXPECT_EQ(line(0).substr(std::size_t(model->charColumn()), 4), ".4Vx") << c.width;
    }

    // Typed as shown, the word reaches the memory in the memory's order and reads back the same.
    model->setCaret(W + 1, 0);
    for (char c : std::string("CAFEBABE"))
        model->typeChar(c);
    model->typeChar('\r');
    std::uint8_t back[4] = {};
    ASSERT_EQ(memory->readData(0x1000, 4, back, 0), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(back, back + 4), (std::vector<std::uint8_t>{0xCA, 0xFE, 0xBA, 0xBE}));
    EXPECT_EQ(line(0).substr(W + 1, 8), "CAFEBABE");
    EXPECT_EQ(model->lines()[0].codes[W + 1], KivMemoryModel::CodeChanged);
}

TEST_F(KivMemoryTargetsTest, SixteenBitUnitsAreAddressedShownAndWrittenWhole) {
    activate("MW2", "words16.def", "1=2");
    KivDataSrc* memory = targetHeld->activation()->dataDataSrc;
    ASSERT_NE(memory, nullptr);
    ASSERT_EQ(memory->getElementSize(), 2u);
    const std::uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    ASSERT_EQ(memory->writeData(0x8000, 4, bytes, 0, 0, 0), 0);
    open(CPU_SPACE_DATA, 0x8000, W + 1 + 5 * 8 + 8, 3);
    // The window spans the memory of the definition; a byte format is widened to the unit.
    EXPECT_EQ(model->minAddr(), 0x8000u);
    EXPECT_EQ(model->maxAddr(), 0xBFFFu);
    EXPECT_EQ(model->unitBytes(), 2u);
    EXPECT_EQ(model->dataFormat().width, 16);
    EXPECT_EQ(line(0).substr(0, W + 20), "0x00008000 1234 5678 9ABC DEF0");
    EXPECT_EQ(line(1).substr(0, W), "0x00008008"); // eight units a line, one address each
    model->applyFormat(32, KivFormat::Hexadecimal, 0, false);
    EXPECT_EQ(line(0).substr(0, W + 18), "0x00008000 12345678 9ABCDEF0");

    // A word typed over the second pair of units reads back as typed, whole units in the memory's order.
    model->setCaret(W + 1 + 9, 0);
    for (char c : std::string("0BADF00D"))
        model->typeChar(c);
    model->typeChar('\r');
    std::uint8_t back[4] = {};
    ASSERT_EQ(memory->readData(0x8002, 2, back, 0), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(back, back + 4), (std::vector<std::uint8_t>{0x0B, 0xAD, 0xF0, 0x0D}));
    EXPECT_EQ(line(0).substr(W + 1, 17), "12345678 0BADF00D");

    // Below and above the memory of the definition there is nothing to show.
    for (std::uint32_t outside : {0x7FFFu, 0xC000u}) {
        host.messages.clear();
        model->setTopAddress({outside, CPU_ADDR_LINEAR, CPU_SPACE_DATA});
        ASSERT_EQ(host.messages.size(), 1u) << std::hex << outside;
        EXPECT_EQ(host.messages[0], (std::pair<std::string, std::string>{"Address out of range!", "Error!"}));
        EXPECT_EQ(line(0).substr(0, W), "0x00008000");
    }
}

// What the MAP command makes a device range: its units show stars in place of their values and take no
// typing.
TEST_F(KivMemoryTargetsTest, DeviceUnitsShowStarsAndTakeNoTyping) {
    activate("MW3", "words16.def", "1=2");
    KivDataSrc* memory = targetHeld->activation()->dataDataSrc;
    ASSERT_NE(memory, nullptr);
    const std::uint8_t bytes[] = {0x11, 0x22, 0x33, 0x44};
    ASSERT_EQ(memory->writeData(0x8008, 2, bytes, 0, 0, 0), 0);
    ASSERT_NE(memory->changeAttr(0x8008, 0x800F, KIV_ATTR_DEVICE, KIV_ATTR_DEVICE), 0);
    open(CPU_SPACE_DATA, 0x8000, W + 1 + 5 * 8 + 8, 3);
    EXPECT_EQ(line(0).substr(W + 1, 4), "FFFF");
    EXPECT_EQ(line(1).substr(0, W + 1 + 5 * 8 - 1), "0x00008008 **** **** **** **** **** **** **** ****");
    EXPECT_EQ(model->lines()[1].codes[W + 1], KivMemoryModel::CodeDevice);

    model->setCaret(W + 1, 1);
    model->typeChar('A');
    EXPECT_EQ(line(1).substr(W + 1, 4), "****");
    EXPECT_EQ(model->lines()[1].flags & 1, 0u);
    model->typeChar('\r');
    std::uint8_t back[4] = {};
    ASSERT_EQ(memory->readData(0x8008, 2, back, 0), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(back, back + 4), (std::vector<std::uint8_t>(bytes, bytes + 4)));
}

// The emulator serves the target and emulation bits of the code memory through a mapper it does not
// have: the memory lies outside both and shows dashes, and typing there is refused.
TEST_F(KivMemoryTargetsTest, AMemoryOutsideTargetAndEmulatorMemoryShowsDashes) {
    activate("MW4", "../memmap/cpu.def");
    open(CPU_SPACE_CODE, 0, 40, 2);
    EXPECT_EQ(model->maxAddr(), 0xFFFFFu);
    // The banked code memory's addresses take a wider column.
    const std::size_t first = std::size_t(model->addressWidth()) + 1;
    const std::string shown = line(0);
    EXPECT_EQ(shown.substr(first, 9), "-- -- -- ");
    EXPECT_EQ(shown.substr(std::size_t(model->charColumn()), 4), "....");
    EXPECT_EQ(model->lines()[0].codes[first], KivMemoryModel::CodeOutside);
    model->setCaret(int(first), 0);
    model->typeChar('5');
    EXPECT_EQ(line(0), shown);
    EXPECT_EQ(model->lines()[0].flags & 1, 0u);
}

} // namespace
