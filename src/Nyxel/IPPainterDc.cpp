/*
 * Turns the panel's drawing calls into QPainter calls and bridges the two sets of rules about
 * edges, pens and fills. The shape methods first set pen and brush through use(), because the
 * painter keeps whatever the previous call left there. Rectangles pass through toQRect; outlined
 * shapes are then drawn one pixel smaller, because Qt's outline with a one-pixel pen reaches one
 * pixel past the given width and height.
 */
#include "Nyxel/IPPainterDc.h"

#include "Nyxel/PanelTracker.h"

#include "ui/Colour.h"

#include <QImage>
#include <QPolygon>
#include <algorithm>

namespace {

// Windows rectangles leave out their right and bottom edges.
QRect toQRect(const PanelRect& r) {
    return QRect(r.left, r.top, r.width(), r.height());
}

} // namespace

// A visible pen is at least 1 wide, since Qt treats width 0 as a cosmetic pen that ignores the
// painter's scale. An empty fill must clear the brush, or the shape would be filled with the last
// colour used.
void IPPainterDc::use(const IPPen& pen, IPFill fill) {
    if (pen.visible)
        painter_.setPen(QPen(ui::toQColor(pen.colour), std::max(pen.width, 1)));
    else
        painter_.setPen(Qt::NoPen);
    if (fill)
        painter_.setBrush(ui::toQColor(*fill));
    else
        painter_.setBrush(Qt::NoBrush);
}

void IPPainterDc::line(PanelPoint from, PanelPoint to, const IPPen& pen) {
    use(pen, std::nullopt);
    painter_.drawLine(from.x, from.y, to.x, to.y);
}

void IPPainterDc::polygon(const std::vector<PanelPoint>& points, const IPPen& pen, IPFill fill) {
    QPolygon shape;
    for (const PanelPoint& p : points)
        shape << QPoint(p.x, p.y);
    use(pen, fill);
    painter_.drawPolygon(shape);
}

void IPPainterDc::rectangle(const PanelRect& rect, const IPPen& pen, IPFill fill) {
    // Without an outline Qt fills exactly the size given, so the one-pixel reduction below would
    // lose a row and a column. For left 10 and right 20 this fills pixels 10 to 19, the same ones
    // an outlined rectangle covers.
    if (!pen.visible && fill) {
        painter_.fillRect(toQRect(rect), ui::toQColor(*fill));
        return;
    }
    use(pen, fill);
    painter_.drawRect(toQRect(rect).adjusted(0, 0, -1, -1));
}

void IPPainterDc::roundRect(const PanelRect& rect, const IPPen& pen, IPFill fill) {
    use(pen, fill);
    painter_.drawRoundedRect(toQRect(rect).adjusted(0, 0, -1, -1), 1.5, 1.5);
}

void IPPainterDc::ellipse(const PanelRect& box, const IPPen& pen, IPFill fill) {
    use(pen, fill);
    painter_.drawEllipse(toQRect(box).adjusted(0, 0, -1, -1));
}

void IPPainterDc::text(const PanelRect& rect, std::string_view text, std::uint32_t colour,
                       std::uint32_t align) {
    int flags = Qt::TextDontClip;
    // Left and top are 0 and can't be tested as bits, so they are what remains when no other flag
    // is set. Right wins over centre if both are given.
    flags |= (align & AlignRight)     ? Qt::AlignRight
             : (align & AlignHCenter) ? Qt::AlignHCenter
                                      : Qt::AlignLeft;
    flags |= (align & AlignBottom)    ? Qt::AlignBottom
             : (align & AlignVCenter) ? Qt::AlignVCenter
                                      : Qt::AlignTop;
    flags |= (align & WordWrap) ? Qt::TextWordWrap : Qt::TextSingleLine;
    painter_.setPen(ui::toQColor(colour));
    painter_.drawText(toQRect(rect), flags, QString::fromUtf8(text.data(), static_cast<int>(text.size())));
}

std::int32_t IPPainterDc::textHeight() {
    return painter_.fontMetrics().height();
}

void IPPainterDc::tracker(const PanelRect& rect) {
    const QRect r = toQRect(rect).adjusted(0, 0, -1, -1);
    painter_.setBrush(Qt::NoBrush);
    painter_.setPen(QPen(Qt::black, 1));
    painter_.drawRect(r);
    const PanelSize frame{rect.width(), rect.height()};
    // Handles are worked out for a frame whose corner is at 0,0 and moved to the control's place
    // afterwards.
    for (const PanelTracker::Hit which : PanelTracker::handles)
        if (const std::optional<PanelRect> square = PanelTracker::handle(which, frame))
            painter_.fillRect(toQRect(*square).translated(rect.left, rect.top), Qt::black);
}

void IPPainterDc::bitmap(const PanelBitmap& picture, const PanelRect& into) {
    if (picture.width <= 0 || picture.height <= 0)
        return;
    QImage image(picture.width, picture.height, QImage::Format_RGB32);
    for (int y = 0; y < picture.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // The row offset is computed as size_t so that a large picture can't overflow 32 bits;
        // `pixels` must hold width times height entries.
        const std::uint32_t* from = picture.pixels.data() + static_cast<std::size_t>(y) * picture.width;
        for (int x = 0; x < picture.width; ++x)
            line[x] = 0xFF000000u | from[x];
    }
    painter_.drawImage(toQRect(into), image);
}

void IPPainterDc::cornerMark(PanelPoint bottomRight) {
    // A 40 x 40 mark of the design state: a framed square with a set-square in it.
    const QRect mark(bottomRight.x - 40, bottomRight.y - 40, 40, 40);
    painter_.setPen(QPen(Qt::darkGray, 1));
    painter_.setBrush(QColor(240, 240, 240));
    painter_.drawRect(mark.adjusted(0, 0, -1, -1));
    painter_.setBrush(Qt::NoBrush);
    // QRect's bottom and right are the last pixels inside: for the point 100,100 the mark covers
    // 60 to 99 and the corners are 68,68, then 68,91 and 91,91.
    painter_.drawPolygon(QPolygon({mark.topLeft() + QPoint(8, 8), mark.bottomLeft() + QPoint(8, -8),
                                   mark.bottomRight() + QPoint(-8, -8)}));
}
