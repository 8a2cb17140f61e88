/*
 * Shows probe lines as rows of Low and High buttons and turns the user's choice back into two
 * bytes of pins. The caller fills the caption, flags, extra rows and bytes first; showEvent then
 * loads the choice and sets every control from it, and accept stores the buttons back.
 * editJtagPins runs that whole sequence.
 */
#include "PinsSetDlg.h"

#include "ui/DialogControls.h"
#include "ui/Responder.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

PinsSetDlg::PinsSetDlg(QWidget* parent) : QDialog(parent) {
    auto* grid = new QGridLayout(this);
    const char* const names[JtagPinChoice::Rows] = {"TRST", "TMS", "TDI", "TCK", "EMU0", "EMU1", "nSRST"};
    for (int row = 0; row < JtagPinChoice::Rows; ++row) {
        auto* label = new QLabel(names[row], this);
        grid->addWidget(label, row, 0);
        // Rows 4 to 6 are the extra lines, whose labels can be changed or hidden. Row 5, for
        // example, is extra label 1 and gets the control id 3096.
        if (row >= 4) {
            ui::setControlId(label, IdFirstLabel + row - 4);
            extraLabels[std::size_t(row - 4)] = label;
        }
        // Each row needs its own group: all the buttons share the dialog as parent, and without
        // groups only one of them could be checked at a time.
        auto* group = new QButtonGroup(this);
        auto* l = new QRadioButton("Low", this);
        auto* h = new QRadioButton("High", this);
        ui::setControlId(l, IdFirstLow + row);
        ui::setControlId(h, IdFirstHigh + row);
        group->addButton(l);
        group->addButton(h);
        grid->addWidget(l, row, 1);
        grid->addWidget(h, row, 2);
        low[std::size_t(row)] = l;
        high[std::size_t(row)] = h;
    }
    ok = new QPushButton("Set", this);
    cancel = new QPushButton("Done", this);
    ui::setControlId(ok, 1);
    ui::setControlId(cancel, 2);
    ok->setDefault(true);
    grid->addWidget(ok, JtagPinChoice::Rows, 1);
    grid->addWidget(cancel, JtagPinChoice::Rows, 2);
    connect(ok, &QPushButton::clicked, this, &PinsSetDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &PinsSetDlg::reject);
}

// Rows fill in call order, and a call beyond the last one is ignored.
void PinsSetDlg::addExtraRow(uint8_t bit, const std::string& label) {
    if (extraRows >= JtagPinChoice::ExtraRows)
        return;
    choice.extraBits[std::size_t(extraRows)] = bit;
    labels[std::size_t(extraRows)] = label;
    ++extraRows;
}

void PinsSetDlg::showEvent(QShowEvent* event) {
    setWindowTitle(QString::fromStdString(caption));
    // The bytes must be in the choice before the dialog is shown, since the rows below are set
    // from what load makes of them.
    choice.load();
    for (std::size_t row = 0; row < JtagPinChoice::Rows; ++row) {
        // The first four rows are shown regardless; an extra row has buttons only if its bit is
        // not 0.
        const bool present = row < 4 || choice.extraBits[row - 4] != 0;
        low[row]->setVisible(present);
        high[row]->setVisible(present);
        low[row]->setEnabled(present && !lock);
        high[row]->setEnabled(present && !lock);
        (choice.high[row] ? high : low)[row]->setChecked(true);
    }
    // The label depends on the text alone, so a row with a label but a zero bit shows its name
    // without buttons.
    for (std::size_t row = 0; row < JtagPinChoice::ExtraRows; ++row) {
        const bool shown = labels[row].has_value();
        if (shown)
            extraLabels[row]->setText(QString::fromStdString(*labels[row]));
        extraLabels[row]->setVisible(shown);
        extraLabels[row]->setEnabled(shown);
    }
    ok->setText(action ? "Set" : "Done");
    cancel->setText(action ? "Done" : "Cancel");
    QDialog::showEvent(event);
}

void PinsSetDlg::accept() {
    for (std::size_t row = 0; row < JtagPinChoice::Rows; ++row)
        choice.high[row] = high[row]->isChecked();
    choice.store();
    QDialog::accept();
}

bool editJtagPins(QWidget* parent, const std::string& caption, uint8_t& pins, uint8_t& extraPins,
                  const std::vector<ExtraPinRow>& extraRows, bool action, bool lock) {
    PinsSetDlg dialog(parent);
    dialog.caption = caption;
    dialog.action = action;
    dialog.lock = lock;
    for (const ExtraPinRow& row : extraRows)
        dialog.addExtraRow(row.bit, row.label);
    dialog.choice.pins = pins;
    dialog.choice.extraPins = extraPins;
    if (ui::execModal(dialog) != QDialog::Accepted)
        return false;
    // The caller's bytes are written only here, so Cancel leaves them as they were.
    pins = dialog.choice.pins;
    extraPins = dialog.choice.extraPins;
    return true;
}
