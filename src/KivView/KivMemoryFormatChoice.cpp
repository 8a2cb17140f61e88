/*
 * Translates a window's number format into the state of the format dialog's buttons, and that
 * state back into a format. fromWindow fills the choices and passes them through formatChosen,
 * which picks the size bounds of the format kind for updateControls to apply. result reads the
 * chosen indices and modifiers and ignores the enabled flags, so the bounds must have been applied
 * before it is called.
 */
#include "KivView/KivMemoryFormatChoice.h"

#include <algorithm>

namespace {

constexpr int sizeBits[KivMemoryFormatChoice::SizeCount] = {8, 16, 32, 64, 80};

// Widths other than 8, 16 and 32 count as 64 bits, so moving a size into its bounds never selects
// Bits80.
int indexOfBits(int bits) {
    switch (bits) {
    case 8:
        return 0;
    case 16:
        return 1;
    case 32:
        return 2;
    default:
        return 3;
    }
}

} // namespace

KivMemoryFormatChoice KivMemoryFormatChoice::fromWindow(const KivFormat& format, std::uint32_t unitBytes,
                                                        bool splitView) {
    KivMemoryFormatChoice choice;
    choice.minBits = std::int32_t(unitBytes * 8);
    choice.splitView = splitView ? 1 : 0;
    switch (format.getByteSize()) {
    case 1:
        choice.sizeIndex = Bits8;
        break;
    case 2:
        choice.sizeIndex = Bits16;
        break;
    case 4:
        choice.sizeIndex = Bits32;
        break;
    case 8:
        choice.sizeIndex = Bits64;
        break;
    // Another byte size leaves sizeIndex at -1, which updateControls then raises to the smallest
    // size allowed.
    default:
        break;
    }
    // One option bit serves three buttons: zero prefix in octal, sign in decimal, prefix in
    // hexadecimal.
    const int modifier = (format.options & KivFormat::PrefixOrSign) ? 1 : 0;
    switch (format.kind) {
    case KivFormat::Binary:
        choice.formatIndex = Binary;
        break;
    case KivFormat::Octal:
        choice.formatIndex = Octal;
        choice.zeroPrefix = modifier;
        break;
    case KivFormat::Decimal:
        choice.formatIndex = Decimal;
        choice.signedDecimal = modifier;
        break;
    case KivFormat::Hexadecimal:
        choice.formatIndex = Hex;
        choice.hexPrefix = modifier;
        break;
    case KivFormat::IeeeSingle:
    case KivFormat::C3xShort:
    case KivFormat::C3xSingle:
        choice.formatIndex = Float;
        break;
    case KivFormat::IeeeDouble:
    case KivFormat::C3xExtended:
        choice.formatIndex = Double;
        break;
    case KivFormat::SegmentLinear:
    case KivFormat::SegmentPacked:
        choice.formatIndex = SegOff;
        break;
    case KivFormat::Character:
        choice.formatIndex = Ascii;
        break;
    default:
        break;
    }
    choice.formatChosen(false);
    return choice;
}

void KivMemoryFormatChoice::updateControls(int lowBits, int highBits) {
    zeroPrefixEnabled = formatIndex == Octal;
    signedEnabled = formatIndex == Decimal;
    hexPrefixEnabled = formatIndex == Hex;
    splitViewEnabled = formatIndex != Ascii;
    // The memory's unit outranks the format's bounds: Float asks for 32 to 32, and on 64-bit units
    // lo and hi both become 64.
    const int lo = std::max(lowBits, minBits);
    const int hi = std::max(highBits, lo);
    for (int i = 0; i < SizeCount; ++i)
        sizeEnabled[i] = lo <= sizeBits[i] && sizeBits[i] <= hi;
    if (sizeIndex < indexOfBits(lo))
        sizeIndex = indexOfBits(lo);
    else if (sizeIndex > indexOfBits(hi))
        sizeIndex = indexOfBits(hi);
}

void KivMemoryFormatChoice::formatChosen(bool clicked) {
    switch (formatIndex) {
    case Float:
    case SegOff:
        updateControls(32, 32);
        break;
    case Double:
        updateControls(64, 64);
        break;
    case Ascii:
        // updateControls raises both bounds to at least minBits, so either argument leaves one
        // size: on 16-bit units 8 and 8 become 16 and 16.
        updateControls(8, clicked ? minBits : 8);
        break;
    default:
        updateControls(8, 32);
        break;
    }
}

KivMemoryFormatChoice::Result KivMemoryFormatChoice::result(bool c3xTarget) const {
    Result made{8, KivFormat::Binary, 0, splitView != 0};
    // An unset size of -1, or Bits80, keeps the width of 8 set above.
    if (sizeIndex >= Bits8 && sizeIndex <= Bits64)
        made.width = sizeBits[sizeIndex];
    switch (formatIndex) {
    case Binary:
        break;
    case Octal:
        made.kind = KivFormat::Octal;
        made.modifier = zeroPrefix;
        break;
    case Decimal:
        made.kind = KivFormat::Decimal;
        made.modifier = signedDecimal;
        break;
    case Hex:
        made.kind = KivFormat::Hexadecimal;
        made.modifier = hexPrefix;
        break;
    case Float:
        made.kind = c3xTarget ? KivFormat::C3xSingle : KivFormat::IeeeSingle;
        break;
    case Double:
        made.kind = c3xTarget ? KivFormat::C3xExtended : KivFormat::IeeeDouble;
        break;
    case SegOff:
        made.kind = KivFormat::SegmentPacked;
        break;
    case Ascii:
        made.kind = KivFormat::Character;
        made.splitView = false;
        break;
    default:
        break;
    }
    return made;
}
