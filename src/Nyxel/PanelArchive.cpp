/*
 * Turns numbers and counted strings into bytes and back, independent of the host's byte order.
 * Each read goes through take, which checks the bounds and moves the position, so fields must be
 * read in the order they were written.
 */
#include "Nyxel/PanelArchive.h"

#include <bit>
#include <cstring>

// Comparing with the bytes left avoids a sum that could wrap for a huge length. The position moves
// only after the check, so it never passes the end.
const std::uint8_t* PanelArchiveReader::take(std::size_t count) {
    if (count > size_ - at_)
        throw PanelFormatError("record ends early");
    const std::uint8_t* at = data_ + at_;
    at_ += count;
    return at;
}

std::uint8_t PanelArchiveReader::readU8() {
    return *take(1);
}

std::uint16_t PanelArchiveReader::readU16() {
    const std::uint8_t* at = take(2);
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

std::uint32_t PanelArchiveReader::readU32() {
    const std::uint8_t* at = take(4);
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= static_cast<std::uint32_t>(at[i]) << (8 * i);
    return bits;
}

double PanelArchiveReader::readF64() {
    const std::uint8_t* at = take(8);
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= static_cast<std::uint64_t>(at[i]) << (8 * i);
    return std::bit_cast<double>(bits);
}

std::string PanelArchiveReader::readString() {
    std::uint32_t length = readU8();
    if (length == 0xFF) {
        length = readU16();
        // A 16-bit prefix of 0xFFFE announces a wide-character string, which the panel never writes.
        if (length == 0xFFFE)
            throw PanelFormatError("wide-character string in a panel record");
        if (length == 0xFFFF)
            length = readU32();
    }
    const std::uint8_t* at = take(length);
    return std::string(reinterpret_cast<const char*>(at), length);
}

void PanelArchiveWriter::writeU16(std::uint16_t value) {
    bytes_.push_back(static_cast<std::uint8_t>(value));
    bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PanelArchiveWriter::writeU32(std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PanelArchiveWriter::writeF64(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i)
        bytes_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// A text of 300 bytes is stored as FF 2C 01 and then its bytes. Length 0xFFFE already takes the
// 32-bit form, because readString rejects that value as a 16-bit length.
void PanelArchiveWriter::writeString(std::string_view text) {
    const std::size_t length = text.size();
    if (length < 0xFF) {
        writeU8(static_cast<std::uint8_t>(length));
    } else if (length < 0xFFFE) {
        writeU8(0xFF);
        writeU16(static_cast<std::uint16_t>(length));
    } else {
        writeU8(0xFF);
        writeU16(0xFFFF);
        writeU32(static_cast<std::uint32_t>(length));
    }
    bytes_.insert(bytes_.end(), text.begin(), text.end());
}
