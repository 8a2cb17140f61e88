/*
 * Keeps a text and a background colour and writes both into the palette whenever the text colour
 * is set; the background is read from the palette once, at construction.
 */
#include "ui/CEditColored.h"

#include "ui/Colour.h"

#include <QPalette>

namespace ui {

CEditColored::CEditColored(QWidget* parent)
    : QLineEdit(parent), backColor(fromQColor(palette().color(QPalette::Base))) {
    applyColours();
}

std::uint32_t CEditColored::setTextColor(std::uint32_t colour) {
    const std::uint32_t old = textColor;
    // The top byte is dropped, so 0xFF0000FF is kept as 0x000000FF.
    textColor = colour & 0x00FFFFFF;
    applyColours();
    return old;
}

void CEditColored::applyColours() {
    QPalette colours = palette();
    colours.setColor(QPalette::Text, toQColor(textColor));
    colours.setColor(QPalette::Base, toQColor(backColor));
    setPalette(colours);
}

} // namespace ui
