// A row as high as textLineHeight holds every glyph's ink whole when its text stands at the font's ascent,
// as the text windows draw it: the underscore of "_start" included, in whatever face the fonts resolve to.

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include "ui/LogFont.h"
#include "ui/TextLineHeight.h"

namespace {

// The lowest row of ink the text leaves below the top of its row, drawn as the windows draw it.
int lowestInk(const QFont& font, const QString& text) {
    const QFontMetrics metrics(font);
    const int height = 3 * metrics.height();
    QImage picture(metrics.horizontalAdvance(text) + 8, height, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(2, metrics.ascent(), text);
    }
    int lowest = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qGray(picture.pixel(x, y)) < 160)
                lowest = y;
    return lowest;
}

TEST(TextLineHeight, ARowOfThatHeightHoldsTheUnderscoreWhole) {
    QFont courier = ui::makeCourierLogFont().toQFont();
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    for (QFont font : {courier, fixed, general}) {
        for (const int pixels : {10, 11, 12, 13, 14, 16, 20}) {
            font.setPixelSize(pixels);
            SCOPED_TRACE(font.family().toStdString() + " " + std::to_string(pixels));
            const QFontMetrics metrics(font);
            const int height = ui::textLineHeight(metrics);
            EXPECT_GE(height, metrics.height());
            const int lowest = lowestInk(font, QStringLiteral("void _start(void) gjpqy"));
            ASSERT_GE(lowest, metrics.ascent()) << "the underscore left no ink below the baseline";
            EXPECT_LT(lowest, height);
        }
    }
}

} // namespace
