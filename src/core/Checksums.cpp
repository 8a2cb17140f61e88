/*
 * Computes two checksums over byte buffers: a 16-bit one bit by bit, and a 32-bit one a byte at a
 * time through a table built at compile time.
 */
#include "core/Checksums.h"

#include <array>

namespace {

constexpr std::array<std::uint32_t, 256> makeCrc32Table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr auto CRC32_TABLE = makeCrc32Table();
static_assert(CRC32_TABLE[1] == 0x77073096u);

} // namespace

std::uint32_t crc16Ccitt(std::uint32_t initial, const std::uint8_t* data, std::int32_t length) {
    std::uint32_t crc = initial;
    for (std::int32_t i = 0; i < length; ++i) {
        std::uint32_t b = std::uint32_t(data[i]) << 8;
        for (int bit = 0; bit < 8; ++bit) {
            // b moves left in step with crc, so bit 15 compares their top bits. From 0, the single
            // byte 0x01 reaches bit 15 at the eighth step and gives 0x1021.
            crc = ((b ^ crc) & 0x8000u) ? (crc << 1) ^ 0x1021u : crc << 1;
            b <<= 1;
        }
    }
    return crc;
}

std::uint32_t crc32Ieee(std::uint32_t start, const std::uint8_t* data, std::size_t length) {
    std::uint32_t crc = start;
    for (std::size_t i = 0; i < length; ++i)
        crc = (crc >> 8) ^ CRC32_TABLE[(crc ^ data[i]) & 0xFF];
    return crc;
}
