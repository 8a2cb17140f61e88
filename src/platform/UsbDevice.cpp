/*
 * Turns calls on a handle into request and reply messages over a Unix-domain stream socket. An
 * opening connects, sends an Open request and keeps the socket only when the device answers UsbOk.
 * After that send and receive carry each request, either together in exchange or split between a
 * start and a finish method. Replies carry no request number, so the reply of one request must be
 * taken before the next request goes out on the same handle. A lost, broken or unsent message
 * closes the handle, which then has to be opened again.
 */
#include "platform/UsbDevice.h"

#include "platform/NamedObject.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

// Shared by all handles of the process; receive reads it anew for each reply, so a change also
// holds for handles already open.
std::atomic<int> replyTimeoutMs{5000};

constexpr std::string_view PIPE_SUFFIX = "\\Pipe";

// A connected socket to the device at `path`, or -1 with errno set.
int connectTo(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its closing zero must both fit in sun_path, so a longer path is refused, not
    // cut short.
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // The close may overwrite errno, which openPipe reads to tell a denied device from an
        // absent one.
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

// Splits "<device>\PipeNN" into the device and the pipe index; a path without it names the device.
bool splitPipe(std::string_view path, std::string& device, int& pipe) {
    pipe = USB_DEVICE_ITSELF;
    device = path;
    // Only a suffix in the last path component counts: "/usb/dev\Pipe02" gives "/usb/dev" and pipe
    // 2, while "/a\Pipe02/dev" names a device as a whole.
    auto at = path.rfind(PIPE_SUFFIX);
    if (at == std::string_view::npos || path.find('/', at) != std::string_view::npos)
        return true;
    std::string_view digits = path.substr(at + PIPE_SUFFIX.size());
    if (digits.empty() || digits.size() > 3 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // Three digits at most keep atoi in range. 253 is the highest index that passes, since 254 and
    // 255 are USB_DEVICE_ATTRIBUTES and USB_DEVICE_ITSELF.
    pipe = std::atoi(std::string(digits).c_str());
    if (pipe >= USB_DEVICE_ATTRIBUTES)
        return false;
    device = path.substr(0, at);
    return true;
}

} // namespace

std::string usbDeviceFolder() {
    if (const char* moved = std::getenv("KIV_USB_DEVICES"); moved && *moved)
        return moved;
    return namedObjectFolder() + "/usb";
}

std::string usbClassFolderName(const UsbClassId& id) {
    char text[40];
    // The first three groups are stored low byte first, so their bytes are printed in reverse: F7
    // E7 16 8E becomes 8E16E7F7. The 38 characters and the closing zero fit the array.
    std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  id[3], id[2], id[1], id[0], id[5], id[4], id[7], id[6], id[8], id[9], id[10], id[11],
                  id[12], id[13], id[14], id[15]);
    return text;
}

std::string usbClassFolder(const UsbClassId& classId) {
    return usbDeviceFolder() + "/" + usbClassFolderName(classId);
}

std::vector<std::string> listUsbDevices(const UsbClassId& classId) {
    std::vector<std::string> paths;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(usbClassFolder(classId), error)) {
        if (!entry.is_socket(error))
            continue;
        // A socket nobody serves is a device that was unplugged.
        int fd = connectTo(entry.path().string());
        if (fd < 0)
            continue;
        ::close(fd);
        paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

void UsbHandle::setReplyTimeout(int milliseconds) {
    replyTimeoutMs = milliseconds;
}

std::uint32_t UsbHandle::open(std::string_view path) {
    std::string device;
    int pipe = USB_DEVICE_ITSELF;
    // A malformed pipe suffix closes the handle too, so that a failed open does not leave the
    // previous device connected.
    if (!splitPipe(path, device, pipe)) {
        close();
        return UsbNotFound;
    }
    return openPipe(device, pipe);
}

std::uint32_t UsbHandle::openAttributes(std::string_view path) {
    std::string device;
    int pipe = USB_DEVICE_ITSELF;
    if (!splitPipe(path, device, pipe) || pipe != USB_DEVICE_ITSELF) {
        close();
        return UsbNotFound;
    }
    return openPipe(device, USB_DEVICE_ATTRIBUTES);
}

std::uint32_t UsbHandle::openPipe(const std::string& device, int pipe) {
    close();
    fd_ = connectTo(device);
    if (fd_ < 0)
        return errno == EACCES ? UsbAccessDenied : UsbNotFound;
    UsbRequest request;
    request.kind = UsbRequest::Open;
    request.pipe = pipe;
    UsbReply reply;
    std::uint32_t status = exchange(request, reply);
    if (status != UsbOk)
        close();
    return status;
}

void UsbHandle::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    awaited_ = false;
}

std::uint32_t UsbHandle::control(std::uint32_t code, const void* input, std::size_t inSize, void* output,
                                 std::size_t outSize, std::size_t* returned) {
    if (returned)
        *returned = 0;
    if (fd_ < 0)
        return UsbFailed;
    // The 16 bytes kept free cover the 9 header bytes of the request and the 4 status bytes of a
    // reply with outSize bytes of data.
    if (inSize > USB_MAX_MESSAGE - 16 || outSize > USB_MAX_MESSAGE - 16)
        return UsbFailed;
    UsbRequest request;
    request.kind = UsbRequest::Control;
    request.code = code;
    request.outSize = static_cast<std::uint32_t>(outSize);
    if (inSize)
        request.input.assign(static_cast<const std::uint8_t*>(input),
                             static_cast<const std::uint8_t*>(input) + inSize);
    UsbReply reply;
    std::uint32_t status = exchange(request, reply);
    if (status != UsbOk)
        return status;
    return copyOut(reply, output, outSize, returned);
}

