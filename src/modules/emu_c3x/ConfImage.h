#pragma once
// The emulator's configuration image: a checksummed block of named, typed entries. The view works on an
// image that the caller holds: attached read-only it never changes it; attached writable it replaces and
// deletes entries and keeps the checksum current. Every failure is a 0 or null answer, the caller decides
// what to report, and a failed change leaves every byte as it was.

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
    // The same over a buffer the view may write.
    void attach(std::uint8_t* buffer, std::size_t size);
    const std::uint8_t* getBuffer(std::size_t& capacity) const {
        capacity = size_;
        return image_;
    }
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
    // Copies the text of an 'S' entry with its NUL; fails when it does not fit the caller's buffer.
    int getString(const char* name, char* buffer, std::size_t bufferSize) const;
    template <std::size_t N> int getString(const char* name, char (&buffer)[N]) const {
        return getString(name, buffer, N);
    }
    // The entries that decode, counted from the start up to the first that does not.
    int getEntryCount() const;
    bool getEntryName(int index, char (&name)[NAME_BUFFER]) const;
    // True only for an entry of that name and kind holding exactly `count` elements.
    bool getBytes(const char* name, int count, std::uint8_t* out) const;
    bool getWords(const char* name, int count, std::uint16_t* out) const;
    bool getDwords(const char* name, int count, std::uint32_t* out) const;

    // Writing needs a writable attach. An empty image over the whole buffer.
    bool format();
    // Copies `size` bytes of another image when that image is whole and its checksum holds.
    bool copyFrom(const std::uint8_t* source, std::size_t size);
    // Replace the entry of that name in any kind, or add it; the new entry goes to the end of the area.
    bool setBytes(const char* name, int count, const std::uint8_t* values);
    bool setWords(const char* name, int count, const std::uint16_t* values);
    bool setDwords(const char* name, int count, const std::uint32_t* values);
    bool setString(const char* name, const char* text);
    bool deleteEntry(const char* name);

private:
    std::uint16_t length() const;
    // The data of the entry of that name when it has the kind and exactly `count` elements.
    const std::uint8_t* typedData(const char* name, int kind, int count) const;
    // Cuts out the entry of that name, if any, and appends name, ':', the type letter and the payload
    // (count byte and elements, or the text and its NUL).
    bool replaceEntry(const char* name, char type, const std::uint8_t* payload, std::size_t payloadSize);
    // Removes `length` bytes at `entry` from the area.
    void cut(std::uint8_t* entry, std::size_t entryLength);
    void storeLengthAndCrc(std::size_t areaLength);

    std::uint8_t* writable_ = nullptr;
    const std::uint8_t* image_ = nullptr;
    std::size_t size_ = 0;
    bool valid_ = false;
};
