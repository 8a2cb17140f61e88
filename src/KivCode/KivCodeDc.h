#pragma once
// The drawing a code window's paint needs, in device pixels and 0x00BBGGRR colours. The window draws
// through the window layer's device context; tests record the calls.

#include <cstdint>
#include <string_view>

struct KivCodeRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const KivCodeRect&) const = default;
};

class KivCodeDc {
public:
    virtual ~KivCodeDc() = default;
    // Whether any part of the rectangle lies in the region being painted.
    virtual bool rectVisible(const KivCodeRect& rect) = 0;
    virtual void fillRect(const KivCodeRect& rect, std::uint32_t colour) = 0;
    // A filled circle inside the box.
    virtual void ellipse(const KivCodeRect& box, std::uint32_t colour) = 0;
    // A filled triangle pointing right: the box's top left, bottom left and the middle of its right side.
    virtual void triangle(const KivCodeRect& box, std::uint32_t colour) = 0;
    // Text at the rectangle's left edge (right-aligned in it when asked) on the background colour.
    virtual void text(const KivCodeRect& rect, std::string_view text, std::uint32_t colour,
                      std::uint32_t background, bool alignRight) = 0;
    // A one-pixel black line from (x, top) down to (x, bottom).
    virtual void verticalLine(int x, int top, int bottom) = 0;
};
