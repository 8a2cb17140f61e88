/*
 * Turns the engine's results into a flat list of shapes at pixel positions, with a content height
 * and a status text. drawPerfAnl first copies the enabled ranges and measures their names, since
 * the columns to the right start from the widest name. It then adds scale, headings and rows in
 * that order, which is also the painting order: the scale box must come before the bars that lie
 * on it.
 */
#include "KivTrace/perf/KivPerfAnlPicture.h"

#include <algorithm>
#include <cstdio>

#include "KivTrace/perf/PrfAnl.h"
#include "KivTrace/perf/PrfAnlTimeText.h"

namespace {

void text(KivPerfAnlPicture& p, int x, int y, std::string s) {
    p.shapes.push_back({KivPerfAnlShape::Text, x, y, 0, 0, std::move(s)});
}

// A time column: the value ends at x, the unit starts 4 pixels right of it after a blank.
void timeColumn(KivPerfAnlPicture& p, const KivPerfAnlMetrics& m, int x, int y, double microseconds) {
    const PrfAnlTimeText t = formatPrfAnlTime(microseconds);
    // An empty value draws nothing, not even the unit.
    if (t.value.empty())
        return;
    text(p, x - m.textWidth(t.value), y, t.value);
    text(p, x + 4, y, " " + t.unit);
}

} // namespace

std::string perfAnlCapturingText(std::uint32_t pass, std::uint32_t passes) {
    std::string status = "Capturing data";
    if (passes > 1) {
        char count[64];
        std::snprintf(count, sizeof count, ", pass %u of %u", pass, passes);
        status += count;
    }
    return status;
}

KivPerfAnlPicture drawPerfAnl(const PrfAnl* engine, const KivPerfAnlMetrics& m) {
    KivPerfAnlPicture p;
    const double totalTime = engine != nullptr ? engine->totalTime() : 0;
    const std::uint32_t passes = engine != nullptr ? engine->passes() : 1;
    p.totalTimeStatus = "Total analysis time: ";
    if (totalTime != 0) {
        const PrfAnlTimeText t = formatPrfAnlTime(totalTime);
        char method[64];
        if (passes > 1)
            std::snprintf(method, sizeof method, "statistical, nof passes=%u)", passes);
        else
            std::snprintf(method, sizeof method, "real-time)");
        // The opening bracket stands here and the closing one in both method texts. A total of 0
        // leaves the bare label.
        p.totalTimeStatus += t.value + " " + t.unit + "  (method: " + method;
    }
    // No ranges at all gives no headings and height 0; ranges that are all disabled still get the
    // headings, but no scale.
    if (engine == nullptr || engine->rangeCount() == 0)
        return p;

    std::vector<PrfAnlItem> rows;
    int nameWidth = 0;
    for (std::uint32_t i = 0; i < engine->rangeCount(); ++i) {
        PrfAnlItem item;
        if (!engine->getItem(i, item) || !item.enabled)
            continue;
        nameWidth = std::max(nameWidth, m.textWidth(item.name + ":"));
        rows.push_back(item);
    }
    const int h = m.charHeight;
    const int w = m.charWidth;
    const int rowHeight = h + 6;
    const int top = 3 * h;
    const int shareX = nameWidth + w;
    const int barX = nameWidth + 9 * w + 6;
    // The right edges of the four time values, then the count.
    int timeX[4];
    // With a name width of 100 and a character width of 8, barX is 178, the time columns end at
    // 408, 504, 600 and 696, and the count starts at 736.
    for (int c = 0; c < 4; ++c)
        timeX[c] = barX + perfAnlBarArea + (10 + 12 * c) * w;
    const int countX = timeX[3] + 5 * w;
    const int rowsHeight = static_cast<int>(rows.size()) * rowHeight;
    p.contentHeight = top + rowsHeight;

    if (!rows.empty()) {
        p.shapes.push_back({KivPerfAnlShape::ScaleBox, barX, top, perfAnlBarArea + 1, rowsHeight, {}});
        const int scaleY = top - 2;
        p.shapes.push_back({KivPerfAnlShape::Line, barX, scaleY, perfAnlBarArea, 0, {}});
        for (int tick = 0; tick <= 10; ++tick) {
            const bool labelled = tick % 5 == 0;
            const int tickHeight = labelled ? 8 : 4;
            // Ten percent are 15 pixels at perfAnlBarScale, so the 50% tick stands at barX + 75; a
            // changed scale needs this number changed too.
            const int x = barX + 15 * tick;
            p.shapes.push_back({KivPerfAnlShape::Line, x, scaleY - tickHeight, 0, tickHeight, {}});
            if (labelled) {
                const std::string label = std::to_string(tick * 10) + "%";
                p.shapes.push_back({KivPerfAnlShape::SmallText, x - m.smallTextWidth(label) / 2,
                                    scaleY - 8 - m.smallHeight, 0, 0, label});
            }
        }
    }
    text(p, 0, h, "Name");
    const std::string times = "Times";
    text(p, (timeX[0] - 6 * w + timeX[3] + 4 * w) / 2 - m.textWidth(times) / 2, 0, times);
    const char* headings[] = {"Min", "Max", "Avg", "Total"};
    for (int c = 0; c < 4; ++c)
        text(p, timeX[c] - m.textWidth(headings[c]), h, headings[c]);
    text(p, countX, h, "Number of Calls");

    int y = top + 3;
    for (const PrfAnlItem& item : rows) {
        text(p, 0, y, item.name + ":");
        char count[16];
        std::snprintf(count, sizeof count, "%10u", item.calls);
        // A range total above the analysis total makes share and times meaningless, so a note
        // replaces them and the bar; the call count is still drawn. Without calls only name and
        // count appear.
        if (item.calls != 0 && item.total > totalTime) {
            text(p, shareX, y, "-- insufficient time data --");
        } else if (item.calls != 0) {
            text(p, shareX, y, item.share < 0.1 ? "  <0.1 %" : "  " + formatFixed(item.share, 4, 1) + " %");
            // A share of 40 gives 60 pixels. A share of 0.5 would be cut to 0, and the minimum
            // keeps one pixel visible.
            const int barWidth = std::max(1, static_cast<int>(item.share * perfAnlBarScale));
            p.shapes.push_back({KivPerfAnlShape::Bar, barX, y, barWidth, h, {}});
            const double values[] = {item.min, item.max, item.avg, item.total};
            for (int c = 0; c < 4; ++c)
                timeColumn(p, m, timeX[c], y, values[c]);
        }
        text(p, countX, y, count);
        y += rowHeight;
    }
    return p;
}
