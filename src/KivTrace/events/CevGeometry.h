#pragma once
// Where the objects and the link lines of an events layout stand on the window's canvas, in pixels. The
// engine places and routes while it loads; the window draws the polylines and hit-tests the mouse.

#include <cstdint>
#include <vector>

#include "KivTrace/events/CevLink.h"
#include "KivTrace/events/CevObject.h"

// The character width and line height that the window last measured in the engine's font; shared by
// every engine, as loading takes the line height current at that moment.
struct CevTextMetrics {
    static constexpr std::int32_t Initial = 10;
    std::int32_t charWidth = Initial;
    std::int32_t lineHeight = Initial;
};
CevTextMetrics& cevTextMetrics();
// Takes the measured size of "WWWWW": a fifth of its width, its height.
void cevMeasured(std::int32_t width, std::int32_t height);

struct CevPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const CevPoint&) const = default;
};

// Turns the logical placement of every object (as the Layout records give it) into pixel rectangles.
// Objects come in table order, so a parent is placed before its children; the canvas places itself.
void cevPlaceObjects(std::vector<CevObject>& objects, std::int32_t lineHeight);
// Routes every link between its output and its input, then moves vertical segments off the top-level
// objects they would cross.
void cevRouteLinks(const std::vector<CevObject>& objects, std::vector<CevLink>& links);
// The points of a link's line with each corner cut by (bx, by): half the dialog base width and a
// quarter of its height.
std::vector<CevPoint> cevLinkPolyline(const CevLink& link, std::int32_t bx, std::int32_t by);
// The first object under the point that a link can start or end on; -1 when none.
std::int32_t cevHitTest(const std::vector<CevObject>& objects, std::int32_t x, std::int32_t y);
