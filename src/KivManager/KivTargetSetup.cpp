/*
 * Keeps one program-wide pointer in an atomic; install replaces it without deleting the previous
 * one.
 */
#include "KivManager/KivTargetSetup.h"

#include <atomic>

namespace {
std::atomic<KivTargetSetup*> installedSetup{nullptr};
}

KivTargetSetup* KivTargetSetup::installed() {
    return installedSetup.load();
}

void KivTargetSetup::install(KivTargetSetup* setup) {
    installedSetup.store(setup);
}
