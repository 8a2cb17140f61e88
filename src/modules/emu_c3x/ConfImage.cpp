/*
 * Reads and edits a block made of a four-byte CRC, a two-byte length and an area of entries packed
 * one after another, with numbers little-endian. parseEntry is the one decoder: findEntry,
 * getEntryCount and getEntryName walk the area with it, and the value readers parse the entry that
 * findEntry located. The setters encode a payload for replaceEntry, which changes the area through
 * cut and storeLengthAndCrc. attach comes first and decides valid_, which reading values and
 * changing entries require; format can make a writable buffer valid.
 */
#include "modules/emu_c3x/ConfImage.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// Assembling the value byte by byte makes it independent of the host's byte order, and the casts
// keep the top byte from being shifted into the sign of an int.
std::uint32_t readU32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

void writeU32(std::uint8_t* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(value >> (8 * i));
}

// The length field is 16 bits wide, so a larger buffer still holds no more than this.
constexpr std::size_t MaxArea = 0xFFFF;

// Little-endian elements of an entry into the caller's array; false without data or output.
template <typename T> bool readElements(const std::uint8_t* data, int count, T* out) {
    if (!data || !out)
        return false;
    for (int i = 0; i < count; ++i) {
        T value = 0;
        for (std::size_t b = 0; b < sizeof(T); ++b)
            value = T(value | std::uint32_t(data[std::size_t(i) * sizeof(T) + b]) << (8 * b));
        out[i] = value;
    }
    return true;
}

// The count byte and the little-endian elements of a new entry; empty for a count the byte cannot hold.
template <typename T> std::vector<std::uint8_t> elementPayload(int count, const T* values) {
    // A count of 0 may come with null values and gives the single byte 0, so an empty vector can
    // only mean refusal. One word 0x1234 gives the bytes 01 34 12.
    if (count < 0 || count > 255 || (count > 0 && !values))
        return {};
    std::vector<std::uint8_t> payload{std::uint8_t(count)};
    for (int i = 0; i < count; ++i)
        for (std::size_t b = 0; b < sizeof(T); ++b)
            payload.push_back(std::uint8_t(values[i] >> (8 * b)));
    return payload;
}

} // namespace

std::uint16_t ConfImage::length() const {
    return std::uint16_t(image_[4] | image_[5] << 8);
}

void ConfImage::attach(std::uint8_t* buffer, std::size_t size) {
    // The cast selects the read-only overload, which clears writable_; the pointer is therefore
    // stored after the call.
    attach(static_cast<const std::uint8_t*>(buffer), size);
    writable_ = buffer;
}

void ConfImage::attach(const std::uint8_t* buffer, std::size_t size) {
    writable_ = nullptr;
    image_ = buffer;
    size_ = size;
    valid_ = false;
    // The length field may be read only once the buffer is known to hold a header.
    if (!buffer || size < HEADER_SIZE)
        return;
    const std::size_t l = length();
    // The CRC covers the length field and the area but not itself: with 9 bytes of entries the
    // image takes 15 bytes and the CRC runs over 11 of them, from offset 4. The size test comes
    // first so that the CRC stays inside the buffer.
    valid_ = HEADER_SIZE + l <= size && crc32(image_ + 4, l + 2) == readU32(image_);
}

int ConfImage::isValid() const {
    if (!valid_)
        return 0;
    return crc32(image_ + 4, length() + 2u) == readU32(image_) ? 1 : 0;
}

// Needs an attached image with a full header. All scans stop at the end of the area. On failure
// kind and count may already be changed, so callers look at them only after a non-null result;
// name and data are set on success alone.
const std::uint8_t* ConfImage::parseEntry(const std::uint8_t* entry, char (&name)[NAME_BUFFER], int& kind,
                                          int& count, const std::uint8_t*& data) const {
    const std::uint8_t* end = image_ + HEADER_SIZE + length();
    if (!entry || entry < image_ + HEADER_SIZE || entry >= end)
        return nullptr;
    const auto* colon = static_cast<const std::uint8_t*>(std::memchr(entry, ':', std::size_t(end - entry)));
    if (!colon)
        return nullptr;
    const std::size_t nameLength = std::size_t(colon - entry);
    // The name and its NUL must fit the buffer, so 63 bytes is the longest that passes.
    if (nameLength >= NAME_BUFFER)
        return nullptr;
    const std::uint8_t* p = colon + 1;
    if (p >= end)
        return nullptr;
    const std::uint8_t type = *p++;
    std::size_t dataLength = 0;
    if (type == 'S') {
        const auto* nul = static_cast<const std::uint8_t*>(std::memchr(p, 0, std::size_t(end - p)));
        if (!nul)
            return nullptr;
        kind = TEXT;
        // Text has no count byte; its count includes the NUL, so "abc" reports 4.
        dataLength = std::size_t(nul - p) + 1;
        count = int(dataLength);
    } else {
        std::size_t elementSize = 0;
        switch (type) {
        case 'B':
            kind = BYTES, elementSize = 1;
            break;
        case 'W':
            kind = WORDS, elementSize = 2;
            break;
        case 'D':
            kind = DWORDS, elementSize = 4;
            break;
        default:
            return nullptr;
        }
        if (p >= end)
            return nullptr;
        count = *p++;
        // Two words take 4 data bytes, so the entry "AB:W" with two of them is 2 + 1 + 1 + 1 + 4 =
        // 9 bytes long.
        dataLength = std::size_t(count) * elementSize;
        if (dataLength > std::size_t(end - p))
            return nullptr;
    }
    std::memcpy(name, entry, nameLength);
    name[nameLength] = '\0';
    data = p;
    // For the last entry this is the end of the area, which the next call rejects; that ends the
    // walks in getEntryCount and getEntryName.
    return p + dataLength;
}

