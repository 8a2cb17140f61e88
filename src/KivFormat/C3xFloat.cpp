/*
 * Converts by moving bits, with the single format as the hub: c3xShortToIeee widens its value to a
 * single, ieeeToC3xShort narrows one, and the extended conversions add or clear the low fraction
 * byte around it. c3xToIeee and ieeeToC3x pick a conversion by bit count and copy through memcpy,
 * so the caller's buffers need no alignment. Nothing is kept between calls; ieeeToC3x alone also
 * logs what it did.
 */
#include "KivFormat/C3xFloat.h"

#include "core/KivframeDebug.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::uint32_t SIGN = 0x800000;     // sign bit of the TI mantissa
constexpr std::uint32_t FRACTION = 0x7FFFFF; // fraction bits of the TI single format

void trace(const char* text) {
    KIV_LOG(2, text);
}

} // namespace

// For example 0xFF800000 holds exponent −1, the sign bit and fraction 0, a mantissa of −2. The
// exponent goes up to 0 and the result is 0xBF800000, which is −1.0.
float c3xSingleToIeee(std::uint32_t ti) {
    if (ti == 0x80000000u)
        return 0.0f;
    int exponent = std::int8_t(ti >> 24);
    std::uint32_t fraction = ti & FRACTION;
    std::uint32_t sign = 0;
    if (ti & SIGN) {
        // The magnitude of (−2 + f·2^−23)·2^e; −2·2^e itself is 1·2^(e+1).
        sign = 0x80000000u;
        if (fraction != 0)
            fraction = SIGN - fraction;
        else
            ++exponent;
    }
    const std::uint32_t biased = std::uint32_t(exponent + 127) & 0xFF;
    return std::bit_cast<float>(sign | (biased << 23) | fraction);
}

std::uint32_t ieeeToC3xSingle(float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    if (bits == 0)
        return 0x80000000u;
    const std::uint32_t biased = (bits >> 23) & 0xFF;
    const std::uint32_t fraction = bits & FRACTION;
    const std::uint32_t exponent = (biased - 127) & 0xFF;
    if (!(bits & 0x80000000u))
        return (exponent << 24) | fraction;
    // A negative TI mantissa is −2 plus its fraction, so the IEEE fraction is subtracted from 1
    // while the exponent stays: −1.5 becomes 0x00C00000, read as −2 + 0.5.
    if (fraction != 0)
        return (exponent << 24) | SIGN | (SIGN - fraction);
    // The mantissa range [−2, −1) excludes −1 itself, so −1·2^e is written as −2·2^(e−1): −1.0
    // gives 0xFF800000.
    return (((exponent - 1) & 0xFF) << 24) | SIGN;
}

float c3xShortToIeee(std::uint16_t ti) {
    if (ti == 0x8000)
        return 0.0f;
    // The shift works on a signed 16-bit value, so the 4-bit exponent arrives sign-extended to the
    // single's eight bits: 0xF800 widens to 0xFF800000, −1.0.
    const std::uint32_t exponent = std::uint32_t(std::int32_t(std::int16_t(ti) >> 12)) & 0xFF;
    const std::uint32_t sign = (ti >> 11) & 1;
    const std::uint32_t fraction = ti & 0x7FF;
    return c3xSingleToIeee((exponent << 24) | (sign << 23) | (fraction << 12));
}

std::uint16_t ieeeToC3xShort(float value) {
    // Compared as a number, not by its bits, so negative zero also gives the zero word.
    if (value == 0.0f)
        return 0x8000;
    const std::uint32_t single = ieeeToC3xSingle(value);
    int exponent = std::int8_t(single >> 24);
    const bool negative = (single & SIGN) != 0;
    // The mantissa as a two's-complement number in units of 2^−23: [2^23, 2^24) or [−2^24, −2^23).
    const std::int32_t mantissa =
        negative ? -(1 << 24) + std::int32_t(single & FRACTION) : (1 << 23) + std::int32_t(single & FRACTION);
    // Nearest in units of 2^−11 (halves upwards): [2^11, 2^12] or [−2^12, −2^11].
    std::int32_t rounded = (mantissa + (1 << 11)) >> 12;
    // Rounding up may reach 2.0, outside the positive mantissa range, so it becomes 1.0 at the
    // next exponent. This has to come before the saturation: 255.99 rounds to exponent 8 and is
    // then held at 0x77FF, 255.9375.
    if (rounded == (1 << 12)) {
        rounded = 1 << 11;
        ++exponent;
    } else if (rounded == -(1 << 11)) {
        // A negative mantissa rounded to −1.0 is just as unrepresentable and becomes −2.0 at the
        // exponent below.
        rounded = -(1 << 12);
        --exponent;
    }
    std::uint32_t fraction = std::uint32_t(rounded - (negative ? -(1 << 12) : (1 << 11)));
    if (exponent > 7) {
        exponent = 7;
        fraction = negative ? 0 : 0x7FF;
    } else if (exponent < -8) {
        exponent = -8;
        fraction = negative ? 0x7FF : 0;
    }
    return std::uint16_t((std::uint32_t(exponent & 0xF) << 12) | (negative ? 0x800u : 0u) | fraction);
}

