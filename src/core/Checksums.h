#pragma once
// The two checksums that firmware images, configuration images and programming files carry. Every
// deliverable that checks one calls these, so a file written by one tool passes the others' checks.

#include <cstddef>
#include <cstdint>

// CRC-16 with the polynomial 0x1021, most significant bit first, no final XOR. The register is kept in
// 32 bits between steps as the stored checksums were made that way: only the low 16 bits are the CRC.
// A length of 0 or less leaves the initial value.
std::uint32_t crc16Ccitt(std::uint32_t initial, const std::uint8_t* data, std::int32_t length);
// CRC-16/XMODEM: crc16Ccitt from 0.
inline std::uint32_t crc16(const std::uint8_t* data, std::int32_t length) {
    return crc16Ccitt(0, data, length);
}

// Reflected CRC-32 (polynomial 0xEDB88320), table driven, from the given start value and without the
// final inversion of the common CRC-32. Feeding a buffer in pieces, each piece starting from the result
// of the one before, gives the value of one call.
std::uint32_t crc32Ieee(std::uint32_t start, const std::uint8_t* data, std::size_t length);
inline std::uint32_t crc32(const std::uint8_t* data, std::size_t length) {
    return crc32Ieee(0, data, length);
}
