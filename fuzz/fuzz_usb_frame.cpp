// The framer's decoding of 64-byte frames from a device's input pipe, frame after frame, with the channel
// modes set from the first byte.

#include "modules/link_usb/UsbFramer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    UsbFramer framer;
    framer.apply(data[0] & 1 ? "e 1:f" : "e 123:c");
    for (size_t at = 1; at + UsbFramer::FRAME_SIZE <= size; at += UsbFramer::FRAME_SIZE)
        (void)framer.decode(data + at);
    (void)framer.statistics();
    return 0;
}
