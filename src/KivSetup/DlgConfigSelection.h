#pragma once
// "Configuration Selection": one of the predefined target configurations an option mask allows.

#include <QDialog>
#include <cstdint>
#include <vector>

#include "CpuSelection.h"

class QListWidget;

class DlgConfigSelection : public QDialog {
public:
    enum : int { IDD = 312, IDC_LIST = 1527, IDC_OK = 1, IDC_CANCEL = 2 };

    DlgConfigSelection(const DefTree& tree, DefHandle first, std::uint32_t optionMask = 0xFFFFFFFFu,
                       QWidget* parent = nullptr);
    // After OK: the chosen configuration record.
    DefHandle chosen() const { return chosen_; }

private:
    std::vector<OfferedConfiguration> offered_;
    DefHandle chosen_ = 0;
    QListWidget* list_;
};
