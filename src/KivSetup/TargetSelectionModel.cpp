/*
 * Keeps the rows of the target list in step with the target manager and carries out the operations
 * on the selected row. refresh rebuilds the rows from the manager's slots and picks the selection;
 * the operations find their target through the selected row's slot, act on it and refresh again.
 * Deactivating stores the target's name in the configuration, and refresh falls back on that name
 * when nothing is active. add chains the setup dialog, the creation, the properties and the first
 * activation, and deletes the new target again when it does not come up active.
 */
#include "TargetSelectionModel.h"

#include <strings.h>

#include "KivLo/KivState.h"
#include "KivManager/KivManager.h"
#include "KivManager/KivTarget.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivOrvEmuSetupHost.h"
#include "KivSetupDialogs.h"
#include "OrvEmuSetupModel.h"
#include "TargetSpecification.h"
#include "core/DefManager.h"
#include "core/KivConfig.h"
#include "core/KivGate.h"
#include "core/KivProcessGates.h"
#include "platform/MessageSink.h"

namespace {

KivTargetOrvEmu* orvEmuOf(KivTarget* target) {
    return target != nullptr ? target->getOrvEmuTarget() : nullptr;
}

bool isMaster(KivTarget* target) {
    KivTargetOrvEmu* orvEmu = orvEmuOf(target);
    return orvEmu != nullptr && orvEmu->isChannelMaster();
}

// The members of the group the master leads, itself with them: the targets it is the master of, and,
// active or not, the targets that reach their emulator through it ("*" and its name as interface).
int groupSize(KivManager& manager, KivTarget* master, bool activeOnly) {
    int count = 0;
    // A target may lack a master link and still belong: with master T1, an interface of "*T1" or
    // "*t1" makes it a member.
    const std::string shared = "*" + master->name();
    for (KivTarget* target : manager.targets()) {
        KivTargetOrvEmu* orvEmu = orvEmuOf(target);
        std::string interface;
        if (orvEmu != nullptr)
            interface = orvEmu->SelectedInterface;
        else
            target->getProperty("SelectedInterface", interface);
        const bool member = target == master ||
                            (orvEmu != nullptr && orvEmu->masterTarget() == orvEmuOf(master)) ||
                            strcasecmp(interface.c_str(), shared.c_str()) == 0;
        if (member && (!activeOnly || target->isActive()))
            ++count;
    }
    return count;
}

void suspendNotifications(KivTarget& target) {
    if (KivState* state = target.parts().state)
        state->suspend(1);
}

int tell(const char* text, const char* caption, platform::MessageIcon icon,
         platform::MessageButtons buttons = platform::MessageButtons::Ok) {
    return platform::showMessage({text, caption, buttons, icon});
}

} // namespace

TargetSelectionModel::TargetSelectionModel(KivSetupDialogs& dialogs, KivSetupUi* ui,
                                           TargetSelectionHost& host)
    : dialogs_(dialogs), ui_(ui), host_(host) {}

void TargetSelectionModel::create() {
    std::uint32_t flag = 0;
    if (KivKey<KivConfig> config{kivConfigGate})
        config->readHex(0, "Global", "DoNotActivate", flag);
    doNotActivate_ = flag != 0;
    refresh();
}

void TargetSelectionModel::setDoNotActivate(bool on) {
    doNotActivate_ = on;
    if (KivKey<KivConfig> config{kivConfigGate})
        config->writeHex(0, "Global", "DoNotActivate", on ? 1 : 0);
}

