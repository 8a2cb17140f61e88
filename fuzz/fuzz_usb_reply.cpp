// What a USB device answers, read the way the device lister reads a device: identity (descriptor,
// strings by the indices the descriptor gives, or the serial block), bulk pipes, the USB version from
// them, the sharing state. The device is a socket of the scratch folder served by a thread that plays
// the input as its replies: each a kind byte, a length byte and that many bytes. A kind below 0xE0 is
// a good reply carrying the bytes, up to 0xEF a failed one with the status kind & 15, from 0xF0 on the
// bytes are sent as the whole frame, undecoded.

#include "FuzzSupport.h"

#include "modules/link_usb/UsbDriver.h"
#include "platform/UsbDevice.h"
#include "platform/UsbWire.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Device {
    std::string path = fuzz::scratchFile("device");
    int listener = -1;
    Device() {
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 4) != 0)
            std::abort();
        platform::UsbHandle::setReplyTimeout(2000);
    }
};

std::vector<std::vector<std::uint8_t>> framesOf(const std::uint8_t* data, std::size_t size) {
    std::vector<std::vector<std::uint8_t>> frames{platform::encodeUsbReply({})}; // the open succeeds
    for (std::size_t at = 0; at + 2 <= size;) {
        const std::uint8_t kind = data[at];
        const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
        const std::uint8_t* bytes = data + at + 2;
        at += 2 + length;
        if (kind >= 0xF0) {
            frames.emplace_back(bytes, bytes + length);
            continue;
        }
        platform::UsbReply reply;
        reply.status = kind < 0xE0 ? platform::UsbOk : std::uint32_t(kind & 15);
        reply.data.assign(bytes, bytes + length);
        frames.push_back(platform::encodeUsbReply(reply));
    }
    return frames;
}

// Every reply goes out at once; then the device stops talking and waits for the handle to go.
void serve(int listener, const std::vector<std::vector<std::uint8_t>>& frames) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    for (const auto& frame : frames)
        if (!platform::writeUsbMessage(fd, frame))
            break;
    ::shutdown(fd, SHUT_WR);
    char sink[512];
    while (::read(fd, sink, sizeof sink) > 0) {
    }
    ::close(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Device device;
    const auto frames = framesOf(data, size);
    std::thread server(serve, device.listener, std::cref(frames));
    {
        platform::UsbHandle handle;
        if (handle.open(device.path) == platform::UsbOk) {
            UsbIdentity identity;
            std::optional<UsbBulkPipes> pipes;
            std::uint32_t sharing = 0;
            if (readUsbIdentity(handle, identity) == platform::UsbOk) {
                (void)std::strtoul(identity.serialText.c_str(), nullptr, 10);
                if (readUsbPipes(handle, pipes) == platform::UsbOk && pipes) {
                    (void)effectiveUsbVersion(identity.descriptor.bcdUsb, pipes->packetSize);
                    (void)usbPipePath(device.path, pipes->outIndex);
                    (void)usbPipePath(device.path, pipes->inIndex);
                    (void)readSharingState(handle, sharing);
                }
            }
        }
    }
    server.join();
    return 0;
}
