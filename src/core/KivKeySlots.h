#pragma once
// Where the shared keys of every thread are recorded. A shared key is taken on every read through a
// gate, so taking one writes only to slots of the calling thread and reads the gate's marks, with no
// lock and no interlocked instruction. The rare side pays instead: a disconnect or an exclusive key
// publishes its mark, then calls writerFence(), which orders the memory of every running thread of the
// process at once, and then scans the slots of all threads. Either the key's thread sees the mark and
// gives up, or the scan sees the key and waits for it.
//
// Where the system offers no process-wide barrier, readerFence() is an ordinary full fence.

#include <atomic>
#include <cstdint>

class KivGateBase;
class KivServer;

struct KivKeySlot {
    std::atomic<const KivGateBase*> gate{nullptr};
    std::atomic<const KivServer*> server{nullptr};
};

namespace kiv::keySlots {

// Set once, before the first slot is handed out; never changes afterwards.
extern std::atomic<bool> asymmetricFences;

// A free slot of the calling thread with the gate already recorded, or null when all are taken or the
// thread is ending (the caller then counts the key in the gate instead).
KivKeySlot* claim(const KivGateBase* gate);

inline void release(KivKeySlot* slot) {
    slot->server.store(nullptr, std::memory_order_relaxed);
    // Release: what the holder did through the key comes before a scan that finds the slot empty.
    slot->gate.store(nullptr, std::memory_order_release);
}

// Counts one key taken on the gate in the calling thread's tally; false when the thread has no tally
// free for the gate (the caller then counts it in the gate). A tally is only ever written by its thread
// while it holds a key on the gate, so it is settled once a disconnect has waited for the keys.
bool tallyKey(const KivGateBase* gate);
// The keys taken on the gate as tallied by all threads.
std::uint32_t tallied(const KivGateBase* gate);
// Drops the gate's tallies; called when the gate goes, after its last disconnect.
void forget(const KivGateBase* gate);

// Between a key's slot write and its read of the gate's or server's mark.
inline void readerFence() {
    if (asymmetricFences.load(std::memory_order_relaxed))
        std::atomic_signal_fence(std::memory_order_seq_cst);
    else
        std::atomic_thread_fence(std::memory_order_seq_cst);
}

// Between publishing a mark and scanning the slots.
void writerFence();

// The keys recorded in the slots of all threads on the gate or the server.
std::uint32_t count(const KivGateBase* gate);
std::uint32_t count(const KivServer* server);

// Whether a slot of the calling thread holds a key on the gate or the server.
bool callingThreadHolds(const KivGateBase* gate);
bool callingThreadHolds(const KivServer* server);

} // namespace kiv::keySlots
