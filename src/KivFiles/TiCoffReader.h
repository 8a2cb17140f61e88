#pragma once
// Reads the headers of a TI COFF image (versions 0, 1 and 2, either byte order) from the bytes it is
// given: the whole image or only its first bytes. Every read is checked against those bytes, and what
// lies outside them is reported, never read. Which files a caller takes, and how far it trusts what the
// headers say, it decides for itself on what the reader returns.

#include "KivFiles/TiCoffLayout.h"

#include <cstddef>
#include <cstdint>
#include <string>

// What the file header says of the file's shape.
struct TiCoffFormat {
    int version = 0;
    bool bigEndian = false;
    std::uint16_t targetId = 0;
    TiCoffFileHeader file;
    // Behind the file header and, in versions 1 and 2, the target identifier.
    std::uint64_t optionalOffset = kTiCoffFileHeaderSize;
    // Behind an optional header as long as the file header says; a caller may place it otherwise.
    std::uint64_t sectionTable = kTiCoffFileHeaderSize;
};

class TiCoffReader {
public:
    TiCoffReader(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
    // Other bytes of a file whose format was read before.
    TiCoffReader(const std::uint8_t* bytes, std::size_t size, const TiCoffFormat& format)
        : bytes_(bytes), size_(size), format_(format) {}

    // Knows the file by its magic (versions 1 and 2) or by a target identifier in its first word
    // (version 0), in either byte order, and reads its file header. False when the bytes start no such
    // header or the target identifier of versions 1 and 2 lies outside them. The identifier of versions
    // 1 and 2 may name any target.
    bool readFileHeader();
    const TiCoffFormat& format() const { return format_; }

    // The whole optional header; false when it lies outside the bytes.
    bool readOptionalHeader(TiCoffOptionalHeader& header) const;
    // Whether count section headers from the table's start lie inside the bytes.
    bool sectionTableInside(std::uint32_t count) const;
    bool readSectionHeader(std::uint32_t index, TiCoffSectionHeader& header) const;
    // The name inline in the header or, when its first byte is 0, the one at the offset it gives in the
    // string table behind the symbols. False when the table or the name's bytes up to its end lie outside.
    bool sectionName(const TiCoffSectionHeader& header, std::string& name) const;

private:
    const std::uint8_t* at(std::uint64_t offset, std::uint64_t size) const {
        return offset > size_ || size > size_ - offset ? nullptr : bytes_ + offset;
    }

    const std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
    TiCoffFormat format_;
};

// The eight bytes of a section's name up to the first NUL.
std::string tiCoffInlineName(const TiCoffSectionHeader& header);
