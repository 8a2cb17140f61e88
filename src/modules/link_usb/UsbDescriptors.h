#pragma once
// Readers of what a USB device answers: its device descriptor, string descriptors, the serial-number
// block and the bulk pipes of its configuration. The bytes come from the device, so every length in
// them is checked against what actually arrived.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct UsbDeviceDescriptor {
    std::array<std::uint8_t, 18> bytes{};
    std::uint16_t bcdUsb = 0;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::uint16_t release = 0;
    std::uint8_t productString = 0;
    std::uint8_t serialString = 0;
};

struct UsbSerialBlock {
    std::uint32_t serial = 0;
    std::uint16_t model = 0;
};

struct UsbBulkPipes {
    int outIndex = -1; // the pipe numbers: places among the endpoints of their interface
    int inIndex = -1;
    std::uint16_t packetSize = 0;
    std::array<std::uint8_t, 7> outEndpoint{};
    std::array<std::uint8_t, 7> inEndpoint{};
};

// Nothing when fewer than 18 bytes came.
std::optional<UsbDeviceDescriptor> readDeviceDescriptor(std::span<const std::uint8_t> bytes);
// The text of a string descriptor; characters beyond 7-bit ASCII become '?'. Nothing when it is not one.
std::optional<std::string> readStringDescriptor(std::span<const std::uint8_t> bytes);
// Nothing when fewer than 8 bytes came.
std::optional<UsbSerialBlock> readSerialBlock(std::span<const std::uint8_t> bytes);
// The output endpoint 0x02 and the input endpoint 0x86, bulk, of 512 or 64 bytes, in one interface and
// of equal packet size. Nothing when no interface has both.
std::optional<UsbBulkPipes> findBulkPipes(std::span<const std::uint8_t> configuration);
