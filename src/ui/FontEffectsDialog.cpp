/*
 * Builds a dialog around an embedded font chooser and a colour box whose items carry their colour
 * value as item data. The constructor does nearly all the work: it turns a pixel-sized font into
 * points, fills the box and selects the entry for the given colour. The two getters read the
 * controls as they stand, so they return the current choice even after Cancel; the caller has to
 * look at the dialog's result before using them.
 */
#include "ui/FontEffectsDialog.h"

#include "ui/Colour.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace ui {

namespace {

struct NamedColour {
    const char* name;
    std::uint32_t value; // 0x00BBGGRR
};

// Red sits in the low byte: 0x000080 is maroon and 0x800000 is navy.
constexpr NamedColour standardColours[] = {
    {"Black", 0x000000},  {"Maroon", 0x000080},  {"Green", 0x008000}, {"Olive", 0x008080},
    {"Navy", 0x800000},   {"Purple", 0x800080},  {"Teal", 0x808000},  {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},     {"Lime", 0x00FF00},  {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},  {"White", 0xFFFFFF},
};

QIcon swatch(std::uint32_t colour) {
    QPixmap picture(24, 12);
    picture.fill(toQColor(colour));
    return QIcon(picture);
}

} // namespace

FontEffectsDialog::FontEffectsDialog(const QFont& font, std::uint32_t colour, QWidget* parent)
    : QDialog(parent), chooser_(new QFontDialog(this)), colours_(new QComboBox(this)) {
    setWindowTitle("Font");
    // This dialog has its own OK and Cancel, and a native chooser could not be embedded as a
    // child.
    chooser_->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog |
                         QFontDialog::ScalableFonts | QFontDialog::NonScalableFonts |
                         QFontDialog::ProportionalFonts | QFontDialog::MonospacedFonts);
    // A QFontDialog is a window even when it has a parent; as a plain widget it takes its place in
    // the layout.
    chooser_->setWindowFlags(Qt::Widget);
    QFont shown = font;
    // pixelSize() is -1 for a font set in points, which goes in unchanged. At 96 dpi, 16 pixels
    // become 16 * 72 / 96 = 12 points.
    if (font.pixelSize() > 0) {
        const QScreen* screen = parent != nullptr ? parent->screen() : this->screen();
        const double dpi = screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
        shown.setPointSizeF(font.pixelSize() * 72.0 / dpi);
    }
    chooser_->setCurrentFont(shown);

    colours_->setObjectName("color");
    // With the top byte cleared, the comparison below can match the table, and a custom entry
    // holds three colour bytes only.
    colour &= 0xFFFFFF;
    int current = -1;
    for (const NamedColour& each : standardColours) {
        colours_->addItem(swatch(each.value), each.name, QVariant::fromValue(each.value));
        if (each.value == colour)
            current = colours_->count() - 1;
    }
    // A colour of its own stays on offer, so that OK does not take it away.
    if (current < 0) {
        colours_->addItem(swatch(colour), "Custom", QVariant::fromValue(colour));
        current = colours_->count() - 1;
    }
    colours_->setCurrentIndex(current);

    auto* effects = new QFormLayout;
    effects->addRow("Color:", colours_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(chooser_);
    layout->addLayout(effects);
    layout->addWidget(buttons);
}

QFont FontEffectsDialog::currentFont() const {
    return chooser_->currentFont();
}

std::uint32_t FontEffectsDialog::colour() const {
    return colours_->currentData().value<std::uint32_t>();
}

} // namespace ui
