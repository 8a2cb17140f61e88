/*
 * Paints controls and the panel's background as a series of IPDrawDc calls. drawControl clamps the
 * rectangle and picks one helper by the control's kind; the helper derives the rectangle of its
 * shape from that one and draws it. The seven-segment digit, the LED and the toggle leave caption
 * and selection frame to drawBase, which gets the whole rectangle rather than the reduced one, so
 * that the caption can use the strip kept free for it. Parts are issued back to front, so
 * reordering the calls changes what covers what.
 */
#include "Nyxel/PanelDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr std::uint32_t black = 0;
constexpr std::uint32_t silver = panelRgb(192, 192, 192);
constexpr std::uint32_t grey = panelRgb(128, 128, 128);

// One stroke of the digit: its bit in the mask from litSegments and its two ends. The last table
// entry starts and ends at the same point, the bottom right corner.
struct Segment {
    std::uint32_t bit;
    std::int32_t x1, y1, x2, y2;
};

// In twentieths of the digit's rectangle.
constexpr Segment segments[] = {
    {0x01, 1, 0, 18, 0},  {0x02, 0, 1, 0, 8},     {0x04, 19, 1, 19, 8},  {0x08, 2, 9, 18, 9},
    {0x10, 0, 10, 0, 17}, {0x20, 19, 10, 19, 17}, {0x40, 1, 18, 18, 18}, {0x80, 20, 20, 20, 20},
};

PanelRect shrunk(const PanelRect& r, std::int32_t dx, std::int32_t dy) {
    return {r.left + dx, r.top + dy, r.right - dx, r.bottom - dy};
}

