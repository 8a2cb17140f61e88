#pragma once
// Holds the lock of a link protocol's link for as long as it lives, so that an exchange with the emulator
// is not interleaved with another user's requests on the same link:
//
//     KivIfaceLock lock(protocol);   // waits, without a time limit, for the link
//     ... requests ...
//                                    // released when the holder goes
//
// A null protocol or a protocol without locks holds nothing.

#include "interfaces/IOrvProtocol.h"

class KivIfaceLock {
public:
    explicit KivIfaceLock(IOrvProtocol* protocol = nullptr) { attach(protocol); }
    ~KivIfaceLock() { release(); }
    KivIfaceLock(const KivIfaceLock&) = delete;
    KivIfaceLock& operator=(const KivIfaceLock&) = delete;
    // A held lock can change hands, as a connection's lock passes to the target that takes the link over.
    KivIfaceLock(KivIfaceLock&& other) noexcept;
    KivIfaceLock& operator=(KivIfaceLock&& other) noexcept;

    // Gives up what it holds, then takes the protocol's lock.
    void attach(IOrvProtocol* protocol);
    void release();
    void detach() { release(); }
    bool isHeld() const { return handle_ != nullptr; }

private:
    IOrvProtocol* protocol_ = nullptr;
    OrvLockHandle handle_ = nullptr;
};
