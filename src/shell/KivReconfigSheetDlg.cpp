/*
 * Builds a dialog from the page kinds listed in a KivReconfigSheet, fills the pages from it and
 * puts the results back when the dialog is accepted. It runs either as tabs with OK and Cancel or
 * as a wizard with its own buttons; both use entered() when a page is shown and leavePage() before
 * it is left. Pages bound to a server, target or module are connected while the sheet is built,
 * the others exchange plain values. Every page pointer is tested before use, since a sheet has
 * only some of the pages and a class may be unavailable. All results pass through accept(), which
 * lets the pages that can refuse go first.
 */
#include "shell/KivReconfigSheetDlg.h"

#include "KivSetup/ArmOrvEmuConfigPage.h"
#include "KivSetup/KivCpu186Pages.h"
#include "KivSetup/KivLinkPropertyPages.h"
#include "KivSetup/KivPropertyDravcom.h"
#include "KivSetup/KivPropertyJtagConf.h"
#include "KivSetup/KivPropertyPageClasses.h"
#include "KivSetup/OrvObjectPropertyPage.h"
#include "interfaces/IOrvCom.h"
#include "shell/KivShellOpen.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <string>

#include "ui/DialogControls.h"
#include "ui/Responder.h"

KivReconfigSheetDlg::KivReconfigSheetDlg(KivReconfigSheet& sheet, QWidget* parent)
    : QDialog(parent), sheet_(sheet) {
    setWindowTitle(QString::fromStdString(sheet.title));
    tabs_ = new QTabWidget(this);
    // Tabs appear in the order of the list. A serial or parallel page from an earlier Link entry
    // also keeps Cpu186 from adding a link page of its own.
    for (KivReconfigSheet::PageKind kind : sheet.pages) {
        switch (kind) {
        case KivReconfigSheet::PageKind::Server:
            serverPage();
            break;
        case KivReconfigSheet::PageKind::Link:
            linkPage();
            break;
        case KivReconfigSheet::PageKind::Arm:
            armPage_ = addPage<ArmOrvEmuConfigPage>("ArmOrvEmuConfigPage");
            if (armPage_ == nullptr)
                break;
            // The module and the document opener are in place before onInitDialog runs.
            armPage_->setModule(sheet.emulator);
            armPage_->setDocumentOpener(
                [this](const std::string& path) { return shellOpenFile(path, false, this); });
            armPage_->onInitDialog();
            break;
        case KivReconfigSheet::PageKind::Cpu186:
            addCpu186Pages();
            break;
        case KivReconfigSheet::PageKind::Jtag:
            addJtagPage();
            break;
        }
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    // The wizard enters and leaves pages itself. With the tab handler below connected as well,
    // each step would enter its page twice.
    if (sheet.wizard) {
        startWizard();
        return;
    }
    // A page is filled again each time it is entered and may refuse to be left.
    int current = tabs_->currentIndex();
    // The signal comes after the tabs have switched, so the lambda keeps the last accepted index
    // as its own state. Going from 0 to 2 asks page 0; if it refuses, the tabs return to 0 and
    // current stays 0. Connecting only now keeps the additions of tabs above from triggering it.
    connect(tabs_, &QTabWidget::currentChanged, this, [this, current](int index) mutable {
        if (index != current && !leavePage(tabs_->widget(current))) {
            // Unblocked, the switch back would emit the signal again and enter the old page,
            // filling it afresh over what the user typed.
            const QSignalBlocker blocker(tabs_);
            tabs_->setCurrentIndex(current);
            return;
        }
        current = index;
        entered(tabs_->widget(index));
    });
    // The first page was shown before the handler was connected, so it is entered by hand.
    entered(tabs_->currentWidget());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // accept and reject are virtual, so these connections reach the overrides below.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// A class that cannot be created gives a label with the class name as window title, so its tab
// still has a caption. The result is therefore never null.
QWidget* KivReconfigSheetDlg::createPage(std::string_view className, QWidget* parent) {
    if (QWidget* page = createPropertyPage(className, parent))
        return page;
    // The length is passed along because a string_view need not end in a zero.
    const QString name = QString::fromUtf8(className.data(), static_cast<qsizetype>(className.size()));
    auto* missing = new QLabel(QString::fromUtf8(MissingPage) + name, parent);
    missing->setWindowTitle(name);
    missing->setAlignment(Qt::AlignCenter);
    return missing;
}

// The tab is added before the cast, so a placeholder stays visible although the caller gets null.
// Callers must test the result before using the page.
template <class Page> Page* KivReconfigSheetDlg::addPage(const char* className) {
    QWidget* page = createPage(className, tabs_);
    tabs_->addTab(page, page->windowTitle());
    return dynamic_cast<Page*>(page);
}

// Only the Arm and clock pages can refuse to be left. The null tests matter: a null page would
// equal the pointer of a page that was not built.
bool KivReconfigSheetDlg::leavePage(QWidget* page) {
    if (page != nullptr && page == armPage_)
        return armPage_->onKillActive();
    if (page != nullptr && page == cpuClockPage_)
        return cpuClockPage_->onKillActive();
    return true;
}

// Passes Next on to the three pages that handle it. It returns true in every case, so a refusal
// can only come from leavePage().
bool KivReconfigSheetDlg::applyOnNext(QWidget* page) {
    if (page == nullptr)
        return true;
    if (page == commPage_)
        commPage_->onWizardNext();
    else if (page == parallelPage_)
        parallelPage_->onWizardNext();
    else if (page == serverPage_)
        serverPage_->onWizardNext();
    return true;
}

void KivReconfigSheetDlg::startWizard() {
    // Without the tab bar the user cannot move past the wizard's checks.
    tabs_->tabBar()->hide();
    std::vector<KivSheetWizard::Page> steps;
    for (int i = 0; i < tabs_->count(); ++i) {
        QWidget* page = tabs_->widget(i);
        // Three callbacks per tab: show and enter, ask to leave, apply on Next.
        steps.push_back({[this, page] {
                             tabs_->setCurrentWidget(page);
                             entered(page);
                         },
                         [this, page] { return leavePage(page); },
                         [this, page] { return applyOnNext(page); }});
    }
    wizard_ = std::make_unique<KivSheetWizard>(std::move(steps));
    auto* buttons = new QDialogButtonBox(this);
    const auto button = [&](const char* text, int id, QDialogButtonBox::ButtonRole role) {
        auto* b = buttons->addButton(QString::fromUtf8(text), role);
        ui::setControlId(b, id);
        return b;
    };
    // The action role keeps the box from emitting accepted, so Finish closes the dialog only
    // through its own handler below.
    back_ = button("< Back", ID_WIZBACK, QDialogButtonBox::ActionRole);
    next_ = button("Next >", ID_WIZNEXT, QDialogButtonBox::ActionRole);
    finish_ = button("Finish", ID_WIZFINISH, QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(back_, &QPushButton::clicked, this, [this] {
        wizard_->back();
        showWizardButtons();
    });
    connect(next_, &QPushButton::clicked, this, [this] {
        wizard_->next();
        showWizardButtons();
    });
    connect(finish_, &QPushButton::clicked, this, [this] {
        // Two checks in a row: the wizard must agree to finish, and accept() may still keep the
        // dialog open.
        if (wizard_->finish())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout()->addWidget(buttons);
    // Comes after wizard_ and the buttons are set, because a page that calls setWizardButtons()
    // from here on needs both.
    wizard_->start();
    showWizardButtons();
}

void KivReconfigSheetDlg::setWizardButtons(std::uint32_t buttons) {
    // Pages filled while the sheet is built ask before there is a wizard to answer.
    if (wizard_ == nullptr)
        return;
    wizard_->setButtons(buttons);
    showWizardButtons();
}

void KivReconfigSheetDlg::showWizardButtons() {
    // Testing one pointer is enough: wizard_ is set before back_, and the other two buttons follow
    // before anything can call this.
    if (back_ == nullptr)
        return;
    back_->setEnabled(wizard_->backEnabled());
    next_->setEnabled(wizard_->nextEnabled());
    // On the last page Finish stands where Next was.
    next_->setVisible(!wizard_->onLastPage());
    finish_->setVisible(wizard_->onLastPage());
    finish_->setEnabled(wizard_->finishEnabled());
}

// Gives the page that was just shown its activation call. The parameter page has no branch, as
// linkPage() fills it once.
void KivReconfigSheetDlg::entered(QWidget* page) {
    if (page == nullptr)
        return;
    if (page == armPage_)
        armPage_->onSetActive();
    else if (page == serverPage_)
        serverPage_->onSetActive();
    else if (page == commPage_)
        commPage_->onSetActive();
    else if (page == parallelPage_)
        parallelPage_->onSetActive();
    else if (page == dravcomPage_)
        dravcomPage_->onSetActive();
    else if (page == cpuTypePage_)
        cpuTypePage_->onSetActive();
    else if (page == cpuClockPage_)
        cpuClockPage_->onSetActive();
    else if (page == jtagPage_ && !jtagOpened_) {
        // The JTAG page is initialised on its first visit only, so a later visit keeps the user's
        // choice. The flag also tells accept() whether the page has anything to check or take
        // over.
        jtagOpened_ = true;
        jtagPage_->onInitDialog();
    }
}

void KivReconfigSheetDlg::addJtagPage() {
    jtagPage_ = addPage<KivPropertyJtagConf>("KivPropertyJtagConf");
    if (jtagPage_ == nullptr)
        return;
    // A reference into the page: the values are stored now and are there when onInitDialog runs on
    // the first visit.
    JtagChainChoice& choice = jtagPage_->choice();
    choice.useFile = sheet_.boardConfigured;
    choice.fileName = sheet_.boardCfg;
    choice.processorName = sheet_.boardDid;
    choice.usedNames = sheet_.didsInUse;
}

bool KivReconfigSheetDlg::jtagPageAccepts() {
    // A page that was never opened counts as accepted; onOK is then not called.
    if (jtagPage_ == nullptr || !jtagOpened_ || jtagPage_->onOK())
        return true;
    tabs_->setCurrentWidget(jtagPage_);
    return false;
}

void KivReconfigSheetDlg::takeJtagPage() {
    // An unopened page leaves the board settings of the sheet as they were.
    if (jtagPage_ == nullptr || !jtagOpened_)
        return;
    const JtagChainChoice& choice = jtagPage_->choice();
    sheet_.boardConfigured = choice.useFile;
    sheet_.boardCfg = choice.fileName;
    sheet_.boardDid = choice.processorName;
}

void KivReconfigSheetDlg::addCpu186Pages() {
    // The page of the link the target reaches its pod by, bound to the target's record-protocol server.
    if (sheet_.recordServer != nullptr && commPage_ == nullptr && parallelPage_ == nullptr) {
        // Tells takeLinkPage() that the link page works on the server, so sheet_.link is not
        // touched.
        linkBound_ = true;
        if (sheet_.recordParallel) {
            parallelPage_ = addPage<KivPropertyParallel>("KivPropertyParallel");
            if (parallelPage_ != nullptr) {
                parallelPage_->data.parallelServer.connect(sheet_.recordServer);
                parallelPage_->onSetActive();
            }
        } else {
            commPage_ = addPage<KivPropertyComm>("KivPropertyComm");
            if (commPage_ != nullptr) {
                commPage_->data.serialServer.connect(sheet_.recordServer);
                commPage_->onSetActive();
            }
        }
    }
    cpuTypePage_ = addPage<KivPropertyCpu186Type>("KivPropertyCpu186Type");
    cpuClockPage_ = addPage<KivPropertyCpuI186>("KivPropertyCpuI186");
    if (cpuTypePage_ != nullptr && sheet_.target186 != nullptr)
        cpuTypePage_->data.target.connect(sheet_.target186);
    // Without the clock page the type page remains, but gets no flag to report the PCB to.
    if (cpuClockPage_ == nullptr)
        return;
    // Without a target the pages show the stored values and write only the settings.
    if (sheet_.target186 != nullptr)
        cpuClockPage_->data.target.connect(sheet_.target186);
    if (sheet_.cpu186 != nullptr)
        cpuClockPage_->data.cpu.connect(sheet_.cpu186);
    // The type page tells the clock page whether the chosen processor has a PCB.
    if (cpuTypePage_ != nullptr)
        cpuTypePage_->setPcbFlag(&cpuClockPage_->data.pcbControls);
    // Runs last, after the target, the processor and the flag have been connected.
    cpuClockPage_->onInitDialog();
}

void KivReconfigSheetDlg::serverPage() {
    serverPage_ = addPage<KivPropertyServer>("KivPropertyServer");
    if (serverPage_ == nullptr)
        return;
    // The values go in before onInitDialog; accept() reads them back from the same fields.
    serverPage_->data.address = sheet_.serverAddress;
    serverPage_->data.port = sheet_.serverPort;
    serverPage_->onInitDialog();
}

void KivReconfigSheetDlg::linkPage() {
    const KivLinkPages& link = sheet_.link;
    switch (link.page) {
    case KivLinkPages::Page::Serial:
        commPage_ = addPage<KivPropertyComm>("KivPropertyComm");
        if (commPage_ == nullptr)
            return;
        commPage_->data.device = link.serialPort;
        commPage_->data.params = link.serialBaud;
        // OK reads every page, also one never entered, so its controls must show the sheet's values.
        commPage_->onSetActive();
        return;
    case KivLinkPages::Page::Parallel: {
        parallelPage_ = addPage<KivPropertyParallel>("KivPropertyParallel");
        if (parallelPage_ == nullptr)
            return;
        KivPropertyParallelData& values = parallelPage_->data;
        values.device = link.parallelPort;
        values.ioAddress = link.parallelAddress;
        values.portMode = link.epp;
        // Any value above 0 ticks the option. A negative autoMode, such as -1, shows as 0, and
        // takeLinkPage() then leaves the -1 in the sheet.
        values.autoEpp = link.autoMode > 0 ? 1 : 0;
        values.note = link.parallelNote;
        parallelPage_->onSetActive();
        return;
    }
    case KivLinkPages::Page::Debugger:
        dravcomPage_ = addPage<KivPropertyDravcom>("KivPropertyDravcom");
        if (dravcomPage_ == nullptr)
            return;
        dravcomPage_->link = sheet_.linkModule;
        dravcomPage_->device = link.device;
        dravcomPage_->processor = link.process;
        return;
    case KivLinkPages::Page::ModuleParams:
        paramsPage_ = addPage<OrvObjectPropertyPage>("OrvObjectProperty");
        if (paramsPage_ == nullptr)
            return;
        paramsPage_->setWindowTitle(QString::fromUtf8(ModuleParamsTitle));
        // addPage() made the tab with the page's earlier title, so the caption has to be set
        // again.
        tabs_->setTabText(tabs_->indexOf(paramsPage_), paramsPage_->windowTitle());
        paramsPage_->setObject(sheet_.linkModule);
        paramsPage_->onCreate();
        return;
    // Other values add no link tab.
    default:
        return;
    }
}

void KivReconfigSheetDlg::takeLinkPage() {
    KivLinkPages& link = sheet_.link;
    if (linkBound_) {
        // A bound page hands its values to the server and the settings itself.
        if (commPage_ != nullptr)
            commPage_->onOK();
        if (parallelPage_ != nullptr)
            parallelPage_->onOK();
        return;
    }
    if (commPage_ != nullptr) {
        commPage_->onOK();
        // A port or rate the lists do not offer stays as it was rather than becoming empty.
        if (!commPage_->data.device.empty())
            link.serialPort = commPage_->data.device;
        if (!commPage_->data.params.empty())
            link.serialBaud = commPage_->data.params;
    }
    if (parallelPage_ != nullptr) {
        parallelPage_->onOK();
        const KivPropertyParallelData& values = parallelPage_->data;
        // A negative device keeps the port the sheet had.
        if (values.device >= 0)
            link.parallelPort = values.device;
        link.parallelAddress = values.ioAddress;
        // A negative epp in the sheet is kept. Otherwise the page's mode is reduced to 0 or 1, so
        // a portMode of 2 is stored as 1.
        if (link.epp >= 0 && values.portMode >= 0)
            link.epp = values.portMode > 0 ? 1 : 0;
        if (link.autoMode >= 0)
            link.autoMode = values.autoEpp != 0 ? 1 : 0;
    }
    if (dravcomPage_ != nullptr) {
        dravcomPage_->onOK();
        link.device = dravcomPage_->device;
        link.process = dravcomPage_->processor;
    }
}

void KivReconfigSheetDlg::accept() {
    // An incomplete chain choice keeps the sheet open on its page before any page writes its module.
    if (!jtagPageAccepts())
        return;
    // The Arm page is asked to let go only while it is the visible one, since changing tabs has
    // already asked it. onApply runs whichever page is shown, and a refusal from either keeps the
    // dialog open.
    if (armPage_ != nullptr &&
        ((tabs_->currentWidget() == armPage_ && !armPage_->onKillActive()) || !armPage_->onApply()))
        return;
    // A refused clock keeps the sheet open on its page before anything else is written.
    if (cpuClockPage_ != nullptr && !cpuClockPage_->onOK()) {
        tabs_->setCurrentWidget(cpuClockPage_);
        return;
    }
    // A value the link module refuses keeps the sheet open on its page.
    if (paramsPage_ != nullptr && !paramsPage_->onOK()) {
        tabs_->setCurrentWidget(paramsPage_);
        return;
    }
    // From here on nothing can refuse: the type, server, link and JTAG pages are taken over only
    // after the checks above have passed.
    if (cpuTypePage_ != nullptr)
        cpuTypePage_->onOK();
    if (serverPage_ != nullptr) {
        serverPage_->onOK();
        sheet_.serverAddress = serverPage_->data.address;
        sheet_.serverPort = serverPage_->data.port;
    }
    // onOK also runs for link pages the user never visited, so they must have been filled while
    // the sheet was built.
    takeLinkPage();
    takeJtagPage();
    QDialog::accept();
}

// Escape and the window's close button end here too. Only the Arm and parameter pages are told;
// sheet_ is written from accept() alone, so there is nothing to restore in it.
void KivReconfigSheetDlg::reject() {
    if (armPage_ != nullptr)
        armPage_->onCancel();
    if (paramsPage_ != nullptr)
        paramsPage_->onCancel();
    QDialog::reject();
}

bool runReconfigSheetDialog(KivReconfigSheet& sheet) {
    KivReconfigSheetDlg dialog(sheet);
    // True after OK or Finish went through; on false the sheet's values are unchanged.
    return ui::execModal(dialog) == QDialog::Accepted;
}
