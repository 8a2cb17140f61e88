#pragma once
// "CCS Driver Settings": the memory access method and the driver options a Code Composer Studio driver
// takes from a JTAG configuration. Its settings are read when it opens and written when it is left.

#include "CcsDriverSettings.h"
#include "interfaces/IOrvJtag.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QRadioButton;

class PropPageCCSDriver : public QWidget {
public:
    enum {
        IDD = 3008,
        IdFast = 3123,
        IdNormal = 3126,
        IdSlow = 3125,
        IdEnableOptions = 3034,
        IdOptions = 3124,
        IdUseReset = 3035,
        IdInfo = 3021
    };
    PropPageCCSDriver(IOrvJtag* jtag, IOrvJtagCfg* cfg, QWidget* parent);

    // The configuration's "JTAG" record, once it is found.
    void setRecord(JtagCfgRecord* jtagRecord) { record = jtagRecord; }
    void open();
    void leave();

private:
    IOrvJtag* jtag;
    IOrvJtagCfg* cfg;
    JtagCfgRecord* record = nullptr;
    CcsDriverSettings settings;
    QRadioButton* methods[3];
    QCheckBox *enableOptions, *useReset;
    QLineEdit *options, *info;

    void readControls();
    void showSettings();
};
