#pragma once
// The TMS320C3x 16-bit floating-point format of immediates: a 4-bit two's-complement exponent in bits
// 15-12, the sign in bit 11 and an 11-bit fraction; the exponent -8 stands for zero.

#include <cstdint>
#include <optional>

namespace zephas {

float shortFloatToSingle(std::uint16_t bits);
// The nearest short float, or nothing outside -256.0 to 255.94; magnitudes below the smallest short
// float give zero (0x8000).
std::optional<std::uint16_t> singleToShortFloat(float value);

} // namespace zephas
