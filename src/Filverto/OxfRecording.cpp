/*
 * Keeps the calls made to a record sink, in their order, as a list of small entries. The bytes of
 * strings and binary blocks lie end to end in one shared buffer, and entries refer to them by
 * offset, since a pointer would dangle when the buffer grows.
 */
#include "Filverto/OxfRecording.h"

#include <cstring>

void OxfRecording::clear() {
    calls_.clear();
    bytes_.resize(0);
}

// The returned pointer holds only until the next append, and callers must note the old size first.
std::uint8_t* OxfRecording::append(std::size_t length) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + length);
    return bytes_.data() + at;
}

const char* OxfRecording::beginRecord(const char* table, std::int64_t index) {
    const std::uint64_t whole = std::uint64_t(index);
    // The 64-bit index is split into low and high halves: 0x100000002 is kept as 2 and 1.
    calls_.push_back({table, std::uint32_t(whole), std::uint32_t(whole >> 32), 0, 0, Begin, 0, 0});
    return nullptr;
}

const char* OxfRecording::setValue(const char* field, int offset, std::uint32_t value) {
    calls_.push_back({field, value, 0, std::int16_t(offset), 0, Value, 0, 0});
    return nullptr;
}

const char* OxfRecording::setString(const char* field, int offset, const char* text) {
    const std::size_t length = std::strlen(text);
    // Checked before anything is added, so a refused string leaves the recording unchanged. The
    // terminator is stored but not counted: "abc" takes 4 bytes with length 3.
    if (!holds(length + 1))
        return TooLarge;
    const std::uint32_t at = std::uint32_t(bytes_.size());
    std::memcpy(append(length + 1), text, length + 1);
    calls_.push_back({field, at, std::uint32_t(length), std::int16_t(offset), 0, String, 0, 0});
    return nullptr;
}

const char* OxfRecording::setAddress(const char* field, int offset, int space, int form,
                                     std::uint32_t value) {
    calls_.push_back(
        {field, value, 0, std::int16_t(offset), 0, Address, std::int8_t(space), std::int8_t(form)});
    return nullptr;
}

const char* OxfRecording::setBinary(const char* field, int offset, int lengthOffset,
                                    const std::uint8_t* bytes, std::uint32_t length) {
    if (!holds(length))
        return TooLarge;
    const std::uint32_t at = std::uint32_t(bytes_.size());
    // An empty block copies nothing, yet its entry is still recorded with length 0.
    if (length > 0)
        std::memcpy(append(length), bytes, length);
    calls_.push_back({field, at, length, std::int16_t(offset), std::int16_t(lengthOffset), Binary, 0, 0});
    return nullptr;
}

const char* OxfRecording::endRecord() {
    calls_.push_back({nullptr, 0, 0, 0, 0, End, 0, 0});
    return nullptr;
}
