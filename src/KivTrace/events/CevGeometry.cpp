/*
 * Computes pixel rectangles for objects, routes for links, the points to draw and the object under
 * a point. cevPlaceObjects must run first, because routing and hit-testing read the pixel
 * rectangles it writes over the logical ones. cevRouteLinks then fills the coordinates in each
 * link, and cevLinkPolyline turns them into points. In a route, equal midX1 and midX2 mean one
 * vertical segment, while different values mean a detour with two. Only the text metrics are
 * shared state.
 */
#include "KivTrace/events/CevGeometry.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr std::int32_t Margin = 4;
constexpr std::int32_t BackwardStep = 12;
constexpr std::int32_t BackwardDrop = 22;
constexpr std::int32_t CopyShift = 6;
constexpr std::int32_t ClearGap = 11;

// Descriptions come from files: absurd numbers saturate instead of overflowing.
std::int32_t clamped(std::int64_t v) {
    // The bounds are about 268 million either way, so a sum of several clamped numbers still fits
    // in 32 bits.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN / 8, INT32_MAX / 8));
}

bool within(std::int32_t v, std::int32_t low, std::int32_t high) {
    return v >= low && v <= high;
}

// The corner point moved toward `other` by (bx, by) on each axis where they are far enough apart.
CevPoint cutToward(CevPoint corner, CevPoint other, std::int32_t bx, std::int32_t by) {
    // Twice the cut is required so that the cuts from both ends of one segment cannot pass each
    // other: with bx 4, a segment of 8 is cut and one of 7 is not.
    if (std::abs(other.x - corner.x) >= 2 * bx)
        corner.x += other.x > corner.x ? bx : -bx;
    if (std::abs(other.y - corner.y) >= 2 * by)
        corner.y += other.y > corner.y ? by : -by;
    return corner;
}

} // namespace

CevTextMetrics& cevTextMetrics() {
    static CevTextMetrics metrics;
    return metrics;
}

void cevMeasured(std::int32_t width, std::int32_t height) {
    cevTextMetrics().charWidth = width / 5;
    cevTextMetrics().lineHeight = height;
}

// Rewrites the rectangles in place, so it must run once on freshly read logical numbers; a second
// run would scale pixels again.
void cevPlaceObjects(std::vector<CevObject>& objects, std::int32_t lineHeight) {
    for (std::size_t i = 0; i < objects.size(); ++i) {
        CevObject& o = objects[i];
        o.x = clamped(o.x);
        o.w = clamped(o.w);
        o.h = clamped(o.h);
        // Copies stack downward in logical units, before scaling: y 10, h 12 and copy 2 give y 34.
        o.y = clamped(std::int64_t{o.y} + std::int64_t{o.h} * o.copyIndex);
        // A negative parent becomes a huge unsigned index and is caught by the next test as well.
        const std::size_t parentIndex = static_cast<std::size_t>(o.parent);
        if (parentIndex >= i)
            continue; // the canvas (its own parent) keeps its pixel size
        const CevObject& p = objects[parentIndex];
        // A parent without a logical extent offers no scale, and dividing by it would fail, so the
        // child keeps its numbers.
        if (p.ax == 0 || p.ay == 0)
            continue;
        // Inside a parent other than the canvas, a margin and one text line at the top are kept
        // free. A parent whose logical extent equals its pixel size maps one to one, without
        // either.
        std::int64_t m = parentIndex == 0 ? 0 : Margin;
        std::int64_t c = parentIndex == 0 ? 0 : lineHeight;
        if (p.ax == p.w && p.ay == p.h)
            m = c = 0;
        const std::int64_t spanX = std::int64_t{p.w} - 2 * m;
        const std::int64_t spanY = std::int64_t{p.h} - 2 * m - c;
        const std::int64_t inset = m != 0 ? 1 : 0;
        // With a parent at x 100, w 208, ax 100 and margin 4, the span is 200: a child at x 10, w
        // 50 lands at 200 * 10 / 100 + 100 + 4 + 1 = 125 with width 98. The products are taken in
        // 64 bits.
        o.x = clamped(spanX * o.x / p.ax + p.x + m + inset);
        o.y = clamped(spanY * o.y / p.ay + p.y + c + m + inset);
        o.w = clamped(spanX * o.w / p.ax - 2 * inset);
        o.h = clamped(spanY * o.h / p.ay - 2 * inset);
    }
}