double c3xExtendedToIeee(const std::uint8_t* ti) {
    std::uint32_t word = 0;
    std::memcpy(&word, ti, 4);
    std::uint32_t low = ti[4];
    if (low == 0)
        return c3xSingleToIeee(word);
    std::uint32_t sign = 0;
    if (word & SIGN) {
        // Negating the 31-bit fraction; the low byte is not 0, so nothing carries into the upper bits.
        word ^= FRACTION;
        low = 256 - low;
        sign = 0x80000000u;
    }
    // The sign bit is removed because the fraction is already negated; left in, c3xSingleToIeee
    // would negate it again.
    const std::uint32_t single = std::bit_cast<std::uint32_t>(c3xSingleToIeee(word & ~SIGN));
    // The float's exponent and upper 20 fraction bits move into place, and 0x38000000 raises the
    // bias from 127 to 1023. The remaining three fraction bits and the low byte head the lower
    // word: word 0 with low byte 0x80 gives 0x3FF00000 10000000, which is 1 + 2^−24.
    const std::uint32_t high = ((single >> 3) + 0x38000000u) | sign;
    const std::uint32_t lowWord = ((single << 8) | low) << 21;
    return std::bit_cast<double>((std::uint64_t(high) << 32) | lowWord);
}

void ieeeToC3xExtended(double value, std::uint8_t* ti) {
    const std::uint32_t word = ieeeToC3xSingle(float(value));
    std::memcpy(ti, &word, 4);
    ti[4] = 0;
}

void c3xToIeee(int bits, const void* ti, void* ieee) {
    if (bits == 16) {
        std::uint16_t value = 0;
        std::memcpy(&value, ti, 2);
        const float result = c3xShortToIeee(value);
        std::memcpy(ieee, &result, sizeof result);
    } else if (bits == 32) {
        std::uint32_t value = 0;
        std::memcpy(&value, ti, 4);
        const float result = c3xSingleToIeee(value);
        std::memcpy(ieee, &result, sizeof result);
    } else {
        const double result = c3xExtendedToIeee(static_cast<const std::uint8_t*>(ti));
        std::memcpy(ieee, &result, sizeof result);
    }
}

void ieeeToC3x(int bits, const void* ieee, void* ti) {
    char line[128];
    if (bits == 32 || bits == 16) {
        float value = 0;
        std::memcpy(&value, ieee, sizeof value);
        const std::uint32_t ieeeBits = std::bit_cast<std::uint32_t>(value);
        if (bits == 32) {
            const std::uint32_t word = ieeeToC3xSingle(value);
            std::memcpy(ti, &word, 4);
            std::snprintf(line, sizeof line, "SET F=%f 0x%08x ==> 0x%08x", double(value), ieeeBits, word);
        } else {
            const std::uint16_t word = ieeeToC3xShort(value);
            std::memcpy(ti, &word, 2);
            std::snprintf(line, sizeof line, "SET F=%f 0x%08x ==> 0x%04x", double(value), ieeeBits,
                          unsigned(word));
        }
    } else {
        double value = 0;
        std::memcpy(&value, ieee, sizeof value);
        const std::uint64_t ieeeBits = std::bit_cast<std::uint64_t>(value);
        std::uint8_t* bytes = static_cast<std::uint8_t*>(ti);
        ieeeToC3xExtended(value, bytes);
        std::uint32_t word = 0;
        std::memcpy(&word, bytes, 4);
        // %lf can print over 300 digits for a large double. snprintf then cuts the trace line to
        // the buffer; the converted bytes are already stored.
        std::snprintf(line, sizeof line, "SET D=%lf 0x%08x %08x ==> 0x%08x %08x", value,
                      unsigned(ieeeBits >> 32), unsigned(ieeeBits), word, unsigned(bytes[4]));
    }
    trace(line);
}
