#pragma once
// The messages between a USB device stand-in and its users: one frame each way per request, a 32-bit
// little-endian length and the message bytes. A request opens the device or one of its pipes, or
// carries a control request; the reply carries a status and the output bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform {

// Status numbers of a device reply, as the link's error texts print them.
enum UsbStatus : std::uint32_t {
    UsbOk = 0,
    UsbNotFound = 2,
    UsbAccessDenied = 5,
    UsbNotSupported = 50,
    UsbFailed = 31,
    UsbNoReply = 121, // also: a pipe transfer whose wait elapsed
};

// The device itself rather than one of its pipes.
constexpr int USB_DEVICE_ITSELF = 0xFF;
// The device opened without access to it, as a system lets any process read what a device is: its
// descriptors can be read while another process holds it, nothing else.
constexpr int USB_DEVICE_ATTRIBUTES = 0xFE;
// No message is larger: the largest transfer and a header.
constexpr std::size_t USB_MAX_MESSAGE = 0x10000 + 64;

struct UsbRequest {
    enum Kind : std::uint8_t { Open = 1, Control = 2, Write = 3, Read = 4 };
    Kind kind = Open;
    int pipe = USB_DEVICE_ITSELF; // Open: the pipe index, or the device itself
    std::uint32_t code = 0;       // Control: the control code; Write, Read: how long the device may wait (ms)
    std::uint32_t outSize = 0;    // Control, Read: the most output bytes the caller takes
    std::vector<std::uint8_t> input; // Control: the input; Write: the bytes
};

struct UsbReply {
    std::uint32_t status = UsbOk;
    std::vector<std::uint8_t> data;
};

std::vector<std::uint8_t> encodeUsbRequest(const UsbRequest& request);
std::optional<UsbRequest> decodeUsbRequest(std::span<const std::uint8_t> message);
std::vector<std::uint8_t> encodeUsbReply(const UsbReply& reply);
std::optional<UsbReply> decodeUsbReply(std::span<const std::uint8_t> message);

// Writes one frame; false when the peer is gone.
bool writeUsbMessage(int fd, std::span<const std::uint8_t> message);
// Reads one frame within the time-out (milliseconds, for the whole frame). Nothing when the peer closed,
// sent a frame larger than USB_MAX_MESSAGE, or was silent too long.
std::optional<std::vector<std::uint8_t>> readUsbMessage(int fd, int timeoutMs);

} // namespace platform
