#include "shell/KivReconfigSheetDlg.h"

#include "KivSetup/ArmOrvEmuConfigPage.h"
#include "KivSetup/KivCpu186Pages.h"
#include "KivSetup/KivLinkPropertyPages.h"
#include "KivSetup/KivPropertyDravcom.h"
#include "KivSetup/KivPropertyJtagConf.h"
#include "shell/KivShellOpen.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ui/DialogControls.h"
#include "ui/Responder.h"

KivReconfigSheetDlg::KivReconfigSheetDlg(KivReconfigSheet& sheet, QWidget* parent)
    : QDialog(parent), sheet_(sheet) {
    setWindowTitle(QString::fromStdString(sheet.title));
    tabs_ = new QTabWidget(this);
    for (KivReconfigSheet::PageKind kind : sheet.pages) {
        switch (kind) {
        case KivReconfigSheet::PageKind::Server:
            tabs_->addTab(serverPage(), QString::fromUtf8(KivPropertyServer::Title));
            break;
        case KivReconfigSheet::PageKind::Link: {
            QWidget* page = linkPage();
            tabs_->addTab(page, page->windowTitle());
            break;
        }
        case KivReconfigSheet::PageKind::Arm:
            armPage_ = new ArmOrvEmuConfigPage(tabs_);
            armPage_->setModule(sheet.emulator);
            armPage_->setDocumentOpener(
                [this](const std::string& path) { return shellOpenFile(path, false, this); });
            armPage_->onInitDialog();
            tabs_->addTab(armPage_, QString::fromUtf8(ArmOrvEmuConfigPage::Title));
            break;
        case KivReconfigSheet::PageKind::Cpu186:
            addCpu186Pages();
            break;
        case KivReconfigSheet::PageKind::Jtag:
            tabs_->addTab(jtagPage(), QString::fromUtf8(KivPropertyJtagConf::Title));
            break;
        }
    }
    // A page is filled again each time it is entered and may refuse to be left.
    int current = tabs_->currentIndex();
    connect(tabs_, &QTabWidget::currentChanged, this, [this, current](int index) mutable {
        if (armPage_ != nullptr && tabs_->widget(current) == armPage_ && index != current &&
            !armPage_->onKillActive()) {
            const QSignalBlocker blocker(tabs_);
            tabs_->setCurrentIndex(current);
            return;
        }
        current = index;
        entered(tabs_->widget(index));
    });
    entered(tabs_->currentWidget());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(buttons);
}

void KivReconfigSheetDlg::entered(QWidget* page) {
    if (page == nullptr)
        return;
    if (page == armPage_)
        armPage_->onSetActive();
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
        jtagOpened_ = true;
        jtagPage_->onInitDialog();
    }
}

QWidget* KivReconfigSheetDlg::jtagPage() {
    jtagPage_ = new KivPropertyJtagConf({}, tabs_);
    JtagChainChoice& choice = jtagPage_->choice();
    choice.useFile = sheet_.boardConfigured;
    choice.fileName = sheet_.boardCfg;
    choice.processorName = sheet_.boardDid;
    choice.usedNames = sheet_.didsInUse;
    return jtagPage_;
}

bool KivReconfigSheetDlg::jtagPageAccepts() {
    if (jtagPage_ == nullptr || !jtagOpened_ || jtagPage_->onOK())
        return true;
    tabs_->setCurrentWidget(jtagPage_);
    return false;
}

