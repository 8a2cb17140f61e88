#pragma once
// "Select windows": the windows whose placements a start-up file restores, chosen from a list of
// several at once.

#include <QDialog>
#include <string>
#include <vector>

class QListWidget;

class CStartupFileEditorWinSelect : public QDialog {
public:
    enum : int { IDD = 332, IDC_LIST = 1636, IDC_OK = 1, IDC_CANCEL = 2 };

    // entries: the texts offered; OK replaces them by the selected ones, in list order.
    explicit CStartupFileEditorWinSelect(std::vector<std::string>& entries, QWidget* parent = nullptr);

private:
    void onOk();

    std::vector<std::string>& entries_;
    QListWidget* list_;
};
