/*
 * Implements one non-blocking IPv4 TCP endpoint that either listens and serves a single client or
 * connects out. pendingEvents() polls the descriptors and returns pairs that are the arguments for
 * onEvent(), which accepts, reads or closes; receive() then takes bytes from the internal buffer,
 * while send() writes straight to the socket. As long as there is no separate client, dataSocket_
 * equals listenSocket_, and the closing code relies on that comparison to close a descriptor only
 * once. The free functions build status texts, search for a free port and work out the echo of
 * edited input.
 */
#include "KivTerm/KivSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace {

void setNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// The address itself stays zero, so each caller has to fill it in.
sockaddr_in ipv4Address(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    return address;
}

// A negative descriptor is ignored, which lets close() run on an endpoint that was never opened.
void shutAndClose(int fd) {
    if (fd < 0)
        return;
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

void pieces(std::vector<std::string>& out, char c, std::size_t count, std::size_t piece) {
    while (count > 0) {
        // A count of 100 with pieces of 39 gives strings of 39, 39 and 22 characters.
        const std::size_t n = std::min(count, piece);
        out.emplace_back(n, c);
        count -= n;
    }
}

} // namespace

KivSocket::KivSocket() = default;

KivSocket::~KivSocket() {
    close();
}

void KivSocket::startup() {
    // A stored host name marks the lookup as done, even when no address was found for it.
    if (!hostName_.empty())
        return;
    // One byte is held back from gethostname, so a truncated name still ends in a zero.
    char name[128] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return;
    hostName_ = name;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &found) == 0 && found != nullptr) {
        localIp_ = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
        ::freeaddrinfo(found);
    }
}

int KivSocket::createSocket(void* window) {
    startup();
    close();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    setNonBlocking(fd);
    // Equal descriptors mean that no separate client exists; eventAccept is what makes them
    // differ.
    listenSocket_ = fd;
    dataSocket_ = fd;
    window_ = window;
    flags_ &= ~open;
    peerIp_ = 0;
    peerPort_ = 0;
    rxCount_ = 0;
    return fd;
}

void KivSocket::readLocalAddress(int fd) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    // The address stays in network byte order, as formatIpAddress expects, while the port is
    // converted to host order. If the call fails, both end up 0 and localAddress() falls back to
    // the host's address.
    localIpBound_ = local.sin_addr.s_addr;
    localPort_ = ntohs(local.sin_port);
}

int KivSocket::listen(void* window, std::uint16_t port, const std::string& bindAddress) {
    const int fd = createSocket(window);
    if (fd < 0)
        return 0;
    sockaddr_in address = ipv4Address(port);
    // Without a bind address only programs on this machine can connect. A given address must be
    // numeric IPv4, since names are not resolved here.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!bindAddress.empty() && ::inet_pton(AF_INET, bindAddress.c_str(), &address.sin_addr) != 1) {
        close();
        return 0;
    }
    const int reuse = 1;
    // A port left in TIME_WAIT by the last client must not keep the window from listening again.
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 1) != 0) {
        close();
        return 0;
    }
    // Read back from the system, because a requested port of 0 is replaced by one the system
    // picks.
    readLocalAddress(fd);
    flags_ |= open;
    listening_ = true;
    return 1;
}

int KivSocket::connect(void* window, const char* host, std::uint16_t port) {
    // A result of -1 means the host is missing or cannot be resolved, 0 that the socket failed,
    // and 1 that the attempt has begun.
    if (host == nullptr)
        return -1;
    const int fd = createSocket(window);
    if (fd < 0)
        return 0;
    sockaddr_in address = ipv4Address(port);
    // A leading letter selects name resolution; anything else must be a numeric IPv4 address.
    if (std::isalpha(static_cast<unsigned char>(host[0]))) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) {
            close();
            return -1;
        }
        address.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
    } else if (::inet_pton(AF_INET, host, &address.sin_addr) != 1) {
        close();
        return -1;
    }
    flags_ |= open;
    // On a non-blocking socket EINPROGRESS is the normal answer; the outcome shows up later
    // through pendingEvents().
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS) {
        close();
        return 0;
    }
    connecting_ = true;
    readLocalAddress(fd);
    return 1;
}

