#pragma once
// Typed client handles to servers. A client uses a server only while it holds a key on the gate:
//
//     KivGate<KivConfig> config("KivLoadView-kivConfig");
//     config.connect(&store);
//     if (KivKey<KivConfig> key{config})
//         key->readInt(0, "Load", "Mode", mode);
//     else
//         report("No key to kivConfig");
//
// A disconnect marks the gate, waits until every key on it is released and leaves it unconnected, so
// later keys come back empty instead of reaching a server that is going away.
//
// Every read through a data source takes a shared key, so a shared key costs no lock and no interlocked
// instruction: the gate keeps a few slots, each owned by one thread, and a key only counts itself in
// its thread's slot and then reads the gate's and the server's marks. The rare side pays: a disconnect
// or an exclusive key writes its mark, orders the memory of every thread of the process at once and
// then reads the slots, so either the key sees the mark and gives up or the waiter sees the key. All of
// this lives in the gate, because the program and every module carry their own copy of this code and
// take keys on the same gates.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/KivGateManager.h"
#include "core/KivServer.h"

class KivGateBase : public KivGateAndServerBase {
public:
    static constexpr std::uint32_t disconnectPending = 0x80000000u;

    const std::string& name() const { return name_; }
    // The keys held on the gate, with disconnectPending while a disconnect is under way.
    std::uint32_t refCnt() const;
    // The keys ever taken on the gate.
    std::uint32_t lockCount() const;
    // The shared keys held on the gate.
    std::uint32_t sharedKeys() const;
    // The connected server, or null.
    KivServer* connectedServer() const { return server_.load(std::memory_order_acquire); }

    // Connects to any server whose type fits this gate; a server of another type leaves the gate
    // unconnected. Used where gates and servers are found by name. The type is checked with what the
    // typed connect taught the gate, so a gate that was never connected typed is not connected here.
    void connect(KivServer* server);
    virtual void disconnect() = 0;

    // The held-key records of the calling thread (for tests and diagnostics).
    static bool callingThreadHoldsKeyOn(const KivGateBase* gate);
    static bool callingThreadHoldsKeyOn(const KivServer* server);

protected:
    explicit KivGateBase(std::string_view name);
    ~KivGateBase();

    using Caster = void* (*)(KivServer*);

    // Attaches the server; typed is the same object as the gate's type, caster turns a server of any
    // type into the gate's type (null when it is of another type).
    void attach(KivServer* server, void* typed, Caster caster);
    void* typedConnected() const { return typed_.load(std::memory_order_acquire); }
    // The disconnect protocol shared by all gate types.
    void disconnectGate();
    // Removes the name and checks the invariants; called by the typed destructor after disconnect.
    void unregister();

private:
    template <class T, bool Exclusive> friend class KivGateHold;

    // A thread's share of the gate's keys. Only the owning thread writes held and taken, with plain
    // stores; others only read them. A slot stays with its thread, and passes to a later thread that
    // gets the same identity.
    struct KeySlot {
        std::atomic<std::uintptr_t> owner{0};
        std::atomic<std::uint32_t> held{0};
        std::atomic<std::uint32_t> taken{0};
    };
    static constexpr int slotCount = 8;

    // The calling thread as its thread pointer, which every copy of the code reads alike and which is
    // unique among running threads (it is also the thread's pthread_t).
    static std::uintptr_t callingThread() {
        return reinterpret_cast<std::uintptr_t>(__builtin_thread_pointer());
    }
    // Threads are whole stacks apart, so the bits above the page number spread them over the slots.
    static int firstSlotOf(std::uintptr_t thread) {
        return static_cast<int>((thread >> 12) ^ (thread >> 21)) & (slotCount - 1);
    }
    // The calling thread's slot, claimed now if it has none; null when all are owned by other threads.
    KeySlot* claimSlot(std::uintptr_t self);
    bool callingThreadHoldsSlottedKey() const;

