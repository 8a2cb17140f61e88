#include "CConfEditValueDlg.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ConfEdit.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

CConfEditValueDlg::CConfEditValueDlg(const ConfEdit& edit, int variable, const QString& text, QWidget* parent)
    : QDialog(parent), edit_(edit), variable_(variable), text_(text) {
    setWindowTitle(QStringLiteral("Enter value:"));
    value_ = new QComboBox(this);
    ui::setControlId(value_, IDC_VALUE);
    value_->setEditable(true);
    value_->lineEdit()->setMaxLength(MaxText);
    value_->setEditText(text);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ui::setControlId(ok, IDC_OK);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ui::setControlId(cancel, IDC_CANCEL);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(value_);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { onOk(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CConfEditValueDlg::onOk() {
    const QString typed = value_->currentText();
    if (!edit_.checkValue(variable_, typed.toStdString())) {
        ui::messageBox(this, {edit_.refusalMessage(variable_), "Error", platform::MessageButtons::Ok,
                              platform::MessageIcon::Error});
        return;
    }
    text_ = typed;
    accept();
}
