#pragma once
// A gate that remembers that it was connected or disconnected, so that whatever reads through it (the
// sample cache and a trace cursor over a source, a trace window over its cursor) forgets what it built
// from the previous server.

#include <atomic>

#include "core/KivGate.h"

template <class T> class KivTraceChangeGate final : public KivGate<T> {
public:
    using KivGate<T>::KivGate;
    using KivGate<T>::connect;
    // A reconnection disconnects first, so this marks every change of server.
    void disconnect() override {
        KivGate<T>::disconnect();
        changed_.store(true);
    }
    // Read first: a plain load costs nothing on the path that steps sample by sample.
    bool takeChanged() { return changed_.load(std::memory_order_acquire) && changed_.exchange(false); }

private:
    std::atomic<bool> changed_{true};
};
