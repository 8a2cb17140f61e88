#pragma once
// A drawing surface for the code window's paint that records what was drawn instead of pixels, and
// reports only the rows of its paint region as visible.

#include <string>
#include <vector>

#include "KivCode/KivCodeDc.h"

class RecordingCodeDc : public KivCodeDc {
public:
    enum class Op { Fill, Ellipse, Triangle, Text, Line };
    struct Call {
        Op op;
        KivCodeRect rect;
        std::uint32_t colour = 0;
        std::uint32_t background = 0;
        std::string text;
        bool alignRight = false;
    };

    bool rectVisible(const KivCodeRect& rect) override {
        return rect.bottom > regionTop && rect.top < regionBottom;
    }
    void fillRect(const KivCodeRect& rect, std::uint32_t colour) override {
        calls.push_back({Op::Fill, rect, colour, 0, {}, false});
    }
    void ellipse(const KivCodeRect& box, std::uint32_t colour) override {
        calls.push_back({Op::Ellipse, box, colour, 0, {}, false});
    }
    void triangle(const KivCodeRect& box, std::uint32_t colour) override {
        calls.push_back({Op::Triangle, box, colour, 0, {}, false});
    }
    void text(const KivCodeRect& rect, std::string_view text, std::uint32_t colour, std::uint32_t background,
              bool alignRight) override {
        calls.push_back({Op::Text, rect, colour, background, std::string(text), alignRight});
    }
    void verticalLine(int x, int top, int bottom) override {
        calls.push_back({Op::Line, {x, top, x, bottom}, 0, 0, {}, false});
    }

    // The calls of one kind whose rectangle lies in the row of the given height.
    std::vector<Call> inRow(Op op, int row, int lineHeight) const {
        std::vector<Call> found;
        for (const Call& call : calls)
            if (call.op == op && call.rect.top >= row * lineHeight && call.rect.top < (row + 1) * lineHeight)
                found.push_back(call);
        return found;
    }
    std::vector<Call> of(Op op) const {
        std::vector<Call> found;
        for (const Call& call : calls)
            if (call.op == op)
                found.push_back(call);
        return found;
    }

    int regionTop = 0;
    int regionBottom = 1 << 30;
    std::vector<Call> calls;
};
