#pragma once
// The window of a target's reconfiguration sheet: one tab per page the target chose, filled from the
// sheet's values and written back to them when the user confirms.

#include <QDialog>

#include "KivManager/KivReconfigPages.h"

class ArmOrvEmuConfigPage;
class QTabWidget;

class KivReconfigSheetDlg : public QDialog {
public:
    // Control identifiers of the pages' fields.
    enum : int {
        IDC_SERVER_ADDRESS = 1200,
        IDC_SERVER_PORT = 1201,
        IDC_SERIAL_PORT = 1210,
        IDC_SERIAL_BAUD = 1211,
        IDC_PARALLEL_PORT = 1220,
        IDC_PARALLEL_ADDRESS = 1221,
        IDC_PARALLEL_EPP = 1222,
        IDC_PARALLEL_AUTO = 1223,
        IDC_PARALLEL_NOTE = 1224,
        IDC_DEVICE = 1230,
        IDC_PROCESS = 1231,
        IDC_BOARD_CFG = 1240,
        IDC_BOARD_DID = 1241,
        IDC_BOARD_CONFIGURED = 1242,
    };

    explicit KivReconfigSheetDlg(KivReconfigSheet& sheet, QWidget* parent = nullptr);

    // Takes the fields back into the sheet; stays open when a page refuses what was entered.
    void accept() override;
    // Puts back what the pages changed in their modules.
    void reject() override;

private:
    QWidget* linkPage();

    KivReconfigSheet& sheet_;
    QTabWidget* tabs_ = nullptr;
    ArmOrvEmuConfigPage* armPage_ = nullptr;
};

// Shows the sheet modally: what the program installs as the targets' reconfiguration sheet.
bool runReconfigSheetDialog(KivReconfigSheet& sheet);
