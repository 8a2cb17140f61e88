#pragma once
// The process-wide gate manager: the registries of server and gate names and the change counter that
// the gate and server windows poll. It lives from the first server or gate constructed to the last one
// destroyed; the locking switch lives for the whole process.

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <string_view>

#include "core/KivNameRegistry.h"

class KivServer;
class KivGateBase;

// Empty common base of every server and gate; its count keeps the gate manager alive.
class KivGateAndServerBase {
protected:
    KivGateAndServerBase();
    ~KivGateAndServerBase();
    KivGateAndServerBase(const KivGateAndServerBase&) = delete;
    KivGateAndServerBase& operator=(const KivGateAndServerBase&) = delete;
};

class KivGateManager {
public:
    // The manager, or null while no server or gate exists.
    static KivGateManager* instance();

    KivServer* findServer(std::string_view name) const;
    KivGateBase* findGate(std::string_view name) const;
    static bool isServerName(std::string_view name);
    static bool isGateName(std::string_view name);

    void dumpGates(std::ostream& out) const;
    void dumpServers(std::ostream& out) const;

    KivNameRegistry<KivServer>& serverRegistry() { return servers_; }
    KivNameRegistry<KivGateBase>& gateRegistry() { return gates_; }

    // Incremented (and wrapping) by every construction and destruction of a server or gate and every
    // attach and detach of a gate.
    std::uint32_t changeCount() const { return changes_.load(std::memory_order_relaxed); }
    void changed() { changes_.fetch_add(1, std::memory_order_relaxed); }

    // The locking switch: on while the application object exists. While it is off a disconnect does not
    // wait for the keys held, as at static initialisation and termination.
    static void setLocking(bool on);
    static bool locking();

private:
    friend class KivGateAndServerBase;
    KivGateManager() = default;

    KivNameRegistry<KivServer> servers_;
    KivNameRegistry<KivGateBase> gates_;
    std::atomic<std::uint32_t> changes_{0};
};
