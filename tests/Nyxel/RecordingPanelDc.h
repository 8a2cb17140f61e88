/*
 * Stands in for a real drawing surface so that tests can check what was painted. The drawing
 * methods append one entry to a shared list, so the list keeps the order of painting. Tests then
 * read the list directly or filter it by kind of operation.
 */
#pragma once
// A drawing surface for the panel that records what was drawn instead of pixels.

#include "Nyxel/IPDrawDc.h"

#include <string>
#include <vector>

class RecordingPanelDc : public IPDrawDc {
public:
    enum class Op { Line, Polygon, Rectangle, RoundRect, Ellipse, Text, Tracker, Bitmap, CornerMark };
    // The drawing methods fill this by position, so a field added or moved here means changing
    // their initialisers too. Fields an operation has no use for stay empty, zero or nullopt.
    struct Call {
        Op op;
        std::vector<PanelPoint> points; // a line's two ends, a polygon's corners
        PanelRect rect;
        IPPen pen;
        IPFill fill;
        std::string text;
        std::uint32_t colour = 0;
        std::uint32_t align = 0;
    };

    void line(PanelPoint from, PanelPoint to, const IPPen& pen) override {
        calls.push_back({Op::Line, {from, to}, {}, pen, std::nullopt, {}, 0, 0});
    }
    void polygon(const std::vector<PanelPoint>& points, const IPPen& pen, IPFill fill) override {
        calls.push_back({Op::Polygon, points, {}, pen, fill, {}, 0, 0});
    }
    void rectangle(const PanelRect& rect, const IPPen& pen, IPFill fill) override {
        calls.push_back({Op::Rectangle, {}, rect, pen, fill, {}, 0, 0});
    }
    void roundRect(const PanelRect& rect, const IPPen& pen, IPFill fill) override {
        calls.push_back({Op::RoundRect, {}, rect, pen, fill, {}, 0, 0});
    }
    void ellipse(const PanelRect& box, const IPPen& pen, IPFill fill) override {
        calls.push_back({Op::Ellipse, {}, box, pen, fill, {}, 0, 0});
    }
    // The text is copied into a string, since the view may not outlive the call.
    void text(const PanelRect& rect, std::string_view text, std::uint32_t colour,
              std::uint32_t align) override {
        calls.push_back({Op::Text, {}, rect, {}, std::nullopt, std::string(text), colour, align});
    }
    // A fixed height keeps layouts that depend on it the same on any machine, whatever fonts it
    // has.
    std::int32_t textHeight() override { return 10; }
    void tracker(const PanelRect& rect) override {
        calls.push_back({Op::Tracker, {}, rect, {}, std::nullopt, {}, 0, 0});
    }
    // The call entry holds the target rectangle but nothing of the picture. Its width goes into
    // pictureWidth, which a later bitmap overwrites.
    void bitmap(const PanelBitmap& picture, const PanelRect& into) override {
        calls.push_back({Op::Bitmap, {}, into, {}, std::nullopt, {}, 0, 0});
        pictureWidth = picture.width;
    }
    void cornerMark(PanelPoint bottomRight) override {
        calls.push_back({Op::CornerMark, {bottomRight}, {}, {}, std::nullopt, {}, 0, 0});
    }

    // Returns copies in drawing order, so the result stays valid when more is drawn afterwards.
    std::vector<Call> of(Op op) const {
        std::vector<Call> found;
        for (const Call& call : calls)
            if (call.op == op)
                found.push_back(call);
        return found;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> found;
        for (const Call& call : of(Op::Text))
            found.push_back(call.text);
        return found;
    }

    std::vector<Call> calls;
    // Stays 0 until a bitmap is drawn.
    std::int32_t pictureWidth = 0;
};
