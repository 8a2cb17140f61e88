#pragma once
// What the performance view draws, worked out without a window: the bar chart and time table of the
// engine's enabled ranges as a list of shapes at pixel positions, its height, and the total-time status
// text. The view replays the shapes on its device context.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class PrfAnl;

struct KivPerfAnlMetrics {
    int charHeight = 16;
    int charWidth = 8;
    int smallHeight = 9;
    int smallWidth = 5;
    // Widths of a text in the big and the small font.
    std::function<int(std::string_view)> textWidth;
    std::function<int(std::string_view)> smallTextWidth;
};

struct KivPerfAnlShape {
    enum Kind {
        Text,      // big font at its top-left corner, text colour on the background
        SmallText, // the same in the small font
        Line,      // black, from (x, y) to (x + width, y + height)
        ScaleBox,  // black frame filled with the box colour
        Bar,       // filled with the bar colour
    };
    Kind kind;
    int x;
    int y;
    int width;
    int height;
    std::string text;
};

struct KivPerfAnlPicture {
    std::vector<KivPerfAnlShape> shapes;
    int contentHeight = 0;
    // Status field 0.
    std::string totalTimeStatus;
};

// Pixels per percent of the share bars, and the width of the bar area.
constexpr double perfAnlBarScale = 1.5;
constexpr int perfAnlBarArea = 150;

// Without an engine the picture is that of an engine with no ranges.
KivPerfAnlPicture drawPerfAnl(const PrfAnl* engine, const KivPerfAnlMetrics& metrics);
// "Capturing data", with ", pass %u of %u" when there is more than one pass.
std::string perfAnlCapturingText(std::uint32_t pass, std::uint32_t passes);
