/*
 * Carries two whole numbers between the public From and To and a pair of text fields above Ok and
 * Cancel. showEvent fills the fields from the members, and accept parses them back. Cancel goes to
 * reject, which leaves the members as they were.
 */
#include "KivExpr/KivExpansionRangeDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <limits>

KivExpansionRangeDialog::KivExpansionRangeDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Enter array range to expand:");
    auto* numbers = new QGridLayout;
    from_ = new QLineEdit(this);
    to_ = new QLineEdit(this);
    for (QLineEdit* field : {from_, to_})
        field->setValidator(
            new QIntValidator(std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), field));
    numbers->addWidget(new QLabel("From:", this), 0, 0);
    numbers->addWidget(from_, 0, 1);
    numbers->addWidget(new QLabel("to:", this), 0, 2);
    numbers->addWidget(to_, 0, 3);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &KivExpansionRangeDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &KivExpansionRangeDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(numbers);
    layout->addWidget(buttons);
}

void KivExpansionRangeDialog::showEvent(QShowEvent* event) {
    from_->setText(QString::number(From));
    to_->setText(QString::number(To));
    QDialog::showEvent(event);
}

void KivExpansionRangeDialog::accept() {
    // A field the validator does not accept as a whole number keeps the dialog open.
    bool fromOk = false, toOk = false;
    // Both texts are parsed before either member is written, so a bad second field cannot leave a
    // half-changed pair. Empty text or a lone "-" can be typed as unfinished input and fails here.
    const int from = from_->text().toInt(&fromOk), to = to_->text().toInt(&toOk);
    if (!fromOk || !toOk)
        return;
    From = from;
    To = to;
    QDialog::accept();
}
