// The format dialog's rules without the dialog: sizes a format allows on memory of a given unit, the
// choices a window's format gives and the format OK makes of them.

#include <gtest/gtest.h>

#include "KivView/KivMemoryFormatChoice.h"
#include "MemoryRig.h"

namespace {

using Choice = KivMemoryFormatChoice;

// Copies the flags below Bits80 only, so a comparison with a four-entry list covers 8 to 64 bits;
// the 80-bit flag is checked on its own in the loop.
std::vector<bool> sizes(const Choice& choice) {
    return std::vector<bool>(choice.sizeEnabled, choice.sizeEnabled + Choice::Bits80);
}

TEST(KivMemoryFormatChoiceTest, FormatsLimitTheSizes) {
    struct Case {
        Choice::Format format;
        std::uint32_t unitBytes;
        std::vector<bool> enabled; // 8, 16, 32, 64 bits
        int size;
    };
    const Case cases[] = {
        {Choice::Hex, 1, {true, true, true, false}, Choice::Bits8},
        {Choice::Hex, 2, {false, true, true, false}, Choice::Bits16},
        {Choice::Float, 1, {false, false, true, false}, Choice::Bits32},
        {Choice::Double, 1, {false, false, false, true}, Choice::Bits64},
        {Choice::SegOff, 1, {false, false, true, false}, Choice::Bits32},
        {Choice::Ascii, 1, {true, false, false, false}, Choice::Bits8},
        // Characters of 16-bit memory are one unit wide.
        {Choice::Ascii, 2, {false, true, false, false}, Choice::Bits16},
    };
    for (const Case& c : cases) {
        // Each case starts from an 8-bit hexadecimal window, so a size other than Bits8 at the end
        // is the work of the rules. With two-byte units, for example, Bits8 is not allowed and the
        // choice must end on Bits16.
        Choice choice = Choice::fromWindow(KivFormat(8, KivFormat::Hexadecimal), c.unitBytes, true);
        choice.formatIndex = c.format;
        // formatChosen is not told the format, so formatIndex has to be set before the call.
        choice.formatChosen(true);
        EXPECT_EQ(sizes(choice), c.enabled) << c.format << " " << c.unitBytes;
        EXPECT_EQ(choice.sizeIndex, c.size) << c.format << " " << c.unitBytes;
        EXPECT_FALSE(choice.sizeEnabled[Choice::Bits80]);
        EXPECT_EQ(choice.splitViewEnabled, c.format != Choice::Ascii);
        EXPECT_EQ(choice.hexPrefixEnabled, c.format == Choice::Hex);
    }
}

TEST(KivMemoryFormatChoiceTest, AWindowsFormatSelectsItsButtons) {
    struct Case {
        KivFormat format;
        int formatIndex, sizeIndex;
    };
    // The third KivFormat argument is the modifier: 1 asks for the prefix on hexadecimal and for
    // the sign on decimal, which the two checks after the loop read back as hexPrefix and
    // signedDecimal.
    const Case cases[] = {
        {KivFormat(16, KivFormat::Hexadecimal, 1), Choice::Hex, Choice::Bits16},
        {KivFormat(32, KivFormat::C3xSingle), Choice::Float, Choice::Bits32},
        {KivFormat(64, KivFormat::IeeeDouble), Choice::Double, Choice::Bits64},
        {KivFormat(32, KivFormat::SegmentPacked), Choice::SegOff, Choice::Bits32},
        {KivFormat(8, KivFormat::Decimal, 1), Choice::Decimal, Choice::Bits8},
    };
    for (const Case& c : cases) {
        const Choice choice = Choice::fromWindow(c.format, 1, false);
        EXPECT_EQ(choice.formatIndex, c.formatIndex);
        EXPECT_EQ(choice.sizeIndex, c.sizeIndex);
    }
    EXPECT_EQ(Choice::fromWindow(KivFormat(16, KivFormat::Hexadecimal, 1), 1, false).hexPrefix, 1);
    EXPECT_EQ(Choice::fromWindow(KivFormat(8, KivFormat::Decimal, 1), 1, false).signedDecimal, 1);
}

TEST(KivMemoryFormatChoiceTest, OkMakesTheFormat) {
    // Both single-precision kinds share the Float button, so the choice alone cannot tell them
    // apart. The argument of result decides: false gives IeeeSingle even though the window came in
    // with C3xSingle.
    Choice c3x = Choice::fromWindow(KivFormat(32, KivFormat::C3xSingle), 1, true);
    EXPECT_EQ(c3x.result(false).kind, KivFormat::IeeeSingle);
    EXPECT_EQ(c3x.result(true).kind, KivFormat::C3xSingle);
    Choice ascii = Choice::fromWindow(KivFormat(8, KivFormat::Hexadecimal), 1, true);
    ascii.formatIndex = Choice::Ascii;
    ascii.formatChosen(true);
    const Choice::Result characters = ascii.result(false);
    EXPECT_EQ(characters.kind, KivFormat::Character);
    EXPECT_FALSE(characters.splitView);
    // A choice that was never filled from a window still yields a usable format, binary at 8 bits.
    Choice none;
    EXPECT_EQ(none.result(false).kind, KivFormat::Binary);
    EXPECT_EQ(none.result(false).width, 8);
}

TEST(KivMemoryFormatChoiceTest, HexWithPrefixOnSixteenBitElementsShowsThePrefix) {
    MemoryRig rig;
    // The low byte comes first in memory, so 2B 1A reads as the 16-bit value 0x1A2B.
    rig.memory.poke(0x1000, {0x2B, 0x1A});
    Choice choice = Choice::fromWindow(rig.model.dataFormat(), 1, true);
    choice.sizeIndex = Choice::Bits16;
    choice.hexPrefix = 1;
    const Choice::Result made = choice.result(false);
    rig.model.applyFormat(made.width, made.kind, made.modifier, made.splitView);
    rig.open(40, 2);
    // The address takes 10 columns and a blank follows, so the first element starts at column 11;
    // its 6 characters are "0x" and four digits.
    EXPECT_EQ(rig.line(0).substr(11, 6), "0x1A2B");
}

} // namespace