namespace {

void routeLink(CevLink& link, const CevObject& f, const CevObject& t) {
    // Only a CevOut chooses its side; other outputs leave to the right. Up wins over down, and
    // down over left.
    const std::uint32_t dir = f.kind == CevOut ? f.direction : 0;
    const bool up = (dir & CevObject::DirectionUp) != 0;
    const bool down = (dir & CevObject::DirectionDown) != 0;
    const bool left = (dir & CevObject::DirectionLeft) != 0;
    const bool inFromAbove = t.kind == CevIn && (t.direction & CevObject::DirectionDown) != 0;
    const bool vertical = (down && t.kind == CevBreak) || inFromAbove;

    if (up) {
        link.x1 = f.x + f.w / 2;
        link.y1 = f.y + 1;
    } else if (down) {
        link.x1 = f.x + f.w / 2;
        link.y1 = f.y + f.h - 1;
    } else {
        link.y1 = f.y + f.h / 2;
        link.x1 = left ? f.x - 1 : f.x + f.w - 1;
    }
    if (vertical) {
        link.x2 = t.x + t.w / 2;
        link.y2 = t.y;
    } else {
        link.x2 = t.x;
        link.y2 = t.y + t.h / 2;
    }

    // The input lies to the left of a line that does not leave leftward, so the route needs two
    // vertical segments joined at midY. Here midX1 stays greater than midX2, which keeps the case
    // distinguishable from the simple one.
    if (link.x1 > link.x2 && !left) {
        if (!down)
            link.x1 += BackwardStep;
        link.midX1 = link.x1;
        if (vertical) {
            link.midX2 = link.x2;
            link.midY = down ? (link.y2 + link.y1) / 2 : link.y1 + BackwardDrop;
        } else {
            link.midX2 = link.x2 - BackwardStep;
            link.midY = link.y2 + BackwardDrop;
        }
        return;
    }
    // The vertical segment stands two fifths of the way to the input but at least 12 pixels out:
    // from 100 to 200 it is at 140, from 100 to 110 at 112.
    if (up)
        link.midX1 = link.x1;
    else if (inFromAbove)
        link.midX1 = link.x2;
    else if (left)
        link.midX1 = std::min(link.x1 + 2 * (link.x1 - link.x2) / 5, link.x1 - BackwardStep);
    else
        link.midX1 = std::max(link.x1 + 2 * (link.x2 - link.x1) / 5, link.x1 + BackwardStep);
    // Parallel lines between copies would lie on top of each other.
    if (f.copyCount > 1 && t.copyCount > 1)
        link.midX1 += (left ? -CopyShift : CopyShift) * f.copyIndex;
    link.midX2 = link.midX1;
    link.midY = up ? link.y2 : link.y1;
}

// Where the vertical segment must go to pass `o`, or the segment's own place when it does not cross it.
std::int32_t clearOf(const CevLink& link, const CevObject& f, const CevObject& t, const CevObject& o) {
    // Levels are the middles of the two objects, not the ends of the line. The tests go in order:
    // an object at the output's level, one at the input's level, then one lying wholly between the
    // levels.
    const std::int32_t ya = f.y + f.h / 2;
    const std::int32_t yb = t.y + t.h / 2;
    const std::int32_t mid = link.midX1;
    const std::int32_t top = o.y, bottom = o.y + o.h, right = o.x + o.w;
    if (within(ya, top, bottom) && mid >= o.x && mid < right)
        return f.x + f.w + ClearGap;
    if (within(yb, top, bottom) && mid < right)
        return t.x - BackwardStep;
    if (mid >= o.x && mid < right && std::min(ya, yb) < top && std::max(ya, yb) > bottom)
        return t.x - BackwardStep;
    return mid;
}

} // namespace

void cevRouteLinks(const std::vector<CevObject>& objects, std::vector<CevLink>& links) {
    const auto at = [&](std::int32_t i) -> const CevObject& { return objects[static_cast<std::size_t>(i)]; };
    for (CevLink& link : links)
        routeLink(link, at(link.from), at(link.to));
    // A second pass over routes with a single vertical segment. The canvas, nested objects, both
    // ends and their parents are no obstacles.
    for (CevLink& link : links) {
        if (link.midX1 != link.midX2)
            continue;
        const CevObject& f = at(link.from);
        const CevObject& t = at(link.to);
        for (std::int32_t i = 1; i < static_cast<std::int32_t>(objects.size()); ++i) {
            const CevObject& o = at(i);
            if (o.parent != 0 || i == link.from || i == link.to || i == f.parent || i == t.parent)
                continue;
            const std::int32_t moved = clearOf(link, f, t, o);
            if (moved != link.midX1) {
                // Both values move together, since their equality marks the simple route. The scan
                // ends with the first object that shifts the segment.
                link.midX1 = link.midX2 = moved;
                break;
            }
        }
    }
}

std::vector<CevPoint> cevLinkPolyline(const CevLink& link, std::int32_t bx, std::int32_t by) {
    std::vector<CevPoint> corners{{link.x1, link.y1}};
    // An input straight to the right at the same height needs no corners, just the two ends.
    if (link.y1 != link.y2 || link.x1 > link.x2) {
        corners.push_back({link.midX1, link.y1});
        if (link.midX1 != link.midX2) {
            corners.push_back({link.midX1, link.midY});
            corners.push_back({link.midX2, link.midY});
            corners.push_back({link.midX2, link.y2});
        } else {
            corners.push_back({link.midX1, link.y2});
        }
    }
    corners.push_back({link.x2, link.y2});

    // Each inner corner becomes two points: (100,50) between (60,50) and (100,90), with cuts 4 and
    // 3, gives (96,50) and (100,53).
    std::vector<CevPoint> line{corners.front()};
    for (std::size_t i = 1; i + 1 < corners.size(); ++i) {
        line.push_back(cutToward(corners[i], corners[i - 1], bx, by));
        line.push_back(cutToward(corners[i], corners[i + 1], bx, by));
    }
    if (corners.size() > 1)
        line.push_back(corners.back());
    return line;
}

// The right and bottom edges are outside: x 10 with w 5 covers 10 to 14. Groups and controls are
// passed over, so a point inside a group reaches the input or output there.
std::int32_t cevHitTest(const std::vector<CevObject>& objects, std::int32_t x, std::int32_t y) {
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const CevObject& o = objects[i];
        switch (o.kind) {
        case CevIn:
        case CevOut:
        case CevMatch:
        case CevOr:
        case CevAnd:
        case CevBreak:
            if (x >= o.x && x < o.x + o.w && y >= o.y && y < o.y + o.h)
                return static_cast<std::int32_t>(i);
            break;
        default:
            break;
        }
    }
    return -1;
}
