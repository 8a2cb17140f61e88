#include "interfaces/KivTargetCommandSide.h"

#include <atomic>

namespace {

// Constant-initialised, so a maker installed from another source's static initialisation finds it ready.
std::atomic<KivTargetCommandSide*> installedMaker{nullptr};

} // namespace

KivTargetCommandSide* targetCommandSide() {
    return installedMaker.load();
}

bool installTargetCommandSide(KivTargetCommandSide* maker) {
    installedMaker.store(maker);
    return true;
}
