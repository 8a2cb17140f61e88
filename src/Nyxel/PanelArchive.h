#pragma once
// The byte layout of the panel's stored objects: little-endian numbers and the counted strings of the
// serialisation archive (one length byte below 255, else 0xFF and a 16-bit length below 0xFFFE, else
// 0xFF, 0xFFFF and a 32-bit length). Every field is read and written on its own with its width.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Thrown for a record or file that ends early or holds a value the reader cannot take.
class PanelFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PanelArchiveReader {
public:
    PanelArchiveReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t readU8();
    std::uint16_t readU16();
    std::uint32_t readU32();
    std::int32_t readI32() { return static_cast<std::int32_t>(readU32()); }
    double readF64();
    std::string readString();
    std::size_t remaining() const { return size_ - at_; }
    std::size_t position() const { return at_; }

private:
    const std::uint8_t* take(std::size_t count);

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

class PanelArchiveWriter {
public:
    void writeU8(std::uint8_t value) { bytes_.push_back(value); }
    void writeU16(std::uint16_t value);
    void writeU32(std::uint32_t value);
    void writeI32(std::int32_t value) { writeU32(static_cast<std::uint32_t>(value)); }
    void writeF64(double value);
    void writeString(std::string_view text);
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};
