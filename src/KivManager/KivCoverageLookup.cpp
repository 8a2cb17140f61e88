/*
 * Finds the coverage server of a target, by name under the manager's gate or from the target
 * itself; null without a manager, a matching target or an emulated one.
 */
#include "KivManager/KivCoverageLookup.h"

#include "KivManager/KivManager.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "core/KivProcessGates.h"

IOrvCvrgServer* coverageServerOf(std::string_view targetName) {
    KivKey<KivManager> targets{kivManagerGate};
    KivTarget* found = targets ? targets->findTarget(targetName) : nullptr;
    return found != nullptr ? coverageServerOf(*found) : nullptr;
}

IOrvCvrgServer* coverageServerOf(KivTarget& target) {
    auto* emulated = dynamic_cast<KivTargetOrvEmu*>(&target);
    return emulated != nullptr ? emulated->getCoverage() : nullptr;
}
