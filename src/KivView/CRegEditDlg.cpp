/*
 * Edits one register value shown in several linked forms: hex, decimal, single bits and fields.
 * The model holds the value; the controls only mirror it. Typing marks an edit as pending, leaving
 * it sends its text through validate to the model, and showValue then redraws every form from
 * there. The controls are built at the first show, since they depend on the register the caller
 * sets after construction. Leaving through close() stores the result and the exit mode for the
 * caller.
 */
#include "KivView/CRegEditDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "KivView/KivRegFieldBits.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

CRegEditDlg::CRegEditDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Editing value of register"));
    setSizeGripEnabled(true);
    // Default place: the dialog's top-left corner goes to the middle of the parent, unless
    // setPosition replaces it before the first show.
    if (parent != nullptr) {
        const QRect r = parent->geometry();
        setPosition(r.center().x(), r.center().y(), 2);
    }
}

// The dialog is moved only in build(), so a call after the first show changes just what
// getPosition returns.
void CRegEditDlg::setPosition(int x, int y, int flag) {
    posX_ = x;
    posY_ = y;
    posFlag_ = flag;
}

// The button handlers store the window's place before they end the dialog. That place is in screen
// coordinates, so to open another dialog there it goes with flag 2.
void CRegEditDlg::getPosition(int& x, int& y) const {
    x = posX_;
    y = posY_;
}

void CRegEditDlg::showEvent(QShowEvent* event) {
    if (!built_)
        build();
    QDialog::showEvent(event);
}

void CRegEditDlg::build() {
    built_ = true;
    // Comes before any control is made: the model decides which groups exist, how many bits there
    // are and whether the value may be changed.
    model_.init(regManager, regIndex, initialValue);
    if (model_.hasManager())
        setWindowTitle(QString::fromStdString(model_.caption()));
    if (posFlag_ != 0) {
        QPoint at(posX_, posY_);
        // With flag 1, a parent at (100, 50) and a position of (10, 20) put the dialog at (110,
        // 70).
        if (posFlag_ == 1 && parentWidget() != nullptr)
            at += parentWidget()->geometry().topLeft();
        move(at);
    }
    auto* layout = new QVBoxLayout(this);
    addNumbers(layout);
    if (model_.hasManager())
        addBitRow(layout);
    if (model_.hasManager() && !model_.fields().empty())
        addFieldTable(layout);
    addInfo(layout);
    const Buttons buttons = addButtons(layout);
    connectControls(buttons);
    // Needs all controls in place, because it writes to the hex and decimal edits, the bit boxes
    // and the field controls.
    showValue();
    // A read-only register leaves Cancel and Refresh as the usable buttons; close() checks the
    // same condition again.
    if (model_.readOnly()) {
        buttons.write->setEnabled(false);
        buttons.ok->setEnabled(false);
        simple_->setEnabled(false);
        buttons.cancel->setFocus();
    } else if (mode == 1) {
        buttons.write->setFocus();
    } else {
        hex_->setFocus();
    }
    // Up to here mode told where to put the focus. It is reset because the OK button hands it to
    // close() as the exit mode, and a 1 left over would make OK act like Write.
    mode = 0;
}

void CRegEditDlg::addNumbers(QVBoxLayout* layout) {
    auto* numbers = new QHBoxLayout;
    numbers->addWidget(new QLabel(QStringLiteral("Hex:"), this));
    hex_ = new QLineEdit(this);
    ui::setControlId(hex_, IDC_HEX);
    numbers->addWidget(hex_);
    numbers->addWidget(new QLabel(QStringLiteral("Decimal:"), this));
    decimal_ = new QLineEdit(this);
    ui::setControlId(decimal_, IDC_DECIMAL);
    numbers->addWidget(decimal_);
    layout->addLayout(numbers);
}

void CRegEditDlg::addBitRow(QVBoxLayout* layout) {
    // The bit row, from the highest bit down, every even bit numbered above its box.
    auto* bitGrid = new QGridLayout;
    bitGrid->addWidget(new QLabel(QStringLiteral("Bits:"), this), 1, 0);
    // Sized beforehand because the boxes are made from the highest bit down but stored under their
    // bit number.
    bits_.assign(std::size_t(model_.size()), nullptr);
    for (int bit = model_.size() - 1, column = 1; bit >= 0; --bit, ++column) {
        // Column 0 holds the caption. With 8 bits, bit 7 lands in column 1 and bit 0 in column 8,
        // with numbers above bits 6, 4, 2 and 0.
        if (bit % 2 == 0)
            bitGrid->addWidget(new QLabel(QString::asprintf("%2d", bit), this), 0, column);
        auto* box = new QCheckBox(this);
        ui::setControlId(box, IDC_BIT0 + bit);
        // Uses clicked rather than toggled: showValue sets the boxes by setChecked, which would
        // otherwise write each bit back to the model during a redraw.
        connect(box, &QCheckBox::clicked, this, [this, bit](bool on) {
            model_.setBit(bit, on);
            showValue();
        });
        bits_[std::size_t(bit)] = box;
        bitGrid->addWidget(box, 1, column);
    }
    layout->addLayout(bitGrid);
}

