/*
 * Paints the small run-state pictures in code and hands them out by resource number.
 * runStatePicture looks in its cache, then in the table of looks, and has drawn paint a picture on
 * its first request. drawn puts the shape down before the lettering, because the shape decides the
 * room and the ink the lettering gets.
 */
#include "KivStatus/RunStatePicture.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygonF>
#include <cmath>
#include <map>

namespace {

constexpr int side = 32;

enum class Shape { None, Lamp, Ball, Octagon };

struct Look {
    int resource;
    const char* lettering; // lines separated by '\n'
    Shape shape;
    QRgb colour; // of the lamp, ball or octagon
};

constexpr QRgb red = qRgb(0xE0, 0x10, 0x10);
constexpr QRgb green = qRgb(0x10, 0xC0, 0x10);
constexpr QRgb darkGreen = qRgb(0x08, 0x80, 0x08);

// A resource belongs here once only, since the search stops at the first match. The 0 colour of
// the Shape::None rows is not read.
constexpr Look looks[] = {
    {116, "Run", Shape::Lamp, red},       {122, "Run", Shape::Lamp, green},
    {125, "RUN", Shape::Ball, green},     {128, "RUN", Shape::Ball, darkGreen},
    {119, "STOP", Shape::Octagon, red},   {142, "NO\nCPU", Shape::None, 0},
    {187, "?", Shape::None, 0},           {196, "CPU\nIN\nRESET", Shape::None, 0},
    {193, "NO\nPWR", Shape::Lamp, green}, {191, "NO\nPWR", Shape::Lamp, red},
    {336, "VIO", Shape::Lamp, green},     {346, "SLEEP", Shape::None, 0},
    {347, "LOCK\nUP", Shape::Lamp, red},  {340, "?", Shape::None, 0},
    {341, "RUN", Shape::Ball, green},     {338, "STOP", Shape::Octagon, red},
};

QPixmap drawn(const Look& look) {
    QPixmap picture(side, side);
    // A new pixmap's contents are undefined until it is filled.
    picture.fill(QColor(0xC0, 0xC0, 0xC0));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QString lettering = QString::fromLatin1(look.lettering);
    const int lines = int(lettering.count('\n')) + 1;
    QRectF text(0, 0, side, side);
    QColor ink(Qt::black);
    switch (look.shape) {
    case Shape::None:
        break;
    case Shape::Lamp:
        // The lamp below the lettering.
        painter.setPen(Qt::black);
        painter.setBrush(QColor(look.colour));
        // The lamp spans x 11 to 21 and y 20 to 30, which leaves the 20 rows above it to the
        // lettering.
        painter.drawEllipse(QRectF(side / 2 - 5, side - 12, 10, 10));
        text.setBottom(side - 12);
        break;
    case Shape::Ball:
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(look.colour));
        painter.drawEllipse(QRectF(1, 1, side - 2, side - 2));
        ink = Qt::white;
        break;
    case Shape::Octagon: {
        QPolygonF octagon;
        for (int i = 0; i < 8; ++i) {
            // Starting at 22.5 degrees gives the octagon flat sides at the top, bottom, left and
            // right.
            const double angle = (22.5 + 45.0 * i) * M_PI / 180.0;
            octagon << QPointF(side / 2.0 + 15.5 * std::cos(angle), side / 2.0 + 15.5 * std::sin(angle));
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(look.colour));
        painter.drawPolygon(octagon);
        ink = Qt::white;
        break;
    }
    }
    QFont font;
    font.setBold(true);
    // As large as the lines fit: the longest one across (inside a ball's curve), all of them down.
    const int room = look.shape == Shape::Ball ? side - 6 : side - 2;
    // Two lines above a lamp start at 20 / 2 - 1 = 9 pixels, one line over a ball at 32 / 1 - 1 =
    // 31.
    font.setPixelSize(std::max(6, int(text.height()) / lines - 1));
    // The size only goes down from line to line, so a line already fitted still fits. It stops at
    // 6, even if a line is then too wide.
    for (const QString& line : lettering.split('\n'))
        while (font.pixelSize() > 6 && QFontMetrics(font).horizontalAdvance(line) > room)
            font.setPixelSize(font.pixelSize() - 1);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(text, Qt::AlignCenter, lettering);
    return picture;
}

} // namespace

// The returned reference stays valid as more pictures are added, because std::map does not move
// its elements. An unknown number is not cached and gets the shared null pixmap.
const QPixmap& runStatePicture(int resource) {
    // Drawn on first use, on the window thread, and kept for the program's life.
    static std::map<int, QPixmap> pictures;
    static const QPixmap none;
    if (const auto found = pictures.find(resource); found != pictures.end())
        return found->second;
    for (const Look& look : looks)
        if (look.resource == resource)
            return pictures.emplace(resource, drawn(look)).first->second;
    return none;
}
