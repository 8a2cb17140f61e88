#pragma once
// Where a window opened without a stored placement goes in the MDI client, so that the user sees it whole
// at first sight: inside the client, at a size that shows its content, and clear of the column where the
// default layout keeps the system log and the command window.

#include <QRect>
#include <QSize>
#include <vector>

namespace frameFit {

// The share of the client's width, from the left, of the column that the default layout gives the system
// log, the virtual I/O, the register and the command windows.
constexpr int commandColumnPercent = 33;

// The rectangle grown to at least the least size and then moved (never shrunk below that size) so that it
// lies inside a client of the given size; a window larger than the client keeps its top left corner at the
// client's.
QRect keepInside(QRect rect, QSize least, QSize client);

// The room for windows without a default place: the client right of the command column, or the whole
// client when that part is narrower than the window must be.
QRect cascadeRoom(QSize client, int leastWidth);

// The size of a window without a default place: what its content asks for, at least half the room each
// way and the least size, at most the room (unless the least size is larger).
QSize cascadeSize(QSize wanted, QSize least, QRect room);

// The first point of the cascade in the room (its top left corner, then a step down and right each) where
// no window stands yet and from which the size still fits the room; the room's corner when none is left.
QPoint cascadeSlot(QSize size, QRect room, int step, const std::vector<QPoint>& taken);

// The rectangle grown towards the wanted size (never shrunk) into the free room around it: to the right,
// then to the left, as far as the client and the windows beside it allow; then down and up as far as the
// client and the windows below and above it allow.
QRect growInto(QRect rect, QSize wanted, QSize client, const std::vector<QRect>& others);

} // namespace frameFit
