#include "core/KivGate.h"

#include <thread>

#include "core/KivAssert.h"

namespace {

// The keys the calling thread holds, so that a wait that could only end by this thread's own release is
// refused instead of spinning for ever. Keys are short-lived locals, so a few slots per thread suffice;
// keys beyond them are simply not checked.
struct HeldKeys {
    struct Entry {
        const KivGateBase* gate;
        const KivServer* server;
    };
    static constexpr int capacity = 32;
    Entry entries[capacity];
    int count = 0;

    void add(const KivGateBase* gate, const KivServer* server) {
        if (count < capacity)
            entries[count++] = {gate, server};
    }
    void remove(const KivGateBase* gate, const KivServer* server) {
        for (int i = count - 1; i >= 0; --i) {
            if (entries[i].gate == gate && entries[i].server == server) {
                entries[i] = entries[--count];
                return;
            }
        }
    }
};

thread_local HeldKeys heldKeys;

// Under the gate lock: drops one reference, repairing an underflow that a disconnect racing with a
// failed exclusive acquisition can cause.
void dropReferenceLocked(std::atomic<std::uint32_t>& refCnt) {
    std::uint32_t value = refCnt.load() - 1;
    if ((value & 0x0F000000u) != 0)
        value = 0;
    refCnt.store(value);
}

} // namespace

bool KivGateBase::callingThreadHoldsKeyOn(const KivGateBase* gate) {
    for (int i = 0; i < heldKeys.count; ++i) {
        if (heldKeys.entries[i].gate == gate)
            return true;
    }
    return false;
}

bool KivGateBase::callingThreadHoldsKeyOn(const KivServer* server) {
    for (int i = 0; i < heldKeys.count; ++i) {
        if (heldKeys.entries[i].server == server)
            return true;
    }
    return false;
}

KivGateBase::KivGateBase(std::string_view name) {
    KivGateManager* manager = KivGateManager::instance();
    name_ = manager->gateRegistry().registerUnique(name, this);
    manager->changed();
}

KivGateBase::~KivGateBase() {
    // A derived gate unregisters itself after its own disconnect; this covers a gate whose typed
    // destructor did not run to that point.
    if (!unregistered_)
        unregister();
}

void KivGateBase::unregister() {
    if (unregistered_)
        return;
    unregistered_ = true;
    KivGateManager* manager = KivGateManager::instance();
    manager->gateRegistry().remove(name_);
    KIV_ASSERT(refCnt_.load() == 0);
    manager->changed();
}

void KivGateBase::connect(KivServer* server) {
    disconnect();
    if (server == nullptr || connectedServer() != nullptr)
        return;
    Caster caster = caster_.load();
    void* typed = caster != nullptr ? caster(server) : nullptr;
    if (typed != nullptr)
        attach(server, typed, caster);
}

void KivGateBase::attach(KivServer* server, void* typed, Caster caster) {
    {
        std::lock_guard lock(KivGateManager::gateLock());
        typed_.store(typed);
        server_.store(server);
        caster_.store(caster);
    }
    server->attachGate(this);
}

void KivGateBase::disconnectGate() {
    if (callingThreadHoldsKeyOn(this)) {
        // Waiting here would wait for this thread's own key; the gate stays connected.
        KIV_ASSERT_FAILED("disconnect while the calling thread holds a key on the gate");
        return;
    }
    const bool locking = KivGateManager::locking();
    std::mutex& gateLock = KivGateManager::gateLock();
    if (locking) {
        std::unique_lock lock(gateLock);
        refCnt_.store(refCnt_.load() | disconnectPending);
        while (refCnt_.load() != disconnectPending) {
            lock.unlock();
            std::this_thread::yield();
            lock.lock();
        }
    } else {
        refCnt_.store(disconnectPending);
    }

    KivServer* old = server_.load();
    if (old != nullptr) {
        {
            std::lock_guard lock(gateLock);
            server_.store(nullptr);
            typed_.store(nullptr);
        }
        old->detachGate(this);
    }

    if (locking) {
        std::lock_guard lock(gateLock);
        refCnt_.store(0);
    } else {
        refCnt_.store(0);
    }
}

KivServer* KivGateBase::acquireShared(void*& typed) {
    KivServer* server = nullptr;
    {
        std::lock_guard lock(KivGateManager::gateLock());
        std::uint32_t before = refCnt_.load();
        refCnt_.store(before + 1);
        KivServer* candidate = server_.load();
        if (before < disconnectPending && candidate != nullptr && candidate->closing_.load() == 0) {
            server = candidate;
            typed = typed_.load();
            lockCount_.store(lockCount_.load() + 1);
            candidate->userCount_.store(candidate->userCount_.load() + 1);
        } else {
            refCnt_.store(refCnt_.load() - 1);
        }
    }
    if (server != nullptr)
        heldKeys.add(this, server);
    return server;
}

void KivGateBase::releaseShared(KivServer* server) {
    {
        std::lock_guard lock(KivGateManager::gateLock());
        dropReferenceLocked(refCnt_);
        server->userCount_.store(server->userCount_.load() - 1);
    }
    heldKeys.remove(this, server);
}

KivServer* KivGateBase::acquireExclusive(void*& typed) {
    std::mutex& gateLock = KivGateManager::gateLock();
    std::uint32_t before;
    KivServer* server;
    void* typedServer;
    {
        std::lock_guard lock(gateLock);
        before = refCnt_.load();
        refCnt_.store(before + 1);
        server = server_.load();
        typedServer = typed_.load();
    }
    bool usable = before < disconnectPending && server != nullptr;
    if (usable && callingThreadHoldsKeyOn(server)) {
        // The wait for the server's shared keys (or its exclusive mutex) would never end.
        KIV_ASSERT_FAILED("exclusive key while the calling thread holds a key on the server");
        usable = false;
    }
    if (!usable) {
        std::lock_guard lock(gateLock);
        dropReferenceLocked(refCnt_);
        return nullptr;
    }
    {
        std::lock_guard lock(gateLock);
        lockCount_.store(lockCount_.load() + 1);
    }
    server->exclusiveMutex_.lock();
    {
        std::lock_guard lock(gateLock);
        server->closing_.store(1);
    }
    for (;;) {
        {
            std::lock_guard lock(gateLock);
            if (server->userCount_.load() == 0)
                break;
        }
        std::this_thread::yield();
    }
    heldKeys.add(this, server);
    typed = typedServer;
    return server;
}

void KivGateBase::releaseExclusive(KivServer* server) {
    {
        std::lock_guard lock(KivGateManager::gateLock());
        dropReferenceLocked(refCnt_);
        server->closing_.store(0);
        server->exclusiveMutex_.unlock();
    }
    heldKeys.remove(this, server);
}
