#pragma once
// Colours reach the windows as 0x00BBGGRR numbers (red in the low byte); this is the one place that turns
// them into Qt colours and back.

#include <QColor>
#include <cstdint>

namespace ui {

// The top byte is not part of the colour and is ignored.
QColor toQColor(std::uint32_t bgr);
std::uint32_t fromQColor(const QColor& colour);

} // namespace ui
