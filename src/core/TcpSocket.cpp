/*
 * Opens an IPv4 stream socket and moves bytes over it in loops that go on until the whole count is
 * done or a call fails. A successful connect has to come before send and receive. A failed connect
 * and close both leave fd_ at -1, so the same object can be connected again.
 */
#include "core/TcpSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

TcpSocket::~TcpSocket() {
    if (connected_)
        close();
    else if (fd_ >= 0)
        ::close(fd_);
}

int TcpSocket::connect(const char* host, int port) {
    if (connected_ || fd_ >= 0)
        close();
    if (!host || port <= 0 || port > 65535)
        return 0;

    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // The cast matters for bytes above 127: isalpha is undefined for the negative values a signed
    // char would give.
    if (std::isalpha(static_cast<unsigned char>(host[0]))) {
        addrinfo hints = {};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
            return 0;
        // The AF_INET hint makes this cast valid. Only the first address found is used.
        address.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
    } else if (::inet_pton(AF_INET, host, &address.sin_addr) != 1) {
        return 0;
    }

    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return 0;
    // The same bound keeps a connect or a send to a stalled server from waiting for ever.
    timeval limit = {timeoutSeconds_ > 0 ? timeoutSeconds_ : 1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        // Keeps a later close from closing the same number again, which by then may belong to
        // another open file.
        fd_ = -1;
        return 0;
    }
    // Sends small blocks at once instead of letting the system hold them back to gather more.
    int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    connected_ = true;
    return 1;
}

int TcpSocket::send(int count, const unsigned char* bytes) {
    if (!connected_)
        return -1;
    if (count < 1)
        return 0;
    int sent = 0;
    while (sent < count) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would by default end the process. If 6 of 10 bytes go out, the next call sends 4
        // from offset 6.
        ssize_t n = ::send(fd_, bytes + sent, static_cast<std::size_t>(count - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        sent += static_cast<int>(n);
    }
    return sent;
}

int TcpSocket::receive(int count, unsigned char* buffer) {
    if (!connected_)
        return -1;
    if (count < 1)
        return 0;
    int received = 0;
    while (received < count) {
        pollfd ready = {fd_, POLLIN, 0};
        // The time-out starts anew for each wait, so it bounds the gap between arrivals and not
        // the whole call.
        int waited = ::poll(&ready, 1, timeoutSeconds_ * 1000);
        if (waited < 0 && errno == EINTR)
            continue;
        if (waited <= 0)
            break;
        ssize_t n = ::recv(fd_, buffer + received, static_cast<std::size_t>(count - received), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        received += static_cast<int>(n);
    }
    return received;
}

int TcpSocket::dataAvailable() {
    if (!connected_)
        return 0;
    pollfd ready = {fd_, POLLIN, 0};
    // A peer that has closed also makes the socket readable, so 1 may be followed by a receive
    // that returns 0.
    return ::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) ? 1 : 0;
}

// Nothing is waited for after the socket: there is no socket library to stop and settle here, and a
// second's wait would hold up every disconnect and the reconnect after it.
int TcpSocket::close() {
    connected_ = false;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    return 1;
}