int TargetSelectionModel::refresh(const std::string& current) {
    // The old index is kept aside because selected_ is cleared before the manager is asked. If the
    // gate stays closed, the list is empty with nothing selected, and the next refresh chooses as
    // if the page had just been opened.
    const int before = selected_;
    rows_.clear();
    selected_ = -1;
    KivKey<KivManager> manager{kivManagerGate};
    if (!manager)
        return 0;
    std::string lastActive;
    if (KivKey<KivConfig> config{kivConfigGate})
        config->readString(0, "Global", "LastActiveTarget", lastActive);
    int firstActive = -1;
    int lastActiveRow = -1;
    // Empty slots give no row, so row and slot numbers can differ: with targets in slots 0 and 3,
    // row 1 stands for slot 3. Each row therefore carries its slot.
    for (int slot = 0; slot < KivManager::slotCount; ++slot) {
        KivTarget* target = manager->target(slot);
        if (target == nullptr)
            continue;
        TargetSelectionRow row{target->name(), target->isActive(), slot};
        if (KivTargetOrvEmu* orvEmu = orvEmuOf(target)) {
            if (orvEmu->hasMaster())
                row.text += " (" + orvEmu->masterTarget()->name() + " slave)";
            else if (orvEmu->isChannelMaster())
                row.text += " (master)";
        }
        const int index = static_cast<int>(rows_.size());
        // Candidates are gathered only when no row was selected before. A remembered target found
        // ahead of the first active one does not win, because the choice below tests firstActive
        // first.
        if (before < 0) {
            if (firstActive < 0 && row.active)
                firstActive = index;
            if (firstActive < 0 && lastActiveRow < 0 && target->name() == lastActive)
                lastActiveRow = index;
        }
        rows_.push_back(std::move(row));
    }
    host_.activeTargetsChanged(current);
    int choice = before >= 0          ? before
                 : firstActive >= 0   ? firstActive
                 : lastActiveRow >= 0 ? lastActiveRow
                                      : 0;
    // A deletion can leave the old index past the end: with row 2 selected and two rows left, row
    // 1 is chosen. With no rows, 0 becomes -1, which means no selection.
    if (choice >= static_cast<int>(rows_.size()))
        choice = static_cast<int>(rows_.size()) - 1;
    selected_ = choice;
    return static_cast<int>(rows_.size());
}

void TargetSelectionModel::selectTargetRow(const std::string& name) {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].text == name)
            selected_ = static_cast<int>(i);
}

KivTarget* TargetSelectionModel::selectedTarget() const {
    if (selected_ < 0)
        return nullptr;
    KivKey<KivManager> manager{kivManagerGate};
    return manager ? manager->target(rows_[selected_].slot) : nullptr;
}

TargetSelectionModel::Buttons TargetSelectionModel::buttons() const {
    Buttons states;
    KivTarget* target = selectedTarget();
    if (target == nullptr)
        return states;
    states.remove = states.startup = true;
    states.activate = !target->isActive();
    states.deactivate = states.configure = target->isActive();
    return states;
}

// Connects the target first and makes it active in the manager only when that succeeds. A failed
// connection leaves the target in the Error state and the rows as they were; success ends with the
// sheet's OK being pressed, which callers get as a side effect.
bool TargetSelectionModel::activateTarget(KivTarget& target) {
    KivKey<KivManager> manager{kivManagerGate};
    if (!manager)
        return false;
    target.setState(KivTarget::Start);
    target.setInConfig(true);
    const bool connected = target.connect(firstActivation_) != 0;
    // add clears firstActivation_ for a new target's connection; setting it again here limits that
    // to one connect call, whether it succeeded or not.
    firstActivation_ = true;
    if (!connected) {
        target.setState(KivTarget::Error);
        target.setInConfig(false);
        return false;
    }
    manager->activateTarget(&target, true);
    target.setInConfig(false);
    // The target just activated is the one the user means to work with.
    const std::string name = target.name();
    // The manager key taken above is still held while refresh takes the gate again, so that gate
    // has to admit the same thread twice.
    refresh(name);
    selectTargetRow(name);
    host_.prepareTargetMacro(name);
    host_.pressSheetOk();
    return true;
}

void TargetSelectionModel::activate() {
    if (KivTarget* target = selectedTarget())
        activateTarget(*target);
}

void TargetSelectionModel::deactivateTarget(KivTarget& target) {
    KivKey<KivManager> manager{kivManagerGate};
    if (!manager || !host_.guiAvailable())
        return;
    if (isMaster(&target) && groupSize(*manager, &target, true) > 1) {
        tell("Master target cannot be de-activated when slaves are active.\n",
             "Cannot de-activate master target", platform::MessageIcon::Information);
        return;
    }
    suspendNotifications(target);
    host_.closeWindows(target.name() + ":*");
    // Stored so that refresh can choose this target's row on a page opened when no target is
    // active.
    if (KivKey<KivConfig> config{kivConfigGate})
        config->writeString(0, "Global", "LastActiveTarget", target.name());
    manager->activateTarget(&target, false);
    const int row = selected_;
    refresh();
    selectRow(row);
}

void TargetSelectionModel::deactivate() {
    if (KivTarget* target = selectedTarget())
        deactivateTarget(*target);
}