void CRegEditDlg::addFieldTable(QVBoxLayout* layout) {
    // The field table: name, value control, bit ranges, the first line of the help.
    const auto& fields = model_.fields();
    auto* grid = new QGridLayout;
    auto* heading = new QLabel(QStringLiteral("Fields:"), this);
    ui::setControlId(heading, IDC_FIELDS);
    grid->addWidget(heading, 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Hex:"), this), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Bits:"), this), 0, 2);
    // One entry per model field, so that the index here is also the model's field number; fields
    // without bits keep a null entry.
    fieldControls_.assign(fields.size(), nullptr);
    int line = 1;
    for (std::size_t f = 0; f < fields.size(); ++f) {
        // Skipped fields do not advance the grid line, so they leave no empty row.
        if (fields[f].bits == 0)
            continue;
        addFieldRow(grid, f, line);
        ++line;
    }
    layout->addLayout(grid);
}

void CRegEditDlg::addFieldRow(QGridLayout* grid, std::size_t f, int line) {
    const auto& fields = model_.fields();
    grid->addWidget(new QLabel(QString::fromUtf8(fields[f].def.name), this), line, 0);
    QWidget* control = nullptr;
    const int number = int(f);
    if (fields[f].bits == 1) {
        auto* box = new QCheckBox(this);
        connect(box, &QCheckBox::clicked, this, [this, number](bool on) {
            model_.setFieldBit(number, on);
            showValue();
        });
        control = box;
    } else {
        auto* edit = new QLineEdit(this);
        // One hex digit per four bits, rounded up, plus ten more characters: a 5-bit field accepts
        // 2 + 2 + 8 = 12.
        edit->setMaxLength(2 + (fields[f].bits + 3) / 4 + 8);
        // textEdited reports typing only, not setText, so a redraw never marks an edit as pending.
        connect(edit, &QLineEdit::textEdited, this, [this, edit] { pending_ = edit; });
        connect(edit, &QLineEdit::editingFinished, this, [this, edit] { validate(edit); });
        control = edit;
    }
    ui::setControlId(control, IDC_FIELD0 + number);
    fieldControls_[f] = control;
    grid->addWidget(control, line, 1);
    grid->addWidget(new QLabel(QString::fromStdString(regFieldRangesText(fields[f].def)), this), line, 2);
    std::string help = regManager->getFieldHelp(regIndex, number);
    // Without a line break find_first_of gives npos, and substr then keeps the whole text.
    help = help.substr(0, help.find_first_of("\r\n"));
    grid->addWidget(new QLabel(QString::fromStdString(help), this), line, 3);
}

void CRegEditDlg::addInfo(QVBoxLayout* layout) {
    auto* infoRow = new QHBoxLayout;
    auto* infoFor = new QLabel(QStringLiteral("Info for:"), this);
    ui::setControlId(infoFor, IDC_INFO_FOR);
    infoCombo_ = new QComboBox(this);
    ui::setControlId(infoCombo_, IDC_INFO_COMBO);
    infoRow->addWidget(infoFor);
    infoRow->addWidget(infoCombo_);
    layout->addLayout(infoRow);
    info_ = new QPlainTextEdit(this);
    info_->setReadOnly(true);
    ui::setControlId(info_, IDC_INFO);
    layout->addWidget(info_);
    // Filled before the signal is connected, since the first item added becomes current at once
    // and would already trigger the handler.
    for (const auto& entry : model_.infoEntries())
        infoCombo_->addItem(QString::fromStdString(entry.text), entry.item);
    connect(infoCombo_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            info_->setPlainText(QString::fromStdString(model_.infoText(infoCombo_->itemData(index).toInt())));
    });
    if (infoCombo_->count() == 0) {
        infoFor->hide();
        infoCombo_->hide();
        info_->hide();
    } else {
        infoCombo_->setCurrentIndex(0);
        // The text is set by hand: index 0 is already current after filling, so setCurrentIndex(0)
        // emits no signal.
        info_->setPlainText(QString::fromStdString(model_.infoText(infoCombo_->itemData(0).toInt())));
        // With a single entry there is nothing to choose.
        infoCombo_->setEnabled(infoCombo_->count() > 1);
    }
}

