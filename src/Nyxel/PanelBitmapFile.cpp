/*
 * Turns the bytes of a BMP file into a grid of 32-bit colours, top row first. readPanelBitmap
 * reads the headers in sequence, refuses what it does not draw, and only then reaches the colour
 * table and rows through plain pointers, so the checks must stay ahead of those. Run-length
 * pictures pass through decodeRuns, which yields colour indexes; the others are unpacked row by
 * row. A PanelFormatError raised while reading ends as an empty result. loadBackgroundBitmap finds
 * the bytes and hands them over.
 */
#include "Nyxel/PanelBitmapFile.h"

#include "Nyxel/PanelArchive.h"
#include "Nyxel/PanelFile.h"

#include <filesystem>

namespace {

constexpr std::size_t fileHeaderSize = 14;
constexpr std::uint32_t infoHeaderSize = 40;
constexpr std::int64_t pixelLimit = 16 * 1024 * 1024;
constexpr std::uint32_t uncompressed = 0, runLength8 = 1, runLength4 = 2;

// The colour indexes of a run-length coded picture, top row first. Pixels the runs skip keep index 0,
// runs past a row's end are cut at it; a stream that ends before its end mark throws, as a file cut short.
std::vector<std::uint8_t> decodeRuns(PanelArchiveReader& in, std::int32_t width, std::int64_t rows,
                                     int bitCount) {
    std::vector<std::uint8_t> indexes(static_cast<std::size_t>(width * rows), 0);
    std::int64_t x = 0, row = 0; // row counts from the bottom
    const auto put = [&](std::uint8_t index) {
        if (x < width && row < rows)
            indexes[static_cast<std::size_t>((rows - 1 - row) * width + x)] = index;
        // Counted even for a pixel that is cut, so the rest of an overlong run stays off the
        // picture until an end-of-row mark resets x.
        ++x;
    };
    // With 4 bits the two halves of the byte alternate, high half first: a count of 5 with the
    // byte 0x12 gives 1, 2, 1, 2, 1.
    const auto pixelOf = [&](std::uint8_t byte, std::uint32_t i) -> std::uint8_t {
        return bitCount == 8 ? byte : (i % 2 == 0 ? byte >> 4 : byte & 0x0F);
    };
    for (;;) {
        const std::uint8_t count = in.readU8();
        const std::uint8_t value = in.readU8();
        // A count of zero is an escape: the value 0 then ends the row, 1 ends the picture, 2 moves
        // the position, and 3 or more announces that many literal pixels.
        if (count != 0) {
            for (std::uint32_t i = 0; i < count; ++i)
                put(pixelOf(value, i));
        } else if (value == 0) {
            x = 0, ++row;
        } else if (value == 1) {
            return indexes;
        } else if (value == 2) {
            x += in.readU8();
            row += in.readU8();
        } else {
            // A literal run, padded to a whole 16-bit word.
            const std::uint32_t bytes = bitCount == 8 ? value : (value + 1u) / 2;
            std::uint8_t byte = 0;
            for (std::uint32_t i = 0; i < value; ++i) {
                if (bitCount == 8 || i % 2 == 0)
                    byte = in.readU8();
                put(pixelOf(byte, i));
            }
            // Five 4-bit pixels take 3 bytes, so one padding byte follows; left unread, it would
            // be taken for the next count.
            if (bytes % 2 != 0)
                in.readU8();
        }
    }
}

} // namespace

