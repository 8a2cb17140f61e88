#include "UOrvJtagPropSheet.h"

#include "PropPageJtagDevices.h"
#include "ui/DialogControls.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

UOrvJtagPropSheet::UOrvJtagPropSheet(const std::string& caption, QWidget* parent)
    : QDialog(parent), captionText(caption) {
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    setSizeGripEnabled(true);
    setWindowTitle(QString::fromStdString(captionText.empty() ? "New Configuration" : captionText));
    auto* layout = new QVBoxLayout(this);
    // No Apply: the sheet writes only when it is closed with OK.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ui::setControlId(buttons->button(QDialogButtonBox::Ok), 1);
    ui::setControlId(buttons->button(QDialogButtonBox::Cancel), 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &UOrvJtagPropSheet::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &UOrvJtagPropSheet::reject);
    layout->addStretch();
    layout->addWidget(buttons);
}

void UOrvJtagPropSheet::addPage(PropPageJtagDevices* page) {
    devices = page;
    addPage(
        page, [page] { page->open(); }, [page] { return page->leave(); });
}

void UOrvJtagPropSheet::addPage(QWidget* page, std::function<void()> open, std::function<bool()> leave) {
    openPage = std::move(open);
    leavePage = std::move(leave);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, page, 1);
}

void UOrvJtagPropSheet::setWizard(int32_t value, JtagWizardCallback callback) {
    callerValue = value;
    wizard = callback;
    if (devices && wizard)
        devices->wizard = [this](IOrvJtagCfg* cfg, JtagCfgRecord* record, int selected) {
            return wizard(callerValue, cfg, record, selected);
        };
}

void UOrvJtagPropSheet::showEvent(QShowEvent* event) {
    if (!opened) {
        opened = true;
        if (openPage)
            openPage();
    }
    QDialog::showEvent(event);
}

void UOrvJtagPropSheet::accept() {
    if (leavePage && !leavePage())
        return;
    QDialog::accept();
}