void KivReconfigSheetDlg::takeJtagPage() {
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
        linkBound_ = true;
        if (sheet_.recordParallel) {
            parallelPage_ = new KivPropertyParallel(tabs_);
            parallelPage_->data.parallelServer.connect(sheet_.recordServer);
            parallelPage_->onSetActive();
            tabs_->addTab(parallelPage_, QString::fromUtf8(KivPropertyParallel::Title));
        } else {
            commPage_ = new KivPropertyComm(tabs_);
            commPage_->data.serialServer.connect(sheet_.recordServer);
            commPage_->onSetActive();
            tabs_->addTab(commPage_, QString::fromUtf8(KivPropertyComm::Title));
        }
    }
    cpuTypePage_ = new KivPropertyCpu186Type(tabs_);
    cpuClockPage_ = new KivPropertyCpuI186(tabs_);
    // Without a target the pages show the stored values and write only the settings.
    if (sheet_.target186 != nullptr) {
        cpuTypePage_->data.target.connect(sheet_.target186);
        cpuClockPage_->data.target.connect(sheet_.target186);
    }
    if (sheet_.cpu186 != nullptr)
        cpuClockPage_->data.cpu.connect(sheet_.cpu186);
    // The type page tells the clock page whether the chosen processor has a PCB.
    cpuTypePage_->setPcbFlag(&cpuClockPage_->data.pcbControls);
    cpuClockPage_->onInitDialog();
    tabs_->addTab(cpuTypePage_, QString::fromUtf8(KivPropertyCpu186Type::Title));
    tabs_->addTab(cpuClockPage_, QString::fromUtf8(KivPropertyCpuI186::Title));
}

QWidget* KivReconfigSheetDlg::serverPage() {
    serverPage_ = new KivPropertyServer(tabs_);
    serverPage_->data.address = sheet_.serverAddress;
    serverPage_->data.port = sheet_.serverPort;
    serverPage_->onInitDialog();
    return serverPage_;
}

QWidget* KivReconfigSheetDlg::linkPage() {
    const KivLinkPages& link = sheet_.link;
    switch (link.page) {
    case KivLinkPages::Page::Serial:
        commPage_ = new KivPropertyComm(tabs_);
        commPage_->data.device = link.serialPort;
        commPage_->data.params = link.serialBaud;
        // OK reads every page, also one never entered, so its controls must show the sheet's values.
        commPage_->onSetActive();
        return commPage_;
    case KivLinkPages::Page::Parallel: {
        parallelPage_ = new KivPropertyParallel(tabs_);
        KivPropertyParallelData& values = parallelPage_->data;
        values.device = link.parallelPort;
        values.ioAddress = link.parallelAddress;
        values.portMode = link.epp;
        values.autoEpp = link.autoMode > 0 ? 1 : 0;
        values.note = link.parallelNote;
        parallelPage_->onSetActive();
        return parallelPage_;
    }
    case KivLinkPages::Page::Debugger:
        dravcomPage_ = new KivPropertyDravcom(dravcomLibrary(), tabs_);
        dravcomPage_->link = sheet_.linkModule;
        dravcomPage_->device = link.device;
        dravcomPage_->processor = link.process;
        return dravcomPage_;
    default: {
        auto* page = new QWidget(tabs_);
        page->setWindowTitle(QStringLiteral("Communication"));
        auto* form = new QFormLayout(page);
        form->addRow(new QLabel(QStringLiteral("Communication link parameters"), page));
        return page;
    }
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
        if (values.device >= 0)
            link.parallelPort = values.device;
        link.parallelAddress = values.ioAddress;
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
    if (armPage_ != nullptr &&
        ((tabs_->currentWidget() == armPage_ && !armPage_->onKillActive()) || !armPage_->onApply()))
        return;
    // A refused clock keeps the sheet open on its page before anything else is written.
    if (cpuClockPage_ != nullptr && !cpuClockPage_->onOK()) {
        tabs_->setCurrentWidget(cpuClockPage_);
        return;
    }
    if (cpuTypePage_ != nullptr)
        cpuTypePage_->onOK();
    if (serverPage_ != nullptr) {
        serverPage_->onOK();
        sheet_.serverAddress = serverPage_->data.address;
        sheet_.serverPort = serverPage_->data.port;
    }
    takeLinkPage();
    takeJtagPage();
    QDialog::accept();
}

void KivReconfigSheetDlg::reject() {
    if (armPage_ != nullptr)
        armPage_->onCancel();
    QDialog::reject();
}

bool runReconfigSheetDialog(KivReconfigSheet& sheet) {
    KivReconfigSheetDlg dialog(sheet);
    return ui::execModal(dialog) == QDialog::Accepted;
}
