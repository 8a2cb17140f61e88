#pragma once
// A drawing surface for the panel's fuzz targets: every call is taken apart and every pixel of a picture
// is read, so a shape or picture that points past what it holds shows up under the sanitizers.

#include "Nyxel/IPDrawDc.h"

class PanelFuzzDc : public IPDrawDc {
public:
    void line(PanelPoint from, PanelPoint to, const IPPen& pen) override {
        sum += std::uint64_t(from.x) + std::uint64_t(to.y) + pen.colour;
    }
    void polygon(const std::vector<PanelPoint>& points, const IPPen&, IPFill fill) override {
        for (const PanelPoint& p : points)
            sum += std::uint64_t(p.x) ^ std::uint64_t(p.y);
        sum += fill.value_or(0);
    }
    void rectangle(const PanelRect& rect, const IPPen&, IPFill) override {
        sum += std::uint64_t(rect.width());
    }
    void roundRect(const PanelRect& rect, const IPPen&, IPFill) override {
        sum += std::uint64_t(rect.height());
    }
    void ellipse(const PanelRect& box, const IPPen&, IPFill) override { sum += std::uint64_t(box.left); }
    void text(const PanelRect&, std::string_view text, std::uint32_t, std::uint32_t) override {
        for (char c : text)
            sum += static_cast<unsigned char>(c);
    }
    std::int32_t textHeight() override { return 13; }
    void tracker(const PanelRect& rect) override { sum += std::uint64_t(rect.top); }
    void bitmap(const PanelBitmap& picture, const PanelRect&) override {
        const std::size_t count = std::size_t(picture.width) * std::size_t(picture.height);
        for (std::size_t i = 0; i < count; ++i)
            sum += picture.pixels[i];
    }
    void cornerMark(PanelPoint bottomRight) override { sum += std::uint64_t(bottomRight.x); }

    std::uint64_t sum = 0;
};
