#pragma once
// The short page for the probe header and the JTAG clock of a configuration, with the clock test of
// one or more passes and the way to the full header page. Hosts create it by its class name.

#include "interfaces/IOrvJtag.h"
#include "interfaces/IOrvJtagCfg.h"

#include <QWidget>
#include <memory>
#include <string>

class JtagTestAdvanced;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class PropPageJtagHeaderSmall : public QWidget {
public:
    enum {
        Idd = 3007,
        IdHeader = 3003,
        IdAdvanced = 3119,
        IdAuto = 1002,
        IdClock = 1000,
        IdTestKind = 3142,
        IdTestClock = 1001,
        IdResults = 3120,
        IdStatus = 3021
    };
    static constexpr const char* const Headers[] = {
        "ARM 20 pin", "ARM 14 pin ", "TI 14 pin DSP/OMAP", "OCDS1 16 pin ", "ARM-SWD (ARM&SWD)", "ETM"};

    struct Setup {
        IOrvJtag* jtag = nullptr;
        IOrvJtagCfg* cfg = nullptr;
        JtagCfgRecord* record = nullptr;
        std::string status;
        bool noAccess = false; // set by the creator: the hardware is not probed
    };
    PropPageJtagHeaderSmall(const Setup& setup, QWidget* parent);
    ~PropPageJtagHeaderSmall() override;

    void open();
    bool leave();

    int jtagSpeed() const { return speed; }
    int jtagHeader() const { return headerIndex; }
    std::string results() const;
    bool isTesting() const;

    // The clock test run to its end; none or the error text.
    std::string runClockTest();

private:
    Setup s;
    int speed = 10000;
    int headerIndex = 0;
    bool speedAuto = false;
    int testedSpeed = -2;
    int lastResult = 0;
    int clockRadio = -1;

    QComboBox *header, *clock, *testKind;
    QCheckBox* autoBox;
    QButtonGroup* clockGroup;
    QPushButton *advanced, *testClock;
    QLineEdit *resultsLine, *statusLine;
    // Kept, so that its settings outlive one opening.
    std::unique_ptr<JtagTestAdvanced> scanTest;

    struct TestRun {
        int passes = 0;
        int pass = 0;
        long start = 0;
    } run;
    std::string errorText;
    enum class Step { More, Passed, Failed };

    void readControls();
    void fillControls();
    void refresh();
    void setResults(const std::string& text);
    void saveKeys();
    void loadKeys();
    int passesOfTestList() const;
    bool beginTest();
    Step nextPass();
    void continueTest();
    void showTestResult(Step step);
    void onTestClock();
    void onAuto(bool on);
    void onClockRadio(int index);
    void onClockEdited();
    void onAdvanced();
};

// The configuration pages a host may create by their class name; null for a name not known.
QWidget* createJtagPage(const char* className, const PropPageJtagHeaderSmall::Setup& setup, QWidget* parent);