std::uint32_t UsbHandle::copyOut(const UsbReply& reply, void* output, std::size_t outSize,
                                 std::size_t* returned) {
    // A device that answers with more than was asked for gives only what fits.
    std::size_t count = std::min(reply.data.size(), outSize);
    // With nothing to copy the output pointer is not touched, so a request without output may pass
    // null.
    if (count)
        std::memcpy(output, reply.data.data(), count);
    if (returned)
        *returned = count;
    return UsbOk;
}

std::uint32_t UsbHandle::startWrite(const void* bytes, std::size_t count, int waitMs) {
    if (fd_ < 0)
        return UsbFailed;
    if (count > USB_MAX_MESSAGE - 16)
        return UsbFailed;
    UsbRequest request;
    request.kind = UsbRequest::Write;
    request.code = static_cast<std::uint32_t>(std::max(waitMs, 0));
    request.input.assign(static_cast<const std::uint8_t*>(bytes),
                         static_cast<const std::uint8_t*>(bytes) + count);
    pendingWaitMs_ = waitMs;
    awaited_ = false;
    return send(request);
}

std::uint32_t UsbHandle::awaitTransfer() {
    if (!awaited_) {
        awaitedReply_ = UsbReply{};
        awaitedStatus_ = receive(awaitedReply_, pendingWaitMs_);
        // Set after receive, because a failing receive closes the handle and close clears the
        // flag; the finish that follows must still get that status.
        awaited_ = true;
    }
    return awaitedStatus_;
}

std::uint32_t UsbHandle::takeAwaited(UsbReply& reply) {
    std::uint32_t status = awaitTransfer();
    // The reply is handed out once: another finish without a new start would wait for a reply that
    // no request asked for.
    awaited_ = false;
    reply = std::move(awaitedReply_);
    return status;
}

std::uint32_t UsbHandle::finishWrite(std::size_t* written) {
    if (written)
        *written = 0;
    UsbReply reply;
    std::uint32_t status = takeAwaited(reply);
    if (status != UsbOk)
        return status;
    // A successful write is answered with the count of bytes written, four bytes low byte first:
    // 00 02 00 00 is 512. The top byte is widened before its shift because a value such as 0x80
    // would not fit a signed int there.
    if (reply.data.size() != 4) {
        close();
        return UsbFailed;
    }
    std::uint32_t count =
        reply.data[0] | reply.data[1] << 8 | reply.data[2] << 16 | std::uint32_t(reply.data[3]) << 24;
    if (written)
        *written = count;
    return UsbOk;
}

std::uint32_t UsbHandle::startRead(std::size_t size, int waitMs) {
    if (fd_ < 0)
        return UsbFailed;
    UsbRequest request;
    request.kind = UsbRequest::Read;
    request.code = static_cast<std::uint32_t>(std::max(waitMs, 0));
    // An oversized read is cut to what one reply can carry, where startWrite refuses oversized
    // data; the caller sees the smaller count in got.
    request.outSize = static_cast<std::uint32_t>(std::min(size, USB_MAX_MESSAGE - 16));
    pendingWaitMs_ = waitMs;
    awaited_ = false;
    return send(request);
}

std::uint32_t UsbHandle::finishRead(void* buffer, std::size_t size, std::size_t* got) {
    if (got)
        *got = 0;
    UsbReply reply;
    std::uint32_t status = takeAwaited(reply);
    if (status != UsbOk)
        return status;
    return copyOut(reply, buffer, size, got);
}

std::uint32_t UsbHandle::write(const void* bytes, std::size_t count, int waitMs, std::size_t* written) {
    std::uint32_t status = startWrite(bytes, count, waitMs);
    return status == UsbOk ? finishWrite(written) : status;
}

std::uint32_t UsbHandle::read(void* buffer, std::size_t size, int waitMs, std::size_t* got) {
    std::uint32_t status = startRead(size, waitMs);
    return status == UsbOk ? finishRead(buffer, size, got) : status;
}

std::uint32_t UsbHandle::send(const UsbRequest& request) {
    if (fd_ < 0)
        return UsbFailed;
    // Part of the frame may already be out, and the device would take the next request for the
    // rest of it.
    if (!writeUsbMessage(fd_, encodeUsbRequest(request))) {
        close();
        return UsbFailed;
    }
    return UsbOk;
}

// The time limit is the transfer's own wait plus the reply time-out: 200 ms with the default 5000
// gives 5200. A failure status inside a well-formed reply leaves the handle open.
std::uint32_t UsbHandle::receive(UsbReply& reply, int waitMs) {
    if (fd_ < 0)
        return UsbFailed;
    // After a lost or broken reply the stream is out of step, so the handle is given up.
    auto message = readUsbMessage(fd_, std::max(waitMs, 0) + replyTimeoutMs);
    if (!message) {
        close();
        return UsbNoReply;
    }
    auto decoded = decodeUsbReply(*message);
    if (!decoded) {
        close();
        return UsbFailed;
    }
    reply = std::move(*decoded);
    return reply.status;
}

std::uint32_t UsbHandle::exchange(const UsbRequest& request, UsbReply& reply) {
    std::uint32_t status = send(request);
    return status == UsbOk ? receive(reply, 0) : status;
}

} // namespace platform
