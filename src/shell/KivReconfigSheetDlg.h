#pragma once
// The window of a target's reconfiguration sheet: one tab per page the target chose, filled from the
// sheet's values and written back to them when the user confirms. The server, serial, parallel and
// Dravcom tabs are the setup pages themselves; each is filled again when it is entered.

#include <QDialog>

#include "KivManager/KivReconfigPages.h"

class ArmOrvEmuConfigPage;
class KivPropertyComm;
class KivPropertyCpu186Type;
class KivPropertyCpuI186;
class KivPropertyDravcom;
class KivPropertyJtagConf;
class KivPropertyParallel;
class KivPropertyServer;
class QTabWidget;

class KivReconfigSheetDlg : public QDialog {
public:
    explicit KivReconfigSheetDlg(KivReconfigSheet& sheet, QWidget* parent = nullptr);

    // Takes the fields back into the sheet; stays open when a page refuses what was entered.
    void accept() override;
    // Puts back what the pages changed in their modules.
    void reject() override;

private:
    QWidget* linkPage();
    QWidget* serverPage();
    // Fills the page just entered from what it edits.
    void entered(QWidget* page);
    void takeLinkPage();
    void addCpu186Pages();
    QWidget* jtagPage();
    // False keeps the sheet open on the chain page.
    bool jtagPageAccepts();
    void takeJtagPage();

    KivReconfigSheet& sheet_;
    QTabWidget* tabs_ = nullptr;
    ArmOrvEmuConfigPage* armPage_ = nullptr;
    KivPropertyServer* serverPage_ = nullptr;
    KivPropertyComm* commPage_ = nullptr;
    KivPropertyParallel* parallelPage_ = nullptr;
    KivPropertyDravcom* dravcomPage_ = nullptr;
    KivPropertyCpu186Type* cpuTypePage_ = nullptr;
    KivPropertyCpuI186* cpuClockPage_ = nullptr;
    KivPropertyJtagConf* jtagPage_ = nullptr;
    // The chain page is created when first entered; one never entered leaves the chain as it was.
    bool jtagOpened_ = false;
    // The link page is bound to a record-protocol server rather than filled from the sheet.
    bool linkBound_ = false;
};

// Shows the sheet modally: what the program installs as the targets' reconfiguration sheet.
bool runReconfigSheetDialog(KivReconfigSheet& sheet);
