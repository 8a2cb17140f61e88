/*
 * Moves red, green and blue between a number's bytes and a QColor: 0x00FF8000 is red 0, green 128,
 * blue 255.
 */
#include "ui/Colour.h"

namespace ui {

QColor toQColor(std::uint32_t bgr) {
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

std::uint32_t fromQColor(const QColor& colour) {
    // Colours held in another model, such as HSV, become RGB first.
    const QColor rgb = colour.toRgb();
    return static_cast<std::uint32_t>(rgb.red()) | static_cast<std::uint32_t>(rgb.green()) << 8 |
           static_cast<std::uint32_t>(rgb.blue()) << 16;
}

} // namespace ui
