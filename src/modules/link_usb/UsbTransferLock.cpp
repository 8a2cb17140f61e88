#include "modules/link_usb/UsbTransferLock.h"

#include "platform/NamedObject.h"

#include <mutex>

platform::NamedMutex* UsbTransferLock::mutex(int processors) {
    // The named-object folder is settled first, so that it outlives the mutex, which needs it to close.
    static const bool folderFirst = !platform::namedObjectFolder().empty();
    static platform::NamedMutex mutex;
    static std::once_flag made;
    if (processors <= 1 || !folderFirst)
        return nullptr;
    std::call_once(made, [] { mutex.create("OrvComUSB", false); });
    return mutex.isOpen() ? &mutex : nullptr;
}

UsbTransferLock::UsbTransferLock(int processors) : mutex_(mutex(processors)) {
    if (!mutex_)
        return;
    auto waited = mutex_->lock();
    held_ = waited == platform::NamedMutex::Wait::Acquired || waited == platform::NamedMutex::Wait::Abandoned;
}

UsbTransferLock::~UsbTransferLock() {
    if (held_)
        mutex_->unlock();
}
