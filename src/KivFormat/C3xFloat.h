#pragma once
// Conversions between IEEE 754 values and the floating-point formats of the TMS320C3x/C4x: 16-bit short,
// 32-bit single and 40-bit extended precision. A TI value has a two's-complement exponent in its top bits
// and a two's-complement mantissa (sign and fraction) below it; zero is the lowest exponent.

#include <cstdint>

// The 40-bit extended value as held in target buffers: the 32-bit word in host order, then the byte with
// the lower eight fraction bits.
constexpr int C3X_EXTENDED_SIZE = 5;

float c3xSingleToIeee(std::uint32_t ti);
std::uint32_t ieeeToC3xSingle(float value);
float c3xShortToIeee(std::uint16_t ti);
// Rounds the fraction to the nearest of the short format's 11 bits and saturates the exponent to −8 … 7:
// too large a value becomes the largest of its sign, too small a one zero (or the negative value nearest
// zero), since a register cannot hold more.
std::uint16_t ieeeToC3xShort(float value);
double c3xExtendedToIeee(const std::uint8_t* ti);
// Single precision only: the low fraction byte is 0.
void ieeeToC3xExtended(double value, std::uint8_t* ti);

// bits 16 and 32 give a float, any other a double.
void c3xToIeee(int bits, const void* ti, void* ieee);
// bits 32 and 16 read a float, any other a double. Each conversion writes a trace line to the program log.
void ieeeToC3x(int bits, const void* ieee, void* ti);
