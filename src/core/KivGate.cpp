#include "core/KivGate.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "core/KivAssert.h"

namespace {

// The exclusive and counted shared keys the calling thread holds (its other shared keys are in the
// gates' slots), so that a wait that could only end by this thread's own release is refused instead of
// spinning for ever. Keys are short-lived locals, so a few entries per thread suffice; keys beyond them
// are simply not checked.
struct HeldKeys {
    struct Entry {
        const KivGateBase* gate;
        const KivServer* server;
    };
    static constexpr int capacity = 32;
    Entry entries[capacity] = {};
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

long membarrier(int command) {
    return syscall(__NR_membarrier, command, 0, 0);
}

bool processBarrierUsable() {
    const long supported = membarrier(MEMBARRIER_CMD_QUERY);
    return supported > 0 && (supported & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 &&
           membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
}

} // namespace

void KivGateBase::chooseBarrier() {
    static std::once_flag once;
    std::call_once(once, [] { processBarrier.store(processBarrierUsable()); });
}

void KivGateBase::waiterFence() {
    chooseBarrier();
    if (processBarrier.load(std::memory_order_relaxed))
        membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
    else
        std::atomic_thread_fence(std::memory_order_seq_cst);
}

bool KivGateBase::callingThreadHoldsKeyOn(const KivGateBase* gate) {
    if (gate->callingThreadHoldsSlottedKey())
        return true;
    for (int i = 0; i < heldKeys.count; ++i) {
        if (heldKeys.entries[i].gate == gate)
            return true;
    }
    return false;
}

bool KivGateBase::callingThreadHoldsKeyOn(const KivServer* server) {
    bool slotted = false;
    {
        std::lock_guard lock(server->gateSetMutex_);
        server->gateSet_.forEach([&slotted](const KivGateBase* gate) {
            slotted = slotted || gate->callingThreadHoldsSlottedKey();
        });
    }
    if (slotted)
        return true;
    for (int i = 0; i < heldKeys.count; ++i) {
        if (heldKeys.entries[i].server == server)
            return true;
    }
    return false;
}

bool KivGateBase::callingThreadHoldsSlottedKey() const {
    const std::uintptr_t self = callingThread();
    for (const KeySlot& slot : slots_) {
        if (slot.owner.load(std::memory_order_relaxed) == self)
            return slot.held.load(std::memory_order_relaxed) != 0;
    }
    return false;
}

std::uint32_t KivGateBase::sharedKeys() const {
    std::uint32_t n = countedShared_.load(std::memory_order_acquire);
    for (const KeySlot& slot : slots_)
        n += slot.held.load(std::memory_order_acquire);
    return n;
}

std::uint32_t KivGateBase::refCnt() const {
    const std::uint32_t counted = counted_.load(std::memory_order_acquire);
    std::uint32_t n = counted & ~disconnectPending;
    for (const KeySlot& slot : slots_)
        n += slot.held.load(std::memory_order_acquire);
    return n | (counted & disconnectPending);
}

std::uint32_t KivGateBase::lockCount() const {
    std::uint32_t n = countedTaken_.load(std::memory_order_relaxed);
    for (const KeySlot& slot : slots_)
        n += slot.taken.load(std::memory_order_relaxed);
    return n;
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
    // Without locking a disconnect does not wait, so keys of other threads may still be out.
    KIV_ASSERT(!KivGateManager::locking() || refCnt() == 0);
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
    // In the server's set before any key can reach the server through this gate, so that an exclusive
    // key, which looks for shared keys on the gates of that set, cannot miss one taken here.
    server->attachGate(this);
    caster_.store(caster);
    typed_.store(typed, std::memory_order_release);
    server_.store(server, std::memory_order_release);
}

void KivGateBase::disconnectGate() {
    if (callingThreadHoldsKeyOn(this)) {
        // Waiting here would wait for this thread's own key; the gate stays connected.
        KIV_ASSERT_FAILED("disconnect while the calling thread holds a key on the gate");
        return;
    }
    counted_.fetch_or(disconnectPending);
    if (KivGateManager::locking()) {
        waiterFence();
        while ((refCnt() & ~disconnectPending) != 0)
            std::this_thread::yield();
    }

    if (KivServer* old = server_.load(); old != nullptr) {
        server_.store(nullptr, std::memory_order_release);
        typed_.store(nullptr, std::memory_order_release);
        old->detachGate(this);
    }
    counted_.fetch_and(~disconnectPending);
}

KivGateBase::KeySlot* KivGateBase::claimSlot(std::uintptr_t self) {
    chooseBarrier();
    const int first = firstSlotOf(self);
    for (int i = 0; i < slotCount; ++i) {
        KeySlot& slot = slots_[(first + i) & (slotCount - 1)];
        std::uintptr_t owner = slot.owner.load(std::memory_order_relaxed);
        if (owner == self)
            return &slot;
        if (owner == 0 && slot.owner.compare_exchange_strong(owner, self))
            return &slot;
    }
    return nullptr;
}

KivServer* KivGateBase::acquireSharedSlowly(void*& typed, KeySlot*& slot) {
    KeySlot* mine = claimSlot(callingThread());
    if (mine == nullptr)
        return acquireCounted(typed);
    return holdInSlot(*mine, processBarrier.load(std::memory_order_relaxed), typed, slot);
}

KivServer* KivGateBase::acquireCounted(void*& typed) {
    counted_.fetch_add(1);
    countedShared_.fetch_add(1);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    KivServer* server = usableServer();
    if (server == nullptr) {
        countedShared_.fetch_sub(1);
        counted_.fetch_sub(1);
        return nullptr;
    }
    countedTaken_.fetch_add(1, std::memory_order_relaxed);
    typed = typed_.load(std::memory_order_acquire);
    heldKeys.add(this, server);
    return server;
}

void KivGateBase::releaseCounted(KivServer* server) {
    heldKeys.remove(this, server);
    countedShared_.fetch_sub(1);
    counted_.fetch_sub(1);
}

KivServer* KivGateBase::acquireExclusive(void*& typed) {
    const std::uint32_t before = counted_.fetch_add(1);
    KivServer* server = server_.load(std::memory_order_acquire);
    void* typedServer = typed_.load(std::memory_order_acquire);
    bool usable = (before & disconnectPending) == 0 && server != nullptr;
    if (usable && callingThreadHoldsKeyOn(server)) {
        // The wait for the server's shared keys (or its exclusive mutex) would never end.
        KIV_ASSERT_FAILED("exclusive key while the calling thread holds a key on the server");
        usable = false;
    }
    if (!usable) {
        counted_.fetch_sub(1);
        return nullptr;
    }
    countedTaken_.fetch_add(1, std::memory_order_relaxed);
    server->exclusiveMutex_.lock();
    server->closing_.store(1);
    waiterFence();
    while (server->userCount() != 0)
        std::this_thread::yield();
    heldKeys.add(this, server);
    typed = typedServer;
    return server;
}

void KivGateBase::releaseExclusive(KivServer* server) {
    heldKeys.remove(this, server);
    server->closing_.store(0);
    server->exclusiveMutex_.unlock();
    // Last: once the count is down a disconnect may let the server go.
    counted_.fetch_sub(1);
}
