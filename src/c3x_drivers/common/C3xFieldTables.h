#pragma once
// The built-in tables the TMS320C3x emulation layer loads into scan memory, made from the scan layout:
// the field tables that place the injected packet's fields, the register field images, the packet
// template and the reset-vector images.

#include "C3xScanLayout.h"

#include <array>
#include <cstdint>
#include <vector>

namespace c3x {

constexpr std::uint32_t FIELD_TABLE_WORDS = 138;
// Entries of a field table: the tag, then the address, the instruction and the two data words.
constexpr std::uint32_t FIELD_TAG = 0, FIELD_ADDRESS = 5, FIELD_INSTRUCTION = 41, FIELD_DATA = 73,
                        FIELD_DATA2 = 105;
constexpr std::uint32_t TEMPLATE_WORDS = 10;
constexpr std::uint32_t RESET_IMAGE_WORDS = 124;

// Table A: where each field's bits are in the packet template and the data words.
std::array<std::uint16_t, FIELD_TABLE_WORDS> fieldTableA();
// Table B: where they are in the family's chain.
std::array<std::uint16_t, FIELD_TABLE_WORDS> fieldTableB(Family family);
// Image A: bit k of the register fields in the register-value words (register n from bit 32 n);
// image B: the same bit in the chain.
std::vector<std::uint16_t> registerImageA(Family family);
std::vector<std::uint16_t> registerImageB(Family family);
std::array<std::uint16_t, TEMPLATE_WORDS> packetTemplate();
// The reset-vector image of a model (the C30 image also for a model not identified).
std::array<std::uint16_t, RESET_IMAGE_WORDS> resetVectorImage(int model);

} // namespace c3x
