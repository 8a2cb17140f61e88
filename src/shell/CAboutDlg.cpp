/*
 * Stacks the version label over an OK button, all in the constructor; Qt's parent ownership
 * deletes the widgets with the dialog.
 */
#include "shell/CAboutDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/KivVersion.h"
#include "ui/DialogControls.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("About Krestovan");
    auto* layout = new QVBoxLayout(this);
    auto* version = new QLabel(QString::fromStdString("Version " + versionText()), this);
    ui::setControlId(version, 1418);
    layout->addWidget(version);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    // button() finds this one only because the box was created with Ok; otherwise it returns null.
    ui::setControlId(buttons->button(QDialogButtonBox::Ok), 1);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}
