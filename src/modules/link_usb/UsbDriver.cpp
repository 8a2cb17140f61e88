/*
 * Builds the driver's control requests and checks the replies. The reads and writes go through
 * usbControl, which returns how many bytes came, and that count goes with the reply to the
 * decoders, so stale buffer contents are not decoded. Functions that return a status pass on the
 * driver's own, or UsbFailed when the request succeeded but the reply is unusable. The memory
 * functions return a byte count or -1 instead.
 */
#include "modules/link_usb/UsbDriver.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr std::uint16_t SERIAL_BLOCK_ADDRESS = 0x1FE8;
constexpr std::size_t SERIAL_BLOCK_LENGTH = 24;
constexpr std::size_t DESCRIPTOR_BUFFER = 256;

std::uint32_t readString(platform::UsbHandle& handle, std::uint8_t index, std::string& text) {
    std::uint8_t reply[DESCRIPTOR_BUFFER];
    std::size_t got = 0;
    std::uint32_t status = usbControl(handle, USB_GET_STRING, {&index, 1}, reply, &got);
    if (status != platform::UsbOk)
        return status;
    auto decoded = readStringDescriptor({reply, got});
    if (!decoded)
        return platform::UsbFailed;
    text = *decoded;
    return platform::UsbOk;
}

} // namespace

std::uint32_t usbControl(platform::UsbHandle& handle, UsbFunction function,
                         std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                         std::size_t* returned) {
    // The function number is shifted past the two low bits of the code: 1018 becomes 0xA7F70FE8.
    return handle.control(usbControlCode(function), input.data(), input.size(), output.data(), output.size(),
                          returned);
}

std::uint32_t readUsbIdentity(platform::UsbHandle& handle, UsbIdentity& identity) {
    std::uint8_t bytes[18];
    std::size_t got = 0;
    std::uint32_t status = usbControl(handle, USB_GET_DEVICE_DESCRIPTOR, {}, bytes, &got);
    if (status != platform::UsbOk)
        return status;
    auto descriptor = readDeviceDescriptor({bytes, got});
    if (!descriptor)
        return platform::UsbFailed;
    // Cleared once the descriptor has been decoded: a failure before this leaves the caller's
    // record alone, a failure after it leaves a partly filled one.
    identity = UsbIdentity{};
    identity.descriptor = *descriptor;
    // Index 0 means that the device has no such string.
    if (descriptor->productString) {
        status = readString(handle, descriptor->productString, identity.productName);
        if (status != platform::UsbOk)
            return status;
    }
    if (descriptor->serialString)
        return readString(handle, descriptor->serialString, identity.serialText);
    std::uint8_t block[SERIAL_BLOCK_LENGTH];
    // The 24 bytes fit in one memory piece. readSerialBlock needs the first 8, so a shorter reply
    // can still do.
    int read = readUsbMemory(handle, USB_READ_MEMORY_1, SERIAL_BLOCK_ADDRESS, block, sizeof block);
    auto serial = read < 0 ? std::nullopt : readSerialBlock({block, static_cast<std::size_t>(read)});
    if (!serial)
        return platform::UsbFailed;
    char text[16];
    // A 32-bit number has at most 10 decimal digits, so the text fits.
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(serial->serial));
    identity.serialText = text;
    identity.model = serial->model;
    return platform::UsbOk;
}

std::uint32_t readUsbPipes(platform::UsbHandle& handle, std::optional<UsbBulkPipes>& pipes) {
    std::uint8_t request[DESCRIPTOR_BUFFER] = {};
    std::uint8_t reply[DESCRIPTOR_BUFFER];
    std::size_t got = 0;
    std::uint32_t status = usbControl(handle, USB_GET_CONFIGURATION, request, reply, &got);
    if (status != platform::UsbOk)
        return status;
    // At most 256 bytes of configuration reach the search; a longer one is searched as far as it
    // came.
    pipes = findBulkPipes({reply, got});
    return platform::UsbOk;
}

std::uint32_t readSharingState(platform::UsbHandle& handle, std::uint32_t& state) {
    std::uint8_t reply[4];
    std::size_t got = 0;
    std::uint32_t status = usbControl(handle, USB_SHARING_STATE, {}, reply, &got);
    if (status != platform::UsbOk)
        return status;
    if (got != 4)
        return platform::UsbFailed;
    // Low byte first. The top byte is widened before its shift, since its bit 7 would otherwise
    // land in the sign bit of an int.
    state = reply[0] | reply[1] << 8 | reply[2] << 16 | std::uint32_t(reply[3]) << 24;
    return platform::UsbOk;
}

int readUsbMemory(platform::UsbHandle& handle, UsbFunction function, std::uint16_t address,
                  std::uint8_t* data, std::size_t length) {
    // A longer request is shortened, not refused. A caller that wants 100 bytes gets at most 64
    // and must go on from the returned count.
    if (length > USB_MEMORY_PIECE)
        length = USB_MEMORY_PIECE;
    // Address low byte first, then the length: 24 bytes at 0x1FE8 are requested as E8 1F 18 00.
    std::uint8_t request[4] = {static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
                               static_cast<std::uint8_t>(length), 0};
    std::size_t got = 0;
    if (usbControl(handle, function, request, {data, length}, &got) != platform::UsbOk)
        return -1;
    return static_cast<int>(got);
}

int writeUsbMemory(platform::UsbHandle& handle, UsbFunction function, std::uint16_t address,
                   const std::uint8_t* data, std::size_t length) {
    if (length > USB_MEMORY_PIECE)
        length = USB_MEMORY_PIECE;
    std::uint8_t request[4 + USB_MEMORY_PIECE] = {static_cast<std::uint8_t>(address),
                                                  static_cast<std::uint8_t>(address >> 8),
                                                  static_cast<std::uint8_t>(length), 0};
    // The data follows the 4-byte header. The whole 68-byte array is sent, with zeros behind a
    // shorter piece.
    std::copy(data, data + length, request + 4);
    std::uint8_t reply[4];
    std::size_t got = 0;
    if (usbControl(handle, function, request, reply, &got) != platform::UsbOk || got != 4)
        return -1;
    std::uint32_t written = reply[0] | reply[1] << 8 | reply[2] << 16 | std::uint32_t(reply[3]) << 24;
    // A device that claims more than it was given moved what it was given.
    return static_cast<int>(std::min<std::uint32_t>(written, static_cast<std::uint32_t>(length)));
}

std::string usbPipePath(const std::string& devicePath, int pipe) {
    char suffix[16];
    // At least two digits: pipe 1 ends in Pipe01.
    std::snprintf(suffix, sizeof suffix, "\\Pipe%02d", pipe);
    return devicePath + suffix;
}

std::uint16_t effectiveUsbVersion(std::uint16_t bcdUsb, std::uint16_t packetSize) {
    return bcdUsb == 0x0200 && packetSize == 64 ? 0x0110 : bcdUsb;
}
