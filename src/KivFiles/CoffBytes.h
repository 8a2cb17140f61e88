#pragma once
// Fields of a COFF image read in the file's byte order, and where its string table stands. Every caller
// has checked that the bytes lie in its buffer.

#include <cstdint>

inline std::uint16_t coffGet16(const std::uint8_t* p, bool bigEndian) {
    return bigEndian ? std::uint16_t(p[0] << 8 | p[1]) : std::uint16_t(p[0] | p[1] << 8);
}

inline std::uint32_t coffGet32(const std::uint8_t* p, bool bigEndian) {
    if (bigEndian)
        return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

inline std::uint16_t coffSwap16(std::uint16_t v) {
    return std::uint16_t(v << 8 | v >> 8);
}

constexpr std::uint32_t kCoffSymbolSize = 18;

// The string table follows the symbol table; its first word is its size.
inline std::uint64_t coffStringTableOffset(std::uint32_t symbolOffset, std::uint32_t symbolCount) {
    return symbolOffset + std::uint64_t(kCoffSymbolSize) * symbolCount;
}
