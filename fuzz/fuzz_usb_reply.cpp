// What a USB device answers: the reply frame, then the readers of its descriptors and serial block. The
// first byte chooses the reader, so one corpus reaches all of them.

#include "modules/link_usb/UsbDescriptors.h"
#include "platform/UsbWire.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    std::span<const std::uint8_t> bytes(data + 1, size - 1);
    switch (data[0] % 5) {
    case 0:
        if (auto reply = platform::decodeUsbReply(bytes))
            (void)findBulkPipes(reply->data);
        break;
    case 1:
        (void)readDeviceDescriptor(bytes);
        break;
    case 2:
        (void)readStringDescriptor(bytes);
        break;
    case 3:
        (void)readSerialBlock(bytes);
        break;
    case 4:
        if (auto pipes = findBulkPipes(bytes))
            (void)pipes->packetSize;
        (void)platform::decodeUsbRequest(bytes);
        break;
    }
    return 0;
}
