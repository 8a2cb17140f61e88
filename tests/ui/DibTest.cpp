// Packed device-independent bitmaps: colour counts by header kind, the conversion of a picture field by
// field, a .bmp reader of its own decoding what the conversion wrote, and stretched drawing.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <cstdint>
#include <cstdlib>
#include <tuple>
#include <vector>

#include "ui/Dib.h"

namespace {

std::uint32_t u32(const ui::DibBlock& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t u16(const ui::DibBlock& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// A header of the given size (12 for a core header) with its bit count and biClrUsed.
std::vector<std::uint8_t> header(std::uint32_t size, std::uint16_t bits, std::uint32_t used = 0) {
    std::vector<std::uint8_t> h(40, 0);
    h[0] = static_cast<std::uint8_t>(size);
    const std::size_t bitsAt = size == 12 ? 10 : 14;
    h[bitsAt] = static_cast<std::uint8_t>(bits);
    if (size != 12)
        h[32] = static_cast<std::uint8_t>(used);
    else
        h[32] = 0xFF; // past a core header: never read
    return h;
}

// The DIB behind a 14-byte file header, as a .bmp file holds it.
QByteArray bmpFile(const ui::DibBlock& dib) {
    const std::uint32_t offset = 14 + (u32(dib, 0) & 0xFFFF) + ui::dibColorTableSize(dib.data());
    QByteArray file("BM");
    const auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file.append(static_cast<char>(v >> (8 * i)));
    };
    put(static_cast<std::uint32_t>(14 + dib.size()), 4);
    put(0, 4);
    put(offset, 4);
    file.append(reinterpret_cast<const char*>(dib.data()), static_cast<qsizetype>(dib.size()));
    return file;
}

QImage readBmp(const QByteArray& file) {
    QByteArray copy = file;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "BMP");
    return reader.read();
}

// A picture with a different colour in each corner and a gradient between.
QImage sample(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y,
                           qRgb(x * 255 / std::max(1, w - 1), y * 255 / std::max(1, h - 1), (x * y) % 256));
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(w - 1, h - 1, qRgb(0, 0, 255));
    return image;
}

} // namespace

TEST(DibTest, ColourCountsAndTableSizesByHeaderKind) {
    const struct {
        std::uint32_t size;
        std::uint16_t bits;
        std::uint32_t used;
        std::uint16_t count, table;
    } cases[] = {
        {40, 1, 0, 2, 8},       {40, 4, 0, 16, 64}, {40, 8, 0, 256, 1024}, {40, 24, 0, 0, 0},
        {40, 32, 0, 0, 0},      {40, 0, 0, 0, 0},   {40, 16, 0, 0, 0},     {40, 1, 5, 5, 20},
        {40, 24, 5, 5, 20},     {12, 4, 0, 16, 48}, {12, 8, 0, 256, 768},  {12, 24, 0, 0, 0},
        {108, 8, 0, 256, 1024}, // a longer header that begins like the info header
    };
    for (const auto& c : cases) {
        const auto h = header(c.size, c.bits, c.used);
        EXPECT_EQ(ui::dibColorCount(h.data()), c.count) << c.size << "/" << c.bits << "/" << c.used;
        EXPECT_EQ(ui::dibColorTableSize(h.data()), c.table) << c.size << "/" << c.bits << "/" << c.used;
    }
}

TEST(DibTest, ImageSizesInWholeWordRows) {
    EXPECT_EQ(ui::dibImageSize(10, 3, 24, ui::DibRgb), 96u); // 30 bytes a row, 32 with padding
    EXPECT_EQ(ui::dibImageSize(10, 3, 24, ui::DibRle8), 144u);
    EXPECT_EQ(ui::dibImageSize(9, 2, 1, ui::DibRgb), 8u);
    EXPECT_EQ(ui::dibImageSize(70000, 70000, 32, ui::DibRgb), 0u) << "beyond 32 bits";
}

