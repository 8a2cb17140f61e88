// Display patterns, widths, output texts and read-back of every format kind.

#include "KivFormat/KivFormat.h"

#include "core/KivAssert.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// The last field is the width that getWidth() must report, counting the sign, prefix and separator
// characters.
struct PatternCase {
    int width, kind, prefix, noFill;
    const char* output;
    const char* input;
    int characters;
};

TEST(KivFormat, PatternsAndWidthsFollowKindWidthAndOptions) {
    // The width follows from the digits the bits need. 20 bits in hexadecimal take 5 digits, and
    // "0x" makes 7; a signed 16-bit decimal takes 5 digits and a sign. In octal the prefix is a
    // literal 0 before the field, so 16 bits give 1 + 6 = 7.
    const PatternCase cases[] = {
        {16, 16, 1, 0, "0x%04lX", "%lX", 6},     {20, 16, 1, 0, "0x%05lX", "%lX", 7},
        {8, 16, 0, 0, "%02lX", "%lX", 2},        {32, 16, 0, 1, "%8lX", "%lX", 8},
        {32, 10, 1, 0, "%+011ld", "%ld", 11},    {16, 10, 1, 0, "%+06ld", "%ld", 6},
        {16, 10, 1, 1, "%+6ld", "%ld", 6},       {16, 10, 0, 0, "%05lu", "%ld", 5},
        {8, 10, 0, 1, "%3lu", "%ld", 3},         {8, 8, 0, 0, "%03lo", "%lo", 3},
        {8, 8, 0, 1, "%3lo", "%lo", 3},          {16, 8, 1, 1, "0%06lo", "%lo", 7},
        {32, 0, 0, 0, "%15.07g", "%f", 15},      {64, 1, 0, 0, "%24.016lg", "%lf", 24},
        {32, 32, 0, 0, "%p", "%p", 9},           {32, 33, 0, 0, "%p", "%p", 13},
        {16, 101, 0, 0, "%9.05g", "%f", 9},      {32, 102, 0, 0, "%15.07g", "%f", 15},
        {40, 103, 0, 0, "%18.010lg", "%lf", 18},
    };
    for (const PatternCase& c : cases) {
        KivFormat format(c.width, c.kind, c.prefix, 0, c.noFill);
        SCOPED_TRACE(std::to_string(c.width) + " bits, kind " + std::to_string(c.kind));
        EXPECT_STREQ(format.outputPattern, c.output);
        EXPECT_STREQ(format.inputPattern, c.input);
        EXPECT_EQ(format.getWidth(), c.characters);
    }
    // Binary takes one character per bit, while kind 255 takes one character in total.
    EXPECT_EQ(KivFormat(12, 2).getWidth(), 12);
    EXPECT_EQ(KivFormat(8, 255).getWidth(), 1);
}

TEST(KivFormat, OptionsKeepTheCallerFlagAndBitsTheFormatDoesNotOwn) {
    KivFormat format(16, 16, 1, 1, 1);
    // Prefix, caller flag and no-fill each set one of the three lowest bits, so all of them
    // together give 7.
    EXPECT_EQ(format.options, 7u);
    format.options |= 0x100;
    format.set(16, 16, 0, 2, 0); // only the lowest bit of the flags counts
    // Setting the format anew clears its own three bits and leaves 0x100 as it was.
    EXPECT_EQ(format.options, 0x100u);
    EXPECT_EQ(format.getByteSize(), 2);
}

TEST(KivFormat, InvalidKindIsAnInternalErrorAndKeepsThePatterns) {
    int failures = 0;
    // The handler holds a reference to the local counter, so the previous handler has to be back
    // in place before this test returns.
    kiv::AssertHandler previous = kiv::setAssertHandler([&](const char*, int, const char*) { ++failures; });
    KivFormat format(16, 16, 1, 0, 0);
    // Kind 7 has no pattern. The refused call and the getWidth() after it together raise two
    // failures where assertions are compiled in.
    format.set(16, 7, 1, 0, 0);
    EXPECT_STREQ(format.outputPattern, "0x%04lX");
    EXPECT_EQ(format.getWidth(), 0);
    kiv::setAssertHandler(previous);
    // The optimised build compiles the internal checks out; the patterns stay kept there too.
    EXPECT_EQ(failures, kiv::assertionsEnabled ? 2 : 0);
}

// Checks for every text that the returned length agrees with the terminated string, then copies it
// out of the local buffer.
std::string shown(const KivFormat& format, const void* value) {
    char text[64] = {};
    const int length = format.format(text, value);
    EXPECT_EQ(length, int(std::strlen(text)));
    return text;
}

