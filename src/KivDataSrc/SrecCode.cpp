/*
 * Parses S-record text in two passes over the same record reader. The first pass checks each
 * record and the S5 counts and adds up the data bytes, so nothing is stored from a malformed file
 * and the buffer is allocated once. The second decodes the data, joins records with consecutive
 * addresses into one block and takes the entry address from S7, S8 or S9.
 */
#include "KivDataSrc/SrecCode.h"

#include <cctype>

namespace {

struct SrecRecord {
    int type;
    std::uint32_t address;
    std::uint32_t dataLength;
    const std::uint8_t* digits; // the data bytes, two digits each
    std::size_t start;          // where the record begins in the text
};

// Address bytes by record type; 0 for the types no file may hold.
int addressBytes(int type) {
    switch (type) {
    case 0:
    case 1:
    case 9:
    case 5:
        return 2;
    case 2:
    case 8:
        return 3;
    case 3:
    case 7:
        return 4;
    default:
        return 0;
    }
}

// Reads the record at pos and moves pos past it. The byte count is checked against the line before any
// byte of it is read. End of text answers false with pos at the end.
bool readSrecRecord(const std::uint8_t* text, std::size_t length, std::size_t& pos, SrecRecord& record) {
    while (pos < length && std::isspace(text[pos]))
        ++pos;
    if (pos + 4 > length || text[pos] != 'S' || !std::isdigit(text[pos + 1]))
        return false;
    int type = text[pos + 1] - '0';
    int count = hexByte(text + pos + 2);
    if (count < 0)
        return false;
    // An S5 record has no data, just a count of 2 or 4 bytes before the checksum, so its byte
    // count must be 3 or 5. The number ends up in the record's address field.
    int addressLength = addressBytes(type);
    if (type == 5 && (count == 3 || count == 5))
        addressLength = count - 1;
    else if (type == 5)
        return false;
    if (addressLength == 0 || count < addressLength + 1)
        return false;
    const std::uint8_t* p = text + pos + 4;
    if (length - pos - 4 < std::size_t(count) * 2)
        return false;
    // The last byte must be the inverted low byte of the sum of all bytes before it, the count
    // included. S9030000FC sums to 3, and 3 inverted is FC.
    unsigned sum = static_cast<unsigned>(count);
    std::uint32_t address = 0;
    for (int i = 0; i < count; ++i) {
        int byte = hexByte(p + 2 * i);
        if (byte < 0)
            return false;
        if (i < addressLength)
            address = address << 8 | static_cast<std::uint32_t>(byte);
        if (i < count - 1)
            sum += static_cast<unsigned>(byte);
        else if (static_cast<unsigned>(byte) != (~sum & 0xFF))
            return false;
    }
    // Count, address bytes and checksum come off: an S1 record with count 0x13 has 19 - 2 - 1 = 16
    // data bytes.
    record = {type, address, static_cast<std::uint32_t>(count - addressLength - 1), p + 2 * addressLength,
              pos};
    pos += 4 + std::size_t(count) * 2;
    return true;
}

// Takes pos by value, so the caller's position stays. It lets blank space after the last record
// pass as a proper end.
bool atEnd(const std::uint8_t* text, std::size_t length, std::size_t pos) {
    while (pos < length && std::isspace(text[pos]))
        ++pos;
    return pos >= length;
}

bool isData(int type) {
    return type >= 1 && type <= 3;
}

} // namespace

SrecCode::SrecCode() : GenericHexCode(false) {}
SrecCode::~SrecCode() = default;

bool SrecCode::parse(const std::uint8_t* text, std::size_t length) {
    std::uint32_t total = 0, sinceControl = 0;
    SrecRecord record{};
    std::size_t line = 0, counted = 0;
    for (std::size_t pos = 0; !atEnd(text, length, pos);) {
        if (!readSrecRecord(text, length, pos, record))
            return false;
        if (isData(record.type)) {
            total += record.dataLength;
            ++sinceControl;
        } else if (record.type == 5) {
            // Counting goes on from where the last S5 record left off, so the text is scanned for
            // newlines just once.
            for (; counted < record.start; ++counted)
                line += text[counted] == '\n';
            if (sinceControl != record.address) {
                report("Line " + std::to_string(line) +
                       ": The number of data records inconsistent with the control record S5.");
                return false;
            }
            // Each S5 record covers only the data records since the one before it.
            sinceControl = 0;
        }
    }
    if (total == 0) {
        report("No data in the SREC file.");
        return false;
    }
    if (!allocateData(total))
        return false;

    std::uint32_t start = 0, used = 0, blockOffset = 0;
    // Ends the current block, if it holds bytes, and lets the next one begin at used.
    auto close = [&] {
        if (used - blockOffset)
            addBlock(start, used - blockOffset, blockOffset);
        blockOffset = used;
    };
    lineCounter_ = 0;
    for (std::size_t pos = 0; !atEnd(text, length, pos); ++lineCounter_) {
        if (!readSrecRecord(text, length, pos, record))
            return false;
        if (isData(record.type)) {
            const std::uint32_t have = used - blockOffset;
            // A block that starts at 0x1000 and has 16 bytes goes on with a record at 0x1010; any
            // other address opens a new one. The sum has 64 bits, so a block that ends at the top
            // of memory is not continued at address 0.
            if (!have || record.address != std::uint64_t{start} + have) {
                close();
                start = record.address;
            }
            // The digits were checked by readSrecRecord, so hexByte cannot fail here, and the
            // first pass sized data_ for all of them.
            for (std::uint32_t i = 0; i < record.dataLength; ++i)
                data_[used++] = static_cast<std::uint8_t>(hexByte(record.digits + 2 * i));
        } else if (record.type >= 7) {
            setEntry(record.address);
        }
    }
    close();
    return true;
}
