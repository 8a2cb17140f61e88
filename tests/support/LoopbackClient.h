#pragma once
// A plain TCP client on loopback, as a terminal program on another machine would be.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

class LoopbackClient {
public:
    explicit LoopbackClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~LoopbackClient() { close(); }
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    bool send(const std::string& text) {
        return ::send(fd_, text.data(), text.size(), 0) == ssize_t(text.size());
    }
    // Waits up to ms for at least expected bytes; "<closed>" is appended when the far end closed.
    std::string receive(std::size_t expected, int ms = 2000) {
        std::string got;
        pollfd p{fd_, POLLIN, 0};
        while (got.size() < expected && ::poll(&p, 1, ms) > 0) {
            char buffer[256];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0)
                return got + "<closed>";
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
    // Everything received so far, without waiting.
    const std::string& received() {
        char buffer[512];
        ssize_t n;
        while ((n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            all_.append(buffer, static_cast<std::size_t>(n));
        return all_;
    }

    bool connected = false;

private:
    int fd_;
    std::string all_;
};
