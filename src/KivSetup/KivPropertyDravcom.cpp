/*
 * Shows the library's devices and the chosen device's processor numbers, and keeps the choice as
 * text in device and processor. onSetActive() fills both lists, user changes flow back through
 * fromControls(), and filling_ keeps the page's own list changes from counting as edits.
 */
#include "KivPropertyDravcom.h"

#include "PageControls.h"

#include <QComboBox>
#include <QFormLayout>

using setup_page::control;
using setup_page::q;

namespace {

// Shows the text when it is a row of the list; a text that is not leaves nothing selected.
void select(QComboBox* list, const std::string& text) {
    list->setCurrentIndex(list->findText(q(text)));
}

} // namespace

KivPropertyDravcom::KivPropertyDravcom(DravcomLibrary& library, QWidget* parent)
    : QWidget(parent), library_(library) {
    setWindowTitle(QString::fromUtf8(Title));
    auto* form = new QFormLayout(this);
    devices_ = control<QComboBox>(this, IDC_DEVICE);
    form->addRow(QStringLiteral("Device:"), devices_);
    processors_ = control<QComboBox>(this, IDC_PROCESSOR);
    form->addRow(QStringLiteral("Processor#:"), processors_);
    connect(devices_, &QComboBox::currentIndexChanged, this, [this] {
        if (filling_)
            return;
        fromControls();
        // The refill empties the processor list, so toControls() must follow to select the
        // processor text again, if the new device has that number.
        if (!device.empty())
            fillProcessors();
        modified = 1;
        toControls();
    });
    connect(processors_, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_) {
            fromControls();
            modified = 1;
        }
    });
}

// Rows are numbered from 0, so a count of 2 gives "0" and "1". The guard is needed because adding
// the first row already changes the current index.
void KivPropertyDravcom::fillProcessors() {
    filling_ = true;
    processors_->clear();
    const int count = library_.processorCount(device);
    for (int i = 0; i < count; ++i)
        processors_->addItem(QString::number(i));
    filling_ = false;
}

void KivPropertyDravcom::onSetActive() {
    filling_ = true;
    devices_->clear();
    processors_->clear();
    QStringList names;
    const int count = library_.deviceCount();
    for (int i = 0; i < count; ++i)
        names << q(library_.deviceName(i));
    // Sorting breaks the link between row and library index, which is why the page works with
    // names.
    names.sort();
    devices_->addItems(names);
    filling_ = false;
    // Only empty texts get a default, the first row; texts from the opener stay. The device comes
    // first because the processor list depends on it.
    if (device.empty() && devices_->count() > 0)
        device = devices_->itemText(0).toStdString();
    if (!device.empty())
        fillProcessors();
    if (processor.empty() && processors_->count() > 0)
        processor = processors_->itemText(0).toStdString();
    toControls();
}

void KivPropertyDravcom::toControls() {
    filling_ = true;
    select(devices_, device);
    select(processors_, processor);
    filling_ = false;
}

void KivPropertyDravcom::fromControls() {
    // An empty list leaves the text as the opener gave it.
    if (devices_->currentIndex() >= 0)
        device = devices_->currentText().toStdString();
    if (processors_->currentIndex() >= 0)
        processor = processors_->currentText().toStdString();
}

void KivPropertyDravcom::onOK() {
    fromControls();
    modified = 0;
}