CRegEditDlg::Buttons CRegEditDlg::addButtons(QVBoxLayout* layout) {
    simple_ = new QCheckBox(QStringLiteral("Use simple version (only hex value editing allowed)."), this);
    ui::setControlId(simple_, IDC_SIMPLE);
    layout->addWidget(simple_);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ui::setControlId(ok, 1);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ui::setControlId(cancel, 2);
    auto* refresh = new QPushButton(QStringLiteral("&Refresh"), this);
    ui::setControlId(refresh, IDC_REFRESH);
    auto* write = new QPushButton(QStringLiteral("&Write"), this);
    ui::setControlId(write, IDC_WRITE);
    for (QPushButton* b : {ok, cancel, refresh, write})
        buttons->addWidget(b);
    layout->addLayout(buttons);
    return {ok, cancel, refresh, write};
}

void CRegEditDlg::connectControls(const Buttons& buttons) {
    for (QLineEdit* edit : {hex_, decimal_}) {
        connect(edit, &QLineEdit::textEdited, this, [this, edit] { pending_ = edit; });
        connect(edit, &QLineEdit::editingFinished, this, [this, edit] { validate(edit); });
    }
    connect(buttons.ok, &QPushButton::clicked, this, [this] { close(mode); });
    // Write ends the dialog too; the 1 tells the caller to write and open it again with the focus
    // on Write.
    connect(buttons.write, &QPushButton::clicked, this, [this] { close(1); });
    // Switching to the simple version also goes through close(), so pending text is checked and
    // the value edited so far is handed over with the mode -1.
    connect(simple_, &QCheckBox::clicked, this, [this] { close(-1); });
    connect(buttons.refresh, &QPushButton::clicked, this, [this] { showValue(); });
    // Cancel keeps the window's place but leaves finalValue and hexText untouched.
    connect(buttons.cancel, &QPushButton::clicked, this, [this] {
        posX_ = pos().x();
        posY_ = pos().y();
        reject();
    });
}

// Redraws every control from the model, which also puts accepted text into the model's own format.
// While showing_ is set validate does nothing, and clearing pending_ drops any text not yet taken
// over.
void CRegEditDlg::showValue() {
    showing_ = true;
    hex_->setText(QString::fromStdString(model_.hexText()));
    decimal_->setText(QString::fromStdString(model_.decimalText()));
    for (std::size_t bit = 0; bit < bits_.size(); ++bit)
        bits_[bit]->setChecked(model_.bit(int(bit)));
    for (std::size_t f = 0; f < fieldControls_.size(); ++f) {
        // qobject_cast gives null for a null pointer, so a field without a control passes both
        // tests and is skipped.
        if (auto* box = qobject_cast<QCheckBox*>(fieldControls_[f]))
            box->setChecked(model_.fieldBit(int(f)));
        else if (auto* edit = qobject_cast<QLineEdit*>(fieldControls_[f]))
            edit->setText(QString::fromStdString(model_.fieldText(int(f))));
    }
    pending_ = nullptr;
    showing_ = false;
}

void CRegEditDlg::error(const std::string& text) {
    ui::messageBox(this, {text, "", platform::MessageButtons::Ok, platform::MessageIcon::Error});
}

// Returns false only when the model refuses the text. editingFinished also comes from an edit that
// was merely entered and left; the pending_ test lets that pass without setting the value again.
bool CRegEditDlg::validate(QLineEdit* edit) {
    if (showing_ || edit != pending_)
        return true;
    const std::string text = edit->text().toStdString();
    std::optional<std::string> refused;
    if (edit == hex_)
        refused = model_.setHexText(text);
    else if (edit == decimal_)
        refused = model_.setDecimalText(text);
    else
        for (std::size_t f = 0; f < fieldControls_.size(); ++f)
            if (fieldControls_[f] == edit)
                refused = model_.setFieldText(int(f), text);
    // pending_ stays set after a refusal, so the same text is checked again before close() can
    // succeed.
    if (refused) {
        error(*refused);
        edit->setFocus();
        return false;
    }
    // A change in one form affects the others, so all are redrawn, not just this edit.
    showValue();
    return true;
}

bool CRegEditDlg::validatePending() {
    return pending_ == nullptr || validate(pending_);
}

// Ends the dialog with a result, unless the register is read-only or the pending text is refused;
// then it stays open. The pending edit is checked first because Enter or a shortcut can get here
// before the edit has lost the focus.
void CRegEditDlg::close(int newMode) {
    if (model_.readOnly() || !validatePending())
        return;
    showValue();
    mode = newMode;
    // Results are taken from the model, not from the texts, and are written nowhere else.
    finalValue = model_.value();
    hexText = model_.hexText();
    posX_ = pos().x();
    posY_ = pos().y();
    accept();
}
