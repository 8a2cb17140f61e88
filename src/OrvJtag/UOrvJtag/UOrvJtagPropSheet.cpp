/*
 * Runs a tabbed dialog in which a page is opened on its first activation and can refuse to be
 * left. Tab clicks, the first show and the wizard step all end in activate, which keeps active,
 * the stack, the tab bar and the button text in step. The leave check runs in onTabChosen and
 * accept before they call activate, so activate itself asks nothing. Cancel closes the sheet
 * without asking a page.
 */
#include "UOrvJtagPropSheet.h"

#include "PropPageJtagDevices.h"
#include "PropPageJtagHeader.h"
#include "PropPageJtagHeaderSmall.h"
#include "ui/DialogControls.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

UOrvJtagPropSheet::UOrvJtagPropSheet(const std::string& caption, QWidget* parent)
    : QDialog(parent), captionText(caption) {
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    setSizeGripEnabled(true);
    setWindowTitle(QString::fromStdString(captionText.empty() ? "New Configuration" : captionText));
    auto* layout = new QVBoxLayout(this);
    tabs = new QTabBar(this);
    stack = new QStackedWidget(this);
    layout->addWidget(tabs);
    layout->addWidget(stack, 1);
    connect(tabs, &QTabBar::currentChanged, this, &UOrvJtagPropSheet::onTabChosen);
    // No Apply: the sheet writes only when it is closed with OK.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    okButton = buttons->button(QDialogButtonBox::Ok);
    ui::setControlId(okButton, 1);
    ui::setControlId(buttons->button(QDialogButtonBox::Cancel), 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &UOrvJtagPropSheet::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &UOrvJtagPropSheet::reject);
    layout->addWidget(buttons);
}

void UOrvJtagPropSheet::addPage(PropPageJtagDevices* page) {
    // devices must be set before hookWizard runs, which returns at once without it; the call below
    // then installs a wizard that was set before the page was added.
    devices = page;
    addPage(
        page, [page] { page->open(); }, [page] { return page->leave(); });
    hookWizard();
}

void UOrvJtagPropSheet::addPage(PropPageJtagHeader* page) {
    addPage(
        page, [page] { page->open(); }, [page] { return page->leave(); });
}

void UOrvJtagPropSheet::addPage(PropPageJtagHeaderSmall* page) {
    addPage(
        page, [page] { page->open(); }, [page] { return page->leave(); });
}

void UOrvJtagPropSheet::addPage(QWidget* page, std::function<void()> open, std::function<bool()> leave) {
    pages.push_back({page, std::move(open), std::move(leave)});
    stack->addWidget(page);
    {
        // QTabBar selects its first tab by itself and signals it; unblocked, that would reach
        // onTabChosen and open page 0 before the sheet is shown.
        const QSignalBlocker quiet(tabs);
        tabs->addTab(page->windowTitle());
        tabs->setCurrentIndex(active < 0 ? 0 : active);
    }
}

void UOrvJtagPropSheet::setWizard(int32_t value, JtagWizardCallback callback) {
    callerValue = value;
    wizard = callback;
    hookWizard();
}

void UOrvJtagPropSheet::hookWizard() {
    if (!devices)
        return;
    if (wizard)
        devices->wizard = [this](IOrvJtagCfg* cfg, JtagCfgRecord* record, int selected) {
            return wizard(callerValue, cfg, record, selected);
        };
    else
        devices->wizard = nullptr;
}

void UOrvJtagPropSheet::activate(int index) {
    active = index;
    stack->setCurrentIndex(index);
    {
        const QSignalBlocker quiet(tabs);
        tabs->setCurrentIndex(index);
    }
    Page& page = pages[static_cast<size_t>(index)];
    if (!page.opened) {
        // Marked before the call, so a page that causes another activation while opening is not
        // opened twice.
        page.opened = true;
        if (page.open)
            page.open();
    }
    // With a wizard and three pages, index 1 gives 2 < 3 and "Next >", while index 2 fails 3 < 3
    // and gives "OK".
    okButton->setText(wizard && index + 1 < pageCount() ? "Next >" : "OK");
}

void UOrvJtagPropSheet::onTabChosen(int index) {
    if (index == active || index < 0 || index >= pageCount())
        return;
    // A page that refuses to be left stays in front.
    if (active >= 0 && pages[static_cast<size_t>(active)].leave &&
        !pages[static_cast<size_t>(active)].leave()) {
        const QSignalBlocker quiet(tabs);
        // The tab bar has already moved to the new tab, so it is set back while active and the
        // stack still show the old page.
        tabs->setCurrentIndex(active);
        return;
    }
    activate(index);
}

void UOrvJtagPropSheet::showEvent(QShowEvent* event) {
    // active is negative only until the first activation, so a sheet shown again keeps its page.
    if (active < 0 && !pages.empty())
        activate(0);
    QDialog::showEvent(event);
}

void UOrvJtagPropSheet::accept() {
    // A sheet closed before it was shown still asks its first page.
    const int current = active < 0 && !pages.empty() ? 0 : active;
    if (current >= 0) {
        Page& page = pages[static_cast<size_t>(current)];
        if (page.leave && !page.leave())
            return;
        // The wizard's own step: the page has just been checked, so it is not asked again.
        if (wizard && current + 1 < pageCount()) {
            activate(current + 1);
            return;
        }
    }
    QDialog::accept();
}
