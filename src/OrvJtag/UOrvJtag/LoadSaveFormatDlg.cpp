/*
 * Lets the user pick one of three file formats by radio button. The constructor builds one row per
 * format, and a button's place in the array is the format index used throughout. chooseFileFormat
 * puts the starting index into the dialog, showEvent carries it to the buttons, and accept carries
 * the checked button back before the dialog closes.
 */
#include "LoadSaveFormatDlg.h"

#include "JtagPinRules.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

LoadSaveFormatDlg::LoadSaveFormatDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Select File Format to be Used");
    auto* grid = new QGridLayout(this);
    const char* const names[] = {"Target Definition Files (*.td)", "JTAG Configuration Files (*.cfg)",
                                 "Emulation Parameter Files (*.par)"};
    const char* const descriptions[] = {
        "It is the reachest format which include all settings. New version of Krestovan debugger and drivers "
        "can handle it.",
        "This format includes only JTAG scan chain geometry details. It can be used with older versions of "
        "Krestovan debugger and RDI driver.",
        "This format includes only JTAG scan chain geometry details. It can be used with older versions of "
        "debugger and drivers. This file may include references to JTAG configuration file."};
    for (int i = 0; i < 3; ++i) {
        // All three buttons have the dialog as parent, and Qt makes radio buttons of one parent
        // exclusive, so no button group is needed.
        auto* radio = new QRadioButton(names[i], this);
        ui::setControlId(radio, IdFirstFormat + i);
        auto* description = new QLabel(descriptions[i], this);
        description->setWordWrap(true);
        grid->addWidget(radio, i, 0);
        grid->addWidget(description, i, 1);
        formats[std::size_t(i)] = radio;
    }
    auto* next = new QPushButton("Next >", this);
    auto* cancel = new QPushButton("Cancel", this);
    ui::setControlId(next, 1);
    ui::setControlId(cancel, 2);
    next->setDefault(true);
    grid->addWidget(next, 3, 0);
    grid->addWidget(cancel, 3, 1);
    connect(next, &QPushButton::clicked, this, &LoadSaveFormatDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &LoadSaveFormatDlg::reject);
}

const char* LoadSaveFormatDlg::formatFilterText(int index) {
    // The leading :: picks the free function from the pin rules; without it the method would call
    // itself without end.
    return ::formatFilterText(index);
}

void LoadSaveFormatDlg::showEvent(QShowEvent* event) {
    // A format of -1 matches no index, so a new dialog opens with nothing checked.
    for (std::size_t i = 0; i < formats.size(); ++i)
        formats[i]->setChecked(int(i) == format);
    QDialog::showEvent(event);
}

void LoadSaveFormatDlg::accept() {
    // With nothing checked the format keeps its value, so OK can still yield -1, which callers of
    // chooseFileFormat see as Cancel.
    for (std::size_t i = 0; i < formats.size(); ++i)
        if (formats[i]->isChecked())
            format = int(i);
    QDialog::accept();
}

int chooseFileFormat(QWidget* parent, int format) {
    LoadSaveFormatDlg dialog(parent);
    dialog.format = format;
    return ui::execModal(dialog) == QDialog::Accepted ? dialog.format : -1;
}
