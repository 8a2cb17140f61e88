/*
 * Builds the format dialog and keeps its controls in step with one KivMemoryFormatChoice.
 * takeControls copies the controls into choice_, and showChoice copies choice_ back along with
 * what is enabled. A click on a format runs both, with formatChosen between them; the other
 * controls are collected at the next format click or when OK closes the dialog. Button group ids
 * equal array indexes, so a checked id serves directly as a format or size index.
 */
#include "KivView/KivMemoryViewFmtDlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/DialogControls.h"

namespace {

// The order must match idFormat, since the constructor uses one index for the text, the control id
// and the group id.
const char* const formatTexts[KivMemoryFormatChoice::FormatCount] = {"Binary", "Octal",  "Decimal", "Hex",
                                                                     "Float",  "Double", "Seg:off", "ASCII"};
const char* const sizeTexts[KivMemoryFormatChoice::SizeCount] = {"8 bits", "16 bits", "32 bits", "64 bits",
                                                                 "80 bits"};

QCheckBox* checkBox(QWidget* parent, const char* text, int id) {
    auto* box = new QCheckBox(QString::fromLatin1(text), parent);
    ui::setControlId(box, id);
    return box;
}

} // namespace

KivMemoryViewFmtDlg::KivMemoryViewFmtDlg(QWidget* parent, const KivMemoryFormatChoice& choice)
    : QDialog(parent), choice_(choice) {
    setWindowTitle(QStringLiteral("Memory column display format"));
    auto* formatBox = new QGroupBox(QStringLiteral("Display format"), this);
    auto* formatLayout = new QGridLayout(formatBox);
    for (int i = 0; i < KivMemoryFormatChoice::FormatCount; ++i) {
        formats_[i] = new QRadioButton(QString::fromLatin1(formatTexts[i]), formatBox);
        ui::setControlId(formats_[i], idFormat[i]);
        formatGroup_.addButton(formats_[i], i);
        formatLayout->addWidget(formats_[i], i, 0);
    }
    splitView_ = checkBox(formatBox, "Split view with ASCII", idSplitView);
    zeroPrefix_ = checkBox(formatBox, "0-prefix", idZeroPrefix);
    signed_ = checkBox(formatBox, "Signed", idSigned);
    hexPrefix_ = checkBox(formatBox, "0x-prefix", idHexPrefix);
    // A format's grid row is its index, which puts each modifier beside its format: 0-prefix by
    // Octal in row 1, Signed by Decimal in row 2, 0x-prefix by Hex in row 3.
    formatLayout->addWidget(splitView_, 8, 0);
    formatLayout->addWidget(zeroPrefix_, 1, 1);
    formatLayout->addWidget(signed_, 2, 1);
    formatLayout->addWidget(hexPrefix_, 3, 1);

    auto* sizeBox = new QGroupBox(QStringLiteral("Data element size"), this);
    auto* sizeLayout = new QVBoxLayout(sizeBox);
    for (int i = 0; i < KivMemoryFormatChoice::SizeCount; ++i) {
        sizes_[i] = new QRadioButton(QString::fromLatin1(sizeTexts[i]), sizeBox);
        ui::setControlId(sizes_[i], idSize[i]);
        sizeGroup_.addButton(sizes_[i], i);
        sizeLayout->addWidget(sizes_[i]);
    }
    // Hidden but still created, so that the arrays and the button group have an entry for each
    // size index.
    sizes_[KivMemoryFormatChoice::Bits80]->setVisible(false);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    ui::setControlId(ok, idOk);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ui::setControlId(cancel, idCancel);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(formatBox);
    layout->addWidget(sizeBox);
    layout->addLayout(buttons);

    // idClicked comes from a user's click, not from setChecked, so showChoice does not start this
    // handler again. takeControls runs first, or showChoice would overwrite boxes changed since
    // the last format click.
    connect(&formatGroup_, &QButtonGroup::idClicked, this, [this](int index) {
        takeControls();
        choice_.formatIndex = index;
        choice_.formatChosen(true);
        showChoice();
    });
    showChoice();
}

// checkedId is -1 when no button is checked, so an index may be negative. Disabled boxes are read
// too, which keeps their state while they are greyed out.
void KivMemoryViewFmtDlg::takeControls() {
    choice_.sizeIndex = sizeGroup_.checkedId();
    choice_.formatIndex = formatGroup_.checkedId();
    choice_.splitView = splitView_->isChecked() ? 1 : 0;
    choice_.zeroPrefix = zeroPrefix_->isChecked() ? 1 : 0;
    choice_.signedDecimal = signed_->isChecked() ? 1 : 0;
    choice_.hexPrefix = hexPrefix_->isChecked() ? 1 : 0;
}

void KivMemoryViewFmtDlg::showChoice() {
    for (int i = 0; i < KivMemoryFormatChoice::SizeCount; ++i) {
        sizes_[i]->setEnabled(choice_.sizeEnabled[i] && i != KivMemoryFormatChoice::Bits80);
        sizes_[i]->setChecked(i == choice_.sizeIndex);
    }
    sizeGroup_.setExclusive(choice_.sizeIndex >= 0);
    // In an exclusive group the checked button ignores setChecked(false); checking the new one is
    // what clears it.
    for (int i = 0; i < KivMemoryFormatChoice::FormatCount; ++i)
        formats_[i]->setChecked(i == choice_.formatIndex);
    splitView_->setChecked(choice_.splitView != 0);
    splitView_->setEnabled(choice_.splitViewEnabled);
    zeroPrefix_->setChecked(choice_.zeroPrefix != 0);
    zeroPrefix_->setEnabled(choice_.zeroPrefixEnabled);
    signed_->setChecked(choice_.signedDecimal != 0);
    signed_->setEnabled(choice_.signedEnabled);
    hexPrefix_->setChecked(choice_.hexPrefix != 0);
    hexPrefix_->setEnabled(choice_.hexPrefixEnabled);
}

// OK, Cancel and Escape all arrive here through accept and reject. The controls are read before
// QDialog::done, whose signals may lead a receiver to call choice(). After a cancel choice() can
// still hold changes from format clicks, so the caller must look at the result first.
void KivMemoryViewFmtDlg::done(int result) {
    if (result == QDialog::Accepted)
        takeControls();
    QDialog::done(result);
}
