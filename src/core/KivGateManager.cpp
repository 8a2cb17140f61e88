/*
 * Creates the gate manager with the first server or gate and deletes it with the last, counting
 * the objects under one mutex. Lookups and dumps read the manager's two registries, and the static
 * name queries first fetch the manager and answer false when there is none. The locking switch
 * sits outside the manager, so it outlasts the manager's deletion and re-creation.
 */
#include "core/KivGateManager.h"

#include <ostream>

#include "core/KivGate.h"
#include "core/KivServer.h"

namespace {

// A function-local static is built on first use, so a gate constructed during static
// initialisation finds the mutex ready, whichever file is initialised first.
std::mutex& lifetimeMutex() {
    static std::mutex mutex;
    return mutex;
}

long objectCount = 0;
std::atomic<KivGateManager*> manager{nullptr};
std::atomic<bool> lockingOn{false};

} // namespace

KivGateAndServerBase::KivGateAndServerBase() {
    std::lock_guard lock(lifetimeMutex());
    if (objectCount == 0)
        manager.store(new KivGateManager);
    ++objectCount;
}

KivGateAndServerBase::~KivGateAndServerBase() {
    std::lock_guard lock(lifetimeMutex());
    // When the count falls from 1 to 0, the pointer is cleared before the manager's destructor
    // runs, so instance() already yields null by then.
    if (--objectCount == 0)
        delete manager.exchange(nullptr);
}

KivGateManager* KivGateManager::instance() {
    return manager.load();
}

KivServer* KivGateManager::findServer(std::string_view name) const {
    KivServer* server = nullptr;
    return servers_.find(name, server) ? server : nullptr;
}

KivGateBase* KivGateManager::findGate(std::string_view name) const {
    KivGateBase* gate = nullptr;
    return gates_.find(name, gate) ? gate : nullptr;
}

bool KivGateManager::isServerName(std::string_view name) {
    KivGateManager* self = instance();
    return self != nullptr && self->findServer(name) != nullptr;
}

bool KivGateManager::isGateName(std::string_view name) {
    KivGateManager* self = instance();
    return self != nullptr && self->findGate(name) != nullptr;
}

void KivGateManager::dumpGates(std::ostream& out) const {
    out << "KivGateManager gate dump:\n";
    gates_.forEach([&out](const std::string& name, KivGateBase* gate) {
        KivServer* server = gate->connectedServer();
        out << "\t" << name << " -> " << (server != nullptr ? server->name() : "not connected") << "\n";
    });
}

void KivGateManager::dumpServers(std::ostream& out) const {
    out << "KivGateManager server dump:\n";
    servers_.forEach([&out](const std::string& name, KivServer* server) {
        out << "\t" << name << "\n";
        for (KivGateBase* gate : server->connectedGates())
            out << "\t\t<- " << gate->name() << "\n";
    });
}

void KivGateManager::setLocking(bool on) {
    lockingOn.store(on);
}

bool KivGateManager::locking() {
    return lockingOn.load();
}
