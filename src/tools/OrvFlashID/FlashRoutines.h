#pragma once
// The programming routines the flash controllers need loaded before they erase or program, and the
// image that takes the older controllers' routine out again. They are this system's controller code:
// the emulator stand-in accepts exactly these.

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvflash {

constexpr std::size_t LEGACY_ROUTINE_SIZE = 128;
constexpr std::size_t V4_ROUTINE_WORDS = 64;
// Each 18-bit word travels as four bytes.
constexpr std::size_t V4_ROUTINE_BYTES = 4 * V4_ROUTINE_WORDS;

namespace detail {
constexpr std::array<std::uint8_t, LEGACY_ROUTINE_SIZE> legacyTable(std::uint8_t first, std::uint8_t step) {
    std::array<std::uint8_t, LEGACY_ROUTINE_SIZE> table{};
    std::uint8_t value = first;
    for (auto& b : table) {
        b = value;
        value = std::uint8_t(value * 5 + step);
    }
    return table;
}
constexpr std::array<std::uint32_t, V4_ROUTINE_WORDS> v4Table() {
    std::array<std::uint32_t, V4_ROUTINE_WORDS> table{};
    std::uint32_t value = 0x2A5C3;
    for (auto& word : table) {
        word = value & 0x3FFFF;
        value = value * 1103515245u + 12345u;
    }
    return table;
}
} // namespace detail

inline constexpr std::array<std::uint8_t, LEGACY_ROUTINE_SIZE> LEGACY_ROUTINE =
    detail::legacyTable(0x02, 0x3B);
inline constexpr std::array<std::uint8_t, LEGACY_ROUTINE_SIZE> LEGACY_REMOVAL =
    detail::legacyTable(0x80, 0x11);
inline constexpr std::array<std::uint32_t, V4_ROUTINE_WORDS> V4_ROUTINE = detail::v4Table();

// {bits 0-7, bit 16, bits 8-15, bit 17} per word.
inline std::array<std::uint8_t, V4_ROUTINE_BYTES>
packV4Words(const std::array<std::uint32_t, V4_ROUTINE_WORDS>& words) {
    std::array<std::uint8_t, V4_ROUTINE_BYTES> bytes{};
    for (std::size_t i = 0; i < V4_ROUTINE_WORDS; ++i) {
        bytes[4 * i] = std::uint8_t(words[i]);
        bytes[4 * i + 1] = std::uint8_t(words[i] >> 16 & 1);
        bytes[4 * i + 2] = std::uint8_t(words[i] >> 8);
        bytes[4 * i + 3] = std::uint8_t(words[i] >> 17 & 1);
    }
    return bytes;
}

inline std::uint32_t unpackV4Word(const std::uint8_t* at) {
    return std::uint32_t(at[0]) | std::uint32_t(at[1] & 1) << 16 | std::uint32_t(at[2]) << 8 |
           std::uint32_t(at[3] & 1) << 17;
}

// What takes the version 4 routine out: its first word twice, then zeros.
inline std::array<std::uint32_t, V4_ROUTINE_WORDS> v4RemovalWords() {
    std::array<std::uint32_t, V4_ROUTINE_WORDS> words{};
    words[0] = words[1] = V4_ROUTINE[0];
    return words;
}

} // namespace orvflash
