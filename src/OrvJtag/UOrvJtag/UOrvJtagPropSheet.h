#pragma once
// The resizable "JTAG Configuration" sheet around the devices page.

#include "interfaces/IUOrvJtag.h"

#include <QDialog>
#include <functional>
#include <string>

class PropPageJtagDevices;
class QPushButton;

class UOrvJtagPropSheet : public QDialog {
public:
    UOrvJtagPropSheet(const std::string& caption, QWidget* parent = nullptr);
    // The sheet's only page; the sheet shows it and asks it before closing with OK.
    void addPage(PropPageJtagDevices* page);
    PropPageJtagDevices* page() const { return devices; }
    // A page of another kind, run the same way: opened when the sheet is first shown, asked before OK.
    void addPage(QWidget* page, std::function<void()> open, std::function<bool()> leave);
    void setWizard(int32_t value, JtagWizardCallback callback);

    void showEvent(QShowEvent* event) override;
    void accept() override;

private:
    std::string captionText;
    PropPageJtagDevices* devices = nullptr;
    int32_t callerValue = 0;
    JtagWizardCallback wizard = nullptr;
    bool opened = false;
    std::function<void()> openPage;
    std::function<bool()> leavePage;
};