TEST(KivFormat, RadixTextsReadTheirWidthAndSignExtendOnlyNarrowSignedValues) {
    const std::uint32_t v2a = 0x2A, v1234 = 0x1234, minus1 = 0xFFFFFFFF;
    // The two upper bytes differ from 0xFF so that reading too much shows: 16 bits give 0xFFFF,
    // four bytes give 0x3412FFFF.
    const std::uint8_t ffff[4] = {0xFF, 0xFF, 0x12, 0x34};
    EXPECT_EQ(shown(KivFormat(8, 16), &v2a), "2A");
    EXPECT_EQ(shown(KivFormat(8, 16, 1), &v2a), "0x2A");
    EXPECT_EQ(shown(KivFormat(20, 16, 1), &v1234), "0x01234");
    EXPECT_EQ(shown(KivFormat(16, 10, 1), ffff), "-00001");
    EXPECT_EQ(shown(KivFormat(16, 10, 1, 0, 1), ffff), "    -1");
    EXPECT_EQ(shown(KivFormat(16, 10, 0), ffff), "65535");
    EXPECT_EQ(shown(KivFormat(8, 10, 1), ffff), "-001");
    // A 32-bit value keeps its sign as the 32-bit display always did; an unsigned one does not.
    EXPECT_EQ(shown(KivFormat(32, 10, 1), &minus1), "-0000000001");
    EXPECT_EQ(shown(KivFormat(32, 10, 0), &minus1), "4294967295");
    // 0x2A is 52 in octal, filled to three digits as 052, with the prefix 0 in front.
    EXPECT_EQ(shown(KivFormat(8, 8, 1), &v2a), "0052");
    // Any width other than 8 and 16 reads four bytes.
    EXPECT_EQ(shown(KivFormat(12, 16), ffff), "3412FFFF");
}

TEST(KivFormat, BinarySegmentAndCharacterTexts) {
    const std::uint32_t five = 5, linear = 0x12345, low = 0x2345, packed = 0x12AB34CD;
    EXPECT_EQ(shown(KivFormat(8, 2), &five), "00000101");
    EXPECT_EQ(shown(KivFormat(3, 2), &five), "101");
    KivFormat segment(32, 32);
    // A segment counts 16 bytes, so base 0x1000 starts at 0x10000 and 0x12345 lies 0x2345 beyond
    // it.
    segment.baseSegment = 0x1000;
    EXPECT_EQ(shown(segment, &linear), "1000:2345");
    // This address lies below the start of the base segment and cannot be an offset from it, so it
    // is shown from segment 0.
    EXPECT_EQ(shown(segment, &low), "0000:2345");
    segment.baseSegment = 0;
    // Without a base the segment comes from the bits above the low 16: 0x12345 has 1 there, which
    // is segment 0x1000.
    EXPECT_EQ(shown(segment, &linear), "1000:2345");
    // Kind 33 does no address arithmetic; the upper and lower 16 bits are simply the two halves of
    // the text.
    EXPECT_EQ(shown(KivFormat(32, 33), &packed), "0x12AB:0x34CD");
    const std::uint32_t a = 0x41, bell = 0x07, wide = 0x141;
    EXPECT_EQ(shown(KivFormat(8, 255), &a), "A");
    EXPECT_EQ(shown(KivFormat(8, 255), &bell), ".");
    // The low byte of 0x141 is the letter A, yet a dot appears, so the whole value is judged and
    // not just its last byte.
    EXPECT_EQ(shown(KivFormat(32, 255), &wide), ".");
}

TEST(KivFormat, FloatKindsPrintThroughTheirConversion) {
    const float f = 1.5f;
    const double d = -0.25;
    // The top byte is the exponent, here 1, and a zero fraction means 1.0, so the value is 1.0 ·
    // 2^1 = 2.
    const std::uint32_t tiTwo = 0x01000000;
    const std::uint16_t shortTwo = 0x1000;
    const std::uint8_t extended[5] = {0, 0, 0, 0, 0x80};
    EXPECT_EQ(shown(KivFormat(32, 0), &f), "            1.5");
    EXPECT_EQ(shown(KivFormat(64, 1), &d), "                   -0.25");
    EXPECT_EQ(shown(KivFormat(32, 102), &tiTwo), "              2");
    EXPECT_EQ(shown(KivFormat(16, 101), &shortTwo), "        2");
    // The fifth byte holds the lowest mantissa bits, and 0x80 there adds 2^-24, about 0.00000006.
    // Ten significant digits are just enough to show it.
    EXPECT_EQ(shown(KivFormat(40, 103), extended), "        1.00000006");
    KivFormat unknownTi(32, 102);
    // Writing the field directly bypasses set(), so the format keeps the patterns of kind 102
    // while its kind has no conversion.
    unknownTi.kind = 150;
    EXPECT_EQ(shown(unknownTi, &tiTwo), "float(150)");
}

