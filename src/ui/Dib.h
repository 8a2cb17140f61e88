#pragma once
// Packed device-independent bitmaps: the header, the colour table and the pixel rows of a picture in
// one block, every field little-endian in the published layout, so a picture can be handed to a
// printer (or written to a .bmp file behind a 14-byte file header) whatever the screen's format.
// Window printing converts the picture of a window with makeDibFromBitmap and draws it on the page
// with drawDibStretched.

#include <QImage>
#include <QList>
#include <QPainter>
#include <cstdint>
#include <memory>
#include <vector>

namespace ui {

using DibBlock = std::vector<std::uint8_t>;
// A DIB as the conversion hands it over; null when there is none.
using Dib = std::unique_ptr<DibBlock>;

constexpr std::uint32_t DibCoreHeaderSize = 12;
constexpr std::uint32_t DibInfoHeaderSize = 40;
// Compressions (biCompression).
constexpr std::uint32_t DibRgb = 0, DibRle8 = 1, DibRle4 = 2, DibBitfields = 3;
// Raster operations.
constexpr std::uint32_t RopSrcCopy = 0x00CC0020, RopSrcInvert = 0x00660046, RopSrcAnd = 0x008800C6,
                        RopSrcPaint = 0x00EE0086, RopNotSrcCopy = 0x00330008, RopPatCopy = 0x00F00021,
                        RopPatInvert = 0x005A0049, RopDstInvert = 0x00550009, RopBlackness = 0x00000042,
                        RopWhiteness = 0x00FF0062;

// The number of colour-table entries the header asks for: a non-zero biClrUsed of an info header,
// else 2, 16 or 256 for 1, 4 or 8 bits per pixel and 0 for the rest. A core header (12 bytes) has no
// biClrUsed. The header must hold at least its size field and, past 12 bytes, 36 more.
std::uint16_t dibColorCount(const std::uint8_t* header);
// The colour table's size in bytes: 3 per entry after a core header, 4 after any other.
std::uint16_t dibColorTableSize(const std::uint8_t* header);
// The bytes of the pixel rows: rows of whole 32-bit words, and half as much again for a compression
// other than DibRgb; 0 when the size does not fit 32 bits.
std::uint32_t dibImageSize(std::int64_t width, std::int64_t height, std::uint16_t bitsPerPixel,
                           std::uint32_t compression);

// The picture as a DIB with an info header, at bitsPerPixel (0: the picture's own depth) with the
// palette's colours (empty: the default palette) for 1, 4 and 8 bits. Null for a null picture, a depth
// other than 1, 4, 8, 16, 24 or 32, a compression other than DibRgb (rows are written uncompressed
// only) and a picture whose size does not fit 32 bits.
Dib makeDibFromBitmap(const QImage& bitmap, std::uint32_t compression, std::uint16_t bitsPerPixel,
                      const QList<QRgb>& palette = {});

// Draws the source rectangle of the DIB (in its pixels, counted from its top row) stretched onto the
// destination rectangle with the raster operation; a null DIB fills the destination with the
// operation alone, which only the operations without a source can do. False when the block is not a
// whole DIB of a kind drawn here, or the operation is not one of those above.
bool drawDibStretched(QPainter& dc, int x, int y, int width, int height, const DibBlock* dib, int srcX,
                      int srcY, int srcWidth, int srcHeight, std::uint32_t rop);

// The DIB's pixels as an image; null when the block is not a whole DIB of a kind drawn here.
QImage dibToImage(const DibBlock& dib);

} // namespace ui
