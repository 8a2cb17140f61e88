#include "ui/TextLineHeight.h"

#include <QString>

#include <algorithm>

namespace ui {

int textLineHeight(const QFontMetrics& metrics) {
    // The glyphs that reach lowest in the texts the windows show; the tight rectangle is the ink itself,
    // with the baseline at 0, so its bottom row lies bottom() + 1 pixels below the baseline.
    int lowest = 0;
    for (const QChar glyph : QStringLiteral("_gjpqy|,;()[]{}"))
        lowest = std::max(lowest, metrics.tightBoundingRect(QString(glyph)).bottom() + 1);
    return std::max({1, metrics.height(), metrics.ascent() + lowest});
}

} // namespace ui
