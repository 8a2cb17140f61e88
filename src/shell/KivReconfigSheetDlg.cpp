#include "shell/KivReconfigSheetDlg.h"

#include "KivSetup/ArmOrvEmuConfigPage.h"
#include "shell/KivShellOpen.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ui/DialogControls.h"
#include "ui/Responder.h"

namespace {

template <class T> T* field(QWidget* page, QFormLayout* form, const char* label, int id) {
    auto* control = new T(page);
    ui::setControlId(control, id);
    form->addRow(QString::fromUtf8(label), control);
    return control;
}

QLineEdit* textField(QWidget* page, QFormLayout* form, const char* label, int id, const std::string& text) {
    auto* edit = field<QLineEdit>(page, form, label, id);
    edit->setText(QString::fromStdString(text));
    return edit;
}

std::string textOf(const QWidget* dialog, int id) {
    if (auto* edit = ui::findControl<QLineEdit>(dialog, id))
        return edit->text().toStdString();
    if (auto* combo = ui::findControl<QComboBox>(dialog, id))
        return combo->currentText().toStdString();
    return {};
}

bool checked(const QWidget* dialog, int id) {
    auto* box = ui::findControl<QCheckBox>(dialog, id);
    return box != nullptr && box->isChecked();
}

} // namespace

KivReconfigSheetDlg::KivReconfigSheetDlg(KivReconfigSheet& sheet, QWidget* parent)
    : QDialog(parent), sheet_(sheet) {
    setWindowTitle(QString::fromStdString(sheet.title));
    tabs_ = new QTabWidget(this);
    for (KivReconfigSheet::PageKind kind : sheet.pages) {
        auto* page = new QWidget(tabs_);
        auto* form = new QFormLayout(page);
        switch (kind) {
        case KivReconfigSheet::PageKind::Server: {
            textField(page, form, "Address", IDC_SERVER_ADDRESS, sheet.serverAddress);
            auto* port = field<QSpinBox>(page, form, "Port", IDC_SERVER_PORT);
            port->setRange(1, 65535);
            port->setValue(sheet.serverPort);
            tabs_->addTab(page, QStringLiteral("Server"));
            break;
        }
        case KivReconfigSheet::PageKind::Link:
            delete page;
            tabs_->addTab(linkPage(), QStringLiteral("Communication"));
            break;
        case KivReconfigSheet::PageKind::Arm:
            delete page;
            armPage_ = new ArmOrvEmuConfigPage(tabs_);
            armPage_->setModule(sheet.emulator);
            armPage_->setDocumentOpener(
                [this](const std::string& path) { return shellOpenFile(path, false, this); });
            armPage_->onInitDialog();
            tabs_->addTab(armPage_, QString::fromUtf8(ArmOrvEmuConfigPage::Title));
            break;
        case KivReconfigSheet::PageKind::Jtag: {
            textField(page, form, "Board configuration", IDC_BOARD_CFG, sheet.boardCfg);
            textField(page, form, "Device", IDC_BOARD_DID, sheet.boardDid);
            auto* configured = field<QCheckBox>(page, form, "Configured", IDC_BOARD_CONFIGURED);
            configured->setChecked(sheet.boardConfigured);
            tabs_->addTab(page, QStringLiteral("JTAG"));
            break;
        }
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
        if (armPage_ != nullptr && tabs_->widget(index) == armPage_)
            armPage_->onSetActive();
    });
    if (armPage_ != nullptr && tabs_->currentWidget() == armPage_)
        armPage_->onSetActive();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(buttons);
}

QWidget* KivReconfigSheetDlg::linkPage() {
    const KivLinkPages& link = sheet_.link;
    auto* page = new QWidget(tabs_);
    auto* form = new QFormLayout(page);
    switch (link.page) {
    case KivLinkPages::Page::Serial: {
        auto* port = field<QComboBox>(page, form, "Port", IDC_SERIAL_PORT);
        port->setEditable(true);
        for (int i = 1; i <= 8; ++i)
            port->addItem(QStringLiteral("COM%1").arg(i));
        port->setEditText(QString::fromStdString(link.serialPort));
        textField(page, form, "Baud rate", IDC_SERIAL_BAUD, link.serialBaud);
        break;
    }
    case KivLinkPages::Page::Parallel: {
        auto* port = field<QComboBox>(page, form, "Port", IDC_PARALLEL_PORT);
        for (int i = 1; i <= 3; ++i)
            port->addItem(QStringLiteral("LPT%1").arg(i));
        port->setCurrentIndex(link.parallelPort);
        textField(page, form, "Address", IDC_PARALLEL_ADDRESS, link.parallelAddress);
        auto* epp = field<QCheckBox>(page, form, "EPP", IDC_PARALLEL_EPP);
        epp->setChecked(link.epp > 0);
        epp->setEnabled(link.epp >= 0);
        auto* automatic = field<QCheckBox>(page, form, "AUTO", IDC_PARALLEL_AUTO);
        automatic->setChecked(link.autoMode > 0);
        automatic->setEnabled(link.autoMode >= 0);
        auto* note = new QLabel(QString::fromStdString(link.parallelNote), page);
        note->setWordWrap(true);
        ui::setControlId(note, IDC_PARALLEL_NOTE);
        form->addRow(note);
        break;
    }
    case KivLinkPages::Page::Debugger:
        textField(page, form, "Device", IDC_DEVICE, link.device);
        textField(page, form, "Process", IDC_PROCESS, link.process);
        break;
    default:
        form->addRow(new QLabel(QStringLiteral("Communication link parameters"), page));
        break;
    }
    return page;
}

void KivReconfigSheetDlg::accept() {
    if (armPage_ != nullptr &&
        ((tabs_->currentWidget() == armPage_ && !armPage_->onKillActive()) || !armPage_->onApply()))
        return;
    KivLinkPages& link = sheet_.link;
    if (auto* port = ui::findControl<QSpinBox>(this, IDC_SERVER_PORT)) {
        sheet_.serverAddress = textOf(this, IDC_SERVER_ADDRESS);
        sheet_.serverPort = port->value();
    }
    switch (link.page) {
    case KivLinkPages::Page::Serial:
        link.serialPort = textOf(this, IDC_SERIAL_PORT);
        link.serialBaud = textOf(this, IDC_SERIAL_BAUD);
        break;
    case KivLinkPages::Page::Parallel:
        if (auto* port = ui::findControl<QComboBox>(this, IDC_PARALLEL_PORT))
            link.parallelPort = port->currentIndex();
        link.parallelAddress = textOf(this, IDC_PARALLEL_ADDRESS);
        if (link.epp >= 0)
            link.epp = checked(this, IDC_PARALLEL_EPP) ? 1 : 0;
        if (link.autoMode >= 0)
            link.autoMode = checked(this, IDC_PARALLEL_AUTO) ? 1 : 0;
        break;
    case KivLinkPages::Page::Debugger:
        link.device = textOf(this, IDC_DEVICE);
        link.process = textOf(this, IDC_PROCESS);
        break;
    default:
        break;
    }
    if (ui::findControl<QCheckBox>(this, IDC_BOARD_CONFIGURED) != nullptr) {
        sheet_.boardCfg = textOf(this, IDC_BOARD_CFG);
        sheet_.boardDid = textOf(this, IDC_BOARD_DID);
        sheet_.boardConfigured = checked(this, IDC_BOARD_CONFIGURED);
    }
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
