/*
 * Turns the raw bytes of a device's replies into small records, or into nothing when they are too
 * short or of the wrong kind. The functions keep no state and work on a span of the bytes
 * received, so lengths stated inside the data are cut to that span. findBulkPipes walks the
 * descriptor list in order and stops at the first interface that offers both endpoints.
 */
#include "modules/link_usb/UsbDescriptors.h"

#include <algorithm>

namespace {

constexpr std::uint8_t INTERFACE_DESCRIPTOR = 4;
constexpr std::uint8_t ENDPOINT_DESCRIPTOR = 5;
constexpr std::uint8_t STRING_DESCRIPTOR = 3;
constexpr std::uint8_t BULK = 2;
constexpr std::uint8_t OUTPUT_ENDPOINT = 0x02;
constexpr std::uint8_t INPUT_ENDPOINT = 0x86;

// Little-endian: 00 02 reads as 0x0200. There is no range check here, so callers make sure that at
// + 1 lies inside the span.
std::uint16_t u16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

bool usablePacket(std::uint16_t size) {
    return size == 512 || size == 64;
}

} // namespace

std::optional<UsbDeviceDescriptor> readDeviceDescriptor(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 18)
        return std::nullopt;
    UsbDeviceDescriptor descriptor;
    std::copy_n(bytes.begin(), 18, descriptor.bytes.begin());
    descriptor.bcdUsb = u16(bytes, 2);
    descriptor.vendor = u16(bytes, 8);
    descriptor.product = u16(bytes, 10);
    descriptor.release = u16(bytes, 12);
    descriptor.productString = bytes[15];
    descriptor.serialString = bytes[16];
    return descriptor;
}

std::optional<std::string> readStringDescriptor(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 2 || bytes[1] != STRING_DESCRIPTOR || bytes[0] < 2)
        return std::nullopt;
    std::size_t length = std::min<std::size_t>(bytes[0], bytes.size());
    std::string text;
    // A cut-off last character is dropped: with length 7 the units at 2 and 4 are read and byte 6
    // is ignored.
    for (std::size_t at = 2; at + 1 < length; at += 2) {
        std::uint16_t unit = u16(bytes, at);
        if (unit == 0)
            break;
        text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    return text;
}

std::optional<UsbSerialBlock> readSerialBlock(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8)
        return std::nullopt;
    UsbSerialBlock block;
    // Two little-endian words, low word first: 78 56 34 12 gives 0x12345678.
    block.serial = static_cast<std::uint32_t>(u16(bytes, 0)) | static_cast<std::uint32_t>(u16(bytes, 2))
                                                                   << 16;
    block.model = u16(bytes, 4);
    return block;
}

std::optional<UsbBulkPipes> findBulkPipes(std::span<const std::uint8_t> configuration) {
    if (configuration.size() < 4)
        return std::nullopt;
    std::size_t end = std::min<std::size_t>(u16(configuration, 2), configuration.size());
    UsbBulkPipes found;
    std::uint16_t outPacket = 0, inPacket = 0;
    int endpointIndex = 0;
    for (std::size_t at = 0; at + 2 <= end;) {
        std::uint8_t length = configuration[at];
        // A length below 2 could not cover its own header, and 0 would keep the loop in place. A
        // descriptor that reaches past the end was cut off.
        if (length < 2 || at + length > end)
            break;
        std::uint8_t type = configuration[at + 1];
        if (type == INTERFACE_DESCRIPTOR) {
            // An interface with only one of the two endpoints is no use; the search goes on in the next.
            found = UsbBulkPipes{};
            endpointIndex = 0;
        } else if (type == ENDPOINT_DESCRIPTOR && length >= 7) {
            auto endpoint = configuration.subspan(at, 7);
            std::uint16_t packet = u16(endpoint, 4);
            bool bulk = (endpoint[3] & 3) == BULK;
            if (bulk && usablePacket(packet) && endpoint[2] == OUTPUT_ENDPOINT) {
                found.outIndex = endpointIndex;
                outPacket = packet;
                std::copy(endpoint.begin(), endpoint.end(), found.outEndpoint.begin());
            } else if (bulk && usablePacket(packet) && endpoint[2] == INPUT_ENDPOINT) {
                found.inIndex = endpointIndex;
                inPacket = packet;
                std::copy(endpoint.begin(), endpoint.end(), found.inEndpoint.begin());
            }
            // Unusable endpoints count too, because the index is a place within the interface:
            // with an interrupt endpoint first, then 0x02 and 0x86, the pipes are 1 and 2.
            ++endpointIndex;
            if (found.outIndex >= 0 && found.inIndex >= 0) {
                // A mismatch ends the search at once; later interfaces are not tried.
                if (outPacket != inPacket)
                    return std::nullopt;
                found.packetSize = outPacket;
                return found;
            }
        }
        at += length;
    }
    return std::nullopt;
}
