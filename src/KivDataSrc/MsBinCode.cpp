/*
 * Parses an image made of a 15-byte header and a run of records into the buffer and blocks of the
 * base class. The same lambda walks the records twice: the first pass checks their lengths and
 * adds up the data, so that the buffer is allocated once, and the second compares checksums,
 * copies and adds the blocks. A checksum error can therefore come after earlier records were
 * already added.
 */
#include "KivDataSrc/MsBinCode.h"

#include <cstring>

namespace {

constexpr std::size_t HeaderSize = 15;
constexpr std::size_t RecordHeaderSize = 12;

// Put together byte by byte, so neither alignment nor the host's byte order matters: 78 56 34 12
// gives 0x12345678.
std::uint32_t littleEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

} // namespace

MsBinCode::MsBinCode() : GenericHexCode(true) {}
MsBinCode::~MsBinCode() = default;

bool MsBinCode::parse(const std::uint8_t* text, std::size_t length) {
    if (length < 7 || std::memcmp(text, "B000FF\n", 7) != 0) {
        report("WinCE binary image file without the \"B000FF\\n\" header.");
        return false;
    }
    if (length <= HeaderSize) {
        report("Run-time image header expected.");
        return false;
    }
    // These are the last four bytes of the header, offsets 11 to 14, which the length check above
    // has made sure of.
    if (littleEndian32(text + 11) == 0) {
        report("No data in the WinCE Binary Image file (data span 0).");
        return false;
    }

    // Walks the records; with copy set the data goes into the buffer and its checksum is checked.
    auto walk = [&](bool copy, std::uint32_t& total) {
        std::size_t used = 0;
        for (std::size_t pos = HeaderSize; pos < length;) {
            if (length - pos <= 8) {
                report("Data record incomplete.");
                return false;
            }
            std::uint32_t address = littleEndian32(text + pos);
            // Address 0 ends the walk, and whatever follows is ignored. This is tested before the
            // full header length, so the end record may be as short as 9 bytes.
            if (address == 0)
                break;
            if (length - pos < RecordHeaderSize) {
                report("Incorrect record length.");
                return false;
            }
            std::uint32_t size = littleEndian32(text + pos + 4);
            std::uint32_t checksum = littleEndian32(text + pos + 8);
            // The check above keeps this subtraction from going below zero, whereas adding a large
            // size to pos could wrap where size_t has 32 bits.
            if (length - pos - RecordHeaderSize < size) {
                report("Incorrect record length.");
                return false;
            }
            const std::uint8_t* data = text + pos + RecordHeaderSize;
            if (copy) {
                // The checksum is the plain sum of the data bytes: 01 02 FF gives 0x102.
                std::uint32_t sum = 0;
                for (std::uint32_t i = 0; i < size; ++i)
                    sum += data[i];
                if (sum != checksum) {
                    report("Record checksum error.");
                    return false;
                }
                if (size)
                    std::memcpy(data_.data() + used, data, size);
                addBlock(address, size, used);
                // Both passes see the same records, so used ends at total and no copy runs past
                // the buffer.
                used += size;
            } else {
                total += size;
            }
            pos += RecordHeaderSize + size;
        }
        return true;
    };
    std::uint32_t total = 0;
    if (!walk(false, total) || total == 0)
        return false;
    if (!allocateData(total))
        return false;
    return walk(true, total);
}
