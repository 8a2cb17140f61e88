/*
 * Builds a form around one edit field and keeps the entered text only when it passes a length
 * check. The constructor fills the field from prn_ and accept() writes prn_ back, so after Cancel
 * or a refused entry prn_ still holds its former value.
 */
#include "diag/Sondrel/CIdentificationDlg.h"

#include "ui/DialogControls.h"
#include "ui/Responder.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace sondrel {

CIdentificationDlg::CIdentificationDlg(int internalLevel, std::string prn, QWidget* parent)
    : QDialog(parent), prn_(std::move(prn)) {
    setWindowTitle(QStringLiteral("Specify identification"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("PRN (Production Number):"), this));
    edit_ = new QLineEdit(QString::fromStdString(prn_), this);
    ui::setControlId(edit_, IDC_Prn);
    // A locked field still shows its number, and OK hands it back unchanged: at level 1 "12AB" is
    // fixed, while an empty number is open for entry.
    edit_->setEnabled(internalLevel >= 2 || prn_.empty());
    layout->addWidget(edit_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ui::setControlId(buttons->button(QDialogButtonBox::Ok), 1);
    ui::setControlId(buttons->button(QDialogButtonBox::Cancel), 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &CIdentificationDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CIdentificationDlg::reject);
    layout->addWidget(buttons);
}

void CIdentificationDlg::accept() {
    const std::string entry = edit_->text().toStdString();
    // Returning before QDialog::accept() keeps the window open for a correction; an empty entry
    // passes.
    if (entry.size() > static_cast<size_t>(kMaxPrnLength)) {
        platform::MessageRequest request;
        request.text = "Enter no more than 8 characters.";
        request.caption = "Sondrel";
        request.icon = platform::MessageIcon::Warning;
        ui::messageBox(this, request);
        edit_->setFocus();
        return;
    }
    prn_ = entry;
    QDialog::accept();
}

} // namespace sondrel
