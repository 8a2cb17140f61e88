/*
 * Turns link traffic into frames on a stream socket and back. A sender puts kind, length and bytes
 * into one buffer and loops until the socket has taken it all; a receiver reads the three head
 * bytes first, which tell it how many more to fetch. Nothing is kept between calls, and a receive
 * that fails partway drops what it had read, so the stream position can no longer be relied on.
 */
#include "LinkFrames.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>

namespace sim {

namespace {

// Reads exactly `size` bytes before `deadline` (none: wait as long as it takes).
bool readExactly(int socket, std::uint8_t* out, std::size_t size,
                 std::optional<std::chrono::steady_clock::time_point> deadline) {
    // The deadline is a fixed point in time, so bytes that trickle in or interrupted calls cannot
    // lengthen the total wait.
    std::size_t got = 0;
    while (got < size) {
        int wait = -1;
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *deadline - std::chrono::steady_clock::now());
            // A wait that ran out still takes what has already come.
            wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        pollfd ready{socket, POLLIN, 0};
        const int polled = ::poll(&ready, 1, wait);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return false;
        const ssize_t n = ::recv(socket, out + got, size - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool sendLinkFrame(int socket, const LinkFrame& frame) {
    if (frame.bytes.size() > LINK_FRAME_MAX)
        return false;
    // The length goes low byte first: 300 bytes give 0x2C, 0x01.
    std::vector<std::uint8_t> out{frame.kind, std::uint8_t(frame.bytes.size() & 0xFF),
                                  std::uint8_t(frame.bytes.size() >> 8)};
    out.insert(out.end(), frame.bytes.begin(), frame.bytes.end());
    std::size_t sent = 0;
    while (sent < out.size()) {
        // MSG_NOSIGNAL makes a closed peer show up as an error here; without it SIGPIPE would by
        // default end the process.
        const ssize_t n = ::send(socket, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<LinkFrame> receiveLinkFrame(int socket, int timeoutMs) {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (timeoutMs >= 0)
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::uint8_t head[3];
    if (!readExactly(socket, head, sizeof head, deadline))
        return std::nullopt;
    // The kind is checked before the length is used, so an unknown head never leads to a wait for
    // its bytes.
    if (head[0] != LINK_FRAME_DATA && head[0] != LINK_FRAME_RESET)
        return std::nullopt;
    LinkFrame frame;
    frame.kind = head[0];
    frame.bytes.resize(std::size_t(head[1]) | std::size_t(head[2]) << 8);
    // The rest of a frame that began follows at once; a peer that stops inside one is gone.
    if (!frame.bytes.empty() && !readExactly(socket, frame.bytes.data(), frame.bytes.size(),
                                             std::chrono::steady_clock::now() + std::chrono::seconds(5)))
        return std::nullopt;
    return frame;
}

} // namespace sim
