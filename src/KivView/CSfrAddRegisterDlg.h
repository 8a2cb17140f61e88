#pragma once
// The add-register dialog: registers of the register manager, filtered by group, added to a register
// window through the window's action.

#include <QComboBox>
#include <QDialog>
#include <QListWidget>
#include <functional>
#include <string>
#include <vector>

#include "KivView/KivSfrAddRegisterModel.h"

class CSfrAddRegisterDlg : public QDialog {
public:
    enum : int { IDD = 316, IDC_LIST = 1612, IDC_GROUP = 1635, IDC_ADD_ALL = 1042 };

    explicit CSfrAddRegisterDlg(QWidget* parent = nullptr);

    IRegManager* regManager = nullptr;
    std::function<bool(const std::string& name)> isShown;
    // The chosen registers, all at once.
    std::function<void(const std::vector<int>& regIndices)> show;
    bool addAll = false;

    const KivSfrAddRegisterModel& model() const { return model_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillList();
    void add();

    KivSfrAddRegisterModel model_;
    QComboBox* group_;
    QListWidget* list_;
    bool started_ = false;
};
