/*
 * Converts between single floats and 16-bit short-float words. Both directions take the mantissa
 * as 1 + f for positive values and -2 + f for negative ones, f being the fraction field over 2048.
 * Encoding splits the value with frexp, rounds the fraction, adjusts the exponent when rounding
 * carries, and only then applies the exponent limits.
 */
#include "tools/Zephas/ShortFloat.h"

#include <cmath>

namespace zephas {

namespace {

constexpr std::uint16_t ZERO = 0x8000;
constexpr int MIN_EXPONENT = -7, MAX_EXPONENT = 7;

// The mask turns a negative exponent into its 4-bit form, so -7 becomes 9.
std::uint16_t pack(int exponent, bool negative, int fraction) {
    return static_cast<std::uint16_t>((static_cast<unsigned>(exponent) & 0xF) << 12 | (negative ? 0x800 : 0) |
                                      static_cast<unsigned>(fraction));
}

} // namespace

float shortFloatToSingle(std::uint16_t bits) {
    int exponent = (bits >> 12) & 0xF;
    if (exponent & 0x8)
        exponent -= 16;
    if (exponent == -8)
        return 0.0f;
    float fraction = static_cast<float>(bits & 0x7FF) / 2048.0f;
    // For example, 0x0C00 has exponent 0, the sign and fraction 0x400, giving -2 + 0.5 = -1.5.
    float mantissa = (bits & 0x800) ? -2.0f + fraction : 1.0f + fraction;
    return std::ldexp(mantissa, exponent);
}

std::optional<std::uint16_t> singleToShortFloat(float value) {
    // The negated test also refuses NaN, which fails both comparisons.
    if (!(value >= -256.0f && value <= 255.94f))
        return std::nullopt;
    if (value == 0.0f)
        return ZERO;
    bool negative = value < 0;
    int binaryExponent = 0;
    float fraction = std::frexp(std::fabs(value), &binaryExponent); // [0.5, 1)
    int exponent = binaryExponent - 1;
    int field = 0;
    if (!negative) {
        field = static_cast<int>(std::lround((2.0f * fraction - 1.0f) * 2048.0f));
        if (field == 2048) {
            ++exponent;
            field = 0;
        }
    } else if (fraction == 0.5f) {
        // -2^k is -2.0 times 2^(k-1).
        exponent -= 1;
    } else {
        field = static_cast<int>(std::lround((2.0f - 2.0f * fraction) * 2048.0f));
        if (field == 2048) {
            // Rounded up to -1.0 times 2^e, which is -2.0 times 2^(e-1).
            --exponent;
            field = 0;
        }
    }
    // -2^-7 ends here too, as it would need exponent -8, which is reserved for zero.
    if (exponent < MIN_EXPONENT)
        return ZERO;
    if (exponent > MAX_EXPONENT)
        return pack(MAX_EXPONENT, false, 0x7FF); // 255.94 rounds past the largest, 255.9375
    return pack(exponent, negative, field);
}

} // namespace zephas
