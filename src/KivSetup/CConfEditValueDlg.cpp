/*
 * Asks for one value in an editable combo box and closes with OK only once ConfEdit accepts the
 * text for the variable; text_ changes only then, so after a refusal or Cancel it still holds the
 * text passed in.
 */
#include "CConfEditValueDlg.h"

#include <QComboBox>
#include <QLineEdit>

#include "ConfEdit.h"
#include "ui/DialogButtons.h"
#include "ui/Responder.h"

CConfEditValueDlg::CConfEditValueDlg(const ConfEdit& edit, int variable, const QString& text, QWidget* parent)
    : QDialog(parent), edit_(edit), variable_(variable), text_(text) {
    setWindowTitle(QStringLiteral("Enter value:"));
    value_ = new QComboBox(this);
    ui::setControlId(value_, IDC_VALUE);
    value_->setEditable(true);
    value_->lineEdit()->setMaxLength(MaxText);
    value_->setEditText(text);
    ui::layOutWithOkCancel(*this, value_, 0, IDC_OK, IDC_CANCEL, [this] { onOk(); });
}

void CConfEditValueDlg::onOk() {
    const QString typed = value_->currentText();
    // A refused text stays in the box, and the dialog stays open for another try.
    if (!edit_.checkValue(variable_, typed.toStdString())) {
        ui::messageBox(this, {edit_.refusalMessage(variable_), "Error", platform::MessageButtons::Ok,
                              platform::MessageIcon::Error});
        return;
    }
    text_ = typed;
    accept();
}
