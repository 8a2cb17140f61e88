#pragma once
// The emulator's configuration image: a checksummed block of named, typed entries. The view reads an
// image that the caller holds and never changes it; every failure is a 0 or null answer, the caller
// decides what to report.

#include "core/Checksums.h"

#include <cstddef>
#include <cstdint>

// The name the image's callers have always used for the shared CRC-32.
inline std::uint32_t crc32Of(const std::uint8_t* data, std::size_t length) {
    return crc32(data, length);
}

class ConfImage {
public:
    // Element kinds as the look-ups report them.
    enum Kind : int { BYTES = 0, WORDS = 1, DWORDS = 2, TEXT = 3 };
    // The configuration editor writes names of up to 63 bytes, so that is what the reader accepts.
    static constexpr std::size_t NAME_BUFFER = 64;
    static constexpr std::size_t HEADER_SIZE = 6;

    // Points the view at `size` bytes; valid exactly when the whole image fits and its checksum holds.
    void attach(const std::uint8_t* buffer, std::size_t size);
    bool valid() const { return valid_; }
    // Recomputes the checksum of a valid view; does not change `valid`.
    int isValid() const;
    // Header and entries in bytes; 0 for a view that is not valid.
    std::size_t getImageSize() const { return valid_ ? HEADER_SIZE + length() : 0; }

    // The first entry whose name matches without regard to case, and its total length. Null at the end
    // of the area (length 0) or at a malformed entry (length unchanged).
    const std::uint8_t* findEntry(const char* name, std::size_t& entryLength) const;
    // Decodes the entry at `entry`: name with its NUL, kind, count and first data byte. The next entry,
    // or null when this one is malformed.
    const std::uint8_t* parseEntry(const std::uint8_t* entry, char (&name)[NAME_BUFFER], int& kind,
                                   int& count, const std::uint8_t*& data) const;
    int getEntryInfo(const char* name, int& kind, int& count) const;
    // Copies the text of an 'S' entry with its NUL; the caller's buffer holds the count from getEntryInfo.
    int getString(const char* name, char* buffer) const;

private:
    std::uint16_t length() const;

    const std::uint8_t* image_ = nullptr;
    std::size_t size_ = 0;
    bool valid_ = false;
};
