/*
 * Builds device-independent bitmaps from images, reads them back and draws them stretched with a
 * raster operation. A block is one run of bytes: header, colour table, then rows padded to four
 * bytes. The size functions work out those parts for writer and reader alike, so a change to them
 * moves both. Reading goes through layoutOf, which checks the block's length before a pixel is
 * touched; drawing turns the block into an upright QImage first and leaves scaling and mixing to
 * QPainter.
 */
#include "ui/Dib.h"

#include <QColor>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>

namespace ui {

namespace {

// Numbers are put together byte by byte, low byte first, so neither the machine's byte order nor
// the pointer's alignment matters.
std::uint16_t get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool drawnDepth(std::uint16_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// The colours a DIB gets without a palette of its caller's: black and white; the sixteen standard
// colours; those followed by a 6 x 6 x 6 colour cube and 24 greys.
QList<QRgb> defaultPalette(std::uint16_t count) {
    if (count == 2)
        return {qRgb(0, 0, 0), qRgb(255, 255, 255)};
    QList<QRgb> colours = {qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
                           qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
                           qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
                           qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
    // The cube adds 216 colours to the sixteen, in steps of 51 from 0 to 255; with the 24 greys
    // below that makes exactly 256. For a count of 16 both loops end at once.
    for (int r = 0; r < 6 && count > 16; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                colours.push_back(qRgb(r * 51, g * 51, b * 51));
    for (int grey = 0; grey < 24 && count > 16; ++grey)
        colours.push_back(qRgb(8 + grey * 10, 8 + grey * 10, 8 + grey * 10));
    return colours;
}

// What a block says about itself, once it is known to hold its header, colour table and rows.
struct DibLayout {
    std::int32_t width = 0;
    std::int32_t height = 0; // negative: rows from the top down
    std::uint16_t bits = 0;
    bool core = false;
    // Bytes in the colour table, not entries.
    std::size_t table = 0;
    // Offset of the first stored row from the start of the block.
    std::size_t rows = 0;
    // Bytes from one row to the next, padding included.
    std::size_t stride = 0;
};

// Gives nothing for a block that is too short, malformed or of a kind not drawn here, so callers
// can index rows and table without further length checks.
std::optional<DibLayout> layoutOf(const DibBlock& dib) {
    // The first four bytes give the header's size, which tells the two header kinds apart, so they
    // must exist before anything else is read.
    if (dib.size() < 4)
        return std::nullopt;
    const std::uint8_t* p = dib.data();
    const std::uint32_t size = get32(p);
    DibLayout layout;
    std::uint32_t compression = DibRgb;
    if (size == DibCoreHeaderSize) {
        if (dib.size() < DibCoreHeaderSize)
            return std::nullopt;
        layout.core = true;
        // The core header has 16-bit sizes read as unsigned, so its rows are never top-down.
        layout.width = get16(p + 4);
        layout.height = get16(p + 6);
        layout.bits = get16(p + 10);
    } else {
        if (size < DibInfoHeaderSize || dib.size() < size)
            return std::nullopt;
        layout.width = static_cast<std::int32_t>(get32(p + 4));
        layout.height = static_cast<std::int32_t>(get32(p + 8));
        layout.bits = get16(p + 14);
        compression = get32(p + 16);
    }
    // Colour masks and compressed rows are not drawn here.
    if (compression != DibRgb || !drawnDepth(layout.bits) || layout.width <= 0 || layout.height == 0 ||
        layout.height == std::numeric_limits<std::int32_t>::min())
        return std::nullopt;
    // abs cannot overflow, as the least 32-bit value was turned away just above.
    const std::uint32_t image = dibImageSize(layout.width, std::abs(layout.height), layout.bits, DibRgb);
    if (image == 0)
        return std::nullopt;
    layout.table = dibColorTableSize(p);
    layout.rows = (size & 0xFFFFu) + layout.table;
    layout.stride = image / static_cast<std::size_t>(std::abs(layout.height));
    // Bytes beyond the last row are allowed; missing ones are not.
    if (dib.size() < layout.rows + image)
        return std::nullopt;
    return layout;
}

// Handles the operations that need no source picture. Returns false, with nothing drawn, for one
// that does.
bool patBlt(QPainter& dc, const QRect& area, std::uint32_t rop) {
    dc.save();
    bool done = true;
    switch (rop) {
    case RopBlackness:
        // Source mode replaces what is there, alpha included, instead of blending over it.
        dc.setCompositionMode(QPainter::CompositionMode_Source);
        dc.fillRect(area, Qt::black);
        break;
    case RopWhiteness:
        dc.setCompositionMode(QPainter::CompositionMode_Source);
        dc.fillRect(area, Qt::white);
        break;
    case RopPatCopy:
        dc.setCompositionMode(QPainter::CompositionMode_Source);
        dc.fillRect(area, dc.brush());
        break;
    case RopPatInvert:
        // XOR with the same brush a second time brings the old pixels back.
        dc.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        dc.fillRect(area, dc.brush());
        break;
    case RopDstInvert:
        dc.setCompositionMode(QPainter::RasterOp_NotDestination);
        dc.fillRect(area, Qt::black);
        break;
    default:
        // Every other operation reads a source, which there is none of.
        done = false;
        break;
    }
    dc.restore();
    return done;
}

// Nothing is returned for an operation that has no mode here, and drawDibStretched then fails
// without drawing.
std::optional<QPainter::CompositionMode> modeOf(std::uint32_t rop) {
    switch (rop) {
    case RopSrcCopy:
        // The rows are opaque, so drawing over is copying, and every paint device (PDF too) does it.
        return QPainter::CompositionMode_SourceOver;
    case RopSrcInvert:
        return QPainter::RasterOp_SourceXorDestination;
    case RopSrcAnd:
        return QPainter::RasterOp_SourceAndDestination;
    case RopSrcPaint:
        return QPainter::RasterOp_SourceOrDestination;
    case RopNotSrcCopy:
        return QPainter::RasterOp_NotSource;
    default:
        return std::nullopt;
    }
}

} // namespace

// No length is passed, so the caller must make sure the whole header can be read. layoutOf checks
// that first, and makeDibFromBitmap passes a header it has just filled.
std::uint16_t dibColorCount(const std::uint8_t* header) {
    const bool core = get32(header) == DibCoreHeaderSize;
    if (!core) {
        // A count stated in the header wins over the depth's own, even at 24 bits, where the table
        // is not used for pixels but still lies before the rows.
        if (const std::uint32_t used = get32(header + 32); used != 0)
            return static_cast<std::uint16_t>(used);
    }
    switch (core ? get16(header + 10) : get16(header + 14)) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    default:
        return 0;
    }
}

std::uint16_t dibColorTableSize(const std::uint8_t* header) {
    // Core tables hold three bytes a colour, the others four.
    const std::uint32_t entry = get32(header) == DibCoreHeaderSize ? 3 : 4;
    return static_cast<std::uint16_t>(dibColorCount(header) * entry);
}

// Returns 0 for a negative size, an empty picture or a result beyond 32 bits, so callers treat 0
// as failure.
std::uint32_t dibImageSize(std::int64_t width, std::int64_t height, std::uint16_t bitsPerPixel,
                           std::uint32_t compression) {
    if (width < 0 || height < 0 || width > std::numeric_limits<std::uint32_t>::max())
        return 0;
    // Rounds the row up to whole 32-bit units: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32
    // = 8 units, 32 bytes.
    const std::uint64_t row = (static_cast<std::uint64_t>(width) * bitsPerPixel + 31) / 32 * 4;
    // Dividing the limit tests the product before it is formed, so the multiplication below cannot
    // wrap.
    if (height != 0 && row > std::numeric_limits<std::uint32_t>::max() / static_cast<std::uint64_t>(height))
        return 0;
    std::uint64_t size = row * static_cast<std::uint64_t>(height);
    if (compression != DibRgb)
        size = size * 3 / 2;
    return size > std::numeric_limits<std::uint32_t>::max() ? 0 : static_cast<std::uint32_t>(size);
}

Dib makeDibFromBitmap(const QImage& bitmap, std::uint32_t compression, std::uint16_t bitsPerPixel,
                      const QList<QRgb>& palette) {
    if (bitmap.isNull())
        return nullptr;
    // Zero asks for the bitmap's own depth, which must still pass the check below.
    if (bitsPerPixel == 0)
        bitsPerPixel = static_cast<std::uint16_t>(bitmap.depth());
    if (!drawnDepth(bitsPerPixel) || compression != DibRgb)
        return nullptr;
    const std::int32_t width = bitmap.width();
    const std::int32_t height = bitmap.height();
    const std::uint32_t imageSize = dibImageSize(width, height, bitsPerPixel, compression);
    if (imageSize == 0)
        return nullptr;

    std::uint8_t header[DibInfoHeaderSize] = {};
    put32(header, DibInfoHeaderSize);
    put32(header + 4, static_cast<std::uint32_t>(width));
    // A positive height marks the rows as stored from the bottom up, the order the loop below
    // writes.
    put32(header + 8, static_cast<std::uint32_t>(height));
    put16(header + 12, 1);
    put16(header + 14, bitsPerPixel);
    put32(header + 16, compression);
    put32(header + 20, imageSize);
    // The colours-used field was left zero, so the depth alone decides: 2, 16, 256, or 0 when
    // pixels hold their colours themselves.
    const std::uint16_t colours = dibColorCount(header);
    // Added in 64 bits, so that the check below sees a sum too large for 32.
    const std::uint64_t total = std::uint64_t{DibInfoHeaderSize} + dibColorTableSize(header) + imageSize;
    if (total > std::numeric_limits<std::uint32_t>::max())
        return nullptr;
    Dib dib;
    try {
        dib = std::make_unique<DibBlock>(static_cast<std::size_t>(total));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    std::uint8_t* out = dib->data();
    std::copy(header, header + DibInfoHeaderSize, out);

    QList<QRgb> table;
    if (colours != 0) {
        // The table gets exactly as many entries as the header implies: a longer palette is cut, a
        // shorter one filled with black. The loop below and the packed indexes both depend on
        // that.
        table = (palette.isEmpty() ? defaultPalette(colours) : palette).mid(0, colours);
        while (table.size() < colours)
            table.push_back(qRgb(0, 0, 0));
        for (int i = 0; i < colours; ++i) {
            std::uint8_t* entry = out + DibInfoHeaderSize + 4 * i;
            entry[0] = static_cast<std::uint8_t>(qBlue(table[i]));
            entry[1] = static_cast<std::uint8_t>(qGreen(table[i]));
            entry[2] = static_cast<std::uint8_t>(qRed(table[i]));
        }
    }
    // Conversion against this same table makes each pixel an index into the entries just written.
    const QImage source = colours != 0 ? bitmap.convertToFormat(QImage::Format_Indexed8, table)
                                       : bitmap.convertToFormat(QImage::Format_RGB32);
    if (source.isNull())
        return nullptr;
    const std::size_t stride = imageSize / static_cast<std::uint32_t>(height);
    std::uint8_t* rows = out + DibInfoHeaderSize + dibColorTableSize(header);
    // Rows go from the bottom of the picture up.
    for (std::int32_t r = 0; r < height; ++r) {
        std::uint8_t* row = rows + stride * static_cast<std::size_t>(r);
        const std::int32_t y = height - 1 - r;
        for (std::int32_t x = 0; x < width; ++x) {
            if (colours != 0) {
                const int index = source.pixelIndex(x, y);
                // The leftmost pixel takes the highest bits. At 4 bits, x = 2 gives shift 4 in
                // byte 1, and x = 3 gives shift 0 in the same byte.
                const int shift = 8 - bitsPerPixel - (x * bitsPerPixel) % 8;
                // ORed in, because neighbouring pixels can share a byte.
                row[x * bitsPerPixel / 8] |= static_cast<std::uint8_t>(index << shift);
                continue;
            }
            const QRgb pixel = source.pixel(x, y);
            if (bitsPerPixel == 16) {
                // Five bits a colour with red on top: 255, 128, 0 becomes 31, 16, 0 and is stored
                // as 0x7E00.
                put16(row + 2 * x,
                      static_cast<std::uint16_t>(((qRed(pixel) >> 3) << 10) | ((qGreen(pixel) >> 3) << 5) |
                                                 (qBlue(pixel) >> 3)));
                continue;
            }
            std::uint8_t* at = row + static_cast<std::size_t>(x) * (bitsPerPixel / 8);
            at[0] = static_cast<std::uint8_t>(qBlue(pixel));
            at[1] = static_cast<std::uint8_t>(qGreen(pixel));
            at[2] = static_cast<std::uint8_t>(qRed(pixel));
        }
    }
    return dib;
}

// Returns a null image when layoutOf turns the block away or the image cannot be allocated.
QImage dibToImage(const DibBlock& dib) {
    const std::optional<DibLayout> layout = layoutOf(dib);
    if (!layout)
        return {};
    const std::uint8_t* p = dib.data();
    const std::uint8_t* table = p + (get32(p) & 0xFFFFu);
    const std::size_t entry = layout->core ? 3 : 4;
    const std::size_t colours = layout->table / entry;
    const std::int32_t height = std::abs(layout->height);
    QImage image(layout->width, height, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    const std::uint16_t bits = layout->bits;
    for (std::int32_t r = 0; r < height; ++r) {
        const std::uint8_t* row = p + layout->rows + layout->stride * static_cast<std::size_t>(r);
        // Of four rows, the first stored one lands on y = 3 when the height is positive and on y =
        // 0 when it is negative.
        const std::int32_t y = layout->height > 0 ? height - 1 - r : r;
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (std::int32_t x = 0; x < layout->width; ++x) {
            if (bits <= 8) {
                const int shift = 8 - bits - (x * bits) % 8;
                // Undoes the packing in makeDibFromBitmap: shift the pixel down, then mask off its
                // neighbours.
                const std::size_t index = (row[x * bits / 8] >> shift) & ((1u << bits) - 1);
                const std::uint8_t* c = table + entry * index;
                // A stated colour count may be smaller than the depth can address; an index past
                // it gives black and the table is not read.
                line[x] = index < colours ? qRgb(c[2], c[1], c[0]) : qRgb(0, 0, 0);
            } else if (bits == 16) {
                const std::uint16_t v = get16(row + 2 * x);
                // Repeats the top bits at the bottom so the full range is reached: 31 becomes 255,
                // where a plain shift would stop at 248.
                const auto wide = [](int five) { return (five << 3) | (five >> 2); };
                line[x] = qRgb(wide((v >> 10) & 31), wide((v >> 5) & 31), wide(v & 31));
            } else {
                const std::uint8_t* c = row + static_cast<std::size_t>(x) * (bits / 8);
                // At 32 bits the fourth byte is skipped, and qRgb makes the pixel opaque.
                line[x] = qRgb(c[2], c[1], c[0]);
            }
        }
    }
    return image;
}

bool drawDibStretched(QPainter& dc, int x, int y, int width, int height, const DibBlock* dib, int srcX,
                      int srcY, int srcWidth, int srcHeight, std::uint32_t rop) {
    // Without a picture the source rectangle is ignored and just the operations of patBlt can
    // succeed.
    if (dib == nullptr)
        return patBlt(dc, QRect(x, y, width, height).normalized(), rop);
    const std::optional<QPainter::CompositionMode> mode = modeOf(rop);
    const QImage image = dibToImage(*dib);
    if (image.isNull() || !mode)
        return false;
    // An empty rectangle counts as drawn, but a bad block or unknown operation has already failed
    // above.
    if (width == 0 || height == 0 || srcWidth == 0 || srcHeight == 0)
        return true;
    // Negative sizes mirror, as the destination and source rectangles then run the other way.
    const bool flipX = (width < 0) != (srcWidth < 0);
    // Two negative sizes cancel out: a height of -20 mirrors a source height of 10, but not one of
    // -10.
    const bool flipY = (height < 0) != (srcHeight < 0);
    // Source coordinates count from the top left of the upright image, whichever way the block
    // stores its rows.
    const QRect source = QRect(srcX, srcY, srcWidth, srcHeight).normalized().intersected(image.rect());
    if (source.isEmpty())
        return true;
    // The caller's painter gets its own composition mode back afterwards.
    dc.save();
    dc.setCompositionMode(*mode);
    dc.drawImage(QRect(x, y, width, height).normalized(), image.copy(source).mirrored(flipX, flipY));
    dc.restore();
    return true;
}

} // namespace ui
