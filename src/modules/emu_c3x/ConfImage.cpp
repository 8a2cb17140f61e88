#include "modules/emu_c3x/ConfImage.h"

#include <cstring>
#include <strings.h>

namespace {

std::uint32_t readU32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

} // namespace

std::uint16_t ConfImage::length() const {
    return std::uint16_t(image_[4] | image_[5] << 8);
}

void ConfImage::attach(const std::uint8_t* buffer, std::size_t size) {
    image_ = buffer;
    size_ = size;
    valid_ = false;
    if (!buffer || size < HEADER_SIZE)
        return;
    const std::size_t l = length();
    valid_ = HEADER_SIZE + l <= size && crc32(image_ + 4, l + 2) == readU32(image_);
}

int ConfImage::isValid() const {
    if (!valid_)
        return 0;
    return crc32(image_ + 4, length() + 2u) == readU32(image_) ? 1 : 0;
}

const std::uint8_t* ConfImage::parseEntry(const std::uint8_t* entry, char (&name)[NAME_BUFFER], int& kind,
                                          int& count, const std::uint8_t*& data) const {
    const std::uint8_t* end = image_ + HEADER_SIZE + length();
    if (!entry || entry < image_ + HEADER_SIZE || entry >= end)
        return nullptr;
    const auto* colon = static_cast<const std::uint8_t*>(std::memchr(entry, ':', std::size_t(end - entry)));
    if (!colon)
        return nullptr;
    const std::size_t nameLength = std::size_t(colon - entry);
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
        dataLength = std::size_t(count) * elementSize;
        if (dataLength > std::size_t(end - p))
            return nullptr;
    }
    std::memcpy(name, entry, nameLength);
    name[nameLength] = '\0';
    data = p;
    return p + dataLength;
}

const std::uint8_t* ConfImage::findEntry(const char* name, std::size_t& entryLength) const {
    if (!image_ || size_ < HEADER_SIZE || !name)
        return nullptr;
    const std::uint8_t* end = image_ + HEADER_SIZE + length();
    if (end > image_ + size_)
        return nullptr;
    for (const std::uint8_t* at = image_ + HEADER_SIZE; at < end;) {
        char entryName[NAME_BUFFER];
        int kind = 0, count = 0;
        const std::uint8_t* data = nullptr;
        const std::uint8_t* next = parseEntry(at, entryName, kind, count, data);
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

int ConfImage::getString(const char* name, char* buffer) const {
    if (!valid_ || !buffer)
        return 0;
    std::size_t entryLength = 0;
    const std::uint8_t* entry = findEntry(name, entryLength);
    char entryName[NAME_BUFFER];
    int kind = 0, count = 0;
    const std::uint8_t* data = nullptr;
    if (!entry || !parseEntry(entry, entryName, kind, count, data) || kind != TEXT)
        return 0;
    std::memcpy(buffer, data, std::size_t(count));
    return 1;
}
