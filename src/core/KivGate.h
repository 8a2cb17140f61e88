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

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/KivGateManager.h"
#include "core/KivServer.h"

class KivGateBase : public KivGateAndServerBase {
public:
    static constexpr std::uint32_t disconnectPending = 0x80000000u;

    const std::string& name() const { return name_; }
    std::uint32_t refCnt() const { return refCnt_.load(std::memory_order_relaxed); }
    std::uint32_t lockCount() const { return lockCount_.load(std::memory_order_relaxed); }
    // The connected server, or null.
    KivServer* connectedServer() const { return server_.load(); }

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
    void* typedConnected() const { return typed_.load(); }
    // The disconnect protocol shared by all gate types.
    void disconnectGate();
    // Removes the name and checks the invariants; called by the typed destructor after disconnect.
    void unregister();

private:
    template <class T, bool Exclusive> friend class KivGateHold;

    // Key acquisition and release; the result is the server (null for an empty key) and, through
    // typed, the pointer of the gate's type.
    KivServer* acquireShared(void*& typed);
    void releaseShared(KivServer* server);
    KivServer* acquireExclusive(void*& typed);
    void releaseExclusive(KivServer* server);

    std::atomic<std::uint32_t> lockCount_{0};
    std::atomic<std::uint32_t> refCnt_{0};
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
    void connect(T* server) {
        disconnect();
        if (server != nullptr && connectedServer() == nullptr)
            attach(static_cast<KivServer*>(server), server, &castServer);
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
        base_ = Exclusive ? gate.acquireExclusive(typed) : gate.acquireShared(typed);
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
            gate_->releaseShared(base_);
        base_ = nullptr;
        server_ = nullptr;
    }

private:
    KivGate<T>* gate_;
    KivServer* base_ = nullptr;
    T* server_ = nullptr;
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
