/*
 * Finds where the handles of a control's frame lie, which part a point hits, and what rectangle a
 * drag makes of it. The part found by hitTest is what track expects. handle and hitTest count from
 * the frame's own top left corner, while track works in the panel's coordinates.
 */
#include "Nyxel/PanelTracker.h"

#include <algorithm>

std::optional<PanelRect> PanelTracker::handle(Hit which, PanelSize frame) {
    const std::int32_t s = handleSize;
    const std::int32_t right = frame.cx - s, bottom = frame.cy - s;
    const std::int32_t middleX = (frame.cx - s) / 2, middleY = (frame.cy - s) / 2;
    // Three handles must fit along a side before its middle one appears. If a handle were 6 wide,
    // a frame of 18 would hold them at 0, 6 and 12, just touching.
    const bool wide = frame.cx >= 3 * s, tall = frame.cy >= 3 * s;
    const auto square = [s](std::int32_t x, std::int32_t y) { return PanelRect{x, y, x + s, y + s}; };
    switch (which) {
    case TopLeft:
        return square(0, 0);
    case TopRight:
        return square(right, 0);
    case BottomRight:
        return square(right, bottom);
    case BottomLeft:
        return square(0, bottom);
    case Top:
        return wide ? std::optional(square(middleX, 0)) : std::nullopt;
    case Right:
        return tall ? std::optional(square(right, middleY)) : std::nullopt;
    case Bottom:
        return wide ? std::optional(square(middleX, bottom)) : std::nullopt;
    case Left:
        return tall ? std::optional(square(0, middleY)) : std::nullopt;
    default:
        return std::nullopt;
    }
}

PanelTracker::Hit PanelTracker::hitTest(PanelSize frame, PanelPoint at) {
    const auto inside = [&at](const PanelRect& r) {
        return at.x >= r.left && at.x < r.right && at.y >= r.top && at.y < r.bottom;
    };
    // The handles lie within the frame, so they are tried before Middle; where they overlap in a
    // tiny frame, the first in the list wins.
    for (const Hit which : handles)
        if (const std::optional<PanelRect> square = handle(which, frame); square && inside(*square))
            return which;
    return inside({0, 0, frame.cx, frame.cy}) ? Middle : Nothing;
}

PanelRect PanelTracker::track(Hit part, const PanelRect& start, std::int32_t dx, std::int32_t dy,
                              PanelSize panel, PanelSize least) {
    PanelRect r = start;
    // A move keeps the size. In a panel 100 wide, a control 30 wide at 60 dragged by 20 stops at
    // 70. One larger than the panel is held at 0, and the inner max keeps the clamp's bounds in
    // order.
    if (part == Middle) {
        r.left = std::clamp(start.left + dx, 0, std::max(panel.cx - start.width(), 0));
        r.top = std::clamp(start.top + dy, 0, std::max(panel.cy - start.height(), 0));
        r.right = r.left + start.width();
        r.bottom = r.top + start.height();
        return r;
    }
    // A corner sets two of these flags and an edge one. The sides not held keep their starting
    // values.
    const bool left = part == TopLeft || part == BottomLeft || part == Left;
    const bool right = part == TopRight || part == BottomRight || part == Right;
    const bool top = part == TopLeft || part == TopRight || part == Top;
    const bool bottom = part == BottomLeft || part == BottomRight || part == Bottom;
    // A side the drag holds goes no further than the panel's edge, nor nearer the other side than the
    // least size; a side already beyond the edge is not pulled back unasked.
    if (left)
        r.left = std::max(std::min(start.left + dx, start.right - least.cx), std::min(0, start.left));
    // With a start of 10 to 40, a least width of 20 and a panel of 100, a drag by -25 stops at 30
    // and one by 80 at 100.
    if (right)
        r.right =
            std::min(std::max(start.right + dx, start.left + least.cx), std::max(panel.cx, start.right));
    // The edge is applied last, so it prevails where it conflicts with the least size.
    if (top)
        r.top = std::max(std::min(start.top + dy, start.bottom - least.cy), std::min(0, start.top));
    if (bottom)
        r.bottom =
            std::min(std::max(start.bottom + dy, start.top + least.cy), std::max(panel.cy, start.bottom));
    return r;
}
