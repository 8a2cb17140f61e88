#pragma once
// The "Device Properties" dialog over one "Device" record: a thin view of JtagDeviceEdit.

#include "JtagDeviceEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <functional>

class JtagDeviceEditDlg : public QDialog {
public:
    enum {
        IDD = 3006,
        IdName = 3103,
        IdFamily = 3105,
        IdModel = 3106,
        IdDescription = 3107,
        IdIrLength = 3108,
        IdId = 3109,
        IdManufacturer = 3110,
        IdPart = 3111,
        IdBrowse = 3112,
        IdBypass = 3034
    };
    // proposeName: the devices page's name for a copy of a family, when the dialog was opened from it.
    JtagDeviceEditDlg(QWidget* parent, std::function<std::string(const std::string&)> proposeName = {});
    void setRecords(IOrvJtagCfg* database, JtagCfgRecord* chain, JtagCfgRecord* device);
    JtagDeviceEdit& logic() { return edit; }

    void showEvent(QShowEvent* event) override;
    void accept() override;

private:
    JtagDeviceEdit edit;
    std::function<std::string(const std::string&)> propose;
    QLineEdit *name, *description, *irLength, *id, *manufacturer, *part, *model;
    QComboBox* family;
    QCheckBox* bypass;
    bool opened = false;

    void readControls();
    void showValues();
    void browse();
};
