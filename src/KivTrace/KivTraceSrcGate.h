#pragma once
// A gate to a trace source that remembers that it was connected or disconnected, so that whatever reads
// through it (the sample cache, a trace cursor) forgets what it held from the previous source.

#include <atomic>

#include "KivTrace/KivTraceSrc.h"
#include "core/KivGate.h"

class KivTraceSrcGate final : public KivGate<KivTraceSrc> {
public:
    using KivGate<KivTraceSrc>::KivGate;
    using KivGate<KivTraceSrc>::connect;
    // A reconnection disconnects first, so this marks every change of source.
    void disconnect() override {
        KivGate<KivTraceSrc>::disconnect();
        changed_.store(true);
    }
    // Read first: a plain load costs nothing on the path that steps sample by sample.
    bool takeChanged() { return changed_.load(std::memory_order_acquire) && changed_.exchange(false); }

private:
    std::atomic<bool> changed_{true};
};