void TargetSelectionModel::deleteTarget(KivTarget& target, bool ask) {
    KivKey<KivManager> manager{kivManagerGate};
    if (!manager)
        return;
    const bool gui = host_.guiAvailable();
    // Inactive slaves count as well, since a slave defined on this target would be left naming a
    // master that is gone.
    if (groupSize(*manager, &target, false) > 1) {
        tell("Master target cannot be deleted when slaves are defined.\n", "Cannot delete master target",
             platform::MessageIcon::Information);
        return;
    }
    if (ask && tell("After deleting the target you will loose all the settings.\n\nDo you want to continue?",
                    "Confirm Target Delete", platform::MessageIcon::Question,
                    platform::MessageButtons::YesNo) != platform::AnswerYes)
        return;
    if (gui) {
        suspendNotifications(target);
        host_.closeWindows(target.name() + ":*");
    }
    {
        // The manager's lock covers both steps, so a thread that also takes it does not find a
        // deleted target still set as current. target must not be used after this block; refresh
        // works from the manager's slots.
        std::lock_guard hold(*manager);
        host_.clearCurrentTarget();
        manager->deleteTarget(&target);
    }
    refresh();
}

void TargetSelectionModel::remove() {
    if (KivTarget* target = selectedTarget())
        deleteTarget(*target, true);
}

void TargetSelectionModel::configure() {
    KivTarget* target = selectedTarget();
    if (target == nullptr)
        return;
    if (target->isActive())
        host_.openWindow(target->name() + ":CONFIGCOMM");
    else
        tell("You must activate a target before configuring it", "Cannot configure this target",
             platform::MessageIcon::Error);
    const int row = selected_;
    refresh();
    selectRow(row);
}

void TargetSelectionModel::configureStartup() {
    KivTarget* target = selectedTarget();
    // The order of the tests matters: the dialog runs for an inactive target too, whose choice
    // then waits for its next activation. An active one is taken down and connected again, because
    // the start-up choice is made on connecting.
    if (target == nullptr || !dialogs_.startupSelectWithMacro(*target) || !target->isActive())
        return;
    deactivateTarget(*target);
    activateTarget(*target);
}

bool TargetSelectionModel::add() {
    KivKey<KivManager> manager{kivManagerGate};
    if (!manager)
        return false;
    if (getTargetCpuName() != nullptr && !manager->targets().empty()) {
        tell("Only one target allowed if /target switch is specified.", "Multicore Limitation",
             platform::MessageIcon::Error);
        return false;
    }
    std::string error;
    KivDefHolder config = KivTargetOrvEmu::definitions().load("Config", &error);
    if (!config) {
        const std::string text =
            error + "\n\nFile Config.def missing !!!\n\nPlease contact Orvane Systems customer support!";
        tell(text.c_str(), "Target setup error", platform::MessageIcon::Error);
        return false;
    }
    KivTarget* created = nullptr;
    KivOrvEmuSetupHost setupHost(nullptr);
    OrvEmuSetupModel setup(*config, setupHost);
    setup.port = "2000";
    setup.open();
    while (created == nullptr && ui_ != nullptr && ui_->runOrvEmuSetup(setup)) {
        const KivTargetKind* kind = KivManager::kindTable();
        // The table's first entry serves for kinds other than WEX186. For WEX186 the search starts
        // at the second entry and needs both class and interface to match; a null configName ends
        // the table, and reaching it brings the dialog back without a message.
        if (strcasecmp(setup.chosenKind.c_str(), "WEX186") == 0) {
            for (kind = KivManager::kindTable() + 1; kind->configName != nullptr; ++kind)
                if (strcasecmp(kind->targetClass, setup.chosenKind.c_str()) == 0 &&
                    strcasecmp(kind->interfaceKind, setup.chosenInterface.c_str()) == 0)
                    break;
            if (kind->configName == nullptr)
                continue;
        }
        {
            std::lock_guard hold(*manager);
            created = manager->createTarget(setup.targetName, *kind);
        }
        if (created == nullptr)
            tell("Impossible to create such target", "Target specification error",
                 platform::MessageIcon::Error);
    }
    config.reset();
    if (created == nullptr)
        return false;
    // The properties are set before the activation below so that they are in place when the target
    // connects.
    created->setProperty("SelectedTarget", setup.chosenKind);
    created->setProperty("SelectedEmulator", setup.chosenEmulator);
    created->setProperty("SelectedInterface", setup.chosenInterface);
    created->setProperty("IpAddress", setup.useServer ? setup.address : std::string());
    created->setProperty("IpPort", setup.useServer ? setup.port : std::string("2000"));
    refresh();
    // refresh keeps an earlier selection, so the new row has to be selected by name.
    selectTargetRow(created->name());
    firstActivation_ = false;
    activateTarget(*created);
    firstActivation_ = true;
    if (!created->isActive()) {
        deleteTarget(*created, false);
        return false;
    }
    return true;
}
