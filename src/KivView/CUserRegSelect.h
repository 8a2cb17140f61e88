#pragma once
// Where the user registers changed in the register-definition editor are saved: a user register file
// chosen from a history, with the choice to save there without asking for the rest of the run.

#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <string>

#include "KivCommand/KivComboBoxHist.h"

class CUserRegSelect : public QDialog {
public:
    enum : int { IDD = 328, IDC_NAME = 1303, IDC_BROWSE = 1318, IDC_CLEARHIST = 1081, IDC_DO_NOT_ASK = 1624 };

    explicit CUserRegSelect(QWidget* parent = nullptr);

    // The caller sets the history storage ("USR") and the browse filter before showing it.
    KivComboBoxHist& comboBox() { return *name_; }
    std::string fileName;
    bool doNotAsk = false;

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    KivComboBoxHist* name_;
    QCheckBox* doNotAsk_;
    QPushButton* doNotSave_;
    bool started_ = false;
};
