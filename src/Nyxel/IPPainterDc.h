/*
 * Implements IPDrawDc on a painter that the caller owns and that must outlive this object. Calls
 * change the painter's pen and brush and don't restore them, so a caller that needs its own must
 * save them.
 */
#pragma once
// The panel's drawing interface over a painter: what the panel and its controls draw on the screen and
// into images.

#include "Nyxel/IPDrawDc.h"

#include <QPainter>

class IPPainterDc : public IPDrawDc {
public:
    explicit IPPainterDc(QPainter& painter) : painter_(painter) {}

    void line(PanelPoint from, PanelPoint to, const IPPen& pen) override;
    void polygon(const std::vector<PanelPoint>& points, const IPPen& pen, IPFill fill) override;
    void rectangle(const PanelRect& rect, const IPPen& pen, IPFill fill) override;
    void roundRect(const PanelRect& rect, const IPPen& pen, IPFill fill) override;
    void ellipse(const PanelRect& box, const IPPen& pen, IPFill fill) override;
    void text(const PanelRect& rect, std::string_view text, std::uint32_t colour,
              std::uint32_t align) override;
    // Measures the font already set on the painter; nothing in this class chooses one.
    std::int32_t textHeight() override;
    void tracker(const PanelRect& rect) override;
    void bitmap(const PanelBitmap& picture, const PanelRect& into) override;
    void cornerMark(PanelPoint bottomRight) override;

private:
    // Sets both pen and brush, so nothing carries over from an earlier shape.
    void use(const IPPen& pen, IPFill fill);
    QPainter& painter_;
};
