/*
 * Builds the serial, parallel and network-server pages and copies values between controls and
 * data, with a toControls() and fromControls() pair on the first two. Since setting a combo box
 * emits the same signal as a user's choice, toControls() raises filling_ and the combo box
 * handlers do nothing while it is set. Entering a serial or parallel page refreshes the data from
 * its server, then the controls; OK runs the other way and shows the result. The server page keeps
 * its values in its data object.
 */
#include "KivLinkPropertyPages.h"

#include "PageControls.h"
#include "ui/DialogControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

using setup_page::askWizardButtons;
using setup_page::control;
using setup_page::q;

KivPropertyComm::KivPropertyComm(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QString::fromUtf8(Title));
    auto* form = new QFormLayout(this);
    port_ = control<QComboBox>(this, IDC_PORT);
    port_->addItems({"COM1", "COM2", "COM3", "COM4"});
    form->addRow(QStringLiteral("Port:"), port_);
    baud_ = control<QComboBox>(this, IDC_BAUD);
    baud_->addItems({"9600", "19200", "38400", "57600"});
    form->addRow(QStringLiteral("Baud rate:"), baud_);
    // Connected after addItems(), which selects the first entry and would otherwise count as a
    // change.
    for (QComboBox* list : {port_, baud_})
        connect(list, &QComboBox::currentTextChanged, this, [this] {
            if (!filling_)
                data.modified = 1;
        });
    toControls();
}

namespace {

// Shows the text in the list: a port or rate the link has that the list does not offer (COM5, the
// 115200 baud the 80186 definitions give) is added to it, so the page shows what is in force and its OK
// writes that back rather than an empty text.
void showInList(QComboBox* list, const std::string& text) {
    int index = list->findText(q(text));
    // An empty text is not added; it gives index -1, and the list shows no selection.
    if (index < 0 && !text.empty()) {
        list->addItem(q(text));
        index = list->count() - 1;
    }
    list->setCurrentIndex(index);
}

} // namespace

void KivPropertyComm::toControls() {
    filling_ = true;
    showInList(port_, data.device);
    showInList(baud_, data.params);
    filling_ = false;
}

void KivPropertyComm::fromControls() {
    data.device = port_->currentText().toStdString();
    data.params = baud_->currentText().toStdString();
}

void KivPropertyComm::onSetActive() {
    askWizardButtons(this, WizardBack | WizardNext);
    data.activate();
    toControls();
}

void KivPropertyComm::onOK() {
    fromControls();
    data.ok();
    toControls();
}

// Next commits the page as OK does, whether or not something was edited.
void KivPropertyComm::onWizardNext() {
    data.modified = 1;
    onOK();
}

KivPropertyParallel::KivPropertyParallel(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QString::fromUtf8(Title));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    device_ = control<QComboBox>(this, IDC_DEVICE);
    device_->addItems({"LPT1", "LPT2", "LPT3", "LPT4"});
    form->addRow(QStringLiteral("Device:"), device_);
    address_ = control<QComboBox>(this, IDC_IO_ADDRESS);
    // Editable so that an address outside the list, as a server may report, can still be shown.
    address_->setEditable(true);
    address_->addItems({"0x378", "0x3f8", "0x278", "0x2f8", "0x3bc", "0x268", "0x280", "0x288"});
    form->addRow(QStringLiteral("I/O addr:"), address_);
    form->addRow(
        new QLabel(QStringLiteral("Note: I/O address selection is ignored on NT4.0/2000/XP."), this));
    group_ = control<QGroupBox>(this, IDC_MODE_GROUP);
    group_->setTitle(QStringLiteral("Parallel Port Mode"));
    auto* groupForm = new QFormLayout(group_);
    autoEpp_ = control<QCheckBox>(group_, IDC_AUTO_EPP);
    autoEpp_->setText(QStringLiteral("Automatic EPP use"));
    groupForm->addRow(autoEpp_);
    modeLabel_ = control<QLabel>(group_, IDC_MODE_LABEL);
    modeLabel_->setText(QStringLiteral("Mode:"));
    mode_ = control<QComboBox>(group_, IDC_MODE);
    mode_->addItems({"Standard", "EPP"});
    groupForm->addRow(modeLabel_, mode_);
    layout->addWidget(group_);
    note_ = control<QLabel>(this, IDC_NOTE);
    note_->setWordWrap(true);
    layout->addWidget(note_);

    connect(device_, &QComboBox::currentIndexChanged, this, [this] {
        if (filling_)
            return;
        // The other controls are saved first, or toControls() would put back older values.
        // deviceChanged() then replaces the address: picking LPT2, index 1, shows "0x3f8".
        fromControls();
        data.deviceChanged();
        toControls();
    });
    connect(address_, &QComboBox::currentTextChanged, this, [this] {
        if (!filling_)
            data.modified = 1;
    });
    // clicked() comes from the user and not from setChecked(), so filling_ need not be tested.
    // Ticking the box sets mode 1, and toControls() then moves the mode list with filling_ raised;
    // without that the mode handler would run and clear the box again.
    connect(autoEpp_, &QCheckBox::clicked, this, [this] {
        fromControls();
        data.autoEppClicked();
        toControls();
    });
    connect(mode_, &QComboBox::currentIndexChanged, this, [this] {
        if (filling_)
            return;
        // modeChanged() clears autoEpp after fromControls() has read the box, so the order
        // matters: the other way round the old tick would be stored again.
        fromControls();
        data.modeChanged();
        toControls();
    });
    toControls();
}

