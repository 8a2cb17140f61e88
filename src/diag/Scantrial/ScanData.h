#pragma once
// The data of an old-style scan: an optional "-" (most significant bit first), then a bit count and hex
// digits, or a bit string of h/l/1/0 (in quotes, or starting with h or l) whose last character is bit 0.

#include <cstdint>
#include <vector>

namespace scantrial {

struct ScanData {
    static constexpr int MAX_BITS = 2048 * 8;

    int bits = 0;
    bool reversed = false;
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(MAX_BITS / 8, 0);

    // Null when read (p moves past the data), else the message of the error.
    const char* parse(const char*& p);
};

// Reverses the order of the first `bits` bits.
void reverseBits(std::uint8_t* data, int bits);

} // namespace scantrial
