#pragma once
// The choices of the memory window's format dialog without the dialog: which sizes, prefixes and split
// view a format allows on memory of a given unit, how a window's format fills the choices and what
// format the choices make on OK.

#include <cstdint>

#include "KivFormat/KivFormat.h"

struct KivMemoryFormatChoice {
    enum Size { Bits8, Bits16, Bits32, Bits64, Bits80, SizeCount };
    enum Format { Binary, Octal, Decimal, Hex, Float, Double, SegOff, Ascii, FormatCount };

    std::int32_t minBits = 8;
    std::int32_t zeroPrefix = 0;
    std::int32_t hexPrefix = 0;
    std::int32_t sizeIndex = -1;
    std::int32_t formatIndex = -1;
    std::int32_t signedDecimal = 0;
    std::int32_t splitView = 0;

    // What the controls may take: a size button is enabled between the bounds.
    bool sizeEnabled[SizeCount] = {};
    bool zeroPrefixEnabled = false;
    bool signedEnabled = false;
    bool hexPrefixEnabled = false;
    bool splitViewEnabled = false;

    // The choices of a window's format on memory of unitBytes bytes per address unit.
    static KivMemoryFormatChoice fromWindow(const KivFormat& format, std::uint32_t unitBytes, bool splitView);
    // The bounds the chosen format kind allows; moves the size into them.
    void updateControls(int lowBits, int highBits);
    // The bounds of the format kind as the dialog opens and when a format button is clicked.
    void formatChosen(bool clicked);

    // The format made on OK.
    struct Result {
        int width;
        int kind;
        int modifier;
        bool splitView;
    };
    Result result(bool c3xTarget) const;
};
