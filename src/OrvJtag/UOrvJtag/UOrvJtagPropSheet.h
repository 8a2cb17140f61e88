#pragma once
// The resizable "JTAG Configuration" sheet: one or more pages, each asked before it is left. With a
// wizard callback the sheet steps through its pages with "Next >" before OK closes it.

#include "interfaces/IUOrvJtag.h"

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

class PropPageJtagDevices;
class PropPageJtagHeader;
class PropPageJtagHeaderSmall;
class QPushButton;
class QStackedWidget;
class QTabBar;

class UOrvJtagPropSheet : public QDialog {
public:
    UOrvJtagPropSheet(const std::string& caption, QWidget* parent = nullptr);
    void addPage(PropPageJtagDevices* page);
    PropPageJtagDevices* page() const { return devices; }
    void addPage(PropPageJtagHeader* page);
    void addPage(PropPageJtagHeaderSmall* page);
    // A page of another kind: opened when it first becomes active, asked before it is left.
    void addPage(QWidget* page, std::function<void()> open, std::function<bool()> leave);
    void setWizard(int32_t value, JtagWizardCallback callback);

    int pageCount() const { return static_cast<int>(pages.size()); }
    int activeIndex() const { return active; }

    void showEvent(QShowEvent* event) override;
    void accept() override;

private:
    struct Page {
        QWidget* widget;
        std::function<void()> open;
        std::function<bool()> leave;
        bool opened = false;
    };
    std::string captionText;
    PropPageJtagDevices* devices = nullptr;
    int32_t callerValue = 0;
    JtagWizardCallback wizard = nullptr;
    std::vector<Page> pages;
    int active = -1;
    QTabBar* tabs;
    QStackedWidget* stack;
    QPushButton* okButton;

    void activate(int index);
    void onTabChosen(int index);
    void hookWizard();
};