const std::uint8_t* ConfImage::findEntry(const char* name, std::size_t& entryLength) const {
    if (!image_ || size_ < HEADER_SIZE || !name)
        return nullptr;
    const std::uint8_t* end = image_ + HEADER_SIZE + length();
    // valid_ is not consulted here, so the area is checked against the buffer again before the
    // walk.
    if (end > image_ + size_)
        return nullptr;
    for (const std::uint8_t* at = image_ + HEADER_SIZE; at < end;) {
        char entryName[NAME_BUFFER];
        int kind = 0, count = 0;
        const std::uint8_t* data = nullptr;
        const std::uint8_t* next = parseEntry(at, entryName, kind, count, data);
        // Without a decodable entry the start of the next one is unknown, so entries behind it
        // cannot be reached.
        if (!next)
            return nullptr;
        if (strcasecmp(entryName, name) == 0) {
            entryLength = std::size_t(next - at);
            return at;
        }
        at = next;
    }
    entryLength = 0;
    return nullptr;
}

int ConfImage::getEntryInfo(const char* name, int& kind, int& count) const {
    if (!valid_)
        return 0;
    std::size_t entryLength = 0;
    const std::uint8_t* entry = findEntry(name, entryLength);
    char entryName[NAME_BUFFER];
    const std::uint8_t* data = nullptr;
    return entry && parseEntry(entry, entryName, kind, count, data) ? 1 : 0;
}

int ConfImage::getString(const char* name, char* buffer, std::size_t bufferSize) const {
    if (!valid_ || !buffer)
        return 0;
    std::size_t entryLength = 0;
    const std::uint8_t* entry = findEntry(name, entryLength);
    char entryName[NAME_BUFFER];
    int kind = 0, count = 0;
    const std::uint8_t* data = nullptr;
    // count includes the NUL, so a text of 3 characters needs a buffer of at least 4.
    if (!entry || !parseEntry(entry, entryName, kind, count, data) || kind != TEXT ||
        std::size_t(count) > bufferSize)
        return 0;
    std::memcpy(buffer, data, std::size_t(count));
    return 1;
}

int ConfImage::getEntryCount() const {
    if (!valid_)
        return 0;
    int n = 0;
    const std::uint8_t* at = image_ + HEADER_SIZE;
    char name[NAME_BUFFER];
    int kind = 0, count = 0;
    const std::uint8_t* data = nullptr;
    while ((at = parseEntry(at, name, kind, count, data)) != nullptr)
        ++n;
    return n;
}

bool ConfImage::getEntryName(int index, char (&name)[NAME_BUFFER]) const {
    if (!valid_ || index < 0)
        return false;
    const std::uint8_t* at = image_ + HEADER_SIZE;
    int kind = 0, count = 0;
    const std::uint8_t* data = nullptr;
    for (int i = 0;; ++i) {
        char entryName[NAME_BUFFER];
        // Decoding goes into a local name, which leaves the caller's buffer untouched when the
        // index is past the last entry.
        at = parseEntry(at, entryName, kind, count, data);
        if (!at)
            return false;
        if (i == index) {
            std::memcpy(name, entryName, NAME_BUFFER);
            return true;
        }
    }
}

const std::uint8_t* ConfImage::typedData(const char* name, int kind, int count) const {
    if (!valid_ || !name)
        return nullptr;
    std::size_t entryLength = 0;
    const std::uint8_t* entry = findEntry(name, entryLength);
    char entryName[NAME_BUFFER];
    int entryKind = 0, entryCount = 0;
    const std::uint8_t* data = nullptr;
    // A mismatch in kind or count gives null, which readElements turns into false. Entry counts
    // are not negative, so a negative request fails here too.
    if (!entry || !parseEntry(entry, entryName, entryKind, entryCount, data) || entryKind != kind ||
        entryCount != count)
        return nullptr;
    return data;
}

bool ConfImage::getBytes(const char* name, int count, std::uint8_t* out) const {
    return readElements(typedData(name, BYTES, count), count, out);
}

bool ConfImage::getWords(const char* name, int count, std::uint16_t* out) const {
    return readElements(typedData(name, WORDS, count), count, out);
}

bool ConfImage::getDwords(const char* name, int count, std::uint32_t* out) const {
    return readElements(typedData(name, DWORDS, count), count, out);
}

