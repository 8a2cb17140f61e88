#pragma once
// "Source File Path": the ordered folders searched for source files, each with or without its
// subfolders ("!" in front of the folder in the list text), and the check that runs before the list is
// accepted: folders that do not exist and folder trees that take long to scan are reported, and the user
// may go back and correct the list.

#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QTreeWidget>
#include <functional>
#include <string>

namespace ui {
class OrvWaitDialog;
}

struct SourcePathCheck {
    // The wait dialog appears once a scan has run this long.
    int waitDelaySeconds = 2;
    // Told the index of each entry as it is checked.
    std::function<void(int)> onEntry;
    // Called after each progress report of a scan (tests press Cancel here).
    std::function<void(ui::OrvWaitDialog&)> onProgress;
};

// The index of the entry to correct, or -1 when the list is accepted.
int checkSourcePath(const std::string& pathList, QWidget* parent, const SourcePathCheck& how = {});

// The folder browser; the chosen folder, or empty.
std::string browseForFolder(QWidget* owner, const char* title, const std::string& startFolder);

class CPathEditDlg : public QDialog {
public:
    explicit CPathEditDlg(QWidget* parent = nullptr);

    std::string pathList;

    // Fills the tree from pathList; run it modally after this.
    void prepare();
    void accept() override;

    // The list as the tree holds it now.
    std::string listText() const;

    void onAddFolder();
    void onUp();
    void onDown();
    void onDelete();
    void onDeleteAll();
    void onIncludeSubfolders();
    void onHelp();

    void setCheck(SourcePathCheck how) { check_ = std::move(how); }

private:
    void updateButtons();
    void addItem(const QString& folder, bool subfolders, int at = -1);
    void move(int by);

    QTreeWidget* tree_;
    QPushButton* add_;
    QPushButton* up_;
    QPushButton* down_;
    QPushButton* delete_;
    QPushButton* deleteAll_;
    QCheckBox* includeSubfolders_;
    SourcePathCheck check_;
};
