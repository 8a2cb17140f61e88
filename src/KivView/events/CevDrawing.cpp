/*
 * Paints the event objects of a CevServEngine and the links between them through a ui::Dc. cevDraw
 * sets and measures the font first, hands the result to cevMeasured, then paints the objects in
 * index order and the links on top. For each object, cevDrawObject paints the shape, then the
 * event's text, then the label. The count it returns, summed by cevDraw, says how many info boxes
 * had their text replaced. cevDrawDrag draws the feedback while a link is dragged, and cevDragLink
 * decides which link the drag would hit.
 */
#include "KivView/events/CevDrawing.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPalette>
#include <QPolygon>
#include <algorithm>
#include <string>

#include "KivTrace/events/CevGeometry.h"
#include "KivTrace/events/CevServEngine.h"
#include "interfaces/IOrvEmuEvt.h"
#include "ui/Colour.h"

namespace {

// Blue sits in the high byte and red in the low one, so 0x0000FF is red and the 0xFF0000 in
// colourOf is blue.
constexpr std::uint32_t Black = 0x000000, White = 0xFFFFFF, Yellow = 0x00FFFF, Red = 0x0000FF;
constexpr std::int32_t MaxSymbol = 16;
constexpr std::int32_t BreakSize = 32;
// Cutting 9 from each corner of the 32 pixel square leaves straight edges of 14 pixels and slanted
// ones of about 13, close to a regular octagon.
constexpr std::int32_t BreakCut = 9;

// The NotAvailable bit is tested first, so it overrides the colour of every kind.
std::uint32_t colourOf(const CevObject& o) {
    if ((o.option & CevObject::NotAvailable) != 0)
        return White;
    switch (o.kind) {
    case CevIn:
        return 0x007F00;
    case CevOut:
    case CevMatch:
        return 0xFF0000;
    case CevBreak:
        return Red;
    default:
        return Black;
    }
}

// The symbol must fit its object in both directions: 40 by 10 gives 10, while 40 by 20 gives the
// cap of 16.
std::int32_t symbolSide(const CevObject& o) {
    return std::min({o.w, o.h, MaxSymbol});
}

// An input's triangle sits at the object's left edge, the others at its right edge, centred
// vertically. An output with x 100, w 40 and h 20 has s 16, so its triangle starts at x 124, 2
// pixels below the object's top.
QPolygon triangle(const CevObject& o) {
    const std::int32_t s = symbolSide(o);
    const std::int32_t x = o.kind == CevIn ? o.x : o.x + o.w - s;
    const std::int32_t y = o.y + (o.h - s) / 2;
    const std::uint32_t d = o.direction;
    // The bits are tested in the order right, left, up, so right wins when several are set. No
    // direction at all also points right, and whatever remains points down.
    if ((d & CevObject::DirectionRight) != 0 || d == 0)
        return QPolygon({QPoint(x, y), QPoint(x, y + s), QPoint(x + s, y + s / 2)});
    if ((d & CevObject::DirectionLeft) != 0)
        return QPolygon({QPoint(x + s, y), QPoint(x + s, y + s), QPoint(x, y + s / 2)});
    if ((d & CevObject::DirectionUp) != 0)
        return QPolygon({QPoint(x, y + s), QPoint(x + s, y + s), QPoint(x + s / 2, y)});
    return QPolygon({QPoint(x, y), QPoint(x + s, y), QPoint(x + s / 2, y + s)});
}

// The size ignores the object's own. With h 20 the offset is -6, so the square reaches 6 pixels
// above and below the object.
QRect breakSquare(const CevObject& o) {
    return QRect(o.x, o.y + (o.h - BreakSize) / 2, BreakSize, BreakSize);
}

// Only the position of r is used; the side comes from BreakSize. The corners run clockwise from
// the left end of the top edge.
QPolygon octagon(const QRect& r) {
    const int x = r.x(), y = r.y(), e = BreakSize, c = BreakCut;
    return QPolygon({QPoint(x + c, y), QPoint(x + e - c, y), QPoint(x + e, y + c), QPoint(x + e, y + e - c),
                     QPoint(x + e - c, y + e), QPoint(x + c, y + e), QPoint(x, y + e - c), QPoint(x, y + c)});
}

// Two one-pixel rings: the outer one shadow above and highlight below, the inner one as asked.
void etchedFrame(QPainter& p, const QRect& r, bool sunken) {
    const QPalette palette = QApplication::palette();
    // QRect's right() and bottom() are the last pixels inside, so the ring stays within q. The
    // bottom and right strips are painted last and own the corners they share with the top and
    // left ones.
    const auto ring = [&](const QRect& q, const QColor& topLeft, const QColor& bottomRight) {
        p.fillRect(QRect(q.left(), q.top(), q.width(), 1), topLeft);
        p.fillRect(QRect(q.left(), q.top(), 1, q.height()), topLeft);
        p.fillRect(QRect(q.left(), q.bottom(), q.width(), 1), bottomRight);
        p.fillRect(QRect(q.right(), q.top(), 1, q.height()), bottomRight);
    };
    ring(r, palette.color(QPalette::Dark), palette.color(QPalette::Light));
    const QRect inner = r.adjusted(1, 1, -1, -1);
    if (sunken)
        ring(inner, palette.color(QPalette::Shadow), palette.color(QPalette::Midlight));
    else
        ring(inner, palette.color(QPalette::Light), palette.color(QPalette::Dark));
}

// Puts a carriage return before each bare line feed and keeps existing pairs, so "a\nb" and
// "a\r\nb" both give "a\r\nb". The text must not be null.
std::string boxText(const char* text) {
    std::string out;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '\n' && (out.empty() || out.back() != '\r'))
            out += '\r';
        out += *c;
    }
    return out;
}

