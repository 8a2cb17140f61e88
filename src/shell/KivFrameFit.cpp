#include "shell/KivFrameFit.h"

#include "ui/KeepInside.h"

#include <algorithm>

namespace frameFit {

QRect keepInside(QRect rect, QSize least, QSize client) {
    return ui::keepInside(rect, least, QRect(QPoint(0, 0), client));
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
