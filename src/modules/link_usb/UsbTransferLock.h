#pragma once
// The process-wide lock "OrvComUSB" held around every transfer and "!" command of every USB link, on a
// computer with more than one processor. A holder that died leaves it abandoned, which the next owner
// takes over.

#include "platform/NamedMutex.h"

class UsbTransferLock {
public:
    explicit UsbTransferLock(int processors);
    ~UsbTransferLock();
    UsbTransferLock(const UsbTransferLock&) = delete;
    UsbTransferLock& operator=(const UsbTransferLock&) = delete;

    // Made by the first link that needs it; null on a computer with one processor.
    static platform::NamedMutex* mutex(int processors);

private:
    platform::NamedMutex* mutex_;
    bool held_ = false;
};
