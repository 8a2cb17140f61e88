/*
 * Builds a dialog of just an OK and a Cancel button, so its result code is its whole answer;
 * closing it with Escape counts as Cancel.
 */
#include "CStartupFileEditorDefSelect.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "ui/DialogControls.h"

CStartupFileEditorDefSelect::CStartupFileEditorDefSelect(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Select DEF file with registers"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ui::setControlId(ok, IDC_OK);
    // Enter accepts unless Cancel has the focus.
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ui::setControlId(cancel, IDC_CANCEL);
    auto* layout = new QHBoxLayout(this);
    layout->addStretch();
    layout->addWidget(ok);
    layout->addWidget(cancel);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}
