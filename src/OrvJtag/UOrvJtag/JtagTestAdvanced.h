#pragma once
// "JTAG Scan Tests - Advanced (for experts only)": long DR scans of a chosen pattern through a chain in
// BYPASS, pass by pass, over the rules of ScanRun. The passes run from the event loop, one at a time, so
// Stop, Cancel and the display timer are handled between them. Its settings outlive one opening.

#include "JtagScanTestRules.h"

#include <QDialog>
#include <array>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class JtagTestAdvanced : public QDialog {
public:
    enum {
        IDD = 3011,
        IdTest = 1,
        IdDefaults = 3000,
        IdStatus = 3021,
        IdUseTrst = 3034,
        IdStopOnError = 3035,
        IdNegate = 3036,
        IdReset = 3140,
        IdSequence = 3141,
        IdPattern = 3142,
        IdErrors = 3143,
        IdRepeat = 3144,
        IdScans = 3145,
        IdBits = 3146
    };
    explicit JtagTestAdvanced(QWidget* parent);
    ~JtagTestAdvanced() override;

    // Set by the owner before each opening: the status prefix, the clock in kHz and the chain object.
    std::string prefix;
    int clockKHz = 10000;
    IOrvJtag* jtag = nullptr;

    bool isRunning() const { return run.isRunning(); }
    std::string status() const;

    void showEvent(QShowEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void reject() override;

private:
    static constexpr int Lists = 7;
    std::array<QComboBox*, Lists> lists{};
    std::array<int, Lists> chosen{};
    QCheckBox *useTrst, *stopOnError, *negate;
    bool useTrstOn = false, stopOnErrorOn = false, negateOn = false;
    QPushButton *test, *defaults;
    QLineEdit* statusLine;
    int timer = 0;

    scan_test::ScanRun run;
    int display = 2; // 2 every pass, 1 the next pass, 0 none until the timer allows
    bool closeAfterRun = false;

    void readControls();
    void showSettings();
    void setControlsEnabled(bool enabled);
    void setStatus(const std::string& text);
    void onTest();
    void nextPass();
    void endRun();
    void refuse(const std::string& text);
};
