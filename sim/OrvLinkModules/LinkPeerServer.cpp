/*
 * Runs a small server on a thread of its own that accepts a connection, serves it until it ends,
 * and only then accepts the next. The constructors differ in how they bind the listener and both
 * hand it to the same start step. Data frames go to the answer callback and reset frames to the
 * reset callback, both on the server thread, so state they share with the starting thread needs
 * its own protection.
 */
#include "LinkPeerServer.h"

#include "LinkFrames.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace sim {

namespace {
// How often a waiting server looks whether it is to stop.
constexpr int STOP_CHECK_MS = 50;
} // namespace

LinkPeerServer::LinkPeerServer(Answer answer, std::function<void()> reset)
    : answer_(std::move(answer)), reset_(std::move(reset)) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return;
    // The port stays 0 in the zeroed address, so the system picks a free one, which getsockname
    // then reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        return;
    }
    port_ = ntohs(address.sin_port);
    start(listener);
}

LinkPeerServer::LinkPeerServer(const std::string& path, Answer answer, std::function<void()> reset)
    : answer_(std::move(answer)), reset_(std::move(reset)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for its terminating zero. One that is empty or too long leaves the
    // object not listening.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return;
    ::unlink(path.c_str());
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(listener);
        return;
    }
    // Kept only after a successful bind, so the destructor never removes a path this object did
    // not bind.
    path_ = path;
    start(listener);
}

// Takes ownership of `listener`: it is closed here on failure, otherwise by the destructor.
void LinkPeerServer::start(int listener) {
    if (::listen(listener, 4) != 0) {
        ::close(listener);
        port_ = 0;
        return;
    }
    // Stored before the thread starts, because serve() polls it at once.
    listener_ = listener;
    thread_ = std::thread([this] { serve(); });
}

LinkPeerServer::~LinkPeerServer() {
    // The flag comes first so the loops can end, and the listener is closed only after the join,
    // as the thread uses it until then.
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listener_ >= 0)
        ::close(listener_);
    if (!path_.empty())
        ::unlink(path_.c_str());
}

void LinkPeerServer::serve() {
    while (!stopping_) {
        pollfd ready{listener_, POLLIN, 0};
        if (::poll(&ready, 1, STOP_CHECK_MS) <= 0)
            continue;
        const int link = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (link < 0)
            continue;
        ++connections_;
        serveLink(link);
        ::close(link);
    }
}

void LinkPeerServer::serveLink(int link) {
    while (!stopping_) {
        pollfd ready{link, POLLIN, 0};
        const int polled = ::poll(&ready, 1, STOP_CHECK_MS);
        if (polled == 0)
            continue;
        // A failed poll counts as no frame and ends the link, just like a closed peer or an
        // incomplete head.
        const std::optional<LinkFrame> frame =
            polled > 0 ? receiveLinkFrame(link, STOP_CHECK_MS) : std::nullopt;
        if (!frame)
            return;
        if (frame->kind == LINK_FRAME_RESET) {
            if (reset_)
                reset_();
            continue;
        }
        std::vector<std::uint8_t> reply = answer_(frame->bytes);
        // An empty reply sends nothing at all, so the other end sees silence rather than an empty
        // frame.
        if (!reply.empty() && !sendLinkFrame(link, {LINK_FRAME_DATA, std::move(reply)}))
            return;
    }
}

} // namespace sim
