#include "shell/WindowPlacement.h"

#include <QRect>
#include <QWidget>

#include "core/LittleEndian.h"

std::array<std::uint8_t, WindowPlacement::recordSize> WindowPlacement::toBytes() const {
    std::array<std::uint8_t, recordSize> bytes{};
    const std::int32_t fields[11] = {length, flags, showCmd, minX,  minY,  maxX,
                                     maxY,   left,  top,     right, bottom};
    for (int i = 0; i < 11; ++i)
        putLe32(bytes.data() + 4 * i, fields[i]);
    return bytes;
}

bool WindowPlacement::fromBytes(const std::uint8_t* bytes) {
    if (getLe32(bytes) != recordSize)
        return false;
    std::int32_t* fields[11] = {&length, &flags, &showCmd, &minX,  &minY,  &maxX,
                                &maxY,   &left,  &top,     &right, &bottom};
    for (int i = 0; i < 11; ++i)
        *fields[i] = getLe32(bytes + 4 * i);
    return true;
}

WindowPlacement WindowPlacement::of(const QWidget& widget) {
    WindowPlacement placement;
    const QRect normal = widget.isWindow() ? widget.normalGeometry() : widget.geometry();
    const QRect rect = normal.isValid() ? normal : widget.geometry();
    placement.left = rect.left();
    placement.top = rect.top();
    placement.right = rect.left() + rect.width();
    placement.bottom = rect.top() + rect.height();
    if (widget.isMinimized())
        placement.showCmd = ShowMinimized;
    else if (widget.isMaximized())
        placement.showCmd = ShowMaximized;
    return placement;
}

void WindowPlacement::applyTo(QWidget& widget) const {
    const bool sized = right > left && bottom > top;
    const QRect normal(left, top, right - left, bottom - top);
    if (widget.isWindow() && widget.isVisible()) {
        // A shown window's size is the window manager's to give: a size asked for together with a new
        // state crosses the manager's answer, and the window stays drawn at the size it had. A window
        // shown maximised keeps what the manager gave it; the normal rectangle is set only while normal.
        switch (showCmd) {
        case ShowMaximized:
            if (!widget.isMaximized())
                widget.showMaximized();
            return;
        case ShowMinimized:
            widget.showMinimized();
            return;
        default:
            if (widget.isMinimized() || widget.isMaximized()) {
                widget.showNormal();
                return;
            }
            if (sized)
                widget.setGeometry(normal);
            return;
        }
    }
    if (sized)
        widget.setGeometry(normal);
    switch (showCmd) {
    case ShowMinimized:
        widget.showMinimized();
        break;
    case ShowMaximized:
        widget.showMaximized();
        break;
    default:
        if (widget.isMinimized() || widget.isMaximized())
            widget.showNormal();
        break;
    }
}
