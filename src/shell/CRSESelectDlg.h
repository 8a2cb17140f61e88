#pragma once
// The dialog in which the user picks a register-set file to load from or save to. While a name is typed
// or picked it shows the file's description, so that a wrong file is noticed before it is used; in save
// mode the user writes the description the new file's header will carry.

#include <QDialog>
#include <string>

#include "KivCommand/KivComboBoxHist.h"

class QLineEdit;
class QPushButton;

class CRSESelectDlg : public QDialog {
public:
    enum : int {
        IDD = 324,
        IDC_NAME = 1303,
        IDC_BROWSE = 1318,
        IDC_DESCRIPTION = 1222,
        IDC_CLEARHIST = 1081,
        IDOK_BUTTON = 1,
        IDCANCEL_BUTTON = 2,
    };

    explicit CRSESelectDlg(QWidget* parent = nullptr);

    // The caller prepares it (history storage "RSE", file type "Register Set Files", "rse") before
    // showing the dialog, and reads the chosen name from it afterwards.
    KivComboBoxHist& comboBox() { return *name_; }
    // True to choose an existing file; the caller clears it for saving.
    bool load = true;
    // What the description field holds: the file's description, an error text, or in save mode what
    // the user wrote.
    std::string description() const;

    void checkFile();
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onBrowse();

    KivComboBoxHist* name_ = nullptr;
    QLineEdit* description_ = nullptr;
    QPushButton* ok_ = nullptr;
    bool started_ = false;
};
