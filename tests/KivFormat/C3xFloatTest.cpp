// The TI floating-point formats against their definition: (exponent, sign, fraction) tables both ways,
// the short and extended forms, and round trips over the range both formats share.

#include "KivFormat/C3xFloat.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>

namespace {

std::uint32_t single(int e, int s, std::uint32_t f) {
    return (std::uint32_t(e & 0xFF) << 24) | (std::uint32_t(s) << 23) | f;
}

struct SingleCase {
    int e, s;
    std::uint32_t f;
    float value;
};

TEST(C3xFloat, SingleFormatBothWays) {
    const SingleCase cases[] = {
        {0, 0, 0, 1.0f},
        {1, 0, 0, 2.0f},
        {0, 1, 0, -2.0f},
        {-1, 1, 0, -1.0f},
        {0, 0, 0x400000, 1.5f},
        {0, 1, 0x400000, -1.5f},
        {-2, 0, 0x200000, 0.3125f},
        {3, 1, 0x600000, -10.0f},
        {127, 0, 0x7FFFFF, 0x1.fffffep127f},
    };
    for (const SingleCase& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(c3xSingleToIeee(single(c.e, c.s, c.f)), c.value);
        EXPECT_EQ(ieeeToC3xSingle(c.value), single(c.e, c.s, c.f));
    }
    EXPECT_EQ(c3xSingleToIeee(single(-128, 0, 0)), 0.0f);
    EXPECT_EQ(ieeeToC3xSingle(0.0f), single(-128, 0, 0));
    EXPECT_EQ(ieeeToC3xSingle(-0.0f), single(-128, 1, 0));
    // The ends of the exponent range fall outside what IEEE single can say.
    EXPECT_EQ(c3xSingleToIeee(single(127, 1, 0)), -INFINITY);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(c3xSingleToIeee(single(-127, 0, 0x400000))), 0x00400000u);
}

TEST(C3xFloat, SingleRoundTripsEveryNormalFloat) {
    std::mt19937 random(7);
    for (int i = 0; i < 100000; ++i) {
        const std::uint32_t bits = random();
        const std::uint32_t exponent = (bits >> 23) & 0xFF;
        if (exponent <= 1 || exponent == 255)
            continue;
        const float value = std::bit_cast<float>(bits);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(c3xSingleToIeee(ieeeToC3xSingle(value))), bits) << value;
    }
}

TEST(C3xFloat, ShortFormat) {
    EXPECT_EQ(c3xShortToIeee(0x0000), 1.0f);
    EXPECT_EQ(c3xShortToIeee(0x1000), 2.0f);
    EXPECT_EQ(c3xShortToIeee(0x8000), 0.0f);
    EXPECT_EQ(c3xShortToIeee(0x0800), -2.0f);
    EXPECT_EQ(c3xShortToIeee(0xF800), -1.0f);
    EXPECT_EQ(c3xShortToIeee(0x0400), 1.5f);
    EXPECT_EQ(c3xShortToIeee(0x77FF), 255.9375f);
}

TEST(C3xFloat, NarrowingToShortRoundsToNearestAndSaturates) {
    const std::pair<float, std::uint16_t> cases[] = {
        {1.0f, 0x0000},
        {0.0f, 0x8000},
        {-0.0f, 0x8000},
        {-1.0f, 0xF800},
        {-2.0f, 0x0800},
        {1.5f, 0x0400},
        {1.0f + 1.0f / 4096, 0x0001},  // half a step rounds up
        {1.0f + 1.0f / 8192, 0x0000},  // less than half a step rounds down
        {2.0f - 1.0f / 8192, 0x1000},  // rounding up carries into the exponent
        {-1.0f - 1.0f / 8192, 0xF800}, // to the nearer value, the −1 of the same exponent
        {255.9375f, 0x77FF},           // largest value
        {256.0f, 0x77FF},              // exponent 8 saturates
        {1.0e30f, 0x77FF},
        {-256.0f, 0x7800}, // −2·2^7 is the most negative value
        {-1.0e30f, 0x7800},
        {std::ldexp(1.0f, -8), 0x8000},   // exponent −8 is zero's
        {std::ldexp(1.0f, -7), 0x9000},   // smallest exponent of a non-zero value
        {std::ldexp(1.0f, -20), 0x8000},  // below the range: zero
        {-std::ldexp(1.0f, -20), 0x8FFF}, // below the range, negative: nearest to zero
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(ieeeToC3xShort(value), expected) << value;
    for (std::uint32_t s = 0; s < 0x10000; ++s) {
        if (s == 0x8000 || (s >> 12) == 8)
            continue; // exponent −8 reads as zero only at 0x8000; the others do not come back the same
        const float value = c3xShortToIeee(std::uint16_t(s));
        ASSERT_EQ(ieeeToC3xShort(value), s) << std::hex << s;
    }
}

TEST(C3xFloat, ExtendedFormat) {
    const std::uint8_t plain[5] = {0, 0, 0, 0, 0x80};
    EXPECT_EQ(c3xExtendedToIeee(plain), 1.0 + std::ldexp(1.0, -24));
    std::uint8_t bytes[5];
    const std::uint32_t minusTwo = single(0, 1, 0);
    std::memcpy(bytes, &minusTwo, 4);
    bytes[4] = 0;
    EXPECT_EQ(c3xExtendedToIeee(bytes), -2.0);
    // (−2 + 2^−31)·2^0: the lowest fraction bit of a negative mantissa.
    bytes[4] = 1;
    EXPECT_EQ(c3xExtendedToIeee(bytes), -2.0 + std::ldexp(1.0, -31));
    const std::uint32_t minusOneAndHalf = single(0, 1, 0x400000);
    std::memcpy(bytes, &minusOneAndHalf, 4);
    bytes[4] = 0x80;
    EXPECT_EQ(c3xExtendedToIeee(bytes), -1.5 + std::ldexp(1.0, -24));

    std::uint8_t written[5];
    ieeeToC3xExtended(3.0000001, written);
    EXPECT_EQ(written[4], 0);
    EXPECT_EQ(c3xExtendedToIeee(written), double(3.0000001f));
}

TEST(C3xFloat, DispatchBySize) {
    const std::uint16_t shortTwo = 0x1000;
    const std::uint32_t singleTwo = single(1, 0, 0);
    const std::uint8_t extendedTwo[5] = {0, 0, 0, 1, 0};
    float f = 0;
    double d = 0;
    c3xToIeee(16, &shortTwo, &f);
    EXPECT_EQ(f, 2.0f);
    c3xToIeee(32, &singleTwo, &f);
    EXPECT_EQ(f, 2.0f);
    c3xToIeee(40, extendedTwo, &d);
    EXPECT_EQ(d, 2.0);

    const float minusOne = -1.0f;
    std::uint32_t word = 0;
    ieeeToC3x(32, &minusOne, &word);
    EXPECT_EQ(word, 0xFF800000u);
    std::uint8_t shortBytes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    ieeeToC3x(16, &minusOne, shortBytes);
    EXPECT_EQ(shortBytes[0] | (shortBytes[1] << 8), 0xF800);
    EXPECT_EQ(shortBytes[2], 0xEE); // the short value takes two bytes
    const double two = 2.0;
    std::uint8_t extended[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    ieeeToC3x(40, &two, extended);
    EXPECT_EQ(std::memcmp(extended, extendedTwo, 5), 0);
    EXPECT_EQ(extended[5], 0xEE);
}

} // namespace