// Returns 1 only when a control's text was replaced. An info object with a control gets its text
// there; without one it is painted like a value.
int drawTexts(ui::Dc& dc, CevServEngine& engine, std::int32_t index, const CevObject& o) {
    IOrvEmuEvt* events = engine.events();
    if (events == nullptr)
        return 0;
    const char* text = events->EventsGetText(o.id);
    if (text == nullptr)
        return 0;
    if (o.kind == CevInfo) {
        if (CevControl* box = engine.getControl(index)) {
            // Rewriting an unchanged box would reset its scrolling under the user's eyes.
            std::string wanted = boxText(text);
            // The comparison uses the converted text because that is what the box stores; the raw
            // text would differ on every draw if it had a bare line feed.
            if (wanted == box->text)
                return 0;
            box->text = std::move(wanted);
            return 1;
        }
    }
    QPainter& p = dc.painter();
    const CevTextMetrics& m = cevTextMetrics();
    p.setPen(Qt::black);
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(QApplication::palette().color(QPalette::Button));
    const QString value = QString::fromLocal8Bit(text);
    // Info text starts one line down, leaving the first line to the name that drawLabel puts
    // there.
    if (o.kind == CevInfo)
        p.drawText(QRect(o.x + m.charWidth / 2, o.y + m.lineHeight, o.w - m.charWidth, o.h - m.lineHeight),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, value);
    else
        p.drawText(QRect(o.x, o.y, o.w, o.h), Qt::AlignCenter | Qt::TextSingleLine, value);
    // drawLabel uses the same painter next and would otherwise get a filled background behind its
    // text.
    p.setBackgroundMode(Qt::TransparentMode);
    return 0;
}

