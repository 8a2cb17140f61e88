#pragma once
// The simulated emulator a test starts serves over USB once its program has made its device, which a
// busy machine can start seconds late.

#include "Eventually.h"
#include "platform/UsbDevice.h"

// Whether an emulator's device shows within the state limit.
inline bool usbEmulatorShows() {
    return eventually([] { return !platform::listUsbDevices(platform::USB_EMULATOR_CLASS).empty(); });
}
