#pragma once
// The drawing a panel and its controls need, in device pixels and 0x00BBGGRR colours. The windows draw
// through a painter; tests and the fuzz targets record the calls.

#include "Nyxel/IPControlModel.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

struct PanelPoint {
    std::int32_t x = 0, y = 0;
    bool operator==(const PanelPoint&) const = default;
};

struct IPPen {
    std::uint32_t colour = 0;
    std::int32_t width = 1;
    bool visible = true;
    static IPPen none() { return {0, 0, false}; }
    bool operator==(const IPPen&) const = default;
};

// No fill: the shape's inside is left as it was.
using IPFill = std::optional<std::uint32_t>;

// A picture of the panel's background: rows from the top, each pixel 0x00RRGGBB.
struct PanelBitmap {
    std::int32_t width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

class IPDrawDc {
public:
    enum Align : std::uint32_t {
        AlignLeft = 0,
        AlignHCenter = 1,
        AlignRight = 2,
        AlignTop = 0,
        AlignVCenter = 4,
        AlignBottom = 8,
        WordWrap = 16
    };

    virtual ~IPDrawDc() = default;
    virtual void line(PanelPoint from, PanelPoint to, const IPPen& pen) = 0;
    virtual void polygon(const std::vector<PanelPoint>& points, const IPPen& pen, IPFill fill) = 0;
    virtual void rectangle(const PanelRect& rect, const IPPen& pen, IPFill fill) = 0;
    // Corners rounded by a 3 x 3 ellipse.
    virtual void roundRect(const PanelRect& rect, const IPPen& pen, IPFill fill) = 0;
    virtual void ellipse(const PanelRect& box, const IPPen& pen, IPFill fill) = 0;
    // Text on a transparent background, placed in the rectangle by `align`, not clipped to it.
    virtual void text(const PanelRect& rect, std::string_view text, std::uint32_t colour,
                      std::uint32_t align) = 0;
    // The height of a line of text in the current font.
    virtual std::int32_t textHeight() = 0;
    // A selected control's frame with inside resize handles.
    virtual void tracker(const PanelRect& rect) = 0;
    // The picture stretched into the rectangle.
    virtual void bitmap(const PanelBitmap& picture, const PanelRect& into) = 0;
    // The marker bitmap of the design state, with its bottom-right corner at the point.
    virtual void cornerMark(PanelPoint bottomRight) = 0;
};
