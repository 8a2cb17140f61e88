#pragma once
// The window of a target's reconfiguration sheet: one tab per page the target chose, filled from the
// sheet's values and written back to them when the user confirms. The server, serial, parallel and
// Dravcom tabs are the setup pages themselves, created by their class names; each is filled again when it
// is entered. A sheet asked to run as a wizard shows one page at a time with Back, Next and Finish.

#include <QDialog>

#include <memory>
#include <string_view>

#include "KivManager/KivReconfigPages.h"
#include "KivSetup/KivSheetWizard.h"

class ArmOrvEmuConfigPage;
class KivPropertyComm;
class KivPropertyCpu186Type;
class KivPropertyCpuI186;
class KivPropertyDravcom;
class KivPropertyJtagConf;
class KivPropertyParallel;
class KivPropertyServer;
class OrvObjectPropertyPage;
class QPushButton;
class QTabWidget;

class KivReconfigSheetDlg : public QDialog, public KivWizardButtonsHost {
public:
    // The wizard's buttons, under the identifiers the framework gives them.
    enum : int { ID_WIZBACK = 0x3023, ID_WIZNEXT = 0x3024, ID_WIZFINISH = 0x3025 };
    static constexpr const char* MissingPage = "This page is not available: ";
    // The title of the page over the link module's parameters.
    static constexpr const char* ModuleParamsTitle = "Communication link parameters";

    explicit KivReconfigSheetDlg(KivReconfigSheet& sheet, QWidget* parent = nullptr);

    // The page of the class the name gives; for a name no setup page answers to, a page that says so
    // stands in its place, so the rest of the sheet still works.
    static QWidget* createPage(std::string_view className, QWidget* parent);

    // Takes the fields back into the sheet; stays open when a page refuses what was entered.
    void accept() override;
    // Puts back what the pages changed in their modules.
    void reject() override;
    // What a page of a wizard asks for when it is entered.
    void setWizardButtons(std::uint32_t buttons) override;

private:
    // Every page the sheet holds is created and added here.
    template <class Page> Page* addPage(const char* className);
    // What a page checks before it is left, and what Next applies.
    bool leavePage(QWidget* page);
    bool applyOnNext(QWidget* page);
    void startWizard();
    void showWizardButtons();
    void linkPage();
    void serverPage();
    // Fills the page just entered from what it edits.
    void entered(QWidget* page);
    void takeLinkPage();
    void addCpu186Pages();
    void addJtagPage();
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
    // Edits the link module directly: what it changed is put back on Cancel.
    OrvObjectPropertyPage* paramsPage_ = nullptr;
    // The chain page is created when first entered; one never entered leaves the chain as it was.
    bool jtagOpened_ = false;
    // The link page is bound to a record-protocol server rather than filled from the sheet.
    bool linkBound_ = false;
    std::unique_ptr<KivSheetWizard> wizard_;
    QPushButton* back_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* finish_ = nullptr;
};

// Shows the sheet modally: what the program installs as the targets' reconfiguration sheet.
bool runReconfigSheetDialog(KivReconfigSheet& sheet);