void drawLabel(QPainter& p, const CevObject& o, std::int32_t side) {
    if (o.kind == CevMatch)
        return;
    std::string text = o.kind == CevValue ? o.text : o.name;
    // A break loses one leading '-', so "-Stop" is shown as "Stop", where the test below hides
    // such a name for other kinds.
    if (o.kind == CevBreak && !text.empty() && text[0] == '-')
        text.erase(0, 1);
    // Copies of a text object whose name would be hidden show their index instead, such as "[2]".
    if (o.kind == CevText && o.copyCount > 1 && !o.name.empty() && o.name[0] == '-')
        text = "[" + std::to_string(o.copyIndex) + "]";
    if (text.empty() || text[0] == '-' || text[0] == '_')
        return;
    const CevTextMetrics& m = cevTextMetrics();
    const QRect own(o.x, o.y, o.w, o.h);
    // Only the top edge moves up, so top-aligned text lands in the line just above the object.
    const QRect above = own.adjusted(0, -m.lineHeight, 0, 0);
    // The two bits are compared as one field: 0x30 does not count as left aligned.
    const bool leftAligned = (o.option & 0x30) == 0x10;
    QRect r = own;
    int align = Qt::AlignVCenter;
    // Copies of anything but a text object carry their label above, whatever place their kind
    // would have below.
    if (o.kind != CevText && o.copyCount > 1) {
        r = above;
        align = o.kind == CevCheckBox || leftAligned ? Qt::AlignLeft | Qt::AlignTop
                                                     : Qt::AlignHCenter | Qt::AlignTop;
    } else {
        switch (o.kind) {
        case CevGroup:
        case CevInfo:
            r = QRect(o.x + m.charWidth / 2, o.y, o.w, m.lineHeight);
            align = Qt::AlignLeft | Qt::AlignTop;
            break;
        case CevOr:
        case CevAnd:
            r = QRect(o.x, o.y, o.w, m.lineHeight);
            align = Qt::AlignLeft | Qt::AlignTop;
            break;
        case CevText:
        case CevValue:
            align = leftAligned ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter;
            break;
        case CevIn:
            r = above;
            align = Qt::AlignLeft | Qt::AlignTop;
            break;
        case CevOut:
            // The name goes beside the symbol only if more than two characters' width and the 2
            // pixel gap remain. With side 16 and charWidth 8, a width of 35 qualifies, while 34
            // falls through to the place above.
            if (side + 2 * m.charWidth + 2 < o.w) {
                r = QRect(o.x, o.y, o.w - side - 2, o.h);
                align = Qt::AlignRight | Qt::AlignVCenter;
                break;
            }
            [[fallthrough]];
        case CevEditBox:
        case CevComboBox:
            r = above;
            align = Qt::AlignHCenter | Qt::AlignTop;
            break;
        case CevBreak:
            r = breakSquare(o);
            align = Qt::AlignCenter;
            break;
        case CevCheckBox:
            return; // the check box shows its own name
        default:
            break;
        }
    }
    // Without the single-line flag, line breaks in a value's text take effect.
    if (o.kind != CevValue)
        align |= Qt::TextSingleLine;
    p.setPen(ui::toQColor(o.kind == CevBreak ? White : colourOf(o)));
    p.drawText(r, align | Qt::TextDontClip, QString::fromStdString(text));
}

} // namespace

// Paints one object and returns the count from drawTexts. An unknown index, a canvas, a button,
// zero height or the NotDrawn bit paints nothing and returns 0.
int cevDrawObject(ui::Dc& dc, CevServEngine& engine, std::int32_t index) {
    const CevObject* found = engine.getObject(index);
    if (found == nullptr)
        return 0;
    const CevObject& o = *found;
    if (o.kind == CevCanvas || o.kind == CevButton || o.h == 0 || (o.option & CevObject::NotDrawn) != 0)
        return 0;
    QPainter& p = dc.painter();
    // Pen, brush and background mode change below; the save keeps them from leaking into the next
    // object.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBackgroundMode(Qt::TransparentMode);
    const QColor colour = ui::toQColor(colourOf(o));
    p.setPen(QPen(colour, 1));
    p.setBrush(colour);
    const std::int32_t side = symbolSide(o);
    switch (o.kind) {
    case CevIn:
    case CevOut:
    case CevMatch:
        p.drawPolygon(triangle(o));
        break;
    case CevBreak:
        p.drawPolygon(octagon(breakSquare(o)));
        break;
    case CevOr:
    case CevAnd: {
        // The shape is a bar with a pointed right end. With w 40 and side 16 the bar ends at x +
        // 24 and the tip is at x + 40.
        const std::int32_t y = o.y + (o.h - side) / 2;
        p.drawPolygon(QPolygon({QPoint(o.x, y), QPoint(o.x + o.w - side, y), QPoint(o.x + o.w, y + side / 2),
                                QPoint(o.x + o.w - side, y + side), QPoint(o.x, y + side)}));
        p.setPen(ui::toQColor(Yellow));
        p.drawText(QRect(o.x, y, o.w, side),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip,
                   o.kind == CevOr ? QStringLiteral(" OR") : QStringLiteral(" AND"));
        break;
    }
    case CevInfo:
        // The background is filled only when no control holds the text; the raised frame is drawn
        // either way.
        if (engine.getControl(index) == nullptr)
            p.fillRect(QRect(o.x, o.y, o.w, o.h), QApplication::palette().color(QPalette::Button));
        [[fallthrough]];
    case CevGroup:
        etchedFrame(p, QRect(o.x, o.y, o.w, o.h), false);
        break;
    case CevValue:
    case CevEditBox:
        etchedFrame(p, QRect(o.x, o.y, o.w, o.h), true);
        break;
    default:
        break;
    }
    const int rewritten = o.kind == CevInfo || o.kind == CevValue ? drawTexts(dc, engine, index, o) : 0;
    drawLabel(p, o, side);
    p.restore();
    return rewritten;
}

