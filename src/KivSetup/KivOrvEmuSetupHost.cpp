/*
 * Answers the setup dialog's questions from the program's shared objects. Targets and settings are
 * reached through a key on their gate, held for the length of one call, and a key that yields no
 * object gives an empty list, false or no write instead of an error. Connecting goes straight to
 * the target given at construction.
 */
#include "KivOrvEmuSetupHost.h"

#include "KivManager/KivManager.h"
#include "KivManager/KivTarget.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "TargetSpecification.h"
#include "core/KivConfig.h"
#include "core/KivGate.h"
#include "core/KivProcessGates.h"

std::vector<SetupExistingTarget> KivOrvEmuSetupHost::existingTargets() {
    std::vector<SetupExistingTarget> found;
    KivKey<KivManager> manager{kivManagerGate};
    if (!manager)
        return found;
    for (int slot = 0; slot < KivManager::slotCount; ++slot) {
        KivTarget* target = manager->target(slot);
        if (target == nullptr)
            continue;
        SetupExistingTarget entry{target->name(), {}, {}, target->isActive()};
        // An OrvEmu target gives its selection directly; other targets are asked by property name.
        if (KivTargetOrvEmu* orvEmu = target->getOrvEmuTarget()) {
            entry.kind = orvEmu->SelectedTarget;
            entry.interface = orvEmu->SelectedInterface;
        } else {
            target->getProperty("SelectedTarget", entry.kind);
            target->getProperty("SelectedInterface", entry.interface);
        }
        found.push_back(std::move(entry));
    }
    return found;
}

bool KivOrvEmuSetupHost::nameInUse(const std::string& name) {
    KivKey<KivManager> manager{kivManagerGate};
    // Without a manager the name counts as free.
    return manager && manager->findTarget(name) != nullptr;
}

bool KivOrvEmuSetupHost::readServerSetting(const char* key, std::string& value) {
    KivKey<KivConfig> config{kivConfigGate};
    if (!config)
        return false;
    // The result true means that the settings could be reached, not that the key was found.
    config->readString(0, "KivServer2", key, value);
    return true;
}

void KivOrvEmuSetupHost::writeServerSetting(const char* key, const std::string& value) {
    if (KivKey<KivConfig> config{kivConfigGate})
        config->writeString(0, "KivServer2", key, value);
}

bool KivOrvEmuSetupHost::connectTarget(const std::string& kind, const std::string& emulator,
                                       const std::string& interface, const std::string* address,
                                       const std::string* port) {
    // connectWith() reports success as 0, turned into true here; without a target the answer is
    // false.
    return target_ != nullptr && target_->connectWith(kind, emulator, interface, address, port) == 0;
}

const char* KivOrvEmuSetupHost::specifiedCpuName() {
    return getTargetCpuName();
}
