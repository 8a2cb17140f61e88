#pragma once
// "Test Device": the fixed hardware test of one device of the chain, with its log. Opened for the device
// selected on the devices page; refusals are shown and nothing opens.

#include "interfaces/IOrvJtag.h"
#include "interfaces/IOrvJtagCfg.h"

#include <QDialog>
#include <string>

class QComboBox;
class QPlainTextEdit;

class TestDevice : public QDialog {
public:
    enum { IDD = 3009, IdRun = 1, IdDone = 2, IdTests = 3132, IdLog = 3137 };
    TestDevice(QWidget* parent, IOrvJtagAcc* access, int device, int irLength);

    // Checks the chain, opens the device, runs the dialog and closes the device again; false when refused.
    static bool openFor(QWidget* parent, IOrvJtag* jtag, IOrvJtagCfg* cfg, JtagCfgRecord* record, int device);

    const std::string& log() const { return logText; }

private:
    IOrvJtagAcc* access;
    QComboBox* tests;
    QPlainTextEdit* logView;
    std::string logText;

    void append(const std::string& text);
    void runTest();
};
