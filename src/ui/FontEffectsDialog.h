#pragma once
// The font dialog with effects: a screen font's face, style and size, underline and strike-out, and the
// colour its text is drawn in, one of the sixteen standard colours (or the colour it came with). The
// font part is the tool kit's own font chooser, shown inside this dialog; the colour box is named
// "color".

#include <QDialog>
#include <QFont>
#include <cstdint>

class QComboBox;
class QFontDialog;

namespace ui {

class FontEffectsDialog : public QDialog {
public:
    // The colour is 0x00BBGGRR; a font given by its pixel size is shown by the points it comes to on
    // this screen, as the chooser counts sizes.
    FontEffectsDialog(const QFont& font, std::uint32_t colour, QWidget* parent);

    QFont currentFont() const;
    std::uint32_t colour() const;

private:
    QFontDialog* chooser_;
    QComboBox* colours_;
};

} // namespace ui
