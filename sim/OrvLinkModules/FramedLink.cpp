/*
 * Carries a link's bytes as frames over a connected Unix socket and gives them to the reader as
 * one run of bytes. A derived class gets the socket from connectUnixSocket and hands it to attach,
 * which then owns it; transfers fail until that is done. Both receiving calls go through take and
 * differ in the wait, and pending_ keeps what a caller had no room for.
 */
#include "FramedLink.h"

#include "LinkFrames.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace sim {

namespace {
constexpr const char* NOT_OPEN = "Link not open";
constexpr int DEFAULT_WAIT_MS = 1000;
} // namespace

FramedLink::~FramedLink() {
    FramedLink::Close();
}

void FramedLink::attach(int socket) {
    // Qualified so that no override runs: CDolvan's would give up the port it has just claimed.
    FramedLink::Close();
    socket_ = socket;
    clearErrorText();
}

int FramedLink::Close() {
    if (socket_ >= 0)
        ::close(socket_);
    socket_ = -1;
    pending_.clear();
    return 1;
}

int FramedLink::Reset() {
    if (socket_ < 0) {
        setErrorText(NOT_OPEN);
        return 0;
    }
    pending_.clear();
    return sendLinkFrame(socket_, {LINK_FRAME_RESET, {}}) ? 1 : 0;
}

int FramedLink::tx(int count, const unsigned char* bytes) {
    if (socket_ < 0) {
        setErrorText(NOT_OPEN);
        return -1;
    }
    // Null bytes are accepted with a count of 0, which sends an empty data frame.
    if (count < 0 || (!bytes && count) || std::size_t(count) > LINK_FRAME_MAX)
        return -1;
    return sendLinkFrame(socket_, {LINK_FRAME_DATA, {bytes, bytes + count}}) ? count : -1;
}

int FramedLink::rx(int size, unsigned char* buffer) {
    if (socket_ < 0) {
        setErrorText(NOT_OPEN);
        return -1;
    }
    if (size < 0 || !buffer)
        return -1;
    return take(size, buffer, secondsAsMs("timeout", DEFAULT_WAIT_MS));
}

int FramedLink::rxNoWait(int size, unsigned char* buffer) {
    if (socket_ < 0 || size < 0 || !buffer)
        return 0;
    return take(size, buffer, 0);
}

// Bytes already come and, within the wait, those still coming, up to `size`.
int FramedLink::take(int size, unsigned char* buffer, int waitMs) {
    while (pending_.size() < std::size_t(size)) {
        auto frame = receiveLinkFrame(socket_, waitMs);
        // The wait applies to each frame. A frame of another kind ends the gathering and is
        // dropped. For a size of 4, two frames of 3 give 4 bytes and leave 2 pending.
        if (!frame || frame->kind != LINK_FRAME_DATA)
            break;
        pending_.insert(pending_.end(), frame->bytes.begin(), frame->bytes.end());
    }
    const std::size_t n = std::min(pending_.size(), std::size_t(size));
    if (n > 0)
        std::memcpy(buffer, pending_.data(), n);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
    return static_cast<int>(n);
}

int connectUnixSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An equal size is refused too, as the closing NUL needs a place.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // close may change errno, so connect's reason is kept for the caller.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace sim
