#pragma once
// "Emulator configuration": the editor's list of configuration parameters, a thin view over ConfEdit. OK
// writes the values (or names the required one that is missing), Cancel writes nothing; the print command
// puts the list on paper.

#include <QDialog>
#include <QString>
#include <string>
#include <vector>

class ConfEdit;
namespace platform {
class Profile;
}
class QPagedPaintDevice;
class QPushButton;
class QTreeWidget;

class CConfEditDlg : public QDialog {
public:
    enum : int {
        IDD = 311,
        IDC_LIST = 1555,
        IDC_OK = 1558,
        IDC_CANCEL = 1559,
        IDC_EDIT = 1560,
        ID_PRINT = 1611
    };

    CConfEditDlg(ConfEdit& edit, const QString& title, QWidget* parent = nullptr);

    // Prints the list; 0 when printed, else the number of the failing step.
    int print(QPagedPaintDevice& device);

    void reject() override;

    // The maker's contact lines printed at the end of the page, set from the program's settings.
    static void setContactLines(std::vector<std::string> lines);
    static std::vector<std::string> contactLines();
    // The lines from the settings: keys "Contact1", "Contact2", ... of section "Support" up to the first
    // missing one; the maker's name alone when there are none.
    static void readContactLines(const platform::Profile& profile);

private:
    int selectedRow() const;
    void onSelect();
    void onEdit();
    void onDoubleClick();
    void onOk();
    void onPrint();

    ConfEdit& edit_;
    QTreeWidget* list_;
    QPushButton* editButton_;
};
