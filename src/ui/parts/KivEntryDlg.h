#pragma once
// The one-line entry dialog ("Enter address:", "Enter command:" ...) with a history per window kept in
// the configuration's profile: object <window prefix>.<history name>, keys "RecentEntryCount" and
// "Entry%d" of the current section.

#include "ui/CComboBoxHist.h"

#include <QCheckBox>
#include <QDialog>
#include <string>

class KivEntryDlg : public QDialog {
public:
    // The dialog resources of the program: 144, 166, 171, 176, 185 and 330 (with "advanced" editing).
    KivEntryDlg(int resource, QWidget* parent, const char* historyName);

    // mode 0: the system places the dialog; 1: relative to the parent; 2: screen coordinates.
    void setPosition(int x, int y, int mode);
    void getPosition(int& x, int& y) const;
    const std::string& getHistoryName() const { return historyName; }

    std::string text;
    std::string title;
    bool saveHistory = false;
    bool advanced = false;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void loadHistory();
    void storeHistory();

    std::string historyName;
    int positionMode = 0;
    int posX = 0;
    int posY = 0;
    bool prepared_ = false;
    ui::CComboBoxHist* combo_;
    QCheckBox* advancedBox_ = nullptr;
};
