#pragma once
// How the 64-bit tick counts of a performance reading cross the emulator interface, whose slots carry
// 32-bit words: each count is two words, the low one first. Counts of entries are one word each.

#include <cstdint>

inline std::uint64_t prfAnlTicks(const std::uint32_t* words, std::uint32_t index) {
    return std::uint64_t{words[2 * index]} | std::uint64_t{words[2 * index + 1]} << 32;
}

inline void prfAnlSetTicks(std::uint32_t* words, std::uint32_t index, std::uint64_t ticks) {
    words[2 * index] = static_cast<std::uint32_t>(ticks);
    words[2 * index + 1] = static_cast<std::uint32_t>(ticks >> 32);
}
