#pragma once
// The frame a selected control shows in the design state, and the drag it answers: square handles inside
// the corners and the middles of the sides resize from where they sit, the rest of the inside moves the
// control. What a drag makes stays on the panel and keeps the control's least size.

#include "Nyxel/IPControlModel.h"
#include "Nyxel/IPDrawDc.h"

#include <cstdint>
#include <optional>

struct PanelTracker {
    // The handles in the order they are looked at, then the inside.
    enum Hit : std::int32_t {
        Nothing = -1,
        TopLeft,
        TopRight,
        BottomRight,
        BottomLeft,
        Top,
        Right,
        Bottom,
        Left,
        Middle
    };
    static constexpr std::int32_t handleSize = 4;
    static constexpr Hit handles[] = {TopLeft, TopRight, BottomRight, BottomLeft, Top, Right, Bottom, Left};

    // The square of a handle in a frame of the size, in the frame's own coordinates; none for the
    // middle of a side too short to hold it apart from the corners.
    static std::optional<PanelRect> handle(Hit which, PanelSize frame);
    // The part of the frame under a point of it: a handle before the inside.
    static Hit hitTest(PanelSize frame, PanelPoint at);
    // The rectangle a drag of the part by (dx, dy) makes of `start`, within a panel of the size and no
    // smaller than `least`; the sides the part does not hold stay where they are.
    static PanelRect track(Hit part, const PanelRect& start, std::int32_t dx, std::int32_t dy,
                           PanelSize panel, PanelSize least);
};