void KivPropertyParallel::toControls() {
    filling_ = true;
    // A device the list does not hold, such as -1 or 4, shows as no selection.
    device_->setCurrentIndex(data.device >= 0 && data.device < device_->count() ? data.device : -1);
    address_->setEditText(q(data.ioAddress));
    autoEpp_->setChecked(data.autoEpp != 0);
    mode_->setCurrentIndex(data.portMode >= 0 && data.portMode < 2 ? data.portMode : -1);
    note_->setText(q(data.note));
    const bool selectable = data.modeSelectable();
    for (QWidget* w : std::initializer_list<QWidget*>{group_, autoEpp_, modeLabel_, mode_})
        w->setEnabled(selectable);
    address_->setEnabled(KivPropertyParallelData::ioAddressSelectable);
    filling_ = false;
}

void KivPropertyParallel::fromControls() {
    data.device = device_->currentIndex();
    data.ioAddress = address_->currentText().toStdString();
    data.autoEpp = autoEpp_->isChecked() ? 1 : 0;
    // A negative portMode means the mode cannot be chosen, so the disabled list must not overwrite
    // it.
    if (data.modeSelectable())
        data.portMode = mode_->currentIndex();
}

void KivPropertyParallel::onSetActive() {
    askWizardButtons(this, WizardBack | WizardNext);
    data.activate();
    toControls();
}

void KivPropertyParallel::onOK() {
    fromControls();
    data.ok();
    toControls();
}

void KivPropertyParallel::onWizardNext() {
    data.modified = 1;
    onOK();
}

KivPropertyServer::KivPropertyServer(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QString::fromUtf8(Title));
    auto* form = new QFormLayout(this);
    address_ = control<QLineEdit>(this, IDC_ADDRESS);
    form->addRow(QStringLiteral("KivServer IP address:"), address_);
    port_ = control<QSpinBox>(this, IDC_PORT);
    // The spin box limits setValue() to this range, so a data.port of 70000 would show as 65535.
    port_->setRange(0, 65535);
    form->addRow(QStringLiteral("KivServer port:"), port_);
    // Filled before the connections are made: setValue() emits valueChanged() when the port
    // differs from the initial 0, which would mark the page modified.
    onInitDialog();
    connect(address_, &QLineEdit::textEdited, this, [this] { data.modified = 1; });
    connect(port_, &QSpinBox::valueChanged, this, [this] { data.modified = 1; });
}

void KivPropertyServer::onInitDialog() {
    address_->setText(q(data.address));
    port_->setValue(data.port);
}

void KivPropertyServer::onSetActive() {
    askWizardButtons(this, WizardBack | WizardNext);
}

void KivPropertyServer::onOK() {
    data.address = address_->text().toStdString();
    data.port = port_->value();
    data.modified = 0;
}

void KivPropertyServer::onWizardNext() {
    data.modified = 1;
    onOK();
}
