/*
 * Builds the modal configuration dialogs of a panel control and carries their edits back into the
 * IPControlModel they were opened on. Each constructor fills widgets from the model and tags them
 * with numbers; the matching accept() looks them up by the same numbers, so the two have to change
 * together. Colours and fonts have no widget that holds them, so working copies are kept as
 * members until OK. Input that can be refused is checked before the first write to the model. The
 * model is held by reference and must outlive the dialog.
 */
#include "Nyxel/IPControlDialogs.h"

#include "Nyxel/IPPainterDc.h"
#include "Nyxel/IPPanelModel.h"
#include "Nyxel/PanelDrawing.h"
#include "ui/Colour.h"
#include "ui/DialogControls.h"
#include "ui/FontEffectsDialog.h"
#include "ui/LogFont.h"
#include "ui/RangeCheck.h"
#include "ui/Responder.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <optional>

namespace {

// Hands the control back so that creating, numbering and storing it fit in one expression. It
// takes no ownership: the widget gets its parent later, when it is added to a layout of the
// dialog.
template <class T> T* tagged(T* control, int id) {
    ui::setControlId(control, id);
    return control;
}

// Empty when the picker is cancelled, which lets callers keep the colour they hold. The packed
// colour is turned into a QColor for Qt and back again for the model.
std::optional<std::uint32_t> chooseColor(std::uint32_t start, QWidget* parent) {
    QColorDialog picker(ui::toQColor(start), parent);
    if (ui::execModal(picker) != QDialog::Accepted)
        return std::nullopt;
    return ui::fromQColor(picker.selectedColor());
}

// The position in this list is the number kept in captionPos, as IPCtrDlg::accept() stores the
// combo's index unchanged. Reordering the entries would give saved controls another caption place.
constexpr const char* captionPlaces[] = {"Left", "Right", "Top", "Bottom", "None", "Center"};

} // namespace

ui::LogFont logFontOf(const IPLogFont& font) {
    ui::LogFont description;
    description.height = font.height;
    description.width = font.width;
    description.weight = font.weight;
    description.italic = font.italic;
    description.underline = font.underline;
    description.strikeOut = font.strikeOut;
    description.outPrecision = font.outPrecision;
    description.clipPrecision = font.clipPrecision;
    description.pitchAndFamily = font.pitchAndFamily;
    description.faceName = font.faceName;
    return description;
}

