/*
 * Asks the user for a name in a small modal dialog and hands it back only once checkNewName has
 * found no error in it. askName runs the dialog; accept checks the text and stores the name before
 * the dialog may close, so a confirmed dialog has a checked name to return.
 */
#include "tools/Kantelle/NameDlg.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "tools/Kantelle/RegValidation.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

namespace kantelle {

NameDlg::NameDlg(const std::string& title, QWidget* parent) : QDialog(parent), edit_(new QLineEdit(this)) {
    setWindowTitle(QString::fromStdString(title));
    ui::setControlId(edit_, IDC_NAME);
    edit_->setMaxLength(MAX_NAME);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ui::setControlId(buttons->button(QDialogButtonBox::Ok), 1);
    ui::setControlId(buttons->button(QDialogButtonBox::Cancel), 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &NameDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edit_);
    layout->addWidget(buttons);
}

void NameDlg::accept() {
    const NameCheck check = checkNewName(edit_->text().toStdString());
    if (!check.error.empty()) {
        ui::messageBox(this, {check.error, "Name format error", platform::MessageButtons::Ok,
                              platform::MessageIcon::Warning});
        return;
    }
    // Taken from the check's result, not from the edit box, so the caller gets the name as
    // checkNewName returned it.
    name_ = check.name;
    QDialog::accept();
}

// An empty optional means cancelled.
std::optional<std::string> askName(const std::string& title, QWidget* parent) {
    NameDlg dialog(title, parent);
    if (ui::execModal(dialog) != QDialog::Accepted)
        return std::nullopt;
    return dialog.name();
}

} // namespace kantelle