// The length goes in first because the CRC covers it. A length of 300 is stored as the bytes 2C
// 01.
void ConfImage::storeLengthAndCrc(std::size_t areaLength) {
    writable_[4] = std::uint8_t(areaLength);
    writable_[5] = std::uint8_t(areaLength >> 8);
    writeU32(writable_, crc32(writable_ + 4, areaLength + 2));
}

bool ConfImage::format() {
    if (!writable_ || size_ < HEADER_SIZE)
        return false;
    // Only the header is written; old entry bytes stay in the buffer but lie outside the area, and
    // the CRC then covers just the two length bytes.
    storeLengthAndCrc(0);
    valid_ = true;
    return true;
}

bool ConfImage::copyFrom(const std::uint8_t* source, std::size_t size) {
    if (!writable_ || !source || size < HEADER_SIZE || size > size_)
        return false;
    // The source is checked completely before the first byte is written, so a refused copy leaves
    // the target as it was.
    const std::size_t sourceLength = std::size_t(source[4] | source[5] << 8);
    if (size < HEADER_SIZE + sourceLength || crc32(source + 4, sourceLength + 2) != readU32(source))
        return false;
    // All size bytes are copied, including those behind the source's area, and the two buffers may
    // overlap.
    std::memmove(writable_, source, size);
    return true;
}

void ConfImage::cut(std::uint8_t* entry, std::size_t entryLength) {
    // The end is taken from the old length, before it is rewritten. Cutting 9 bytes at offset 5 of
    // a 20-byte area moves the last 6 bytes down and leaves a length of 11.
    std::uint8_t* end = writable_ + HEADER_SIZE + length();
    std::memmove(entry, entry + entryLength, std::size_t(end - (entry + entryLength)));
    storeLengthAndCrc(length() - entryLength);
}

bool ConfImage::replaceEntry(const char* name, char type, const std::uint8_t* payload,
                             std::size_t payloadSize) {
    if (!valid_ || !writable_ || !name)
        return false;
    const std::size_t nameLength = std::strlen(name);
    // A name the reader could not decode again is refused.
    if (nameLength == 0 || nameLength >= NAME_BUFFER || std::memchr(name, ':', nameLength))
        return false;
    std::size_t oldLength = 0;
    const std::uint8_t* old = findEntry(name, oldLength);
    if (!old)
        oldLength = 0;
    // The 2 stands for the colon and the type letter; a count byte is already part of the payload.
    const std::size_t needed = nameLength + 2 + payloadSize;
    const std::size_t area = std::min(size_ - HEADER_SIZE, MaxArea);
    // The old entry's space counts as free, and the test precedes any change. In a 20-byte area
    // filled to 18, replacing 9 bytes with 11 gives exactly 20 and fits.
    if (length() - oldLength + needed > area)
        return false;
    // The entry was found through the read-only pointer, so its offset is applied to the writable
    // one. Afterwards old no longer marks that entry.
    if (old)
        cut(writable_ + (old - image_), oldLength);
    // length() is read again because cut has shortened the area.
    std::uint8_t* at = writable_ + HEADER_SIZE + length();
    std::memcpy(at, name, nameLength);
    at[nameLength] = ':';
    at[nameLength + 1] = std::uint8_t(type);
    if (payloadSize)
        std::memcpy(at + nameLength + 2, payload, payloadSize);
    // Storing the new length is what brings the appended bytes into the area; the CRC is computed
    // over them at the same time.
    storeLengthAndCrc(length() + needed);
    return true;
}

bool ConfImage::setBytes(const char* name, int count, const std::uint8_t* values) {
    const std::vector<std::uint8_t> payload = elementPayload(count, values);
    // An empty payload means that elementPayload refused the count or the values; zero elements
    // still produce a count byte and are stored.
    return !payload.empty() && replaceEntry(name, 'B', payload.data(), payload.size());
}

bool ConfImage::setWords(const char* name, int count, const std::uint16_t* values) {
    const std::vector<std::uint8_t> payload = elementPayload(count, values);
    return !payload.empty() && replaceEntry(name, 'W', payload.data(), payload.size());
}

bool ConfImage::setDwords(const char* name, int count, const std::uint32_t* values) {
    const std::vector<std::uint8_t> payload = elementPayload(count, values);
    return !payload.empty() && replaceEntry(name, 'D', payload.data(), payload.size());
}

bool ConfImage::setString(const char* name, const char* text) {
    if (!text)
        return false;
    // The NUL is stored with the text because parseEntry finds the end of an 'S' entry by it.
    return replaceEntry(name, 'S', reinterpret_cast<const std::uint8_t*>(text), std::strlen(text) + 1);
}

bool ConfImage::deleteEntry(const char* name) {
    if (!valid_ || !writable_ || !name)
        return false;
    std::size_t entryLength = 0;
    const std::uint8_t* entry = findEntry(name, entryLength);
    if (!entry)
        return false;
    cut(writable_ + (entry - image_), entryLength);
    return true;
}
