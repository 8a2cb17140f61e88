/*
 * Presents the manager's slots to the system monitor through one adapter object per slot. target
 * refreshes the slot's adapter with the target now in it, and the adapter forwards each question
 * to that target. Callers hold the lock from asking for a slot until they are done with its
 * adapter.
 */
#include "KivManager/KivManagerMonitor.h"

#include <chrono>

#include "KivManager/KivTarget.h"
#include "KivManager/KivTargetOrvEmu.h"

KivManagerMonitor::KivManagerMonitor(KivManager& manager) : manager_(manager) {
    for (Target& slot : slots_)
        slot.manager = &manager;
}

bool KivManagerMonitor::lock(int timeoutMs) {
    return manager_.tryLock(std::chrono::milliseconds(timeoutMs));
}

SystemMonitorTarget* KivManagerMonitor::target(int slot) {
    KivTarget* target = manager_.target(slot);
    if (target == nullptr)
        return nullptr;
    // The adapter is reused, so asking for the same slot again redirects a pointer handed out
    // earlier.
    Target& adapter = slots_[static_cast<std::size_t>(slot)];
    adapter.target = target;
    return &adapter;
}

bool KivManagerMonitor::Target::isActive() {
    return target->isActive();
}

bool KivManagerMonitor::Target::isInConfig() {
    return target->isInConfig();
}

std::string KivManagerMonitor::Target::name() {
    return target->name();
}

int KivManagerMonitor::Target::checkError(std::string& errorText) {
    return target->init(errorText) != 0 ? 1 : 0;
}

int KivManagerMonitor::Target::isReady() {
    return target->isHealthy() != 0 ? 1 : 0;
}

bool KivManagerMonitor::Target::deactivationRequested() {
    KivTargetOrvEmu* moduleTarget = target->getOrvEmuTarget();
    // A target that is not a module target never asks to be deactivated.
    return moduleTarget != nullptr && moduleTarget->isConfigUpdated();
}

void KivManagerMonitor::Target::activate(bool on) {
    manager->activateTarget(target, on);
}
