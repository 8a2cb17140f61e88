/*
 * Packs requests and replies into bytes and moves them over a stream socket as length-prefixed
 * frames. The encoders and decoders work on the message alone; writeUsbMessage and readUsbMessage
 * add and remove the length, since a stream keeps no message borders. Opening the device itself
 * travels as 02 00 00 00 01 FF: length 2, kind 1, pipe 0xFF.
 */
#include "platform/UsbWire.h"

#include <cerrno>
#include <chrono>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

void putU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The caller must have checked that four bytes follow `at`; the span is not bounds-checked.
std::uint32_t getU32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
           std::uint32_t(bytes[at + 3]) << 24;
}

// Reads exactly `size` bytes before the deadline.
bool readExactly(int fd, std::uint8_t* buffer, std::size_t size,
                 std::chrono::steady_clock::time_point deadline) {
    std::size_t done = 0;
    while (done < size) {
        // The time left is worked out anew on each round, so a peer that sends byte by byte cannot
        // stretch the deadline. Less than one millisecond rounds down to 0 and counts as elapsed.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd waiting{fd, POLLIN, 0};
        int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        ssize_t got = ::recv(fd, buffer + done, size - done, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero bytes mean that the peer closed the connection, here before the message was whole.
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

std::vector<std::uint8_t> encodeUsbRequest(const UsbRequest& request) {
    std::vector<std::uint8_t> out{request.kind};
    if (request.kind == UsbRequest::Open) {
        out.push_back(static_cast<std::uint8_t>(request.pipe));
        return out;
    }
    putU32(out, request.code);
    putU32(out, request.outSize);
    out.insert(out.end(), request.input.begin(), request.input.end());
    return out;
}

std::optional<UsbRequest> decodeUsbRequest(std::span<const std::uint8_t> message) {
    if (message.empty())
        return std::nullopt;
    UsbRequest request;
    if (message[0] == UsbRequest::Open && message.size() == 2) {
        request.kind = UsbRequest::Open;
        request.pipe = message[1];
        return request;
    }
    // An Open of any length but 2 also ends here, its kind being below Control. The 9 bytes are
    // the kind, the code and outSize; what follows them is the input, which may be empty.
    if (message[0] < UsbRequest::Control || message[0] > UsbRequest::Read || message.size() < 9)
        return std::nullopt;
    request.kind = static_cast<UsbRequest::Kind>(message[0]);
    request.code = getU32(message, 1);
    request.outSize = getU32(message, 5);
    if (request.outSize > USB_MAX_MESSAGE)
        return std::nullopt;
    request.input.assign(message.begin() + 9, message.end());
    return request;
}

std::vector<std::uint8_t> encodeUsbReply(const UsbReply& reply) {
    std::vector<std::uint8_t> out;
    putU32(out, reply.status);
    out.insert(out.end(), reply.data.begin(), reply.data.end());
    return out;
}

std::optional<UsbReply> decodeUsbReply(std::span<const std::uint8_t> message) {
    if (message.size() < 4)
        return std::nullopt;
    UsbReply reply;
    reply.status = getU32(message, 0);
    reply.data.assign(message.begin() + 4, message.end());
    return reply;
}

bool writeUsbMessage(int fd, std::span<const std::uint8_t> message) {
    if (message.size() > USB_MAX_MESSAGE)
        return false;
    std::vector<std::uint8_t> frame;
    frame.reserve(message.size() + 4);
    putU32(frame, static_cast<std::uint32_t>(message.size()));
    frame.insert(frame.end(), message.begin(), message.end());
    std::size_t done = 0;
    while (done < frame.size()) {
        // MSG_NOSIGNAL turns a vanished peer into an error return; otherwise SIGPIPE would by
        // default end the process. A short send is continued from `done`.
        ssize_t sent = ::send(fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> readUsbMessage(int fd, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::uint8_t header[4];
    if (!readExactly(fd, header, sizeof header, deadline))
        return std::nullopt;
    std::uint32_t size = getU32(header, 0);
    // Checked before the buffer is made, so that a wrong length cannot ask for up to 4 GiB.
    if (size > USB_MAX_MESSAGE)
        return std::nullopt;
    std::vector<std::uint8_t> message(size);
    // Header and body share one deadline. A length of 0 gives an empty message, which is not the
    // same as no message.
    if (size && !readExactly(fd, message.data(), size, deadline))
        return std::nullopt;
    return message;
}

} // namespace platform
