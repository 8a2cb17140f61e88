#pragma once
// A push button that carries its own text and background colours (0x00BBGGRR); it paints nothing itself,
// the windows that use it draw with these colours.

#include <QPushButton>
#include <cstdint>

namespace ui {

class CButtonColored : public QPushButton {
public:
    explicit CButtonColored(QWidget* parent = nullptr) : QPushButton(parent) {}

    std::uint32_t getTextColor() const { return textColor; }
    // Returns the colour it replaces.
    std::uint32_t setTextColor(std::uint32_t colour) {
        const std::uint32_t old = textColor;
        textColor = colour;
        return old;
    }
    std::uint32_t getBackColor() const { return backColor; }

private:
    std::uint32_t textColor = 0x0000FF;
    std::uint32_t backColor = 0xFFFFFF;
};

} // namespace ui
