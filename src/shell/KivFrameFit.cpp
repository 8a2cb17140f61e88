/*
 * Pure geometry for placing and enlarging windows in the MDI client. The cascade functions build
 * on each other: cascadeRoom picks the area, cascadeSize fits a size to it and cascadeSlot looks
 * for a free corner. growInto works separately, enlarging a placed rectangle one axis at a time
 * through growSpan.
 */
#include "shell/KivFrameFit.h"

#include "ui/KeepInside.h"

#include <algorithm>

namespace frameFit {

QRect keepInside(QRect rect, QSize least, QSize client) {
    return ui::keepInside(rect, least, QRect(QPoint(0, 0), client));
}

// A client 1200 wide gives left = 396 and a room 804 wide; a least width of 900 does not fit
// there, so the whole client is returned.
QRect cascadeRoom(QSize client, int leastWidth) {
    const int left = commandColumnPercent * client.width() / 100;
    if (client.width() - left < leastWidth)
        return QRect(QPoint(0, 0), client);
    return QRect(left, 0, client.width() - left, client.height());
}

QSize cascadeSize(QSize wanted, QSize least, QRect room) {
    const QSize half(room.width() / 2, room.height() / 2);
    // The later limits win, the least size last of all. In a room of 800 x 600, a wanted 200 x 700
    // becomes 400 x 700, then 400 x 600.
    return wanted.expandedTo(half).boundedTo(room.size()).expandedTo(least);
}

QPoint cascadeSlot(QSize size, QRect room, int step, const std::vector<QPoint>& taken) {
    // A step of zero or less would never move the loop out of the room.
    if (step <= 0)
        return room.topLeft();
    for (QPoint at = room.topLeft();
         at.x() + size.width() <= room.right() + 1 && at.y() + size.height() <= room.bottom() + 1;
         at += QPoint(step, step))
        if (std::find(taken.begin(), taken.end(), at) == taken.end())
            return at;
    return room.topLeft();
}

namespace {

// One axis of growInto: the range [low, high) grown towards the length, as far as [0, extent) and the
// windows that lie across the range [crossLow, crossHigh) of the other axis allow. A window is given as its
// ranges on this axis and on the other.
struct Span {
    int low, high, crossLow, crossHigh;
};

// For [100, 300), length 500, extent 1000 and a neighbour at [400, 600), the high end stops at 400
// and the low end then moves to 0, giving [0, 400).
void growSpan(int& low, int& high, int length, int extent, int crossLow, int crossHigh,
              const std::vector<Span>& others) {
    if (length <= high - low)
        return;
    const auto across = [](int a0, int a1, int b0, int b1) { return a0 < b1 && b0 < a1; };
    // The present range is included in the limits, so a window that already reaches outside the
    // client is not cut back.
    int highLimit = std::max(extent, high), lowLimit = std::min(0, low);
    for (const Span& other : others) {
        // A window that already overlaps on this axis sets no limit, since growing cannot keep
        // clear of it.
        if (!across(crossLow, crossHigh, other.crossLow, other.crossHigh) ||
            across(low, high, other.low, other.high))
            continue;
        if (other.low >= high)
            highLimit = std::min(highLimit, other.low);
        else
            lowLimit = std::max(lowLimit, other.high);
    }
    high = std::min(highLimit, low + length);
    low = std::max(lowLimit, high - length);
}

} // namespace

QRect growInto(QRect rect, QSize wanted, QSize client, const std::vector<QRect>& others) {
    int left = rect.x(), right = rect.x() + rect.width(), top = rect.y(), bottom = rect.y() + rect.height();
    std::vector<Span> columns, rows;
    for (const QRect& other : others) {
        columns.push_back({other.x(), other.x() + other.width(), other.y(), other.y() + other.height()});
        rows.push_back({other.y(), other.y() + other.height(), other.x(), other.x() + other.width()});
    }
    growSpan(left, right, wanted.width(), client.width(), top, bottom, columns);
    // Uses the left and right edges just widened, so windows below or above the new width also
    // limit the vertical growth.
    growSpan(top, bottom, wanted.height(), client.height(), left, right, rows);
    return QRect(left, top, right - left, bottom - top);
}

} // namespace frameFit
