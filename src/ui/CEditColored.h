#pragma once
// An edit field drawn in a text colour of its own (0x00BBGGRR, black by default) on the system's window
// colour. The caller repaints after changing the colour.

#include <QLineEdit>
#include <cstdint>

namespace ui {

class CEditColored : public QLineEdit {
public:
    explicit CEditColored(QWidget* parent = nullptr);

    std::uint32_t getTextColor() const { return textColor; }
    // Returns the colour it replaces.
    std::uint32_t setTextColor(std::uint32_t colour);
    std::uint32_t getBackColor() const { return backColor; }

private:
    void applyColours();

    std::uint32_t textColor = 0;
    std::uint32_t backColor;
};

} // namespace ui
