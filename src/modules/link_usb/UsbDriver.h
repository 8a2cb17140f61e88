#pragma once
// The control requests of the emulator line's USB driver, and the reads that both the device lister
// and the link make of a device: who it is, where its pipes are, whether others share it.

#include "modules/link_usb/UsbDescriptors.h"
#include "platform/UsbDevice.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// Function numbers; the control code carries the number in its bits 2-13.
enum UsbFunction : std::uint32_t {
    USB_GET_CONFIGURATION = 999,
    USB_ABORT_DEVICE = 1000,
    USB_ABORT_PIPE = 1001,
    USB_GET_DEVICE_DESCRIPTOR = 1004,
    USB_GET_STRING = 1005,
    USB_GET_DRIVER_VERSION = 1006,
    USB_RESET_DEVICE = 1007,
    USB_READ_MEMORY_1 = 1008,
    USB_WRITE_MEMORY_1 = 1009,
    USB_READ_MEMORY_2 = 1010,
    USB_WRITE_MEMORY_2 = 1011,
    USB_DRIVER_WORD = 1012,
    USB_DRIVER_BLOCK_A = 1013,
    USB_READ_MEMORY_3 = 1014,
    USB_DRIVER_BLOCK_B = 1015,
    USB_WRITE_READ = 1016,
    USB_CLAIM_SHARING = 1017,
    USB_SHARING_STATE = 1018,
    USB_DRIVER_WORDS = 1019,
};

constexpr std::uint32_t usbControlCode(std::uint32_t function) {
    return 0xA7F70000u | function << 2;
}

// A device memory piece moves at most this many bytes.
constexpr std::size_t USB_MEMORY_PIECE = 64;

std::uint32_t usbControl(platform::UsbHandle& handle, UsbFunction function,
                         std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                         std::size_t* returned);

struct UsbIdentity {
    UsbDeviceDescriptor descriptor;
    std::string productName; // empty when the device names none
    std::string serialText;
    std::uint16_t model = 0; // from the serial block; 0 when a serial string exists
};

// The device descriptor, the product string and the serial string, or the serial block when there is
// no serial string. UsbOk or the status of the read that failed.
std::uint32_t readUsbIdentity(platform::UsbHandle& handle, UsbIdentity& identity);
// The bulk pipes from the configuration descriptor; UsbOk with nothing when the device has none usable.
std::uint32_t readUsbPipes(platform::UsbHandle& handle, std::optional<UsbBulkPipes>& pipes);
// The sharing state; bit 0 is set while another program holds the device shared.
std::uint32_t readSharingState(platform::UsbHandle& handle, std::uint32_t& state);
// One memory piece of at most USB_MEMORY_PIECE bytes; the bytes moved, -1 when the driver failed.
int readUsbMemory(platform::UsbHandle& handle, UsbFunction function, std::uint16_t address,
                  std::uint8_t* data, std::size_t length);
int writeUsbMemory(platform::UsbHandle& handle, UsbFunction function, std::uint16_t address,
                   const std::uint8_t* data, std::size_t length);
// The pipe's file name below the device path.
std::string usbPipePath(const std::string& devicePath, int pipe);
// The 2.0 device that runs with 64-byte packets counts as 1.1.
std::uint16_t effectiveUsbVersion(std::uint16_t bcdUsb, std::uint16_t packetSize);