namespace {

// The link's route with its corners cut by half the font's average character width and a quarter of
// its height, which stand for the dialog base units of the engine's font.
QPolygon linePolygon(const CevLink& link, const QFont& font) {
    const QFontMetrics metrics(font);
    QPolygon line;
    for (const CevPoint& point : cevLinkPolyline(link, metrics.averageCharWidth() / 2, metrics.height() / 4))
        line << QPoint(point.x, point.y);
    return line;
}

// Both ends of the link must name existing objects, as the results of getObject are used
// unchecked. One unavailable end is enough.
bool unavailableEnd(const CevServEngine& engine, const CevLink& link) {
    return ((engine.getObject(link.from)->option | engine.getObject(link.to)->option) &
            CevObject::NotAvailable) != 0;
}

} // namespace

int cevDraw(ui::Dc& dc, CevServEngine& engine, const QFont& font) {
    if (engine.objectCount() == 0)
        return 0;
    dc.setFont(font);
    // The font must be set before this, or the extent would belong to the previous one.
    const QSize five = dc.textExtent(QStringLiteral("WWWWW"));
    cevMeasured(five.width(), five.height());
    int rewritten = 0;
    for (std::int32_t i = 0; i < engine.objectCount(); ++i)
        rewritten += cevDrawObject(dc, engine, i);

    QPainter& p = dc.painter();
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::black, 2));
    // Fixed links go first, so the active changeable ones painted afterwards stay visible where
    // they cross.
    for (std::int32_t i = 0; i < engine.linkCount(); ++i)
        if (const CevLink& link = *engine.getLink(i); link.changeable == 0)
            p.drawPolyline(linePolygon(link, font));
    for (std::int32_t i = 0; i < engine.linkCount(); ++i) {
        const CevLink& link = *engine.getLink(i);
        // Changeable links with state 0 are left out here; cevDrawDrag does show them while one of
        // their ends is dragged.
        if (link.changeable == 0 || link.state == 0)
            continue;
        p.setPen(QPen(ui::toQColor(unavailableEnd(engine, link) ? White : Red), 2));
        p.drawPolyline(linePolygon(link, font));
    }
    p.restore();
    return rewritten;
}

// Finds the first changeable link between the two objects in either direction, so a drag may start
// at the input or the output. Returns -1 for a negative index, for the same object twice or when
// no link matches.
std::int32_t cevDragLink(const CevServEngine& engine, std::int32_t from, std::int32_t over) {
    if (from < 0 || over < 0 || from == over)
        return -1;
    for (std::int32_t i = 0; i < engine.linkCount(); ++i) {
        const CevLink& link = *engine.getLink(i);
        if (link.changeable != 0 &&
            ((link.from == from && link.to == over) || (link.from == over && link.to == from)))
            return i;
    }
    return -1;
}

void cevDrawDrag(ui::Dc& dc, const CevServEngine& engine, const QFont& font, std::int32_t dragObject,
                 QPoint start, QPoint at) {
    const CevObject* dragged = engine.getObject(dragObject);
    if (dragged == nullptr)
        return;
    const std::uint32_t kind = dragged->kind;
    // Or and And objects count as both output and input, so their links on both sides are shown.
    const bool asOutput = kind == CevOut || kind == CevMatch || kind == CevOr || kind == CevAnd;
    const bool asInput = kind == CevIn || kind == CevBreak || kind == CevOr || kind == CevAnd;
    QPainter& p = dc.painter();
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);
    for (std::int32_t i = 0; i < engine.linkCount(); ++i) {
        const CevLink& link = *engine.getLink(i);
        // The link's state is not looked at: every changeable link the dragged object could take
        // part in is offered, on or off.
        if (link.changeable == 0 ||
            !((asOutput && link.from == dragObject) || (asInput && link.to == dragObject)))
            continue;
        p.setPen(QPen(unavailableEnd(engine, link) ? Qt::white : Qt::blue, 1));
        p.drawPolyline(linePolygon(link, font));
    }
    p.restore();

    const std::int32_t link = cevDragLink(engine, dragObject, engine.hitTest(at.x(), at.y()));
    // Over an object that a changeable link joins to the dragged one, that link's route is
    // inverted; anywhere else a straight line runs from the start to the pointer.
    dc.invertPolyline(link >= 0 ? linePolygon(*engine.getLink(link), font) : QPolygon({start, at}), 2);
}
