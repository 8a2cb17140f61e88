/*
 * Presents the model's families, emulators and interfaces as three dependent lists and passes each
 * choice back to the model. A choice first saves the edit fields, then tells the model, then
 * refills the lists that depend on it. The refills run as a chain from showFamilies through
 * showEmulators and showInterfaces to showState, which updates the name and the OK button. While a
 * list is being filled, filling_ keeps its change signals from reaching the model as user choices.
 */
#include "DlgOrvEmuSetup.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "OrvEmuSetupModel.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

namespace {

QTreeWidget* optionList(QWidget* parent, int id) {
    auto* list = new QTreeWidget(parent);
    ui::setControlId(list, id);
    list->setHeaderLabels({QStringLiteral("Option")});
    list->setColumnWidth(0, 180);
    list->setRootIsDecorated(false);
    return list;
}

// Clearing the list and setting the current item both emit currentItemChanged, so callers set
// filling_ around this call. A negative selected leaves the list without a choice made here.
void fill(QTreeWidget* list, const std::vector<SetupRow>& rows, int selected) {
    list->clear();
    for (const SetupRow& row : rows)
        new QTreeWidgetItem(list, {QString::fromStdString(row.text)});
    if (selected >= 0)
        list->setCurrentItem(list->topLevelItem(selected));
}

} // namespace

DlgOrvEmuSetup::DlgOrvEmuSetup(OrvEmuSetupModel& model, QWidget* parent) : QDialog(parent), model_(model) {
    setWindowTitle(QStringLiteral("Target Selection"));
    families_ = new QListWidget(this);
    ui::setControlId(families_, IDC_FAMILY);
    emulators_ = optionList(this, IDC_EMULATOR);
    interfaces_ = optionList(this, IDC_INTERFACE);
    name_ = new QLineEdit(this);
    ui::setControlId(name_, IDC_TNAME);
    useServer_ = new QCheckBox(QStringLiteral("Use KivServer2 connection"), this);
    ui::setControlId(useServer_, IDC_USE_SERVER);
    address_ = new QLineEdit(this);
    ui::setControlId(address_, IDC_IP);
    port_ = new QLineEdit(this);
    ui::setControlId(port_, IDC_PORT);
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ui::setControlId(ok_, IDC_OK);
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter could then press one
    // of them. This goes together with keyPressEvent, which swallows the key.
    ok_->setAutoDefault(false);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ui::setControlId(cancel, IDC_CANCEL);
    cancel->setAutoDefault(false);

    auto* lists = new QGridLayout;
    lists->addWidget(new QLabel(QStringLiteral("CPU Family:"), this), 0, 0);
    lists->addWidget(new QLabel(QStringLiteral("Emulator/API:"), this), 0, 1);
    lists->addWidget(new QLabel(QStringLiteral("PC interface:"), this), 0, 2);
    lists->addWidget(families_, 1, 0);
    lists->addWidget(emulators_, 1, 1);
    lists->addWidget(interfaces_, 1, 2);
    auto* server = new QGroupBox(QStringLiteral("KivServer2 configuration"), this);
    auto* serverLayout = new QGridLayout(server);
    serverLayout->addWidget(useServer_, 0, 0, 1, 2);
    serverLayout->addWidget(new QLabel(QStringLiteral("IP Address:"), server), 1, 0);
    serverLayout->addWidget(address_, 1, 1);
    serverLayout->addWidget(new QLabel(QStringLiteral("Port:"), server), 2, 0);
    serverLayout->addWidget(port_, 2, 1);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("Target name:"), this));
    nameRow->addWidget(name_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(lists);
    layout->addLayout(nameRow);
    layout->addWidget(server);
    layout->addLayout(buttons);

    // The fields are loaded before any signal is connected. readFields copies all of them into the
    // model, so a field left unfilled here would wipe the model's value at the first choice.
    address_->setText(QString::fromStdString(model_.address));
    port_->setText(QString::fromStdString(model_.port));
    useServer_->setChecked(model_.useServer);
    name_->setEnabled(model_.nameEditable());
    showFamilies();

    connect(families_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (filling_)
            return;
        // Typed text is saved before the model changes its selection, because showState at the end
        // of the refill chain rewrites the name field from the model. Without this an edited name
        // would be lost.
        readFields();
        model_.selectFamily(row);
        showEmulators();
    });
    connect(emulators_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (filling_)
            return;
        readFields();
        // The model works with row numbers, so the item is turned into its position in the list.
        // This relies on fill adding one top-level item per model row, in the same order.
        model_.selectEmulator(emulators_->indexOfTopLevelItem(item));
        showInterfaces();
    });
    connect(interfaces_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (filling_)
            return;
        readFields();
        model_.selectInterface(interfaces_->indexOfTopLevelItem(item));
        showState();
    });
    connect(ok_, &QPushButton::clicked, this, [this] { onOk(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void DlgOrvEmuSetup::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The event is accepted so that it goes no further, and QDialog's own handling of Enter is
        // skipped. Other keys, Escape among them, keep their usual effect.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void DlgOrvEmuSetup::showFamilies() {
    filling_ = true;
    families_->clear();
    for (const std::string& family : model_.families())
        families_->addItem(QString::fromStdString(family));
    families_->setCurrentRow(model_.family());
    // The flag is cleared before the next list is shown, since showEmulators sets and clears it
    // for its own filling. Holding it across the call would gain nothing, as the nested call ends
    // with it false.
    filling_ = false;
    showEmulators();
}

void DlgOrvEmuSetup::showEmulators() {
    filling_ = true;
    fill(emulators_, model_.emulators(), model_.emulator());
    filling_ = false;
    showInterfaces();
}

void DlgOrvEmuSetup::showInterfaces() {
    filling_ = true;
    fill(interfaces_, model_.interfaces(), model_.interface());
    filling_ = false;
    showState();
}

void DlgOrvEmuSetup::showState() {
    name_->setText(QString::fromStdString(model_.targetName));
    ok_->setEnabled(model_.okEnabled());
}

void DlgOrvEmuSetup::readFields() {
    // A name that may not be edited stays under the model's control and is not read back from the
    // field.
    if (model_.nameEditable())
        model_.targetName = name_->text().toStdString();
    model_.address = address_->text().toStdString();
    model_.port = port_->text().toStdString();
    model_.useServer = useServer_->isChecked();
}

void DlgOrvEmuSetup::onOk() {
    readFields();
    std::string caption, message;
    // The model checks the data and decides how the dialog ends. Stay keeps it open, with an error
    // box only when the model supplied a message.
    switch (model_.ok(caption, message)) {
    case OrvEmuSetupModel::OkResult::Accept:
        accept();
        break;
    case OrvEmuSetupModel::OkResult::Cancel:
        reject();
        break;
    case OrvEmuSetupModel::OkResult::Stay:
        if (!message.empty())
            ui::messageBox(this,
                           {message, caption, platform::MessageButtons::Ok, platform::MessageIcon::Error});
        break;
    }
}
