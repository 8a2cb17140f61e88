#include "KivManager/KivCoverageLookup.h"

#include "KivManager/KivManager.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "core/KivProcessGates.h"

IOrvCvrgServer* coverageServerOf(std::string_view targetName) {
    KivKey<KivManager> targets{kivManagerGate};
    KivTarget* found = targets ? targets->findTarget(targetName) : nullptr;
    KivTargetOrvEmu* emulated = found != nullptr ? found->getOrvEmuTarget() : nullptr;
    return emulated != nullptr ? emulated->getCoverage() : nullptr;
}
