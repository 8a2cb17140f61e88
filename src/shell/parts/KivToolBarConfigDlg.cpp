/*
 * Builds one check box per row of a fixed table and carries five flags into and out of the boxes.
 * Row i, box i and flags[i] belong together, so the caller sets flags before the dialog is shown
 * and reads them once it is accepted. Cancel leaves flags as they were.
 */
#include "shell/parts/KivToolBarConfigDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/DialogControls.h"

// The position of a row decides which element of flags it drives, so reordering rows changes what
// the caller's flags mean.
const KivToolBarConfigDlg::Row KivToolBarConfigDlg::rows[5] = {{"CPU control", 1322, 146},
                                                               {"Debug", 1150, 147},
                                                               {"View", 1158, 186},
                                                               {"Multi CPU", 1592, 290},
                                                               {"Macros", 1594, 292}};

KivToolBarConfigDlg::KivToolBarConfigDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Toolbar configuration");
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("Toolbars", this);
    auto* groupLayout = new QVBoxLayout(group);
    for (int i = 0; i < 5; ++i) {
        boxes_[i] = new QCheckBox(QString::fromUtf8(rows[i].text), group);
        ui::setControlId(boxes_[i], rows[i].control);
        groupLayout->addWidget(boxes_[i]);
    }
    layout->addWidget(group);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ui::setControlId(buttons->button(QDialogButtonBox::Ok), 1);
    ui::setControlId(buttons->button(QDialogButtonBox::Cancel), 2);
    // QDialog::accept is virtual, so OK reaches the override below and the flags are stored.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void KivToolBarConfigDlg::showEvent(QShowEvent* event) {
    // Loading on show rather than in the constructor picks up flags set later and drops ticks left
    // from a cancelled round.
    for (int i = 0; i < 5; ++i)
        boxes_[i]->setChecked(flags[i] != 0);
    QDialog::showEvent(event);
}

void KivToolBarConfigDlg::accept() {
    // The flags are stored before the base call ends the dialog, so whoever waits for the result
    // finds them filled.
    for (int i = 0; i < 5; ++i)
        flags[i] = boxes_[i]->isChecked() ? 1 : 0;
    QDialog::accept();
}
