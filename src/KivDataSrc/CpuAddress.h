#pragma once
// A target address as it crosses component boundaries: the value, the kind of address it is and the
// address space it lives in. Eight bytes wherever it is stored or exchanged (symbol database records,
// the "CpuAddress" clipboard format), written field by field.

#include <cstdint>

struct CpuAddress {
    std::uint32_t value = 0;
    std::uint16_t type = 0;
    std::uint16_t space = 0;

    bool operator==(const CpuAddress&) const = default;
};
static_assert(sizeof(CpuAddress) == 8);

// Address types; the value's layout depends on them.
enum CpuAddressType : std::uint16_t {
    CPU_ADDR_LINEAR = 0,
    CPU_ADDR_SEGMENTED = 1, // segment << 16 | offset
    CPU_ADDR_FRAME = 2,     // signed offset from the frame base
    CPU_ADDR_16BIT = 3,     // I/O port, short address
    CPU_ADDR_REGISTER = 4,  // register number; bit 31 marks a pair (high in bits 16-27, low in 0-11)
    CPU_ADDR_8BIT = 5,
    CPU_ADDR_BANKED = 6,      // area << 28 | bank << 20 | 20-bit offset; bank 255 is no bank
    CPU_ADDR_DATA_OFFSET = 7, // offset in the data segment
    CPU_ADDR_CODE_OFFSET = 8, // offset in the code segment
    CPU_ADDR_16BIT_9 = 9,
    CPU_ADDR_16BIT_10 = 10,
    CPU_ADDR_LAST_TYPE = 10, // above: invalid
};

// Address-space indexes: the memory kinds of a CPU definition.
enum CpuAddressSpaceIndex : std::uint16_t {
    CPU_SPACE_MEMORY = 0,
    CPU_SPACE_IO = 1,
    CPU_SPACE_REG = 2,
    CPU_SPACE_SFR = 3,
    CPU_SPACE_DEFAULT = 4, // never registered: the default space of the call
    CPU_SPACE_CODE = 5,
    CPU_SPACE_DATA = 6,
    CPU_SPACE_STACK = 7,
    CPU_SPACE_XDATA = 8,
    CPU_SPACE_IDATA = 9,
    CPU_SPACE_SCODE = 10,
    CPU_SPACE_SDATA = 11,
    CPU_SPACE_SIO = 12,
    CPU_SPACE_ACODE1 = 13,
    CPU_SPACE_ADATA1 = 17,
    CPU_SPACE_AIO1 = 21,
    CPU_SPACE_COUNT = 25,
};

// The field layout of the stored form: value, type, space, little-endian.
inline void cpuAddressToBytes(const CpuAddress& address, std::uint8_t bytes[8]) {
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(address.value >> (8 * i));
    bytes[4] = static_cast<std::uint8_t>(address.type);
    bytes[5] = static_cast<std::uint8_t>(address.type >> 8);
    bytes[6] = static_cast<std::uint8_t>(address.space);
    bytes[7] = static_cast<std::uint8_t>(address.space >> 8);
}

inline CpuAddress cpuAddressFromBytes(const std::uint8_t bytes[8]) {
    CpuAddress address;
    for (int i = 0; i < 4; ++i)
        address.value |= std::uint32_t(bytes[i]) << (8 * i);
    address.type = static_cast<std::uint16_t>(bytes[4] | (bytes[5] << 8));
    address.space = static_cast<std::uint16_t>(bytes[6] | (bytes[7] << 8));
    return address;
}
