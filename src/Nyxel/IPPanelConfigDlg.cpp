/*
 * Builds the panel configuration dialog from the settings and, on OK, reads its controls back into
 * them. The two halves share no widget pointers: accept() finds each control by the numeric id the
 * constructor gave it, so an id must be changed in both places. The settings are held by reference
 * and must outlive the dialog.
 */
#include "Nyxel/IPPanelConfigDlg.h"

#include "KivManager/KivManager.h"
#include "KivManager/KivTarget.h"
#include "Nyxel/IPControlDialogs.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>
#include <mutex>

namespace {

// Indexed by update mode, so mode 2, the timed one, has button 1054.
constexpr int modeButtons[] = {1052, 1053, 1054};

} // namespace

// Names are copied into the result, so the list stays usable after the lock is released.
std::vector<IPActiveTarget> IPPanelConfigDlg::activeTargets(KivManager& manager) {
    std::vector<IPActiveTarget> found;
    std::lock_guard hold(manager);
    for (int slot = 0; slot < KivManager::slotCount; ++slot)
        if (KivTarget* target = manager.target(slot); target != nullptr && target->isActive())
            found.push_back({target->name(), slot});
    return found;
}

IPPanelConfigDlg::IPPanelConfigDlg(IPPanelSettings& settings, const std::vector<IPActiveTarget>& targets,
                                   QWidget* parent)
    : QDialog(parent), settings_(settings) {
    setWindowTitle("Nyxel panel configuration");
    auto* targetGroup = new QGroupBox("Target");
    auto* targetRows = new QVBoxLayout(targetGroup);
    targetRows->addWidget(new QLabel("Select a target you want this panel to communicate with"));
    auto* list = new QComboBox;
    ui::setControlId(list, 1051);
    for (const IPActiveTarget& target : targets)
        list->addItem(QString::fromStdString(target.name), target.slot);
    // With no name stored findText gives -1 and nothing is selected. OK then stores an empty name,
    // which makes IPPanelModel::run look for a single active target.
    list->setCurrentIndex(list->findText(QString::fromStdString(settings.targetName)));
    targetRows->addWidget(list);

    auto* policy = new QGroupBox("Panel update policy");
    auto* policyRows = new QVBoxLayout(policy);
    policyRows->addWidget(
        new QLabel("Select when you want the display controls in this panel to be updated"));
    const char* modeTexts[] = {"Manual (using the Nyxel menu)", "After every stop", "Automatic, every "};
    auto* group = new QButtonGroup(this);
    for (int mode = 0; mode < 3; ++mode) {
        auto* radio = new QRadioButton(modeTexts[mode]);
        ui::setControlId(radio, modeButtons[mode]);
        radio->setChecked(settings.updateMode == mode);
        group->addButton(radio, mode);
        // Only the timed mode goes on to build a row with the period field beside its button.
        if (mode < 2) {
            policyRows->addWidget(radio);
            continue;
        }
        auto* row = new QHBoxLayout;
        row->addWidget(radio);
        auto* period = new QLineEdit(QString::number(settings.updatePeriod));
        ui::setControlId(period, 1125);
        row->addWidget(period);
        row->addWidget(new QLabel("msec"));
        policyRows->addLayout(row);
    }
    auto* suspend = new QCheckBox("Stop the CPU while updating");
    ui::setControlId(suspend, 1050);
    suspend->setChecked(settings.suspendWhileUpdating);
    auto* go = new QCheckBox("Execute 'go' after stop-related update");
    ui::setControlId(go, 1499);
    go->setChecked(settings.goAfterUpdate);
    policyRows->addWidget(suspend);
    policyRows->addWidget(go);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(targetGroup);
    layout->addWidget(policy);
    layout->addWidget(panelDialogButtons(this));
}

void IPPanelConfigDlg::accept() {
    // The period is checked before any setting is written, so a refused number leaves the dialog
    // open and the settings whole. It is checked in every mode, not just the timed one.
    const std::optional<long long> period = panelNumberInRange(this, 1125, 500, 600000);
    if (!period)
        return;
    settings_.targetName = ui::findControl<QComboBox>(this, 1051)->currentText().toStdString();
    // If the stored mode was outside 0 to 2 no button starts checked, and unless the user picks
    // one the loop leaves that mode as it was.
    for (int mode = 0; mode < 3; ++mode)
        if (ui::findControl<QRadioButton>(this, modeButtons[mode])->isChecked())
            settings_.updateMode = mode;
    settings_.updatePeriod = static_cast<std::uint32_t>(*period);
    settings_.suspendWhileUpdating = ui::findControl<QCheckBox>(this, 1050)->isChecked();
    settings_.goAfterUpdate = ui::findControl<QCheckBox>(this, 1499)->isChecked();
    QDialog::accept();
}
