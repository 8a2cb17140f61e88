#pragma once
// The base of every component of the program: a unique name in the server registry, the set of gates
// connected to it, the counts that shared and exclusive keys keep, and optionally a thread of its own.
// Servers are destroyed through their concrete type, whose destructor calls shutdown() first.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/KivGateManager.h"
#include "core/KivGateSet.h"

class KivServer : public KivGateAndServerBase {
public:
    explicit KivServer(std::string_view name);
    ~KivServer();

    const std::string& name() const { return name_; }

    // Body of the server's own thread; a server that starts a thread overrides it and calls
    // threadCheckpoint() once per pass of its loop.
    virtual void run(KivServer* server);

    void startThread();
    // Ends the calling server thread at once when the server is being stopped; returns otherwise.
    void threadCheckpoint();
    // Stops the server and waits for its thread; never call it from the server's own thread.
    void stopThread();
    // stopThread(), then disconnects every gate still connected.
    void shutdown();

    // Called by the gates' connect and disconnect only.
    void attachGate(KivGateBase* gate);
    void detachGate(KivGateBase* gate);

    std::vector<KivGateBase*> connectedGates() const;
    bool alive() const { return alive_.load() != 0; }
    bool threadActive() const { return threadActive_.load() != 0; }
    bool closing() const { return closing_.load(std::memory_order_relaxed) != 0; }
    // The shared keys held on the server through any of its gates.
    std::int32_t userCount() const;

private:
    friend class KivGateBase;

    void threadBody();
    void setEndEvent();

    mutable std::mutex gateSetMutex_;
    KivGateSet gateSet_;
    std::atomic<std::int32_t> alive_{1};
    std::mutex endMutex_;
    std::condition_variable endCondition_;
    bool endSignalled_ = false;
    std::atomic<std::int32_t> threadActive_{0};
    std::mutex exclusiveMutex_;
    // Set while an exclusive key is held or waited for; shared keys are refused meanwhile.
    std::atomic<std::int32_t> closing_{0};
    std::string name_;
    std::thread thread_;
};
