/*
 * Takes and gives back one link lock through its protocol. handle_ is set only after a successful
 * wait, so a non-null handle means a held lock. Attaching and move assignment release the old lock
 * first, and a move leaves its source empty.
 */
#include "core/KivIfaceLock.h"

#include <utility>

void KivIfaceLock::attach(IOrvProtocol* protocol) {
    release();
    protocol_ = protocol;
    if (protocol_ == nullptr)
        return;
    OrvLockHandle handle = protocol_->LockCreate();
    if (handle == nullptr)
        return;
    // A lock object whose wait failed is not held: releasing it later would unlock someone else's lock.
    if (protocol_->LockWait(handle, -1) == 0) {
        protocol_->LockDestroy(handle);
        return;
    }
    handle_ = handle;
}

void KivIfaceLock::release() {
    if (handle_ != nullptr) {
        protocol_->LockRelease(handle_);
        protocol_->LockDestroy(handle_);
        handle_ = nullptr;
    }
    protocol_ = nullptr;
}

KivIfaceLock::KivIfaceLock(KivIfaceLock&& other) noexcept
    : protocol_(std::exchange(other.protocol_, nullptr)), handle_(std::exchange(other.handle_, nullptr)) {}

KivIfaceLock& KivIfaceLock::operator=(KivIfaceLock&& other) noexcept {
    // Moving a holder onto itself must keep the lock, which release() would give up.
    if (this != &other) {
        release();
        protocol_ = std::exchange(other.protocol_, nullptr);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}
