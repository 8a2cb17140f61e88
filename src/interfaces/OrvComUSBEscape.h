#pragma once
// The escape codes of the USB link that carry an argument, and the record of its memory escapes.

#include <cstdint>

enum OrvComUSBEscape : int {
    ORV_USB_ESC_RESET_OR_DRAIN = 4097, // argument bit 2: Reset; else bit 3: drop what is waiting
    ORV_USB_ESC_CLAIM_SHARING = 4102,  // argument: u32 sharing value
    ORV_USB_ESC_READ_MEMORY_1 = 4112,  // argument: OrvUsbMemory
    ORV_USB_ESC_WRITE_MEMORY_1 = 4113,
    ORV_USB_ESC_READ_MEMORY_2 = 4114,
    ORV_USB_ESC_WRITE_MEMORY_2 = 4115,
    ORV_USB_ESC_DRIVER_WORD = 4116, // argument: 2 bytes
    ORV_USB_ESC_DRIVER_BLOCK_A = 4117,
    ORV_USB_ESC_DRIVER_BLOCK_B = 4118,
    ORV_USB_ESC_READ_MEMORY_3 = 4119,
    ORV_USB_ESC_SHARING_STATE = 4120, // argument: u32
    ORV_USB_ESC_DRIVER_WORDS = 4121,  // argument: eight u32
    ORV_USB_ESC_EMPTY_TEXT = 8192,    // argument: a text buffer
};

// A device memory transfer. The record never leaves the process, so `data` is a pointer of the host's
// width.
struct OrvUsbMemory {
    std::uint16_t address;
    std::uint16_t length;
    std::uint8_t* data;
};