PanelRect moved(const PanelRect& r, std::int32_t dx, std::int32_t dy) {
    return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// The LED and the switch leave one size unit to their caption on its side.
PanelRect withoutCaptionRoom(const IPControlModel& control, PanelRect r) {
    // A centred caption, or a position not listed, takes no room, and the shape then keeps the
    // full rectangle.
    switch (control.captionPos) {
    case IPControlModel::Left:
        r.left += control.sizeUnit.cx;
        break;
    case IPControlModel::Right:
        r.right -= control.sizeUnit.cx;
        break;
    case IPControlModel::Top:
        r.top += control.sizeUnit.cy;
        break;
    case IPControlModel::Bottom:
        r.bottom -= control.sizeUnit.cy;
        break;
    default:
        break;
    }
    return r;
}

void drawBase(const IPControlModel& control, IPDrawDc& dc, const PanelRect& rect) {
    if (!control.caption.empty() && control.showCaption) {
        // Stays in force for a caption position that the switch does not list.
        std::uint32_t align = IPDrawDc::AlignLeft | IPDrawDc::AlignTop;
        switch (control.captionPos) {
        case IPControlModel::Left:
            align = IPDrawDc::AlignLeft | IPDrawDc::AlignVCenter;
            break;
        case IPControlModel::Right:
            align = IPDrawDc::AlignRight | IPDrawDc::AlignVCenter;
            break;
        case IPControlModel::Top:
            align = IPDrawDc::AlignHCenter | IPDrawDc::AlignTop;
            break;
        case IPControlModel::Bottom:
            align = IPDrawDc::AlignHCenter | IPDrawDc::AlignBottom;
            break;
        case IPControlModel::Center:
            align = IPDrawDc::AlignHCenter | IPDrawDc::AlignVCenter;
            break;
        default:
            break;
        }
        dc.text(rect, control.caption, control.textColor, align);
    }
    // Does not ask for showCaption: a control whose caption is hidden still shows that it is
    // selected.
    if (!control.caption.empty() && control.selected)
        dc.tracker(rect);
}

void drawSevenSeg(const IPControlModel& control, IPDrawDc& dc, const PanelRect& rect) {
    const std::int32_t third = control.sizeUnit.cy / 3;
    // Shrinking and then moving up leaves 2 pixels above the digit and the rest below it. With a
    // unit height of 30, third is 10: the top lies 10 - 8 = 2 below the rectangle's top, the
    // bottom 10 + 8 = 18 above its bottom.
    const PanelRect r = moved(shrunk(rect, 2, third), 0, -(third - 2));
    const std::int32_t w = r.width(), h = r.height();
    // The minimum of 4 also keeps the unlit pen, a quarter of this, at least 1 wide. A digit 100
    // wide gets lit strokes of 10 and unlit ones of 2.
    const std::int32_t lit = std::max(w / 10, 4);
    // Half of a twentieth, added to both ends of a stroke, so that the whole figure shifts
    // slightly right and down.
    const std::int32_t dx = w / 40, dy = h / 40;
    const std::uint32_t mask = control.litSegments();
    for (const Segment& s : segments) {
        // Unlit strokes appear, thin and silver, only when the control has its background on;
        // otherwise they are left out.
        const bool on = (mask & s.bit) != 0;
        if (!on && !control.background)
            continue;
        const IPPen pen = on ? IPPen{control.color, lit} : IPPen{silver, lit / 4};
        // Multiplying before dividing keeps the precision: with a width of 50, 50 * 19 / 20 is 47,
        // while 50 / 20 * 19 would give 38.
        dc.line({r.left + w * s.x1 / 20 + dx, r.top + h * s.y1 / 20 + dy},
                {r.left + w * s.x2 / 20 + dx, r.top + h * s.y2 / 20 + dy}, pen);
    }
    drawBase(control, dc, rect);
}

void drawLed(const IPControlModel& control, IPDrawDc& dc, const PanelRect& rect) {
    const PanelRect r = shrunk(withoutCaptionRoom(control, rect), 2, 2);
    const std::uint32_t colour = control.value != 0 ? control.color : control.inactiveColor;
    // The outline has the fill's own colour, so the border setting changes the extent of the shape
    // and not its colours.
    const IPPen pen = control.border ? IPPen{colour, 1} : IPPen::none();
    const std::int32_t midX = (r.left + r.right) / 2, midY = (r.top + r.bottom) / 2;
    const std::int32_t w = r.width();
    switch (control.shape) {
    case 0: {
        // The largest circle that fits, centred: in a space 40 by 20 the side is 20 and the left
        // edge moves in by 10.
        const std::int32_t side = std::min(r.width(), r.height());
        const std::int32_t left = r.left + (r.width() - side) / 2, top = r.top + (r.height() - side) / 2;
        dc.ellipse({left, top, left + side, top + side}, pen, colour);
        break;
    }
    case 1:
        dc.rectangle(r, pen, colour);
        break;
    case 2:
        dc.polygon({{midX, r.top}, {r.right, r.bottom}, {r.left, r.bottom}}, pen, colour);
        break;
    case 3:
        dc.polygon({{midX, r.bottom}, {r.left, r.top}, {r.right, r.top}}, pen, colour);
        break;
    case 4:
        dc.polygon({{r.left, midY}, {r.right, r.top}, {r.right, r.bottom}}, pen, colour);
        break;
    case 5:
        dc.polygon({{r.right, midY}, {r.left, r.top}, {r.left, r.bottom}}, pen, colour);
        break;
    case 6:
        // An upward arrow. The head is half the width deep and the shaft is the middle third: at a
        // width of 30 the head takes 15 rows and the shaft runs from 10 to 20.
        dc.polygon({{midX, r.top},
                    {r.right, r.top + w / 2},
                    {r.right - w / 3, r.top + w / 2},
                    {r.right - w / 3, r.bottom},
                    {r.left + w / 3, r.bottom},
                    {r.left + w / 3, r.top + w / 2},
                    {r.left, r.top + w / 2}},
                   pen, colour);
        break;
    // The same arrow turned downwards. It also serves any shape number not listed above, so an
    // unknown one still draws something.
    default:
        dc.polygon({{midX, r.bottom},
                    {r.right, r.bottom - w / 2},
                    {r.right - w / 3, r.bottom - w / 2},
                    {r.right - w / 3, r.top},
                    {r.left + w / 3, r.top},
                    {r.left + w / 3, r.bottom - w / 2},
                    {r.left, r.bottom - w / 2}},
                   pen, colour);
        break;
    }
    drawBase(control, dc, rect);
}

void drawLcd(const IPControlModel& control, IPDrawDc& dc, const PanelRect& rect) {
    const IPPen pen{black, 1};
    // Two filled frames, one pixel apart. The second fill covers the inside of the first, which
    // leaves a double outline, and the text has to come after both.
    dc.roundRect(shrunk(rect, 1, 1), pen, control.color);
    dc.roundRect(shrunk(rect, 2, 2), pen, control.color);
    dc.text(rect, control.lcdText(), control.textColor, IPDrawDc::AlignHCenter | IPDrawDc::AlignVCenter);
    if (control.selected)
        dc.tracker(rect);
}

void drawText(const IPControlModel& control, IPDrawDc& dc, const PanelRect& rect) {
    // Text has neither a frame nor a selection mark, so an empty caption draws nothing at all.
    if (!control.caption.empty())
        dc.text(rect, control.caption, control.textColor,
                IPDrawDc::AlignHCenter | IPDrawDc::AlignTop | IPDrawDc::WordWrap);
}

void drawButton(const IPControlModel& control, IPDrawDc& dc, const PanelRect& rect) {
    // The margin of 3 is what the raised face uses up: moved by -3 it ends exactly at the
    // rectangle's left and top edges. The pressed face moves by 2 and stays one pixel inside the
    // right and bottom edges.
    PanelRect r = shrunk(rect, 3, 3);
    const IPPen pen = control.border ? IPPen{black, 1} : IPPen::none();
    // The shadow, drawn at the resting place before the face covers part of it. Without a
    // background both shapes are outlines only, and without a border neither is drawn.
    if (control.border)
        dc.roundRect(r, pen, control.background ? IPFill(black) : std::nullopt);
    r = control.pressed ? moved(r, 2, 2) : moved(r, -3, -3);
    if (control.border)
        dc.roundRect(r, pen, control.background ? IPFill(control.color) : std::nullopt);
    // The caption is placed in r and so moves with the face when the button is pressed, while the
    // selection frame keeps to the control's own rectangle.
    if (!control.caption.empty()) {
        if (control.showCaption)
            dc.text(r, control.caption, control.textColor, IPDrawDc::AlignHCenter | IPDrawDc::AlignVCenter);
        if (control.selected)
            dc.tracker(rect);
    }
}

void drawToggle(const IPControlModel& control, IPDrawDc& dc, const PanelRect& rect) {
    PanelRect r = withoutCaptionRoom(control, rect);
    r = {r.left + control.sizeUnit.cx / 2, r.top + 2, r.right - control.sizeUnit.cx / 2, r.bottom - 2};
    r.bottom -= control.sizeUnit.cy / 2 + 1;
    PanelRect body = {r.left + r.width() / 6, r.top + r.height() / 6, r.right - r.width() / 6,
                      r.bottom - r.height() / 6};
    // Takes the height from the width to get a circle, whatever the height of the control. With r
    // 60 wide, the inset is 10 on each side and the circle 40 by 40.
    body.bottom = body.top + body.width();
    dc.ellipse(body, {black, 1}, grey);
    const std::int32_t midX = (r.left + r.right) / 2, midY = (r.top + r.bottom) / 2;
    // The lever points up when on and down when off. It is 4 pixels wide at the pivot and widens
    // to the full width of r at its end.
    const std::int32_t y = control.on ? r.top : r.bottom;
    dc.polygon({{midX - 2, midY}, {r.left, y}, {r.right, y}, {midX + 2, midY}}, {black, 1}, silver);
    drawBase(control, dc, rect);
}

void drawLog(const IPControlModel& control, IPDrawDc& dc, const PanelRect& rect) {
    // The inset leaves room for the pen, which is 2 wide. Just the frame is drawn, as four lines,
    // and the inside is not painted.
    const PanelRect r = shrunk(rect, 2, 2);
    const IPPen pen{control.color, 2};
    dc.line({r.left, r.top}, {r.right - 1, r.top}, pen);
    dc.line({r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, pen);
    dc.line({r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1}, pen);
    dc.line({r.left, r.bottom - 1}, {r.left, r.top}, pen);
}

// The format must hold exactly one %ld. Longer results are cut to the buffer; the longest in use,
// "T=-%ld" with a 64-bit number, still fits.
std::string formatNumber(const char* format, long number) {
    char text[32];
    std::snprintf(text, sizeof text, format, number);
    return text;
}

void drawPlot(const IPControlModel& control, IPDrawDc& dc, const PanelRect& rect) {
    const IPPen axisPen{black, 1};
    PanelRect area = shrunk(rect, 1, 1);
    // Leaves one line of text below the horizontal axis for the two time labels.
    area.bottom -= dc.textHeight();
    // The maxima start at 0, so samples that are all negative still get 0 as their upper end: for
    // y of -5 and -3 the range is -5 to 0.
    std::int32_t maxX = 0, maxY = 0;
    for (const IPPlotSample& s : control.samples) {
        maxX = std::max(maxX, s.x);
        maxY = std::max(maxY, s.y);
    }
    // Starting from the maxima, which no sample exceeds, lets the samples themselves set the
    // minima. Without samples all four stay 0.
    std::int32_t minX = maxX, minY = maxY;
    for (const IPPlotSample& s : control.samples) {
        minX = std::min(minX, s.x);
        minY = std::min(minY, s.y);
    }
    const std::uint32_t colour = control.textColor;
    if (!control.caption.empty())
        dc.text(rect, control.caption, colour, IPDrawDc::AlignHCenter | IPDrawDc::AlignTop);
    dc.text(rect, formatNumber(". %ld", maxY), colour, IPDrawDc::AlignLeft | IPDrawDc::AlignTop);
    dc.text(rect, formatNumber("T=-%ld", static_cast<long>(maxX) - minX), colour,
            IPDrawDc::AlignLeft | IPDrawDc::AlignBottom);
    dc.text(rect, formatNumber("T=%ld", 0), colour, IPDrawDc::AlignRight | IPDrawDc::AlignBottom);
    // A range of zero is widened to 100, as the divisions below need a nonzero span; a single
    // sample at x = 7 then lands at logical 0.
    const double spanX = static_cast<double>(maxX) - minX + (minX == maxX ? 100 : 0);
    const double spanY = static_cast<double>(maxY) - minY + (minY == maxY ? 100 : 0);
    // Logical 0 to 1000 with y growing upwards, mapped onto the area below the caption.
    const auto at = [&](std::int64_t x, std::int64_t y) {
        // Dividing by 1001 keeps logical 1000 inside the right edge: in an area 500 wide it gives
        // 1000 * 500 / 1001 = 499. The products are formed in 64 bits.
        return PanelPoint{static_cast<std::int32_t>(area.left + x * area.width() / 1001),
                          static_cast<std::int32_t>(area.bottom - y * area.height() / 1001)};
    };
    dc.line(at(0, 1000), at(0, 0), axisPen);
    dc.line(at(0, 0), at(1000, 0), axisPen);
    const IPPen pen{control.color, 3};
    bool first = true;
    PanelPoint last;
    for (const IPPlotSample& s : control.samples) {
        // Scales the position within the range to 0 to 1000: with x from 20 to 60, a sample at 30
        // gives 10 / 40 * 1000 = 250.
        const auto x = static_cast<std::int64_t>((s.x - static_cast<double>(minX)) / spanX * 1000);
        const auto y = static_cast<std::int64_t>((s.y - static_cast<double>(minY)) / spanY * 1000);
        // Style 0 marks each sample with a cross, 2 drops a line from it to the axis, and the rest
        // join the samples in stored order, without sorting by x.
        switch (control.graphStyle) {
        case 0:
            dc.line(at(x - 5, y - 5), at(x + 5, y + 5), pen);
            dc.line(at(x - 5, y + 5), at(x + 5, y - 5), pen);
            break;
        case 2:
            dc.line(at(x, y), at(x, 0), pen);
            break;
        default:
            // The first sample has nothing to be joined to, so a single sample shows no line in
            // this style.
            if (!first)
                dc.line(last, at(x, y), pen);
            last = at(x, y);
            break;
        }
        first = false;
    }
}

// A stored rectangle can be as large as 32 bits allow; no window is, and the drawing's products of a
// size and a twentieth must stay in range.
PanelRect bounded(const PanelRect& r) {
    // Coordinates within 1048576 either way give a size of at most 2097152, and 20 times that is
    // 41943040, well within 32 bits.
    static constexpr std::int32_t limit = 1 << 20;
    const auto clamp = [](std::int32_t v) { return std::clamp(v, -limit, limit); };
    return {clamp(r.left), clamp(r.top), clamp(r.right), clamp(r.bottom)};
}

} // namespace

void drawControl(const IPControlModel& control, IPDrawDc& dc, const PanelRect& area) {
    const PanelRect rect = bounded(area);
    // There is no default: a kind without a case here draws nothing.
    switch (control.kind()) {
    case IPKind::SevenSeg:
        drawSevenSeg(control, dc, rect);
        break;
    case IPKind::Led:
        drawLed(control, dc, rect);
        break;
    case IPKind::Lcd:
        drawLcd(control, dc, rect);
        break;
    case IPKind::Text:
        drawText(control, dc, rect);
        break;
    case IPKind::Button:
        drawButton(control, dc, rect);
        break;
    case IPKind::Toggle:
        drawToggle(control, dc, rect);
        break;
    case IPKind::Log:
        drawLog(control, dc, rect);
        break;
    case IPKind::Plot:
        drawPlot(control, dc, rect);
        break;
    }
}

void drawPanelBackground(IPDrawDc& dc, const IPPanelSettings& settings, const PanelBitmap* bitmap,
                         const PanelRect& area, bool designState) {
    const PanelRect client = bounded(area);
    const IPPen none = IPPen::none();
    if (bitmap == nullptr || bitmap->width <= 0 || !settings.useBitmap) {
        dc.rectangle(client, none, settings.backgroundColor);
    } else if (!settings.scaleBitmap) {
        const PanelRect own{client.left, client.top, client.left + bitmap->width,
                            client.top + bitmap->height};
        dc.bitmap(*bitmap, own);
        // The two strips around a small bitmap do not overlap. In a client area of 100 by 80, a
        // bitmap of 60 by 50 leaves 100 by 30 below it and 40 by 50 to its right.
        if (own.bottom < client.bottom)
            dc.rectangle({client.left, own.bottom, client.right, client.bottom}, none,
                         settings.backgroundColor);
        if (own.right < client.right)
            dc.rectangle({own.right, client.top, client.right, std::min(own.bottom, client.bottom)}, none,
                         settings.backgroundColor);
    } else {
        dc.bitmap(*bitmap, client);
    }
    // Comes last so that neither the colour nor the bitmap covers the mark.
    if (designState)
        dc.cornerMark({client.right - 5, client.bottom - 5});
}
