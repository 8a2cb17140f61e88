#pragma once
// The lock object of the target manager: one mutex, named across processes or private to this object.
// As with the system's own mutexes, ownership belongs to the thread that took it, whichever object of
// this process took it: every object of one name shares one mutex, so a thread that holds it through one
// object may take it again through another (each take needs its own release), and another thread waits.

#include "interfaces/IOrvSync.h"

#include <memory>

namespace orvtm {

class SyncMutex;

class OrvSync final : public IOrvSync {
public:
    static constexpr int VERSION = 100;

    OrvSync() = default;
    virtual ~OrvSync() { Close(); }
    OrvSync(const OrvSync&) = delete;
    OrvSync& operator=(const OrvSync&) = delete;

    const char* InterfaceName() override { return IORV_SYNC_NAME; }
    int InterfaceVersion() override { return IORV_SYNC_VERSION; }
    const char* Name() override { return "OrvSync"; }
    int Version() override { return VERSION; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}

    int Create(const char* name, int initiallyOwned) override;
    int Close() override;
    int Reserved8() override { return 0; }
    int Lock(int timeoutMs) override;
    int Unlock() override;

    // Whether the last Lock found the mutex left by a holder that ended without releasing it.
    bool lastLockAbandoned() const { return abandoned_; }

private:
    std::shared_ptr<SyncMutex> mutex_;
    bool abandoned_ = false;
};

} // namespace orvtm