TEST(DibTest, APictureBecomesAnInfoHeaderTheRowsAndNothingElse) {
    const QImage picture = sample(10, 3);
    const ui::Dib dib = ui::makeDibFromBitmap(picture, ui::DibRgb, 24);
    ASSERT_NE(dib, nullptr);
    const ui::DibBlock& b = *dib;
    ASSERT_EQ(b.size(), 40u + 96u);
    EXPECT_EQ(
        std::make_tuple(u32(b, 0), u32(b, 4), u32(b, 8), u16(b, 12), u16(b, 14), u32(b, 16), u32(b, 20)),
        std::make_tuple(40u, 10u, 3u, std::uint16_t{1}, std::uint16_t{24}, 0u, 96u));
    EXPECT_EQ(std::make_tuple(u32(b, 24), u32(b, 28), u32(b, 32), u32(b, 36)),
              std::make_tuple(0u, 0u, 0u, 0u));
    // Rows from the bottom up, blue green red: the top-left red pixel starts the last row.
    EXPECT_EQ(std::make_tuple(b[40 + 64], b[40 + 65], b[40 + 66]), std::make_tuple(0, 0, 255));
    EXPECT_EQ(std::make_tuple(b[40 + 27], b[40 + 28], b[40 + 29]), std::make_tuple(255, 0, 0));

    // The picture's own depth: 32 bits, no colour table.
    const ui::Dib own = ui::makeDibFromBitmap(picture, ui::DibRgb, 0);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(u16(*own, 14), 32);
    EXPECT_EQ(own->size(), 40u + 10u * 4u * 3u);

    EXPECT_EQ(ui::makeDibFromBitmap(QImage(), ui::DibRgb, 0), nullptr);
    EXPECT_EQ(ui::makeDibFromBitmap(picture, ui::DibRle8, 8), nullptr)
        << "rows are written uncompressed only";
    EXPECT_EQ(ui::makeDibFromBitmap(picture, ui::DibRgb, 2), nullptr);
}

TEST(DibTest, AnotherBmpReaderDecodesWhatWasWritten) {
    const QImage picture = sample(13, 7); // odd sizes: every row padded
    for (const std::uint16_t bits : {32, 24, 16, 8, 4, 1}) {
        SCOPED_TRACE(bits);
        const ui::Dib dib = ui::makeDibFromBitmap(picture, ui::DibRgb, bits);
        ASSERT_NE(dib, nullptr);
        const QImage decoded = readBmp(bmpFile(*dib));
        ASSERT_FALSE(decoded.isNull());
        EXPECT_EQ(decoded.size(), picture.size());
        // Our own reading of the block agrees with the other reader; 5-bit channels may be widened
        // to 8 bits in more than one way.
        const QImage ours = ui::dibToImage(*dib);
        const QImage theirs = decoded.convertToFormat(QImage::Format_RGB32);
        const int slack = bits == 16 ? 7 : 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb a = ours.pixel(x, y), b = theirs.pixel(x, y);
                ASSERT_LE(std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                              std::abs(qBlue(a) - qBlue(b)),
                          3 * slack)
                    << x << "," << y;
            }
        if (bits >= 24) {
            EXPECT_EQ(theirs, picture);
        }
    }
    // Indexed rows take the nearest colour of the table they name.
    const ui::Dib mono = ui::makeDibFromBitmap(picture, ui::DibRgb, 1, {qRgb(0, 0, 0), qRgb(255, 255, 255)});
    ASSERT_NE(mono, nullptr);
    const QImage decoded = readBmp(bmpFile(*mono)).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(decoded.pixel(12, 6), qRgb(0, 0, 0)) << "dark blue is nearer black";
    EXPECT_EQ(decoded.pixel(12, 5), qRgb(255, 255, 255)) << "(255, 212, 60) is nearer white";
}

TEST(DibTest, StretchedDrawingAndTheFillWithoutADib) {
    const QImage picture = sample(10, 4);
    const ui::Dib dib = ui::makeDibFromBitmap(picture, ui::DibRgb, 24);
    ASSERT_NE(dib, nullptr);
    QImage page(40, 20, QImage::Format_RGB32);
    page.fill(Qt::gray);
    {
        QPainter p(&page);
        EXPECT_TRUE(ui::drawDibStretched(p, 0, 0, 20, 8, dib.get(), 0, 0, 10, 4, ui::RopSrcCopy));
        // A null DIB fills with the operation alone.
        EXPECT_TRUE(ui::drawDibStretched(p, 30, 10, 5, 5, nullptr, 0, 0, 0, 0, ui::RopBlackness));
        EXPECT_FALSE(ui::drawDibStretched(p, 30, 10, 5, 5, nullptr, 0, 0, 0, 0, ui::RopSrcCopy));
        // Nothing to draw is no failure; a block that is no whole DIB is.
        EXPECT_TRUE(ui::drawDibStretched(p, 0, 0, 0, 0, dib.get(), 0, 0, 10, 4, ui::RopSrcCopy));
        ui::DibBlock cut(dib->begin(), dib->begin() + 60);
        EXPECT_FALSE(ui::drawDibStretched(p, 0, 0, 5, 5, &cut, 0, 0, 10, 4, ui::RopSrcCopy));
    }
    EXPECT_EQ(page.pixel(0, 0), qRgb(255, 0, 0)); // each source pixel doubled
    EXPECT_EQ(page.pixel(1, 1), qRgb(255, 0, 0));
    EXPECT_EQ(page.pixel(19, 7), qRgb(0, 0, 255));
    EXPECT_EQ(page.pixel(25, 5), QColor(Qt::gray).rgb());
    EXPECT_EQ(page.pixel(32, 12), qRgb(0, 0, 0));
}