std::optional<PanelBitmap> readPanelBitmap(const std::uint8_t* data, std::size_t size) {
    try {
        PanelArchiveReader in(data, size);
        if (in.readU8() != 'B' || in.readU8() != 'M')
            return std::nullopt;
        in.readU32(); // the stored file size; the real one counts
        in.readU16();
        in.readU16();
        const std::uint32_t bitsOffset = in.readU32();
        const std::uint32_t headerSize = in.readU32();
        const std::int32_t width = in.readI32();
        const std::int32_t height = in.readI32();
        const std::uint16_t planes = in.readU16();
        const std::uint16_t bitCount = in.readU16();
        const std::uint32_t compression = in.readU32();
        in.readU32(); // image size
        in.readU32(); // horizontal resolution
        in.readU32(); // vertical resolution
        const std::uint32_t colorsUsed = in.readU32();
        in.readU32(); // important colours

        // The reads above have taken 54 bytes by now, so the subtraction cannot wrap. A longer
        // information header is accepted, and tableAt steps over its extra fields.
        if (headerSize < infoHeaderSize || headerSize > size - fileHeaderSize || planes != 1)
            return std::nullopt;
        if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32)
            return std::nullopt;
        if (width <= 0 || height == 0 || height == INT32_MIN)
            return std::nullopt;
        const bool topDown = height < 0;
        // Runs code only bottom-up pictures of their own depth.
        const bool runs =
            (compression == runLength8 && bitCount == 8) || (compression == runLength4 && bitCount == 4);
        if (compression != uncompressed && (!runs || topDown))
            return std::nullopt;
        const std::int64_t rows = topDown ? -static_cast<std::int64_t>(height) : height;
        // Multiplied in 64 bits, where two 32-bit sizes cannot overflow. The limit also bounds the
        // memory taken below and in decodeRuns.
        if (static_cast<std::int64_t>(width) * rows > pixelLimit)
            return std::nullopt;

        // Only pictures of up to 8 bits index a colour table; a count larger than they can index is wrong.
        std::uint32_t entries = 0;
        if (bitCount <= 8) {
            const std::uint32_t most = 1u << bitCount;
            if (colorsUsed > most)
                return std::nullopt;
            entries = colorsUsed != 0 ? colorsUsed : most;
        }
        const std::uint64_t tableAt = fileHeaderSize + std::uint64_t{headerSize};
        const std::uint64_t tableEnd = tableAt + 4ull * entries;
        // Keeps the colour table ahead of the pixel data, and keeps size - bitsOffset below from
        // wrapping.
        if (tableEnd > bitsOffset || bitsOffset > size)
            return std::nullopt;
        // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32
        // = 4 words, so 16 bytes.
        const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bitCount + 31) / 32 * 4;
        // The length of run-length data does not follow from the picture's size, so it is left to
        // the reader to stop decodeRuns at the end of the bytes.
        if (!runs && stride * static_cast<std::uint64_t>(rows) > size - bitsOffset)
            return std::nullopt;

        std::vector<std::uint32_t> table(entries);
        for (std::uint32_t i = 0; i < entries; ++i) {
            const std::uint8_t* entry = data + tableAt + 4ull * i;
            table[i] = std::uint32_t{entry[2]} << 16 | std::uint32_t{entry[1]} << 8 | entry[0];
        }
        PanelBitmap picture;
        picture.width = width;
        picture.height = static_cast<std::int32_t>(rows);
        picture.pixels.resize(static_cast<std::size_t>(width * rows));
        if (runs) {
            PanelArchiveReader coded(data + bitsOffset, size - bitsOffset);
            const std::vector<std::uint8_t> indexes = decodeRuns(coded, width, rows, bitCount);
            for (std::size_t i = 0; i < indexes.size(); ++i)
                picture.pixels[i] = indexes[i] < entries ? table[indexes[i]] : 0;
            return picture;
        }
        for (std::int64_t row = 0; row < rows; ++row) {
            const std::uint8_t* bits = data + bitsOffset + stride * static_cast<std::uint64_t>(row);
            // A positive height means the bottom row is stored first: of 10 rows, stored row 0 is
            // shown as row 9.
            const std::int64_t shownRow = topDown ? row : rows - 1 - row;
            std::uint32_t* out = picture.pixels.data() + shownRow * width;
            for (std::int32_t x = 0; x < width; ++x) {
                std::uint32_t pixel = 0;
                if (bitCount >= 24) {
                    // The bytes lie blue, green, red: 0x10, 0x20, 0x30 become 0x302010. With 32
                    // bits the step is 4 bytes and the fourth is ignored.
                    const std::uint8_t* p = bits + static_cast<std::size_t>(x) * (bitCount / 8);
                    pixel = std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
                } else {
                    const std::uint32_t bitAt = static_cast<std::uint32_t>(x) * bitCount;
                    const std::uint32_t byte = bits[bitAt / 8];
                    // The leftmost pixel sits in the highest bits. With 4 bits, x = 3 gives bitAt
                    // 12, so byte 1 and a shift of 8 - 4 - 4 = 0, its low half.
                    const std::uint32_t shift = 8 - bitCount - bitAt % 8;
                    const std::uint32_t index = (byte >> shift) & ((1u << bitCount) - 1);
                    // An index past the table's end shows black rather than a colour from beyond it.
                    pixel = index < entries ? table[index] : 0;
                }
                out[x] = pixel;
            }
        }
        return picture;
    } catch (const PanelFormatError&) {
        return std::nullopt;
    }
}

std::optional<PanelBitmap> loadBackgroundBitmap(const std::string& path,
                                                const std::vector<std::string>& searchPath) {
    // Only a failed read starts the search; a file that reads well but holds no usable picture
    // gives nothing, without a look in the folders.
    std::optional<std::vector<std::uint8_t>> bytes = readPanelInput(path);
    if (!bytes) {
        // Folders stored in the path are dropped here, and the first search folder with a readable
        // file of that name wins.
        const std::filesystem::path name = std::filesystem::path(path).filename();
        for (const std::string& folder : searchPath)
            if (!name.empty() && (bytes = readPanelInput((std::filesystem::path(folder) / name).string())))
                break;
    }
    if (!bytes)
        return std::nullopt;
    return readPanelBitmap(bytes->data(), bytes->size());
}
