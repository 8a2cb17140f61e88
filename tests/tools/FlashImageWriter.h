/*
 * Builds image files in memory for the reader's tests. imageFile scrambles a copy of the content
 * first and then takes the length and CRC from the scrambled bytes, so that order must stay.
 * writeFile stores the result unchanged, which lets a test damage single header fields with putLe
 * in between.
 */
#pragma once
// Writes flash image files as the tool that makes them does: header, CRC of the stored payload, and the
// payload scrambled with the version's key.

#include "core/Checksums.h"
#include "tools/OrvFlashID/FlashImageFile.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace flashtest {

using Bytes = std::vector<std::uint8_t>;

struct ImageFileFields {
    int version = 1;
    std::uint16_t model = 2;
    std::uint32_t modelDate = 0x20240315; // 15 March 2024
    std::uint16_t modelTime = 0x1142;     // 11:42
};

// Stores the low byte first, so 0x1142 in two bytes becomes 42 11. The vector is not grown: at +
// width must lie within it.
inline void putLe(Bytes& bytes, std::size_t at, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i)
        bytes[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
}

inline Bytes scramble(Bytes content, int version) {
    if (content.empty())
        return content;
    // Only the first byte takes the key; each later one is XORed with its already scrambled
    // neighbour, so the loop must run upwards.
    content[0] ^= orvflash::SCRAMBLE_KEYS[version & 1];
    for (std::size_t i = 1; i < content.size(); ++i)
        content[i] ^= content[i - 1];
    return content;
}

inline Bytes imageFile(const Bytes& content, const ImageFileFields& fields = {}) {
    Bytes file(orvflash::IMAGE_FILE_HEADER_SIZE, 0);
    std::memcpy(file.data(), orvflash::IMAGE_FILE_SIGNATURE, 4);
    file[4] = std::uint8_t(fields.version);
    putLe(file, 8, fields.model, 2);
    putLe(file, 12, fields.modelDate, 4);
    putLe(file, 16, fields.modelTime, 2);
    const Bytes payload = scramble(content, fields.version);
    putLe(file, 20, std::uint32_t(payload.size()), 4);
    putLe(file, 24, crc32(payload.data(), payload.size()), 4);
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace flashtest
