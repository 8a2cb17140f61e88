/*
 * Gives each thread a record of slots for the keys it holds and tallies of the keys it has taken,
 * linked into one list that other threads scan without a lock. claim() finds or creates the
 * calling thread's record, while tallyKey() and callingThreadHolds() use only a record that
 * already exists. count() and tallied() walk all records, including those of ended threads.
 * writerFence() orders memory across the process where the kernel can do so, and otherwise only
 * for its caller.
 */
#include "core/KivKeySlots.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>

namespace kiv::keySlots {

std::atomic<bool> asymmetricFences{false};

namespace {

// Keys are short-lived locals, so a few slots per thread hold all of them; a thread that nests deeper
// has its further keys counted in the gates.
constexpr int slotsPerThread = 32;

// Gates a thread counts its keys for without an interlocked instruction; further gates are counted in
// the gate itself.
constexpr int talliesPerThread = 16;

// A tally belongs to a gate from the first key counted until forget() clears the pointer; keys has
// meaning only while gate is set.
struct Tally {
    std::atomic<const KivGateBase*> gate{nullptr};
    std::atomic<std::uint32_t> keys{0};
};

// The slots of one thread. Records are never freed, so a scan may walk the list at any time; the
// record of an ended thread is taken over by the next new thread.
struct ThreadSlots {
    // A new record starts in use, so no other thread can take it over between its being linked and
    // its owner's first key.
    std::atomic<bool> inUse{true};
    ThreadSlots* next = nullptr;
    KivKeySlot slots[slotsPerThread];
    Tally tallies[talliesPerThread];
};

std::atomic<ThreadSlots*> head{nullptr};

thread_local ThreadSlots* mine = nullptr;
// Set once the thread's record is given back, so that a key taken by a later thread_local
// destructor gets no record instead of claiming one that nothing would return.
thread_local bool threadEnding = false;

struct ThreadEnd {
    ~ThreadEnd() {
        threadEnding = true;
        // The release pairs with the acquire in threadSlots(): the thread that takes the record
        // over sees all that this one wrote to it.
        if (mine != nullptr)
            mine->inUse.store(false, std::memory_order_release);
        mine = nullptr;
    }
};

long membarrier(int command) {
    return syscall(__NR_membarrier, command, 0, 0);
}

void chooseFences() {
    static std::once_flag once;
    std::call_once(once, [] {
        const long supported = membarrier(MEMBARRIER_CMD_QUERY);
        // A failed query returns a negative number, whose bits would look like supported commands,
        // hence the test for > 0. The private expedited barrier also needs the process to register
        // before its first use.
        const bool usable = supported > 0 && (supported & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 &&
                            membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
        asymmetricFences.store(usable);
    });
}

ThreadSlots* threadSlots() {
    if (mine != nullptr || threadEnding)
        return mine;
    // The kind of fence is settled before the thread gets a record, and so before it can fill its
    // first slot.
    chooseFences();
    // Reaching this declaration registers the destructor that hands the record back when the
    // thread ends.
    static thread_local ThreadEnd end;
    (void)end;
    for (ThreadSlots* record = head.load(std::memory_order_acquire); record != nullptr;
         record = record->next) {
        bool free = false;
        if (record->inUse.compare_exchange_strong(free, true, std::memory_order_acquire))
            return mine = record;
    }
    auto* record = new ThreadSlots;
    ThreadSlots* first = head.load(std::memory_order_relaxed);
    // A failed exchange reloads first, so next is set again on every try. The release publishes
    // the finished record to scanning threads.
    do
        record->next = first;
    while (!head.compare_exchange_weak(first, record, std::memory_order_release, std::memory_order_relaxed));
    return mine = record;
}

// The scan is no snapshot: slots may change while it runs, so the sum is exact only for keys that
// stay put meanwhile.
template <class Match> std::uint32_t countSlots(Match match) {
    std::uint32_t n = 0;
    for (ThreadSlots* record = head.load(std::memory_order_acquire); record != nullptr;
         record = record->next) {
        for (KivKeySlot& slot : record->slots)
            n += match(slot) ? 1 : 0;
    }
    return n;
}

template <class Match> bool ownSlot(Match match) {
    if (mine == nullptr)
        return false;
    for (KivKeySlot& slot : mine->slots) {
        if (match(slot))
            return true;
    }
    return false;
}

} // namespace

// Returns null when the thread is ending or all 32 of its slots are taken; the caller must then
// count the key elsewhere.
KivKeySlot* claim(const KivGateBase* gate) {
    ThreadSlots* record = threadSlots();
    if (record == nullptr)
        return nullptr;
    for (KivKeySlot& slot : record->slots) {
        if (slot.gate.load(std::memory_order_acquire) == nullptr) {
            slot.gate.store(gate, std::memory_order_relaxed);
            return &slot;
        }
    }
    return nullptr;
}

// Returns false when the thread has no record or its 16 tallies all belong to other gates, so the
// key of a 17th gate is left to the caller to count.
bool tallyKey(const KivGateBase* gate) {
    if (mine == nullptr)
        return false;
    Tally* free = nullptr;
    for (Tally& tally : mine->tallies) {
        const KivGateBase* owner = tally.gate.load(std::memory_order_acquire);
        if (owner == gate) {
            tally.keys.store(tally.keys.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            return true;
        }
        // The search goes on past a free tally, because the gate's own may come later and a second
        // one would split its count.
        if (owner == nullptr && free == nullptr)
            free = &tally;
    }
    if (free == nullptr)
        return false;
    // The count is reset before the gate is published, since forget() leaves the old number
    // behind; a reader that sees the new gate cannot see that old number.
    free->keys.store(1, std::memory_order_relaxed);
    free->gate.store(gate, std::memory_order_release);
    return true;
}

std::uint32_t tallied(const KivGateBase* gate) {
    std::uint32_t n = 0;
    for (ThreadSlots* record = head.load(std::memory_order_acquire); record != nullptr;
         record = record->next) {
        for (Tally& tally : record->tallies) {
            if (tally.gate.load(std::memory_order_acquire) == gate)
                n += tally.keys.load(std::memory_order_relaxed);
        }
    }
    return n;
}

// Clears the gate from every thread's tallies, so a later gate at the same address does not
// inherit its count.
void forget(const KivGateBase* gate) {
    for (ThreadSlots* record = head.load(std::memory_order_acquire); record != nullptr;
         record = record->next) {
        for (Tally& tally : record->tallies) {
            const KivGateBase* expected = gate;
            tally.gate.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
        }
    }
}

void writerFence() {
    chooseFences();
    if (asymmetricFences.load(std::memory_order_relaxed))
        membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
    else
        std::atomic_thread_fence(std::memory_order_seq_cst);
}

std::uint32_t count(const KivGateBase* gate) {
    return countSlots(
        [gate](const KivKeySlot& slot) { return slot.gate.load(std::memory_order_acquire) == gate; });
}

std::uint32_t count(const KivServer* server) {
    return countSlots(
        [server](const KivKeySlot& slot) { return slot.server.load(std::memory_order_acquire) == server; });
}

bool callingThreadHolds(const KivGateBase* gate) {
    return ownSlot(
        [gate](const KivKeySlot& slot) { return slot.gate.load(std::memory_order_relaxed) == gate; });
}

bool callingThreadHolds(const KivServer* server) {
    return ownSlot(
        [server](const KivKeySlot& slot) { return slot.server.load(std::memory_order_relaxed) == server; });
}

} // namespace kiv::keySlots