void KivSocket::closeData() {
    // Leaves the listener alone and points dataSocket_ back at it, the state of waiting for a
    // client.
    if (dataSocket_ >= 0 && dataSocket_ != listenSocket_)
        shutAndClose(dataSocket_);
    dataSocket_ = listenSocket_;
}

int KivSocket::close() {
    flags_ &= ~writable;
    // The client goes first and only if it has its own descriptor; closing the same number twice
    // could hit a descriptor opened elsewhere in between.
    if (dataSocket_ >= 0 && dataSocket_ != listenSocket_)
        shutAndClose(dataSocket_);
    shutAndClose(listenSocket_);
    flags_ &= ~open;
    listenSocket_ = -1;
    dataSocket_ = -1;
    peerIp_ = 0;
    peerPort_ = 0;
    connecting_ = false;
    listening_ = false;
    return 0;
}

int KivSocket::onEvent(int socket, int event) {
    // The result is 0 for an unknown event, 1 for reading and writing, and 2 for accept, connect
    // and close events.
    switch (event) {
    case eventRead: {
        // With a full buffer the bytes stay in the system's queue, and poll reports them again
        // once receive() has made room.
        if (dataSocket_ < 0 || rxCount_ >= receiveSize)
            return 1;
        const ssize_t got = ::recv(dataSocket_, rxBuf_ + rxCount_, receiveSize - rxCount_, 0);
        if (got > 0)
            rxCount_ += static_cast<std::size_t>(got);
        return 1;
    }
    case eventWrite:
        flags_ |= writable;
        return 1;
    case eventAccept: {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(socket, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (fd < 0)
            return 2;
        // One client at a time: a newer connection replaces the earlier one, which is closed rather
        // than left open and unread.
        closeData();
        // On Linux an accepted socket does not inherit the listener's non-blocking mode.
        setNonBlocking(fd);
        dataSocket_ = fd;
        peerIp_ = peer.sin_addr.s_addr;
        peerPort_ = ntohs(peer.sin_port);
        // The new client has not been reported writable yet, so the next poll must ask for it.
        flags_ = (flags_ | open) & ~writable;
        rxCount_ = 0;
        return 2;
    }
    case eventConnect:
        flags_ &= ~writable;
        rxCount_ = 0;
        connecting_ = false;
        return 2;
    case eventClose:
        // The end of a client closes the listener too, so listen() has to be called again to wait
        // for another one.
        flags_ &= ~(open | writable);
        peerIp_ = 0;
        peerPort_ = 0;
        if (dataSocket_ >= 0)
            shutAndClose(dataSocket_);
        if (listenSocket_ >= 0 && listenSocket_ != dataSocket_)
            ::close(listenSocket_);
        listenSocket_ = -1;
        dataSocket_ = -1;
        listening_ = false;
        return 2;
    default:
        return 0;
    }
}

std::vector<std::pair<int, int>> KivSocket::pendingEvents(int timeoutMs) {
    std::vector<std::pair<int, int>> events;
    std::vector<pollfd> fds;
    if (listening_ && listenSocket_ >= 0)
        fds.push_back({listenSocket_, POLLIN, 0});
    // A listener without a client is already in the list, so it is not added a second time.
    if (dataSocket_ >= 0 && (dataSocket_ != listenSocket_ || !listening_)) {
        // Writability is asked for only until it is known; an idle socket is nearly always
        // writable, and poll would return at once each time.
        const short wanted =
            connecting_ ? POLLOUT : static_cast<short>(POLLIN | (isWritable() ? 0 : POLLOUT));
        fds.push_back({dataSocket_, wanted, 0});
    }
    // A timeout and a failed poll both give an empty list.
    if (fds.empty() || ::poll(fds.data(), fds.size(), timeoutMs) <= 0)
        return events;
    for (const pollfd& p : fds) {
        if (p.revents == 0)
            continue;
        if (listening_ && p.fd == listenSocket_) {
            if ((p.revents & POLLIN) != 0)
                events.emplace_back(p.fd, eventAccept);
            continue;
        }
        if (connecting_) {
            events.emplace_back(p.fd, eventConnect);
            continue;
        }
        if ((p.revents & POLLOUT) != 0)
            events.emplace_back(p.fd, eventWrite);
        if ((p.revents & POLLIN) != 0) {
            char probe;
            // POLLIN also signals the peer's end. Peeking tells the two apart without taking the
            // byte: 0 means closed, anything else is left to eventRead.
            const ssize_t peeked = ::recv(p.fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
            events.emplace_back(p.fd, peeked == 0 ? eventClose : eventRead);
        } else if ((p.revents & (POLLHUP | POLLERR)) != 0) {
            events.emplace_back(p.fd, eventClose);
        }
    }
    return events;
}

int KivSocket::send(const char* bytes, int count) {
    if (dataSocket_ < 0 || count <= 0)
        return -1;
    // MSG_NOSIGNAL turns a vanished peer into an error instead of a signal that would end the
    // process. The system may take less than asked: if 600 of 1000 bytes go out, the caller has to
    // send the other 400.
    const ssize_t sent = ::send(dataSocket_, bytes, static_cast<std::size_t>(count), MSG_NOSIGNAL);
    return sent > 0 ? static_cast<int>(sent) : -1;
}

int KivSocket::receive(char* buffer, int n) {
    // A negative n counts as 0. With 10 bytes buffered and n of 4, four are copied out and the
    // other six move to the front; the ranges may overlap, hence memmove.
    const std::size_t k = std::min(static_cast<std::size_t>(std::max(n, 0)), rxCount_);
    if (k == 0)
        return 0;
    std::memcpy(buffer, rxBuf_, k);
    std::memmove(rxBuf_, rxBuf_ + k, rxCount_ - k);
    rxCount_ -= k;
    return static_cast<int>(k);
}

std::uint32_t KivSocket::localAddress() const {
    return localIpBound_ != 0 ? localIpBound_ : localIp_;
}

std::uint16_t KivSocket::localPort() const {
    return localPort_;
}

std::uint32_t KivSocket::peerAddress() const {
    // Only an accepted client sets the peer, so after connect() this stays 0.
    return listenSocket_ >= 0 ? peerIp_ : 0;
}

std::uint16_t KivSocket::peerPort() const {
    return listenSocket_ >= 0 ? peerPort_ : 0;
}

std::string formatIpAddress(std::uint32_t address) {
    // Bytes are read in memory order, which for a network-order value is the printed order on any
    // machine.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address);
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
           std::to_string(bytes[3]);
}

std::string remoteWaitingSuffix(std::uint32_t address, std::uint16_t port) {
    return " Remote Mode (waiting IP=" + formatIpAddress(address) + " PORT=" + std::to_string(port) + ")";
}

std::string remoteConnectedSuffix(std::uint32_t address) {
    return " Remote Mode (connected from " + formatIpAddress(address) + ")";
}

std::uint16_t listenOnFirstFreePort(KivSocket& socket, void* window, const std::string& bindAddress) {
    // A failed listen() has closed its own socket, so each port is tried from a clean state; 0
    // reports that none was free.
    for (std::uint16_t port = KivSocket::firstRemotePort; port <= KivSocket::lastRemotePort; ++port)
        if (socket.listen(window, port, bindAddress) > 0)
            return port;
    socket.close();
    return 0;
}

std::vector<std::string> remoteInputEcho(const std::string& old, const std::string& now) {
    std::vector<std::string> out;
    // Only the part after the common beginning is redrawn. From "abcd" to "abX" that is two
    // backspaces, "X", then one space and one backspace, which wipes the "d" and leaves the cursor
    // behind the "X".
    std::size_t common = 0;
    while (common < old.size() && common < now.size() && old[common] == now[common])
        ++common;
    pieces(out, '\b', old.size() - common, 39);
    if (now.size() > common)
        out.push_back(now.substr(common));
    // Needed only when the text got shorter, since longer text overwrites all of the old one.
    if (now.size() < old.size()) {
        pieces(out, ' ', old.size() - now.size(), 78);
        pieces(out, '\b', old.size() - now.size(), 39);
    }
    return out;
}
