/*
 * Runs a hardware test on one opened device of the JTAG chain and shows its output in a modal
 * dialog. openFor gets the device access from device_test::openDevice, lends it to the dialog and
 * closes the device once the dialog is gone. The test itself runs in device_test::run, which
 * reports through callbacks: text goes to append, and a power-cycle request becomes a message box.
 */
#include "TestDevice.h"

#include "JtagDeviceTest.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

TestDevice::TestDevice(QWidget* parent, IOrvJtagAcc* deviceAccess, int device, int irLength)
    : QDialog(parent), access(deviceAccess) {
    char title[80];
    std::snprintf(title, sizeof title, "Test Device #%d (IR length=%d bits)", device, irLength);
    setWindowTitle(title);
    setSizeGripEnabled(true);
    auto* grid = new QGridLayout(this);
    tests = new QComboBox(this);
    tests->addItem(device_test::TestName);
    tests->setCurrentIndex(0);
    ui::setControlId(tests, IdTests);
    auto* testsLabel = new QLabel("Test:", this);
    testsLabel->setBuddy(tests);
    grid->addWidget(testsLabel, 0, 0);
    grid->addWidget(tests, 0, 1, 1, 3);
    logView = new QPlainTextEdit(this);
    logView->setReadOnly(true);
    ui::setControlId(logView, IdLog);
    grid->addWidget(logView, 1, 0, 1, 4);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(1, 1);
    auto* run = new QPushButton("Run Test", this);
    auto* done = new QPushButton("Done", this);
    ui::setControlId(run, IdRun);
    ui::setControlId(done, IdDone);
    grid->addWidget(run, 2, 2);
    grid->addWidget(done, 2, 3);
    connect(run, &QPushButton::clicked, this, [this] { runTest(); });
    connect(done, &QPushButton::clicked, this, &TestDevice::reject);
}

bool TestDevice::openFor(QWidget* parent, IOrvJtag* jtag, IOrvJtagCfg* cfg, JtagCfgRecord* record,
                         int device) {
    // With a refusal text there is neither a dialog nor a DeviceClose, and the caller gets false.
    device_test::Opened opened = device_test::openDevice(jtag, cfg, record, device);
    if (opened.refusal) {
        ui::messageBox(parent, {opened.refusal, device_test::Caption, platform::MessageButtons::Ok,
                                platform::MessageIcon::Error});
        return false;
    }
    {
        // The inner block destroys the dialog, which holds the access pointer, before DeviceClose
        // is called.
        TestDevice dialog(parent, opened.access, device, opened.irLength);
        ui::execModal(dialog);
    }
    jtag->DeviceClose(device);
    return true;
}

// logText keeps the text exactly as received; the copy for the view gets plain line feeds.
// Converting the whole log each time also catches a "\r\n" split over two calls.
void TestDevice::append(const std::string& text) {
    logText += text;
    std::string shown = logText;
    for (std::size_t at; (at = shown.find("\r\n")) != std::string::npos;)
        shown.replace(at, 2, "\n");
    logView->setPlainText(QString::fromStdString(shown));
    // setPlainText replaces the whole document, so the view is moved back to the newest line.
    logView->verticalScrollBar()->setValue(logView->verticalScrollBar()->maximum());
}

void TestDevice::runTest() {
    device_test::run(
        access, tests->currentText().toStdString(), [this](const std::string& text) { append(text); },
        [this] {
            ui::messageBox(this, {"Power-cycle target now", "", platform::MessageButtons::Ok,
                                  platform::MessageIcon::None});
        });
}
