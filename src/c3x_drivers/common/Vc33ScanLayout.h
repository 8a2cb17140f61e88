#pragma once
// Where things sit in the VC33 emulation scan paths: path lengths, the select word, the images and
// the field positions. The driver packs by these and the simulator unpacks by them, each with its own
// code, so a wrong position shows up as a failed test rather than as a consistent mistake.

#include <cstdint>

namespace vc33 {

constexpr std::uint32_t PATH_LENGTH[7] = {0, 8, 17, 1717, 1717, 11, 64};
constexpr std::uint16_t PATH_SELECT = 0x7FF;
constexpr std::uint32_t PATH3_IMAGE_WORDS = 1102;
constexpr std::uint32_t PATH4_IMAGE_WORDS = 202;
constexpr std::uint16_t PATH3_IMAGE_B_OFFSET = 0x30;
constexpr std::uint16_t PATH4_IMAGE_B_OFFSET = 0x0A;

// Path 3: register image word i (0-47) as 32 bits from this bit.
constexpr std::uint32_t REGISTER_FIELD_FIRST = 0;
constexpr std::uint32_t registerFieldBit(std::uint32_t i) {
    return REGISTER_FIELD_FIRST + 32 * i;
}

// The injected packet and the words the packet brought back, in the data path. The packet is the
// tag's 10 bits, then the address, the opcode and up to two data words of 32 bits each.
constexpr std::uint32_t PACKET_FIELD_BIT = 1540;
constexpr std::uint32_t PACKET_TAG_BITS = 10;
constexpr std::uint32_t PACKET_ADDRESS_BIT = 10;
constexpr std::uint32_t PACKET_OPCODE_BIT = 42;
constexpr std::uint32_t PACKET_DATA_BIT = 74;
constexpr std::uint32_t PACKET_READ_BITS = 74;
constexpr std::uint32_t PACKET_WRITE_BITS = 138;
// Loaded words come back where the data words of a store go in.
constexpr std::uint32_t RESULT_FIELD_BIT = PACKET_FIELD_BIT + PACKET_DATA_BIT;

// Packet words.
constexpr std::uint32_t PACKET_TAG = 540;
constexpr std::uint32_t LOAD_ONE = 0x0840C000u;
constexpr std::uint32_t LOAD_TWO = 0xC640C000u;
constexpr std::uint32_t STORE_ONE = 0x1540C000u;
constexpr std::uint32_t STORE_TWO = 0xC240C000u;

// Instruction-register codes and what their capture reports.
constexpr std::uint16_t IR_DATA = 32;
constexpr std::uint16_t IR_DATA_CONTROL = 33;
constexpr std::uint16_t IR_CONTROL_STATUS = 34;
constexpr std::uint16_t IR_CONTROL = 36;
constexpr std::uint16_t IR_SILICON_A = 40;
constexpr std::uint16_t IR_SILICON_B = 41;
constexpr std::uint16_t IR_RESET_ON = 64;
constexpr std::uint16_t IR_RESET_OFF = 65;
constexpr std::uint16_t IR_DIE_ID = 112;
constexpr std::uint16_t IR_STATUS = 255;
constexpr std::uint16_t CAPTURE_BUSY = 0x01;
constexpr std::uint16_t CAPTURE_CONTROL_BUSY = 0x02;
constexpr std::uint16_t CAPTURE_RUNNING = 0x04;
constexpr std::uint16_t CAPTURE_TRAP = 0x40;
constexpr std::uint16_t CAPTURE_HALTED = 0x80;

// The control words, by scan-memory address.
struct ControlWord {
    std::uint32_t address;
    std::uint32_t word;
};
constexpr ControlWord CONTROL_WORDS[14] = {
    {32, 0x10080}, {34, 0x001F8}, {36, 0x000F8}, {38, 0x000CA}, {40, 0x100CA}, {42, 0x128CA}, {44, 0x100CC},
    {46, 0x128CC}, {48, 0x100A8}, {50, 0x180A0}, {52, 0x0C0CA}, {54, 0x108CA}, {56, 0x110CA}, {58, 0x118CA},
};

constexpr std::uint32_t TRAP = 0x66000000u;

} // namespace vc33