QDialogButtonBox* panelDialogButtons(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    ui::setControlId(buttons->button(QDialogButtonBox::Ok), 1);
    ui::setControlId(buttons->button(QDialogButtonBox::Cancel), 2);
    // accept and reject are virtual, so connecting the base class's members still runs the
    // dialog's own accept() with its checks and copying.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

std::optional<long long> panelNumberInRange(QDialog* dialog, int id, long long low, long long high) {
    return ui::integerInRange(*ui::findControl<QLineEdit>(dialog, id), low, high);
}

// Works on copies of colour, font and text colour, because the pickers can be opened several times
// before the user decides; accept() moves the copies into the model.
IPCtrDlg::IPCtrDlg(IPControlModel& control, QWidget* parent)
    : QDialog(parent), control_(control), color_(control.color), font_(control.font),
      textColor_(control.textColor) {
    setWindowTitle("Control configuration");
    auto* form = new QFormLayout;
    auto* name = tagged(new QLineEdit(QString::fromStdString(control.caption)), 1027);
    form->addRow("Name:", name);
    form->addRow("On-command/value:", tagged(new QLineEdit(QString::fromStdString(control.valueExpr)), 1100));
    auto* off = tagged(new QLineEdit(QString::fromStdString(control.offCommand)), 1455);
    // Controls without an off-command show the field greyed out, yet accept() still reads its text
    // back, so it has to be filled for them too.
    off->setEnabled(control.hasOffCommand());
    form->addRow("Off-command:", off);
    auto* place = tagged(new QComboBox, 1498);
    for (const char* item : captionPlaces)
        place->addItem(item);
    // Index -1 shows an empty combo for a place outside 0 to 5. A stored 7 appears as no choice,
    // and if the user leaves it so, accept() turns -1 into 0, the entry "Left".
    place->setCurrentIndex(control.captionPos >= 0 && control.captionPos <= 5 ? control.captionPos : -1);
    form->addRow("Name", place);
    auto* visibility = new QGroupBox("Visibility");
    auto* boxes = new QVBoxLayout(visibility);
    auto* border = tagged(new QCheckBox("Border"), 1129);
    border->setChecked(control.border);
    auto* background = tagged(new QCheckBox("Background"), 1131);
    background->setChecked(control.background);
    boxes->addWidget(border);
    boxes->addWidget(background);
    auto* colorButton = tagged(new QPushButton("Color..."), 1072);
    auto* fontButton = tagged(new QPushButton("Font..."), 1088);
    auto* extra = tagged(new QPushButton(QString::fromUtf8(control.extraLabel().data(),
                                                           static_cast<int>(control.extraLabel().size()))),
                         1167);
    extra->setVisible(!control.extraLabel().empty());
    connect(colorButton, &QPushButton::clicked, this, [this] {
        if (auto chosen = chooseColor(color_, this))
            color_ = *chosen;
    });
    connect(fontButton, &QPushButton::clicked, this, [this] {
        ui::FontEffectsDialog picker(logFontOf(font_).toQFont(), textColor_, this);
        if (ui::execModal(picker) != QDialog::Accepted)
            return;
        // The dialog chooses a face, a style, a size and the effects; the width the control's font was
        // given stays, as the precisions do.
        const ui::LogFont chosen = ui::LogFont::fromQFont(picker.currentFont());
        font_.height = chosen.height;
        font_.weight = chosen.weight;
        font_.italic = chosen.italic;
        font_.underline = chosen.underline;
        font_.strikeOut = chosen.strikeOut;
        font_.pitchAndFamily = chosen.pitchAndFamily;
        // Cut to the length readRecord() also enforces, so a long face name is the same before
        // saving and after loading.
        font_.faceName = chosen.faceName.substr(0, IPControlModel::faceNameRoom);
        textColor_ = picker.colour();
    });
    connect(extra, &QPushButton::clicked, this, [this] {
        // Tested at the click, since onExtra is public and may be set after construction; calling
        // an empty std::function would throw.
        if (onExtra)
            onExtra();
    });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(visibility);
    auto* row = new QHBoxLayout;
    row->addWidget(colorButton);
    row->addWidget(fontButton);
    row->addWidget(extra);
    layout->addLayout(row);
    layout->addWidget(panelDialogButtons(this));
}

void IPCtrDlg::accept() {
    const std::string value = ui::findControl<QLineEdit>(this, 1100)->text().toStdString();
    // A display's expression is sent as "NYXEL <expression>": a line break or ';' in it would be a
    // command of its own. Buttons and switches send the user's commands as typed.
    if (control_.showsValue() && !value.empty() && !IPPanelModel::isSafeValueExpression(value)) {
        ui::messageBox(this,
                       {"The value must be one expression, without line breaks or ';'.",
                        "Control configuration", platform::MessageButtons::Ok, platform::MessageIcon::Error});
        return;
    }
    control_.valueExpr = value;
    control_.offCommand = ui::findControl<QLineEdit>(this, 1455)->text().toStdString();
    const int place = ui::findControl<QComboBox>(this, 1498)->currentIndex();
    control_.captionPos = place < 0 ? 0 : place;
    control_.border = ui::findControl<QCheckBox>(this, 1129)->isChecked();
    control_.background = ui::findControl<QCheckBox>(this, 1131)->isChecked();
    // Assigned directly and not through setColor(), which would replace a separately chosen
    // inactive colour with half of the new main colour.
    control_.color = color_;
    control_.font = font_;
    control_.textColor = textColor_;
    // Has to follow the write to captionPos: setCaption() derives showCaption from it and changes
    // it to None for an empty name. With "Top" chosen and no name, the control ends with None and
    // a hidden caption; in the other order the place from the combo would win.
    control_.setCaption(ui::findControl<QLineEdit>(this, 1027)->text().toStdString());
    QDialog::accept();
}

namespace {

// The index in this table is the shape number stored in the model, and shapeNames runs parallel to
// it. Entry 2, button 1139, is shape 2, "Triangle up".
constexpr int shapeButtons[] = {1135, 1137, 1139, 1141, 1143, 1151, 1590, 1591};
constexpr const char* shapeNames[] = {"Circle",        "Rectangle",      "Triangle up", "Triangle down",
                                      "Triangle left", "Triangle right", "Arrow up",    "Arrow down"};
constexpr int shapeIconSide = 20;

// Each shape is shown as a lit LED of the control's colour draws it: the program carries no bitmaps, and
// the picture can never differ from what OK then shows on the panel.
QPixmap shapePicture(const IPControlModel& control, std::uint32_t shape) {
    IPControlModel led(IPKind::Led, control.sizeUnit);
    led.shape = shape;
    led.value = 1;
    led.color = control.color;
    led.border = true;
    led.captionPos = IPControlModel::None;
    led.showCaption = false;
    QPixmap picture(shapeIconSide, shapeIconSide);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    IPPainterDc dc(painter);
    drawControl(led, dc, {0, 0, shapeIconSide, shapeIconSide});
    return picture;
}

} // namespace

IPLedCfg::IPLedCfg(IPControlModel& control, QWidget* parent)
    : QDialog(parent), control_(control), inactive_(control.inactiveColor) {
    setWindowTitle("LED control configuration");
    auto* group = new QGroupBox("Shape");
    auto* column = new QVBoxLayout(group);
    for (int shape = 0; shape < 8; ++shape) {
        // The picture is the choice; the name stays for the tool tip and for those who cannot see it.
        auto* radio = tagged(new QRadioButton, shapeButtons[shape]);
        radio->setIcon(QIcon(shapePicture(control, static_cast<std::uint32_t>(shape))));
        radio->setIconSize(QSize(shapeIconSide, shapeIconSide));
        radio->setToolTip(shapeNames[shape]);
        radio->setAccessibleName(shapeNames[shape]);
        radio->setChecked(static_cast<std::uint32_t>(shape) == control.shape);
        column->addWidget(radio);
    }
    auto* inactive = tagged(new QPushButton("Inactive color..."), 1500);
    connect(inactive, &QPushButton::clicked, this, [this] {
        if (auto chosen = chooseColor(inactive_, this))
            inactive_ = *chosen;
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(inactive);
    layout->addWidget(panelDialogButtons(this));
}

void IPLedCfg::accept() {
    for (std::uint32_t shape = 0; shape < 8; ++shape)
        if (ui::findControl<QRadioButton>(this, shapeButtons[shape])->isChecked())
            control_.shape = shape;
    control_.inactiveColor = inactive_;
    QDialog::accept();
}

IPLogCfg::IPLogCfg(IPControlModel& control, QWidget* parent) : QDialog(parent), control_(control) {
    setWindowTitle("Log control configuration");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Enter log messages below.  Examples:"));
    layout->addWidget(new QLabel("100-150: High RPM"));
    layout->addWidget(new QLabel("12: Motor activated"));
    layout->addWidget(new QLabel("; Comment"));
    layout->addWidget(tagged(new QPlainTextEdit(QString::fromStdString(control.definitions)), 1119));
    layout->addWidget(panelDialogButtons(this));
}

void IPLogCfg::accept() {
    control_.definitions = ui::findControl<QPlainTextEdit>(this, 1119)->toPlainText().toStdString();
    // logLines() searches the parsed table, not this text, so without the rebuild the log would go
    // on using the old messages.
    control_.buildLogTable();
    QDialog::accept();
}

IPPlotCfg::IPPlotCfg(IPControlModel& control, QWidget* parent) : QDialog(parent), control_(control) {
    setWindowTitle("Plotter control configuration");
    // The X axis is always time; its settings are kept in the record but not offered.
    auto* axis = new QGroupBox("X-axis");
    auto* axisRows = new QVBoxLayout(axis);
    auto* time = tagged(new QRadioButton("Time"), 1108);
    // IPCtrDlg gives its off-command edit the same number; each lookup names its own dialog, so
    // numbers need to be unique only within one.
    auto* byValue = tagged(new QRadioButton("Value exp.:"), 1455);
    (control.xMode == 1 ? time : byValue)->setChecked(true);
    axisRows->addWidget(time);
    axisRows->addWidget(byValue);
    axisRows->addWidget(tagged(new QLineEdit(QString::fromStdString(control.xExpr)), 1114));
    // accept() still reads the radio button and the expression from this hidden group, so the
    // widgets have to exist even though they are not shown.
    axis->hide();
    auto* form = new QFormLayout;
    auto* count = tagged(new QLineEdit(QString::number(control.sampleCount)), 1112);
    form->addRow("Number of samples:", count);
    auto* style = tagged(new QComboBox, 1116);
    style->addItems({"Bars", "Line", "Points"});
    // The combo's order differs from the stored numbers (2 bars, 1 line, otherwise points), so the
    // choice goes by text here and by first letter in accept(). Renaming an entry means checking
    // both.
    style->setCurrentText(control.graphStyle == 2 ? "Bars" : control.graphStyle == 1 ? "Line" : "Points");
    form->addRow("Graph style:", style);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(axis);
    layout->addLayout(form);
    layout->addWidget(panelDialogButtons(this));
}

void IPPlotCfg::accept() {
    // Comes first so that a bad count leaves every setting unwritten. The range 1 to 300 also fits
    // the 16-bit sampleCount the result is cast to.
    const std::optional<long long> count = panelNumberInRange(this, 1112, 1, 300);
    if (!count)
        return;
    control_.xMode = ui::findControl<QRadioButton>(this, 1108)->isChecked() ? 1 : 0;
    control_.xExpr = ui::findControl<QLineEdit>(this, 1114)->text().toStdString();
    control_.sampleCount = static_cast<std::uint16_t>(*count);
    const QString style = ui::findControl<QComboBox>(this, 1116)->currentText();
    control_.graphStyle = style.startsWith('B') ? 2 : style.startsWith('L') ? 1 : 0;
    QDialog::accept();
}
