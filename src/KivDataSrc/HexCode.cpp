#include "KivDataSrc/HexCode.h"

#include <algorithm>

namespace {

struct HexRecord {
    std::uint8_t count;
    std::uint16_t address;
    std::uint8_t type;
    const std::uint8_t* digits; // the data bytes, two digits each
};

bool isBlank(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Reads the record at pos and moves pos past it and its trailing white space. The line is checked for
// its full length and checksum before anyone reads its data. End of text answers false with pos at end.
bool readRecord(const std::uint8_t* text, std::size_t length, std::size_t& pos, HexRecord& record) {
    while (pos < length && isBlank(text[pos]))
        ++pos;
    if (pos >= length || text[pos] != ':')
        return false;
    const std::uint8_t* p = text + pos + 1;
    std::size_t left = length - pos - 1;
    if (left < 8)
        return false;
    int head[4];
    for (int i = 0; i < 4; ++i)
        if ((head[i] = hexByte(p + 2 * i)) < 0)
            return false;
    if (head[3] > 5)
        return false;
    std::size_t digits = 8 + 2 * std::size_t(head[0]) + 2;
    if (left < digits)
        return false;
    unsigned sum = 0;
    for (std::size_t i = 0; i < digits; i += 2) {
        int byte = hexByte(p + i);
        if (byte < 0)
            return false;
        sum += static_cast<unsigned>(byte);
    }
    if (sum % 256 != 0)
        return false;
    record = {static_cast<std::uint8_t>(head[0]), static_cast<std::uint16_t>(head[1] << 8 | head[2]),
              static_cast<std::uint8_t>(head[3]), p + 8};
    pos += 1 + digits;
    while (pos < length && isBlank(text[pos]))
        ++pos;
    return true;
}

std::uint32_t dataValue(const HexRecord& record, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes && i < record.count; ++i)
        value = value << 8 | static_cast<std::uint32_t>(hexByte(record.digits + 2 * i));
    return value;
}

// The data bytes of every record before the end record; false when a record before it is unreadable.
bool countData(const std::uint8_t* text, std::size_t length, std::uint32_t& total) {
    HexRecord record{};
    for (std::size_t pos = 0;;) {
        if (!readRecord(text, length, pos, record))
            return false;
        if (record.type == 1)
            return true;
        if (record.type == 0)
            total += record.count;
    }
}

// The unit a data record following the block's have bytes at start shows: the address it carries
// counts words of four or two bytes when that lands it just after the block, bytes otherwise.
std::uint8_t guessedAccessWidth(const HexRecord& record, std::uint32_t start, std::uint32_t have) {
    if (record.address % 4 == 0 && have % 4 == 0 && record.address == start + have / 4)
        return 4;
    if (record.address % 2 == 0 && have % 2 == 0 && record.address == start + have / 2)
        return 2;
    return 1;
}

} // namespace

HexCode::HexCode() : GenericHexCode(false) {}
HexCode::~HexCode() = default;

bool HexCode::parse(const std::uint8_t* text, std::size_t length) {
    std::uint32_t total = 0;
    if (!countData(text, length, total))
        return false;
    if (total == 0) {
        report("No data in the HEX file.");
        return false;
    }
    if (!allocateData(total))
        return false;

    std::uint32_t segmentBase = 0, start = 0, used = 0;
    std::size_t blockOffset = 0;
    auto close = [&] {
        if (used - blockOffset)
            addBlock(start + segmentBase, static_cast<std::uint32_t>(used - blockOffset), blockOffset);
        blockOffset = used;
    };
    lineCounter_ = 0;
    HexRecord record{};
    for (std::size_t pos = 0;; ++lineCounter_) {
        if (!readRecord(text, length, pos, record))
            return false;
        const std::uint32_t have = static_cast<std::uint32_t>(used - blockOffset);
        switch (record.type) {
        case 0: {
            if (accessWidth_ == 0 && have && record.address <= std::uint64_t{start} + have)
                accessWidth_ = guessedAccessWidth(record, start, have);
            if (!have || record.address != std::uint64_t{start} + have / getAccessWidth()) {
                close();
                start = record.address;
            }
            for (int i = 0; i < record.count; ++i)
                data_[used++] = static_cast<std::uint8_t>(hexByte(record.digits + 2 * i));
            break;
        }
        case 1:
            close();
            break;
        case 2:
        case 4:
            close();
            segmentBase = dataValue(record, 2) << (record.type == 2 ? 4 : 16);
            break;
        case 3: {
            // A segment start is CS:IP; the entry is where it points, CS * 16 + IP.
            std::uint32_t csip = dataValue(record, 4);
            setEntry((csip >> 16) * 16 + (csip & 0xFFFF));
            break;
        }
        case 5:
            setEntry(dataValue(record, 4));
            break;
        }
        if (record.type == 1)
            break;
    }

    reverseUnits();
    return true;
}

void HexCode::reverseUnits() {
    const std::uint32_t width = getAccessWidth();
    if (width == 2 || width == 4) {
        for (const Block& block : blocks_) {
            std::uint8_t* p = data_.data() + block.offset;
            for (std::uint32_t i = 0; i + width <= block.size; i += width)
                std::reverse(p + i, p + i + width);
        }
    }
}