// The consumed count includes leading blanks but not what follows the token: "  101x" gives 2 + 3
// = 5.
struct ScanCase {
    int width, kind;
    const char* text;
    int consumed;
    std::uint64_t stored; // the value's bytes, little end first
    int storedBytes;
};

TEST(KivFormat, ScanStoresTheByteSizeAndCountsTheToken) {
    const ScanCase cases[] = {
        {8, 2, "  101x", 5, 5, 1},
        {16, 2, "1111000011110000", 16, 0xF0F0, 2},
        {16, 16, "  7fFf rest", 6, 0x7FFF, 2},
        {20, 16, "12345", 5, 0x12345, 4},
        {8, 10, "-1", 2, 0xFF, 1},
        {32, 10, " -2 ", 3, 0xFFFFFFFE, 4},
        {16, 8, "777", 3, 0x1FF, 2},
        {32, 32, "0x12345", 7, 0x12345, 4},
        {32, 32, "ffffffff", 8, 0xFFFFFFFF, 4},
        {32, 33, "12AB:34CD", 9, 0x12AB34CD, 4},
        {32, 33, "0x12AB:0x34CD", 13, 0x12AB34CD, 4},
        {32, 33, "0X12AB:0X34CD", 13, 0x12AB34CD, 4},
        {8, 255, "AB", 1, 0x41, 1},
        {32, 255, "z", 1, 0x7A, 4},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " kind " + std::to_string(c.kind));
        std::uint8_t value[8];
        // The filler reveals any byte written beyond the expected size. For 0x7FFF in 16 bits the
        // array must read FF 7F and then EE six times.
        std::memset(value, 0xEE, sizeof value);
        EXPECT_EQ(KivFormat(c.width, c.kind).scan(c.text, value), c.consumed);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(value[i], i < c.storedBytes ? std::uint8_t(c.stored >> (8 * i)) : 0xEE) << i;
    }
}

TEST(KivFormat, ScanOfNothingReadableLeavesTheValueAlone) {
    const std::pair<int, const char*> cases[] = {{2, "  x1"},  {16, "zz"}, {10, ""},        {8, "9"},
                                                 {33, "12AB"}, {0, "abc"}, {1, " "},        {255, ""},
                                                 {32, "-"},    {103, "."}, {101, "nothing"}};
    for (const auto& [kind, text] : cases) {
        std::uint8_t value[8];
        std::memset(value, 0xEE, sizeof value);
        // A result of 0 means that no token was found. Half a pair, as in "12AB" for kind 33,
        // counts as nothing too.
        EXPECT_EQ(KivFormat(32, kind).scan(text, value), 0) << kind << " " << text;
        for (std::uint8_t b : value)
            EXPECT_EQ(b, 0xEE);
    }
    // Sizes beyond four bytes are not the radix kinds' to store.
    std::uint64_t big = 0;
    // The digits are still counted here, so a non-zero result alone does not prove that a value
    // was stored.
    EXPECT_EQ(KivFormat(40, 16).scan("12", &big), 2);
    EXPECT_EQ(big, 0u);
}

TEST(KivFormat, ScanOfFloatKindsStoresTheirEncoding) {
    float f = 0;
    EXPECT_EQ(KivFormat(32, 0).scan(" 2.5 x", &f), 4);
    EXPECT_EQ(f, 2.5f);
    double d = 0;
    EXPECT_EQ(KivFormat(64, 1).scan("-1e3", &d), 4);
    EXPECT_EQ(d, -1000.0);
    std::uint32_t single = 0;
    EXPECT_EQ(KivFormat(32, 102).scan("-1", &single), 2);
    // Exponent byte 0xFF is -1, and the sign bit with a zero fraction means -2, so the value is -2
    // · 2^-1 = -1.
    EXPECT_EQ(single, 0xFF800000u);
    // The starting bytes all differ from the expected ones, so the comparison also proves that all
    // five were written.
    std::uint8_t extended[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(KivFormat(40, 103).scan("2", extended), 1);
    const std::uint8_t two[5] = {0, 0, 0, 1, 0};
    EXPECT_EQ(std::memcmp(extended, two, 5), 0);
    std::uint16_t shortValue = 0;
    EXPECT_EQ(KivFormat(16, 101).scan("0.5", &shortValue), 3);
    // The top four bits hold the exponent, and 0xF is -1 there, which gives 1.0 · 2^-1 = 0.5.
    EXPECT_EQ(shortValue, 0xF000);
}

} // namespace
