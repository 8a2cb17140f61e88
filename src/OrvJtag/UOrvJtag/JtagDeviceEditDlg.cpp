/*
 * Shows one device record in a Qt form and passes the user's actions to the edit object, which
 * holds the values and decides what is enabled. A Bypass click, a family choice and a browsed
 * model follow the same path: the controls are read into the values, the edit object applies its
 * rule, and the values are shown again. Reading first matters, since showing overwrites the
 * controls and would lose what was just typed. OK runs the edit object's check and closes the
 * dialog when that has no message.
 */
#include "JtagDeviceEditDlg.h"

#include "ConfigBrowseDlg.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QRegularExpressionValidator>

namespace {

void showError(QWidget* parent, const char* text) {
    ui::messageBox(parent, {text, JtagDeviceEdit::ErrorCaption, platform::MessageButtons::Ok,
                            platform::MessageIcon::Error});
}

} // namespace

JtagDeviceEditDlg::JtagDeviceEditDlg(QWidget* parent,
                                     std::function<std::string(const std::string&)> proposeName)
    : QDialog(parent), propose(std::move(proposeName)) {
    setWindowTitle("Device Properties");
    auto* form = new QFormLayout(this);
    auto lineEdit = [&](const char* label, int controlId) {
        auto* control = new QLineEdit(this);
        ui::setControlId(control, controlId);
        form->addRow(label, control);
        return control;
    };
    name = lineEdit("Name:", IdName);
    description = lineEdit("Description:", IdDescription);
    irLength = lineEdit("IR Length:", IdIrLength);
    // An empty text passes this pattern and so does "0"; the check on OK refuses both.
    irLength->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), irLength));
    id = lineEdit("ID:", IdId);
    // A display field, as is the manufacturer: readControls leaves both out, so they are written
    // back as they were read from the record.
    id->setReadOnly(true);
    manufacturer = lineEdit("Manufacturer:", IdManufacturer);
    manufacturer->setReadOnly(true);
    part = lineEdit("Part:", IdPart);
    model = lineEdit("Model:", IdModel);
    family = new QComboBox(this);
    ui::setControlId(family, IdFamily);
    form->addRow("Family:", family);
    bypass = new QCheckBox("Bypass", this);
    ui::setControlId(bypass, IdBypass);
    form->addRow(bypass);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ui::setControlId(buttons->button(QDialogButtonBox::Ok), 1);
    ui::setControlId(buttons->button(QDialogButtonBox::Cancel), 2);
    QPushButton* browseButton = buttons->addButton("Browse ...", QDialogButtonBox::ActionRole);
    ui::setControlId(browseButton, IdBrowse);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &JtagDeviceEditDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &JtagDeviceEditDlg::reject);
    connect(browseButton, &QPushButton::clicked, this, &JtagDeviceEditDlg::browse);
    // clicked, unlike toggled, is not emitted by setChecked, so showValues does not bring this
    // handler back.
    connect(bypass, &QCheckBox::clicked, this, [this](bool on) {
        readControls();
        edit.setBypass(on);
        showValues();
    });
    // activated comes from the user's choice and not from setCurrentIndex or from filling the
    // list, so setRecords and showValues do not rewrite the IR length.
    connect(family, &QComboBox::activated, this, [this](int) {
        readControls();
        edit.familyChosen(family->currentText().toStdString());
        showValues();
    });
}

void JtagDeviceEditDlg::setRecords(IOrvJtagCfg* database, JtagCfgRecord* chain, JtagCfgRecord* device) {
    edit.setRecords(database, chain, device);
    // The list has to be filled before showValues, which selects the family by its index in
    // edit.families; both keep the same order.
    family->clear();
    for (const std::string& item : edit.families)
        family->addItem(QString::fromStdString(item));
    showValues();
}

void JtagDeviceEditDlg::showEvent(QShowEvent* event) {
    opened = true;
    QDialog::showEvent(event);
}

void JtagDeviceEditDlg::readControls() {
    JtagDeviceValues& v = edit.values;
    v.name = name->text().toStdString();
    v.description = description->text().toStdString();
    v.irLength = irLength->text().toStdString();
    v.part = part->text().toStdString();
    v.model = model->text().toStdString();
    // A family that is not in the list shows as no selection. Its text then stays in the values
    // instead of being overwritten with an empty one.
    if (family->currentIndex() >= 0)
        v.family = family->currentText().toStdString();
    v.bypass = bypass->isChecked();
}

void JtagDeviceEditDlg::showValues() {
    const JtagDeviceValues& v = edit.values;
    name->setText(QString::fromStdString(v.name));
    description->setText(QString::fromStdString(v.description));
    irLength->setText(QString::fromStdString(v.irLength));
    id->setText(QString::fromStdString(v.id));
    manufacturer->setText(QString::fromStdString(v.manufacturer));
    part->setText(QString::fromStdString(v.part));
    model->setText(QString::fromStdString(v.model));
    family->setCurrentIndex(edit.familyIndex());
    bypass->setChecked(v.bypass);
    part->setEnabled(edit.enabled.part);
    model->setEnabled(edit.enabled.model);
    family->setEnabled(edit.enabled.family);
    irLength->setEnabled(edit.enabled.irLength);
}

void JtagDeviceEditDlg::browse() {
    if (!edit.deviceRecord()) {
        showError(this, JtagDeviceEdit::CannotAdd);
        return;
    }
    ConfigBrowseDlg dialog(this);
    dialog.setTitle(JtagDeviceEdit::BrowseTitle);
    dialog.setRecords(edit.database(), edit.browseParent(), "Device");
    if (ui::execModal(dialog) != QDialog::Accepted || !dialog.getSelected())
        return;
    readControls();
    // modelChosen tests the name for BYPASS and may keep the part, so the values must first hold
    // what the controls show now.
    edit.modelChosen(dialog.getSelected(), propose);
    showValues();
}

void JtagDeviceEditDlg::accept() {
    readControls();
    // Returning without QDialog::accept keeps the dialog open with the user's input intact.
    if (const char* message = edit.accept()) {
        showError(this, message);
        return;
    }
    QDialog::accept();
}
