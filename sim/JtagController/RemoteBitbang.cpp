/*
 * Serves the simulated chain to one TCP client at a time. start() opens a loopback listener and a
 * thread; serve() reads characters in batches, and command() turns each into a pin change or a TDO
 * reply. Pin levels are kept between commands and connections, because the chain reacts to edges.
 */
#include "RemoteBitbang.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {

RemoteBitbang::~RemoteBitbang() {
    // A std::thread destroyed while still joinable ends the program, so the join in stop() must
    // happen here at the latest.
    stop();
}

bool RemoteBitbang::start() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0)
        return false;
    // The port stays zero, so the system picks a free one, and getsockname() reads back which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener_);
        listener_ = -1;
        return false;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
    return true;
}

void RemoteBitbang::stop() {
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
    // Closed after the join, because serve() polls and accepts on this descriptor until its thread
    // ends.
    if (listener_ >= 0)
        ::close(listener_);
    listener_ = -1;
}

char RemoteBitbang::command(char c) {
    // Held for one character at a time, so other users of the chain can get in between two
    // commands.
    std::lock_guard<std::mutex> guard(lock_);
    if (c >= '0' && c <= '7') {
        // TCK is 4, TMS 2 and TDI 1: '3' followed by '7' clocks the chain once with TMS and TDI
        // high, and a second '7' does nothing.
        const int v = c - '0';
        const bool tck = v & 4;
        // The TAP takes TMS and TDI on the rising edge of TCK.
        if (tck && !tck_)
            chain_.clock(v & 2, v & 1);
        tck_ = tck;
        return 0;
    }
    if (c >= 'r' && c <= 'u') {
        // 'r' and 's' release TRST, 't' and 'u' assert it; the other reset line has no effect on
        // the chain.
        const bool trst = c == 't' || c == 'u';
        if (trst && !trst_)
            chain_.trst();
        trst_ = trst;
        return 0;
    }
    if (c == 'R')
        return (tdoStuck_ >= 0 ? tdoStuck_ != 0 : chain_.tdo()) ? '1' : '0';
    return 0;
}

void RemoteBitbang::serve() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        // The timeout bounds how long stop() waits for a thread that has no client.
        if (::poll(&waiting, 1, 100) <= 0)
            continue;
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0)
            continue;
        // Once asked to stop, the commands the client sent before are still carried out: a client that
        // sends its last scan and quits may be gone before they are read, and they would be lost.
        bool open = true;
        while (open) {
            // Read once a round so that the timeout and the exit below agree. If the flag rises
            // during a 100 ms poll, one more round with no timeout still picks up what has
            // arrived.
            const bool stopping = stopping_;
            pollfd reading{fd, POLLIN, 0};
            if (::poll(&reading, 1, stopping ? 0 : 100) <= 0) {
                if (stopping)
                    break;
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            std::string replies;
            for (ssize_t i = 0; i < n && open; ++i) {
                if (buffer[i] == 'Q') {
                    open = false;
                    break;
                }
                // The reply '0' is the character 48, not zero, so it passes this test.
                if (const char reply = command(buffer[i]))
                    replies.push_back(reply);
            }
            // write() may take just part of the text, hence the loop. Replies gathered before a
            // 'Q' in the same batch still go out.
            for (std::size_t sent = 0; sent < replies.size();) {
                const ssize_t w = ::write(fd, replies.data() + sent, replies.size() - sent);
                if (w <= 0) {
                    open = false;
                    break;
                }
                sent += std::size_t(w);
            }
        }
        ::close(fd);
    }
}

} // namespace sim
