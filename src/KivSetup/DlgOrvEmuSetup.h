#pragma once
// "Target Selection": the dialog in which a new target of the module family is described (family,
// emulator or a target whose emulator it shares, PC interface, name, KivServer2 address). It shows the
// rows of OrvEmuSetupModel and hands every choice to it; the model decides.

#include <QDialog>

class OrvEmuSetupModel;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;

class DlgOrvEmuSetup : public QDialog {
public:
    enum : int {
        IDC_FAMILY = 1484,
        IDC_EMULATOR = 1496,
        IDC_INTERFACE = 1604,
        IDC_TNAME = 1303,
        IDC_USE_SERVER = 1485,
        IDC_IP = 1486,
        IDC_PORT = 1487,
        IDC_OK = 1497,
        IDC_CANCEL = 2,
    };

    // The model is opened by the caller and outlives the dialog.
    DlgOrvEmuSetup(OrvEmuSetupModel& model, QWidget* parent = nullptr);

protected:
    // Enter alone ends nothing: only the OK button does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showFamilies();
    void showEmulators();
    void showInterfaces();
    void showState();
    void readFields();
    void onOk();

    OrvEmuSetupModel& model_;
    QListWidget* families_;
    QTreeWidget* emulators_;
    QTreeWidget* interfaces_;
    QLineEdit* name_;
    QCheckBox* useServer_;
    QLineEdit* address_;
    QLineEdit* port_;
    QPushButton* ok_;
    bool filling_ = false;
};
