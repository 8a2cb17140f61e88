#include "ui/KeepInside.h"

#include <algorithm>

namespace ui {

QRect keepInside(QRect rect, QSize least, QRect area) {
    // Worked out with the area's corner at the origin.
    rect.translate(-area.topLeft());
    const QSize client = area.size();
    // A window grows right and down; where that passes the area's edge it grows the other way, so that
    // an edge the layout put against the area's edge stays there.
    const QRect placed = rect;
    rect.setSize(rect.size().expandedTo(least));
    if (rect.right() >= client.width())
        rect.moveRight(std::min(placed.right(), client.width() - 1));
    if (rect.bottom() >= client.height())
        rect.moveBottom(std::min(placed.bottom(), client.height() - 1));
    rect.moveTopLeft(QPoint(std::max(rect.left(), 0), std::max(rect.top(), 0)));
    // A window larger than the area would end beyond it either way: its caption and its first rows and
    // columns are what must show, so the window keeps the area's corner and shrinks into it as far as
    // its least size lets it.
    rect.setWidth(std::max(std::min(rect.width(), client.width() - rect.left()), least.width()));
    rect.setHeight(std::max(std::min(rect.height(), client.height() - rect.top()), least.height()));
    return rect.translated(area.topLeft());
}

} // namespace ui
