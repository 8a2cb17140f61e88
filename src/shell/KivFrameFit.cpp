#include "shell/KivFrameFit.h"

#include <algorithm>

namespace frameFit {

QRect keepInside(QRect rect, QSize least, QSize client) {
    // A window grows right and down; where that passes the client's edge it grows the other way, so that
    // an edge the layout put against the client's edge stays there.
    const QRect placed = rect;
    rect.setSize(rect.size().expandedTo(least));
    if (rect.right() >= client.width())
        rect.moveRight(std::min(placed.right(), client.width() - 1));
    if (rect.bottom() >= client.height())
        rect.moveBottom(std::min(placed.bottom(), client.height() - 1));
    rect.moveTopLeft(QPoint(std::max(rect.left(), 0), std::max(rect.top(), 0)));
    // A window larger than the client would end beyond it either way: its caption and its first rows and
    // columns are what must show, so the window keeps the client's corner and shrinks into it as far as
    // its least size lets it.
    rect.setWidth(std::max(std::min(rect.width(), client.width() - rect.left()), least.width()));
    rect.setHeight(std::max(std::min(rect.height(), client.height() - rect.top()), least.height()));
    return rect;
}

QRect cascadeRoom(QSize client, int leastWidth) {
    const int left = commandColumnPercent * client.width() / 100;
    if (client.width() - left < leastWidth)
        return QRect(QPoint(0, 0), client);
    return QRect(left, 0, client.width() - left, client.height());
}

QSize cascadeSize(QSize wanted, QSize least, QRect room) {
    const QSize half(room.width() / 2, room.height() / 2);
    return wanted.expandedTo(half).boundedTo(room.size()).expandedTo(least);
}

QPoint cascadeSlot(QSize size, QRect room, int step, const std::vector<QPoint>& taken) {
    if (step <= 0)
        return room.topLeft();
    for (QPoint at = room.topLeft();
         at.x() + size.width() <= room.right() + 1 && at.y() + size.height() <= room.bottom() + 1;
         at += QPoint(step, step))
        if (std::find(taken.begin(), taken.end(), at) == taken.end())
            return at;
    return room.topLeft();
}

} // namespace frameFit
