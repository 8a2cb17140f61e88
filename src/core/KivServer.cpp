/*
 * Keeps a named component registered for as long as it exists, runs its optional thread and tracks
 * the gates connected to it. startThread enters run() through threadBody; stopThread clears
 * alive_, which the next threadCheckpoint in that loop turns into an exception that unwinds run().
 * shutdown ends the thread before it disconnects the gates, and has to come before destruction,
 * because the destructor asserts that alive_ is 0.
 */
#include "core/KivServer.h"

#include "core/KivAssert.h"
#include "core/KivGate.h"

namespace {

// Thrown by threadCheckpoint to leave run() at once; unwinding releases whatever the body holds.
struct KivThreadExit {};

} // namespace

KivServer::KivServer(std::string_view name) {
    KivGateManager* manager = KivGateManager::instance();
    // The destructor removes the name returned here, not the one passed in, so name_ must stay
    // unchanged in between.
    name_ = manager->serverRegistry().registerUnique(name, this);
    manager->changed();
}

KivServer::~KivServer() {
    KIV_ASSERT(alive_.load() == 0 && threadActive_.load() == 0);
    if (thread_.joinable()) {
        // Only reached when the invariant above was broken; a running thread must not be joined here.
        if (threadActive_.load() == 0)
            thread_.join();
        else
            thread_.detach();
    }
    KivGateManager* manager = KivGateManager::instance();
    manager->serverRegistry().remove(name_);
    manager->changed();
}

std::int32_t KivServer::userCount() const {
    std::uint32_t n = 0;
    std::lock_guard lock(gateSetMutex_);
    gateSet_.forEach([&n](const KivGateBase* gate) { n += gate->sharedKeys(); });
    return static_cast<std::int32_t>(n);
}

void KivServer::run(KivServer*) {
    KIV_ASSERT_FAILED("KivServer::run must be overridden");
}

void KivServer::startThread() {
    threadActive_.store(1);
    {
        std::lock_guard lock(endMutex_);
        endSignalled_ = false;
    }
    if (thread_.joinable())
        thread_.join();
    thread_ = std::thread([this] { threadBody(); });
}

void KivServer::threadBody() {
    {
        std::lock_guard lock(endMutex_);
        endSignalled_ = false;
    }
    try {
        run(this);
    } catch (const KivThreadExit&) {
        // threadCheckpoint has already marked the end.
        return;
    }
    threadActive_.store(0);
    setEndEvent();
}

void KivServer::setEndEvent() {
    std::lock_guard lock(endMutex_);
    endSignalled_ = true;
    endCondition_.notify_all();
}

void KivServer::threadCheckpoint() {
    if (alive_.load() != 0)
        return;
    threadActive_.store(0);
    setEndEvent();
    throw KivThreadExit{};
}

void KivServer::stopThread() {
    if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) {
        KIV_ASSERT_FAILED("stopThread called from the server's own thread");
        alive_.store(0);
        return;
    }
    alive_.store(0);
    if (threadActive_.load() == 1) {
        std::unique_lock lock(endMutex_);
        // The predicate also accepts a signal given before the wait began, as when run() ends just
        // after the check of threadActive_.
        endCondition_.wait(lock, [this] { return endSignalled_; });
        endSignalled_ = false; // an auto-reset event
    }
    // The end is signalled before the exception unwinds run(), so it takes the join to be sure
    // that the locals of the body are gone.
    if (thread_.joinable())
        thread_.join();
}

void KivServer::shutdown() {
    stopThread();
    // Walks a copy taken under gateSetMutex_, which is free again here, so a disconnect that leads
    // to detachGate can lock it.
    for (KivGateBase* gate : connectedGates())
        gate->disconnect();
}

void KivServer::attachGate(KivGateBase* gate) {
    {
        std::lock_guard lock(gateSetMutex_);
        gateSet_.insert(gate);
    }
    KivGateManager::instance()->changed();
}

void KivServer::detachGate(KivGateBase* gate) {
    bool removed;
    {
        std::lock_guard lock(gateSetMutex_);
        removed = gateSet_.erase(gate);
    }
    // Done outside the lock and only for a gate that was in the set: a nested detachGate for the
    // same gate finds nothing to erase, which ends the recursion.
    if (removed)
        gate->disconnect();
    KivGateManager::instance()->changed();
}

std::vector<KivGateBase*> KivServer::connectedGates() const {
    std::lock_guard lock(gateSetMutex_);
    return gateSet_.inOrder();
}
