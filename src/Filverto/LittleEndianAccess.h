#pragma once
// Words and double words of the converter's files, little-endian whatever the host, over any class
// that reads and writes bytes with read(buffer, count) and write(buffer, count).

#include <cstddef>
#include <cstdint>

template <typename Derived> class LittleEndianAccess {
public:
    std::size_t readByte(std::uint8_t* destination) { return self().read(destination, 1); }

    // A short read leaves the bytes that were not read as they stood in the destination.
    std::size_t readWord(std::uint16_t* destination) {
        std::uint8_t raw[2] = {std::uint8_t(*destination), std::uint8_t(*destination >> 8)};
        std::size_t n = self().read(raw, 2);
        *destination = std::uint16_t(raw[0] | (raw[1] << 8));
        return n;
    }

    std::size_t readDword(std::uint32_t* destination) {
        std::uint8_t raw[4];
        for (int i = 0; i < 4; ++i)
            raw[i] = std::uint8_t(*destination >> (8 * i));
        std::size_t n = self().read(raw, 4);
        *destination = std::uint32_t(raw[0]) | (std::uint32_t(raw[1]) << 8) | (std::uint32_t(raw[2]) << 16) |
                       (std::uint32_t(raw[3]) << 24);
        return n;
    }

    void writeByte(std::uint32_t value) {
        std::uint8_t raw = std::uint8_t(value);
        self().write(&raw, 1);
    }

    void writeWord(std::uint32_t value) {
        std::uint8_t raw[2] = {std::uint8_t(value), std::uint8_t(value >> 8)};
        self().write(raw, 2);
    }

    void writeDword(std::uint32_t value) {
        std::uint8_t raw[4] = {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16),
                               std::uint8_t(value >> 24)};
        self().write(raw, 4);
    }

private:
    Derived& self() { return static_cast<Derived&>(*this); }
};
