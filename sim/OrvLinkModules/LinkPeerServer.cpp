#include "LinkPeerServer.h"

#include "LinkFrames.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {

namespace {
// How often a waiting server looks whether it is to stop.
constexpr int STOP_CHECK_MS = 50;
} // namespace

LinkPeerServer::LinkPeerServer(Answer answer, std::function<void()> reset)
    : answer_(std::move(answer)), reset_(std::move(reset)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener_);
        listener_ = -1;
        return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

LinkPeerServer::~LinkPeerServer() {
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listener_ >= 0)
        ::close(listener_);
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
        if (!reply.empty() && !sendLinkFrame(link, {LINK_FRAME_DATA, std::move(reply)}))
            return;
    }
}

} // namespace sim
