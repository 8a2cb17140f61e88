#pragma once
// How a raw target value (1, 2, 4, 5 or 8 bytes in host order) is shown and read back: a width in bits,
// a kind (radix, floating-point encoding, segmented address or character) and options, from which the
// printf and scanf patterns are made once, when the format is set.

#include <cstdint>

class KivFormat {
public:
    enum Kind : std::uint8_t {
        IeeeSingle = 0,
        IeeeDouble = 1,
        Binary = 2,
        Octal = 8,
        Decimal = 10,
        Hexadecimal = 16,
        SegmentLinear = 32, // segment:offset of a 20-bit linear address
        SegmentPacked = 33, // segment:offset packed in 32 bits, segment high
        C3xShort = 101,
        C3xSingle = 102,
        C3xExtended = 103,
        Character = 255,
    };
    enum Option : std::uint32_t {
        CallerFlag = 1,
        PrefixOrSign = 2, // radix prefix for octal and hexadecimal, signed display for decimal
        NoZeroFill = 4,
    };

    KivFormat(int width = 32, int kind = Hexadecimal, int prefixOrSign = 0, int callerFlag = 0,
              int noZeroFill = 0);

    void set(int width, int kind, int prefixOrSign, int callerFlag, int noZeroFill);
    // Characters a formatted value takes; 0 for an invalid kind.
    int getWidth() const;
    int getByteSize() const { return (width + 7) / 8; }
    // The text of the value; out must hold getWidth() characters and a terminator ("float(%d)" for the
    // TI kinds this module does not know). Returns its length.
    int format(char* out, const void* value) const;
    // Reads a value into the format's stored size; the characters consumed, 0 when nothing was read (the
    // value is then untouched).
    int scan(const char* in, void* value) const;

    std::uint8_t width = 32;
    std::uint8_t kind = Hexadecimal;
    char outputPattern[16] = {};
    char inputPattern[18] = {};
    std::uint32_t options = 0;
    std::uint16_t baseSegment = 0; // kind 32 only, set by the owner

private:
    bool buildPatterns();
    // The value as the radix and character kinds read it: 1 byte for width 8, 2 for 16, else 4.
    std::uint32_t readByWidth(const void* value) const;
    // 1 and 2 bytes stored as such, 3 and 4 as 4 bytes, larger sizes not at all.
    void storeByByteSize(void* value, std::uint32_t number) const;
};
