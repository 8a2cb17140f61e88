/*
 * Remembers which thread has claimed the link and complains in a message box when a call does not
 * fit that claim. Nobody is blocked or refused: sync() moves owner_ and depth_, check() compares
 * owner_ with the calling thread, and the caller carries on afterwards.
 */
#include "modules/link_usb/UsbAccessLock.h"

#include "modules/link_usb/UsbLog.h"
#include "platform/MessageSink.h"

#include <cstring>

namespace {

void complain(const char* text) {
    platform::MessageRequest box;
    box.text = text;
    box.caption = UsbAccessLock::TITLE;
    box.icon = platform::MessageIcon::Error;
    platform::showMessage(box);
}

} // namespace

void UsbAccessLock::sync(const char* value) {
    long self = usbLogThreadId();
    const char* complaint = nullptr;
    {
        std::lock_guard guard(mutex_);
        bool leaving = !value || !*value || std::strcmp(value, "exit") == 0;
        if (!leaving) {
            if (owner_ == self) {
                ++depth_;
            } else {
                if (owner_ > 0)
                    complaint = "!sync enter called without !sync exit";
                // A newcomer takes over the claim even while complaining, and the earlier owner's
                // nesting is dropped. Enter, enter, exit, exit takes depth_ through 0, 1, 0 and
                // then frees the link.
                owner_ = self;
                depth_ = 0;
            }
        } else if (owner_ <= 0) {
            complaint = "!sync exit called without !sync enter";
            // A stray exit also turns -1 into 0, so check() complains from then on until a thread
            // enters.
            owner_ = 0;
        } else if (depth_ > 0) {
            --depth_;
        } else {
            owner_ = 0;
        }
    }
    // The box waits for the user; the lock is not held meanwhile.
    if (complaint)
        complain(complaint);
}

void UsbAccessLock::check() {
    const char* complaint = nullptr;
    {
        std::lock_guard guard(mutex_);
        if (owner_ == 0)
            complaint = "OrvCom function called without access locking";
        else if (owner_ > 0 && owner_ != usbLogThreadId())
            complaint = "OrvCom function called from different thread";
    }
    if (complaint)
        complain(complaint);
}

long UsbAccessLock::owner() const {
    std::lock_guard guard(mutex_);
    return owner_;
}

int UsbAccessLock::depth() const {
    std::lock_guard guard(mutex_);
    return depth_;
}
