// The memory window's layout and reading over a data source of its own: columns, element and character
// texts, colours from the attribute words, change marks, bounds, address texts and spaces.

#include <gtest/gtest.h>

#include "MemoryRig.h"

namespace {

// "0x00001000": the universe's address text, the width of the address column.
constexpr int MODEL_W = 10;

// A 32-bit element costs 13 columns: eight digits, a blank and four characters. The window has 10
// columns of address, one blank and 2 * 13 more, so exactly two elements fit. The character part
// starts after both elements, at 10 + 2 * 9 + 1 = 29.
TEST(KivMemoryModelTest, SplitViewOfWordsOnByteMemoryHoldsNElementsAndFourNCharacters) {
    MemoryRig rig;
    rig.memory.poke(0x1000, {0x01, 0x02, 0x03, 0x04, 0x41, 0x42, 0x60, 0x7F});
    rig.model.applyFormat(32, KivFormat::Hexadecimal, 0, true);
    rig.open(MODEL_W + 1 + 2 * 13, 4);
    EXPECT_EQ(rig.model.elemsPerLine(), 2);
    EXPECT_EQ(rig.model.unitsPerLine(), 8u);
    EXPECT_EQ(rig.model.charColumn(), MODEL_W + 2 * 9 + 1);
    // The grave accent shows as ".", like the characters that cannot be printed.
    EXPECT_EQ(rig.line(0), "0x00001000 04030201 7F604241 ....AB..");
    // Two elements of four bytes make eight units a line, so the second line starts at 0x1000 + 8.
    EXPECT_EQ(rig.line(1).substr(0, MODEL_W), "0x00001008");
    EXPECT_EQ(rig.code(0, 0), KivMemoryModel::CodeAddress);
    EXPECT_EQ(rig.code(0, MODEL_W + 1), KivMemoryModel::CodeValue);
    EXPECT_EQ(rig.model.lines().size(), 4u);
}

TEST(KivMemoryModelTest, ColumnsFollowTheElementWidth) {
    struct Case {
        int width, kind, modifier, columns;
        int elements;
        std::string line;
    };
    // Apart from characters, an element takes its text plus one blank: 3 columns for 8-bit
    // hexadecimal, 7 with the prefix at 16 bits, 9 for binary, 4 for octal and 5 for signed
    // decimal. Each window is just wide enough for the expected count.
    const Case cases[] = {
        // One character per element: a column of 1 and one element fewer.
        {8, KivFormat::Character, 0, MODEL_W + 1 + 8, 8, "0x00001000 ABCDEFGH"},
        {8, KivFormat::Hexadecimal, 0, MODEL_W + 1 + 3 * 4, 4, "0x00001000 41 42 43 44"},
        {16, KivFormat::Hexadecimal, 1, MODEL_W + 1 + 7 * 2, 2, "0x00001000 0x4241 0x4443"},
        {8, KivFormat::Binary, 0, MODEL_W + 1 + 9 * 2, 2, "0x00001000 01000001 01000010"},
        {8, KivFormat::Octal, 0, MODEL_W + 1 + 4 * 2, 2, "0x00001000 101 102"},
        {8, KivFormat::Decimal, 1, MODEL_W + 1 + 5 * 2, 2, "0x00001000 +065 +066"},
    };
    for (const Case& c : cases) {
        MemoryRig rig;
        // Nine letters are stored although the widest case shows eight, so one element too many
        // would appear as "I". The first byte, 65, gives 41, 01000001, 101 and +065 in the
        // different radixes.
        rig.memory.poke(0x1000, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I'});
        rig.model.applyFormat(c.width, c.kind, c.modifier, false);
        rig.open(c.columns, 2);
        EXPECT_EQ(rig.model.elemsPerLine(), c.elements) << c.line;
        // The last column has no trailing blank.
        EXPECT_EQ(rig.line(0), c.line);
    }
}

TEST(KivMemoryModelTest, AnElementNarrowerThanTheSourcesUnitIsWidenedToIt) {
    // Addresses count two-byte units here while poke takes byte offsets: unit 0x100 lies at byte
    // 0x200. No format is applied, so the 8-bit default has to grow to 16 bits.
    MemoryRig rig(2, 0x100, 0x1FF);
    rig.memory.poke(0x200, {0x34, 0x12, 0x78, 0x56});
    rig.open(MODEL_W + 1 + 6 * 2, 2);
    EXPECT_EQ(rig.model.dataFormat().width, 16);
    EXPECT_EQ(rig.model.unitBytes(), 2u);
    EXPECT_EQ(rig.line(0).substr(MODEL_W + 1, 9), "1234 5678");
    // Two elements of one unit each fill a line, so the address advances by 2 and not by the 4
    // bytes they hold.
    EXPECT_EQ(rig.line(1).substr(0, MODEL_W), "0x00000102");
}

TEST(KivMemoryModelTest, TheLineThatReachesTheLastAddressEndsTheScreen) {
    MemoryRig rig;
    rig.model.applyFormat(8, KivFormat::Hexadecimal, 0, false);
    rig.open(MODEL_W + 1 + 3 * 8, 6);
    // The source ends at 0x1FFF, so only four of the eight elements have memory behind them. The
    // rest of the line is blank but keeps the full width of 34 columns, and no further line
    // follows although six were asked for.
    ASSERT_EQ(rig.model.scrollToAddress(0x1FFC), 0);
    ASSERT_EQ(rig.model.lines().size(), 1u);
    const std::string& line = rig.line(0);
    EXPECT_EQ(line.substr(0, MODEL_W + 12), "0x00001FFC 00 00 00 00");
    EXPECT_EQ(line.size(), std::size_t(MODEL_W + 1 + 3 * 8 - 1));
    EXPECT_EQ(line.find_first_not_of(' ', MODEL_W + 12), std::string::npos);
    EXPECT_EQ(rig.code(0, line.size() - 1), KivMemoryModel::CodePadding);
    // One address past the end is already refused, and scrollToAddress reports that with -1 where
    // success gives 0.
    EXPECT_EQ(rig.model.scrollToAddress(0x2000), -1);
}

// A universe whose address texts fail: the window's own format writes them.
class SilentUniverse : public CpuAddressUniverse {
public:
    using CpuAddressUniverse::CpuAddressUniverse;
    bool formatAddress(std::string&, std::uint32_t, const CpuAddress&) override { return false; }
};

TEST(KivMemoryModelTest, AnAddressTheUniverseCannotWriteIsWrittenInTheWindowsFormat) {
    MemoryRig rig;
    SilentUniverse universe("T.silent");
    universe.addSpace(&rig.data);
    // The gate is released from the rig's own universe before it takes the silent one. That
    // universe holds the same data space, so only the writing of addresses differs.
    rig.model.addrUnivGate.disconnect();
    rig.model.addrUnivGate.connect(&universe);
    rig.open(40, 2);
    // Eight digits without "0x" replace the ten-column text, and the address column shrinks with
    // them.
    EXPECT_EQ(rig.line(0).substr(0, 9), "00001000 ");
    EXPECT_EQ(rig.model.addressWidth(), 8);
    // The silent universe is declared after the rig and is destroyed first, so the model's gate
    // must let go of it here.
    rig.model.addrUnivGate.disconnect();
}

TEST(KivMemoryModelTest, ChangedValuesAreRedOnlyWhenTheSameScreenIsReadAgain) {
    MemoryRig rig;
    rig.model.applyFormat(8, KivFormat::Hexadecimal, 0, false);
    // Opening reads the screen once before the poke; that reading is what the next one is compared
    // with.
    rig.open(MODEL_W + 1 + 3 * 4, 4);
    rig.memory.poke(0x1001, {0x55});
    rig.model.timerTick();
    EXPECT_EQ(rig.line(0), "0x00001000 00 55 00 00");
    // Both digits of the changed element carry the mark, while its unchanged neighbour keeps the
    // plain value code.
    EXPECT_EQ(rig.codesOf(0, "55"), (std::vector<std::uint8_t>(2, KivMemoryModel::CodeChanged)));
    EXPECT_EQ(rig.code(0, MODEL_W + 1), KivMemoryModel::CodeValue);
    // Another screen and back: nothing to compare with.
    rig.model.lineDown();
    rig.model.lineUp();
    EXPECT_EQ(rig.codesOf(0, "55"), (std::vector<std::uint8_t>(2, KivMemoryModel::CodeValue)));
}

TEST(KivMemoryModelTest, TheScreenIsReadOnlyWhenTheSourceOrTheScreenMoved) {
    MemoryRig rig;
    rig.open(40, 4);
    // Counts are taken relative to the reads that opening needed, so the test does not depend on
    // their number.
    const int reads = rig.memory.reads;
    rig.model.timerTick();
    rig.model.timerTick();
    EXPECT_EQ(rig.memory.reads, reads);
    // A poke alone does not make the window read; the next tick notices that the source moved and
    // reads once.
    rig.memory.poke(0x1000, {1});
    rig.model.timerTick();
    EXPECT_EQ(rig.memory.reads, reads + 1);
    rig.model.lineDown();
    EXPECT_EQ(rig.memory.reads, reads + 2);
    // reRead reads even though neither the source nor the screen has moved since the last reading.
    rig.model.reRead();
    EXPECT_EQ(rig.memory.reads, reads + 3);
}

TEST(KivMemoryModelTest, AttributeWordsDecideTheElementsMarkAndColour) {
    MemoryRig rig;
    rig.memory.poke(0x1000, {0x11, 0x22, 0x33, 0x44});
    // Each byte after the first gets one deviation: device memory, memory without the user
    // attribute and memory without the read attribute. The first two replace the digits by "**"
    // and "--", while the third keeps its value and changes only its colour.
    rig.memory.attributes.setAttr(0x1001, 0x1001, KIV_ATTR_DEVICE);
    rig.memory.attributes.clrAttr(0x1002, 0x1002, KIV_ATTR_USER);
    rig.memory.attributes.clrAttr(0x1003, 0x1003, KIV_ATTR_READ);
    rig.model.applyFormat(8, KivFormat::Hexadecimal, 0, true);
    rig.open(MODEL_W + 1 + 4 * 4, 2);
    // The marks cover the element only: 0x33 shows as "--" but its character "3" still stands in
    // the character part, as does "D" for 0x44.
    EXPECT_EQ(rig.line(0), "0x00001000 11 ** -- 44 ..3D");
    EXPECT_EQ(rig.codesOf(0, "**"), (std::vector<std::uint8_t>(2, KivMemoryModel::CodeDevice)));
    EXPECT_EQ(rig.codesOf(0, "--"), (std::vector<std::uint8_t>(2, KivMemoryModel::CodeOutside)));
    EXPECT_EQ(rig.codesOf(0, "44"), (std::vector<std::uint8_t>(2, KivMemoryModel::CodeUnreadable)));
    // Device memory is never read: the character part shows the zeros that stand in for it.
    EXPECT_EQ(rig.line(0).substr(std::size_t(rig.model.charColumn()), 2), "..");
}

TEST(KivMemoryModelTest, UnitsThatCannotBeReadShowQuestionMarks) {
    MemoryRig rig;
    rig.memory.unreadable = {0x1000, 0x1001, 0x1002, 0x1003};
    rig.model.applyFormat(8, KivFormat::Hexadecimal, 0, true);
    rig.open(MODEL_W + 1 + 4 * 4, 2);
    EXPECT_EQ(rig.line(0).substr(0, MODEL_W + 12), "0x00001000 ?? ?? ?? ??");
    EXPECT_EQ(rig.code(0, MODEL_W + 1), KivMemoryModel::CodePadding);
}

// An entered address that evaluates but cannot be read is shown, with its "?" marks, and said so; one that
// reads is shown without a word.
TEST(KivMemoryModelTest, ViewAtAnAddressThatCannotBeReadSaysSo) {
    MemoryRig rig;
    rig.memory.unreadable = {0x1010, 0x1011, 0x1012, 0x1013};
    rig.open(MODEL_W + 1 + 4 * 4, 2);
    rig.model.viewAtAddress("0x1010");
    EXPECT_EQ(rig.model.topAddr(), 0x1010u);
    EXPECT_EQ(rig.code(0, MODEL_W + 1), KivMemoryModel::CodePadding);
    const std::vector<std::pair<std::string, std::string>> said = {
        {"Cannot read memory at 0x1010!", "Error!"}};
    EXPECT_EQ(rig.host.messages, said);
    rig.model.viewAtAddress("0x1020");
    EXPECT_EQ(rig.model.topAddr(), 0x1020u);
    // The list still holds only the first message, so the readable address added none.
    EXPECT_EQ(rig.host.messages, said);
}

TEST(KivMemoryModelTest, BigEndianRangesShowTheirBytesInOrder) {
    MemoryRig rig;
    // The same two bytes are stored twice, and only the first pair lies in the big-endian range.
    // The first element therefore reads 0x1234 and the second 0x3412, side by side on one line.
    rig.memory.poke(0x1000, {0x12, 0x34, 0x12, 0x34});
    rig.memory.attributes.setAttr(0x1000, 0x1001, KIV_ATTR_BIG_ENDIAN);
    rig.model.applyFormat(16, KivFormat::Hexadecimal, 1, false);
    rig.open(MODEL_W + 1 + 7 * 2, 2);
    EXPECT_EQ(rig.line(0), "0x00001000 0x1234 0x3412");
}

TEST(KivMemoryModelTest, JumpsOutsideTheBoundsAndTextsThatDoNotEvaluateAreRefused) {
    MemoryRig rig;
    rig.open(40, 2);
    // 0x3000 lies beyond the source's last address. Both refusals leave the top address at 0x1000
    // and tell the host why.
    rig.model.setTopAddress({0x3000, CPU_ADDR_LINEAR, CPU_SPACE_DATA});
    rig.model.viewAtAddress("channels");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Address out of range!", "Error!"}, {"Could not evaluate expression!", "Error!"}};
    EXPECT_EQ(rig.host.messages, expected);
    EXPECT_EQ(rig.model.topAddr(), 0x1000u);
    // An address in the default space is accepted too and checked against the range of the memory
    // shown.
    rig.model.setTopAddress({0x1800, CPU_ADDR_LINEAR, CPU_SPACE_DEFAULT});
    EXPECT_EQ(rig.model.topAddr(), 0x1800u);
    EXPECT_EQ(rig.line(0).substr(0, MODEL_W), "0x00001800");
}

TEST(KivMemoryModelTest, SpacesAreListedOnlyWhenThereAreTwo) {
    {
        MemoryRig rig;
        // A name that starts with an underscore keeps a space out of the menu, so one listed space
        // remains and the menu stays empty.
        CpuAddressSpace hidden("T.univ.hidden", "_Hidden");
        hidden.setIndex(CPU_SPACE_SFR);
        rig.universe.addSpace(&hidden);
        rig.open(40, 2);
        EXPECT_TRUE(rig.model.menuEntries().empty());
        EXPECT_FALSE(rig.model.hasKeepEntry());
        EXPECT_EQ(rig.model.title(), "T:Memory.1 Data memory");
    }
    MemoryRig rig;
    FixtureMemory code("T.code", 1, 0, 0xFF);
    code.poke(0x10, {0xAB});
    CpuAddressSpace space("T.univ.code", "Code");
    space.setIndex(CPU_SPACE_CODE);
    space.dataSrc().connect(&code);
    CpuAddressSpace unnamed("T.univ.plain", "");
    unnamed.setIndex(CPU_SPACE_MEMORY);
    rig.universe.addSpace(&space);
    rig.universe.addSpace(&unnamed);
    rig.open(MODEL_W + 1 + 3 * 4, 2);
    // The space without a name is left out, and Code comes before Data although it was added
    // later.
    EXPECT_EQ(rig.model.menuEntries(),
              (std::vector<std::string>{"Show Default memory", "Show Code memory", "Show Data memory"}));
    EXPECT_TRUE(rig.model.hasKeepEntry());
    // Command 3001 picks the entry at index 1, Code. The bounds follow the new space, so the last
    // address becomes 0xFF.
    rig.model.menuCommand(3001);
    EXPECT_EQ(rig.model.spaceName(), "Code");
    EXPECT_EQ(rig.model.maxAddr(), 0xFFu);
    ASSERT_EQ(rig.model.scrollToAddress(0x10), 0);
    EXPECT_EQ(rig.line(0).substr(MODEL_W + 1, 2), "AB");
    EXPECT_EQ(rig.model.title(), "T:Memory.1 Code memory");
    // The added spaces and the code memory are destroyed before the rig, so the gates are released
    // while everything they lead to still exists.
    rig.model.addrUnivGate.disconnect();
    space.dataSrc().disconnect();
}

} // namespace
