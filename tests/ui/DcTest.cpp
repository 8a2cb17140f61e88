/*
 * Draws into a small in-memory image and reads single pixels back, so every expectation is an
 * exact colour and no window is needed. Colours go in as numbers with red in the low byte and are
 * compared as QRgb values. Each drawing test lets its Dc go out of scope before it looks at the
 * pixels. The text tests turn antialiasing off, which leaves only pure text and background colours
 * to count.
 */
#include "ui/Dc.h"
#include "ui/Colour.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

QRgb rgb(int r, int g, int b) {
    return qRgb(r, g, b);
}

} // namespace

TEST(ColourTest, ConvertsBgrNumbersBothWays) {
    struct Case {
        std::uint32_t bgr;
        int r, g, b;
    };
    // Red is the low byte and blue the third: 0x00123456 gives red 0x56, green 0x34 and blue 0x12.
    // Three different bytes show up swapped channels, which white and black cannot.
    const Case cases[] = {
        {0x000000FF, 255, 0, 0},        {0x0000FF00, 0, 255, 0},     {0x00FF0000, 0, 0, 255},
        {0x00123456, 0x56, 0x34, 0x12}, {0x00FFFFFF, 255, 255, 255}, {0x00000000, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const QColor colour = ui::toQColor(c.bgr);
        EXPECT_EQ(colour.red(), c.r) << std::hex << c.bgr;
        EXPECT_EQ(colour.green(), c.g) << std::hex << c.bgr;
        EXPECT_EQ(colour.blue(), c.b) << std::hex << c.bgr;
        EXPECT_EQ(ui::fromQColor(colour), c.bgr);
    }
    // The top byte is not part of the colour.
    EXPECT_EQ(ui::toQColor(0xFF0000FF), QColor(255, 0, 0));
}

class DcTest : public testing::Test {
protected:
    // On a white start any other colour marks a touched pixel.
    DcTest() : image(64, 32, QImage::Format_RGB32) { image.fill(Qt::white); }
    QImage image;
};

TEST_F(DcTest, FillAndInvertChangeExactlyTheirRectangles) {
    {
        ui::Dc dc(&image);
        dc.fillRect(QRect(0, 0, 32, 32), 0x000000FF);
        // The fill covers x 0 to 31 and the inversion x 16 to 47 in the upper half, so both meet
        // at x 16 to 31. There red becomes cyan; where only the inversion reaches, white becomes
        // black.
        dc.invertRect(QRect(16, 0, 32, 16));
    }
    EXPECT_EQ(image.pixel(5, 20), rgb(255, 0, 0));   // filled only
    EXPECT_EQ(image.pixel(20, 5), rgb(0, 255, 255)); // filled and inverted
    EXPECT_EQ(image.pixel(40, 5), rgb(0, 0, 0));     // inverted only
    EXPECT_EQ(image.pixel(40, 20), rgb(255, 255, 255));
    EXPECT_EQ(image.pixel(50, 5), rgb(255, 255, 255)); // right of the inverted cell

    {
        ui::Dc dc(&image);
        // A second inversion of the same rectangle undoes the first: cyan returns to red and black
        // to white.
        dc.invertRect(QRect(16, 0, 32, 16));
    }
    EXPECT_EQ(image.pixel(20, 5), rgb(255, 0, 0));
    EXPECT_EQ(image.pixel(40, 5), rgb(255, 255, 255));
}

TEST_F(DcTest, TextIsDrawnInItsCellInTheGivenColours) {
    QFont font(QStringLiteral("DejaVu Sans Mono"), 12);
    font.setStyleStrategy(QFont::NoAntialias);
    QSize extent;
    {
        ui::Dc dc(&image);
        dc.setFont(font);
        // The setters return the previous colour, so these two lines also pin the defaults, black
        // on white.
        EXPECT_EQ(dc.setTextColour(0x00FF0000), 0x00000000u);
        EXPECT_EQ(dc.setBkColour(0x0000FF00), 0x00FFFFFFu);
        dc.textOut(4, 6, std::string_view("WM"));
        extent = dc.textExtent(QStringLiteral("WM"));
    }
    ASSERT_GT(extent.width(), 0);
    int text = 0, background = 0, other = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Drawing and measuring must agree: no pixel may change outside the extent measured
            // for the same string.
            if (!QRect(QPoint(4, 6), extent).contains(x, y)) {
                ASSERT_EQ(pixel, rgb(255, 255, 255)) << "outside the cell at " << x << "," << y;
            } else if (pixel == rgb(0, 0, 255)) {
                ++text;
            } else if (pixel == rgb(0, 255, 0)) {
                ++background;
            } else {
                ++other;
            }
        }
    }
    EXPECT_GT(text, 10);
    EXPECT_GT(background, text);
    EXPECT_EQ(other, 0);
    // The cell's top row is background: the text hangs from the given y, it does not stand on it.
    EXPECT_EQ(image.pixel(4, 6), rgb(0, 255, 0));
}

TEST_F(DcTest, TransparentTextLeavesTheBackground) {
    QFont font(QStringLiteral("DejaVu Sans Mono"), 12);
    font.setStyleStrategy(QFont::NoAntialias);
    {
        ui::Dc dc(&image);
        dc.setFont(font);
        dc.setBkColour(0x0000FF00);
        EXPECT_EQ(dc.setBkMode(ui::BkMode::Transparent), ui::BkMode::Opaque);
        dc.textOut(4, 6, QStringLiteral("WM"));
    }
    int text = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            ASSERT_NE(pixel, rgb(0, 255, 0));
            // No text colour was set, so glyph pixels are the default black; each match adds one.
            text += pixel == rgb(0, 0, 0);
        }
    }
    EXPECT_GT(text, 10);
}