    // Key acquisition and release; the result is the server (null for an empty key) and, through
    // typed, the pointer of the gate's type. A shared key remembers the slot it counted itself in.
    KivServer* acquireShared(void*& typed, KeySlot*& slot) {
        const std::uintptr_t self = callingThread();
        KeySlot& mine = slots_[firstSlotOf(self)];
        if (mine.owner.load(std::memory_order_relaxed) != self ||
            !processBarrier.load(std::memory_order_relaxed))
            return acquireSharedSlowly(typed, slot);
        return holdInSlot(mine, true, typed, slot);
    }
    // Counts the key in the thread's own slot and then reads the marks. Where the waiters order this
    // thread's memory themselves (processBarrier), only the compiler must keep the count first.
    KivServer* holdInSlot(KeySlot& mine, bool processBarrierUsed, void*& typed, KeySlot*& slot) {
        // Release on every store: a waiter that reads any of them sees all this thread did before.
        const std::uint32_t held = mine.held.load(std::memory_order_relaxed);
        mine.held.store(held + 1, std::memory_order_release);
        if (processBarrierUsed)
            std::atomic_signal_fence(std::memory_order_seq_cst);
        else
            std::atomic_thread_fence(std::memory_order_seq_cst);
        KivServer* server = usableServer();
        if (server == nullptr) {
            mine.held.store(held, std::memory_order_release);
            return nullptr;
        }
        mine.taken.store(mine.taken.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        typed = typed_.load(std::memory_order_acquire);
        slot = &mine;
        return server;
    }
    // The same for a thread without a slot on this gate yet, or where no process-wide barrier exists.
    KivServer* acquireSharedSlowly(void*& typed, KeySlot*& slot);
    void releaseShared(KivServer* server, KeySlot* slot) {
        if (slot != nullptr)
            slot->held.store(slot->held.load(std::memory_order_relaxed) - 1, std::memory_order_release);
        else
            releaseCounted(server);
    }
    // Shared keys of threads without a slot, counted in the gate.
    KivServer* acquireCounted(void*& typed);
    void releaseCounted(KivServer* server);
    KivServer* acquireExclusive(void*& typed);
    void releaseExclusive(KivServer* server);
    // Whether the server may be used through a key that has just counted itself: no disconnect marked,
    // connected, not held by an exclusive key.
    KivServer* usableServer() const {
        if ((counted_.load(std::memory_order_acquire) & disconnectPending) != 0)
            return nullptr;
        KivServer* server = server_.load(std::memory_order_acquire);
        if (server == nullptr || server->closing_.load(std::memory_order_acquire) != 0)
            return nullptr;
        return server;
    }

    // Whether disconnects and exclusive keys order every thread's memory with a process-wide barrier
    // (the membarrier system call), so that a shared key needs no fence of its own. Chosen before the
    // first slot is claimed; every copy of this code asks the same kernel and so chooses alike.
    static inline std::atomic<bool> processBarrier{false};
    static void chooseBarrier();
    // Between writing a mark and reading the counts of the keys.
    static void waiterFence();

    // disconnectPending, and the keys counted here instead of in a slot: exclusive keys and shared keys
    // of threads without a slot.
    std::atomic<std::uint32_t> counted_{0};
    // The shared keys among the counted ones.
    std::atomic<std::uint32_t> countedShared_{0};
    // Keys taken that were counted here.
    std::atomic<std::uint32_t> countedTaken_{0};
    KeySlot slots_[slotCount];
    std::string name_;
    std::atomic<KivServer*> server_{nullptr};
    std::atomic<void*> typed_{nullptr};
    std::atomic<Caster> caster_{nullptr};
    bool unregistered_ = false;
};

template <class T> class KivGate : public KivGateBase {
public:
    explicit KivGate(std::string_view name) : KivGateBase(name) {}
    ~KivGate() {
        disconnect();
        unregister();
    }

    // Disconnects first; a null server leaves the gate unconnected.
    void connect(T* server) requires std::is_base_of_v<KivServer, T> {
        disconnect();
        if (server != nullptr && connectedServer() == nullptr)
            attach(static_cast<KivServer*>(server), server, &castServer);
    }
    // A gate typed by a small interface that a lower room declares and a server above implements beside
    // being a server: the gate holds the server and hands out the interface.
    template <class S>
    requires(!std::is_base_of_v<KivServer, T> && std::is_base_of_v<KivServer, S> &&
             std::is_convertible_v<S*, T*>) void connect(S* server) {
        disconnect();
        if (server != nullptr && connectedServer() == nullptr)
            attach(static_cast<KivServer*>(server), static_cast<T*>(server), &castServer);
    }
    using KivGateBase::connect;

    void disconnect() override { disconnectGate(); }

    // The connected server as T, or null; use it only through a key.
    T* server() const { return static_cast<T*>(typedConnected()); }

private:
    static void* castServer(KivServer* server) { return dynamic_cast<T*>(server); }
};

// What both kinds of key share: the server is taken when the key is made and given back once, by
// unlock() or when the key goes.
template <class T, bool Exclusive> class KivGateHold {
public:
    explicit KivGateHold(KivGate<T>& gate) : gate_(&gate) {
        void* typed = nullptr;
        base_ = Exclusive ? gate.acquireExclusive(typed) : gate.acquireShared(typed, slot_);
        server_ = static_cast<T*>(typed);
    }
    ~KivGateHold() { unlock(); }
    KivGateHold(const KivGateHold&) = delete;
    KivGateHold& operator=(const KivGateHold&) = delete;

    explicit operator bool() const { return server_ != nullptr; }
    T* operator->() const { return server_; }
    T& operator*() const { return *server_; }
    T* get() const { return server_; }

    void unlock() {
        if (base_ == nullptr)
            return;
        if (Exclusive)
            gate_->releaseExclusive(base_);
        else
            gate_->releaseShared(base_, slot_);
        base_ = nullptr;
        server_ = nullptr;
    }

private:
    KivGate<T>* gate_;
    KivServer* base_ = nullptr;
    T* server_ = nullptr;
    typename KivGateBase::KeySlot* slot_ = nullptr;
};

// A shared key: many holders at once; empty when the gate is unconnected, being disconnected, or its
// server is held by an exclusive key.
template <class T> class KivKey : public KivGateHold<T, false> {
public:
    using KivGateHold<T, false>::KivGateHold;
};

// An exclusive key: waits until no shared key is held on any gate of the server, and refuses shared keys
// while it is held. Empty when the gate is unconnected or being disconnected, and when the calling
// thread already holds a key on the server (it would wait for itself).
template <class T> class KivGateWriteLock : public KivGateHold<T, true> {
public:
    using KivGateHold<T, true>::KivGateHold;
};
