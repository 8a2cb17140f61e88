#pragma once
// Where things sit in the emulation scan chain of a TMS320C30, C31 and C32: chain, instruction and
// identification register lengths, the probe answers, the register fields and the injected packet.
// The driver packs by the field tables it builds from these and the simulator unpacks by them with
// code of its own, so a wrong position shows up as a failed test rather than a consistent mistake.

#include <cstdint>

namespace c3x {

enum Family : int { C30 = 0, C31 = 1, C32 = 2 };

constexpr std::uint32_t CHAIN_BITS[3] = {1923, 1874, 1881};
constexpr std::uint32_t IR_BITS[3] = {24, 23, 20};
constexpr std::uint32_t HALT_INSTRUCTION[3] = {0x1FF000, 0xFF800, 0x1FF00};
// The identification register that answers while the instruction is anything but the halt.
constexpr std::uint32_t ID_BITS[3] = {24, 23, 25};
// What the instruction register captures: the C32 shows bit 18 in a 20-bit probe, the C31 bit 21 in
// a 23-bit one, the C30 neither.
constexpr std::uint32_t IR_CAPTURE[3] = {0x000001, 0x200001, 0x040001};

// Identification words by model (2-9) and the family each model belongs to.
constexpr std::uint32_t MODEL_ID[10] = {0,        0,        0x200000, 0x100000, 0x180000,
                                        0x040000, 0x280000, 0x300000, 0x1C0000, 0x080000};
constexpr Family familyOf(int model) {
    return model == 7 || model == 9 ? C32 : model == 4 || model == 5 || model == 8 ? C31 : C30;
}

// Registers 0-43 of the register image: widths per register (one set for the C30 and C31, one for the
// C32) laid end to end from the family's register base. The emulator module numbers the stack pointer,
// the status register and the block size 33, 34 and 35 and the driver hands its numbers on unchanged,
// so those three are whole words: narrower fields would keep only their low bits of what is written.
constexpr int REGISTERS = 44;
constexpr std::uint8_t REGISTER_WIDTH[2][REGISTERS] = {
    {32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32,
     32, 32, 24, 24, 24, 24, 16, 16, 4,  4,  4,  32, 32, 32, 24, 4,  4,  4,  24, 24, 32, 32},
    {32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32,
     32, 32, 24, 24, 24, 24, 32, 16, 4,  4,  4,  32, 32, 32, 24, 4,  4,  4,  24, 24, 32, 32}};
constexpr std::uint32_t REGISTER_BASE[3] = {0, 16, 8};
constexpr const std::uint8_t* registerWidths(Family f) {
    return REGISTER_WIDTH[f == C32 ? 1 : 0];
}
// Bits of registers 0..n-1 together: where register n starts in the field images.
constexpr std::uint32_t registerOffset(Family f, int n) {
    std::uint32_t bits = 0;
    for (int i = 0; i < n; ++i)
        bits += registerWidths(f)[i];
    return bits;
}
constexpr std::uint32_t REGISTER_IMAGE_WORDS[3] = {1154, 1154, 1172};
static_assert(registerOffset(C30, REGISTERS) <= 1154 && registerOffset(C32, REGISTERS) <= 1172);

constexpr int REG_STATUS = 29;
constexpr int REG_PC = 36;
// Bits 1-0 both set: the target stopped on a trap word.
constexpr int REG_STOP = 38;
constexpr std::uint32_t STOPPED_ON_TRAP = 0x3;

// The injected packet: a tag, the 36-bit address, the instruction and two data words, from the
// family's packet base. Loaded words come back in the data fields.
constexpr std::uint32_t PACKET_BASE[3] = {1600, 1584, 1712};
constexpr std::uint32_t TAG_BITS = 5, ADDRESS_BITS = 36;
constexpr std::uint32_t TAG_AT = 0, ADDRESS_AT = 16, INSTRUCTION_AT = 52, DATA_AT = 84, DATA2_AT = 116;
static_assert(PACKET_BASE[C31] + DATA2_AT + 32 <= CHAIN_BITS[C31]);
static_assert(PACKET_BASE[C32] + DATA2_AT + 32 <= CHAIN_BITS[C32]);
// The register fields end before the packet begins.
static_assert(REGISTER_BASE[C30] + registerOffset(C30, REGISTERS) <= PACKET_BASE[C30] &&
              REGISTER_BASE[C31] + registerOffset(C31, REGISTERS) <= PACKET_BASE[C31] &&
              REGISTER_BASE[C32] + registerOffset(C32, REGISTERS) <= PACKET_BASE[C32]);
// The tag of a reset-vector image: the target leaves reset and fetches its reset vector.
constexpr std::uint32_t RESET_TAG = 0x15;

constexpr std::uint32_t LOAD_ONE = 0x0840C000u;
constexpr std::uint32_t LOAD_TWO = 0xC640C000u;
constexpr std::uint32_t STORE_ONE = 0x1540C000u;
constexpr std::uint32_t STORE_TWO = 0xC240C000u;
constexpr std::uint32_t TRAP = 0x66000000u;

} // namespace c3x
