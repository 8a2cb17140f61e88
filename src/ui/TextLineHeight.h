#pragma once
// The height of a row of text that keeps every glyph whole. A font's height (ascent and descent) is not
// always where its ink ends: in some fonts the underscore lies below the descent, so rows cut to the
// font's height lose it where the next row is drawn ("_start" reads " start").

#include <QFontMetrics>

namespace ui {

// The font's height, or more where a glyph's ink reaches lower than the font's descent.
int textLineHeight(const QFontMetrics& metrics);

} // namespace ui
