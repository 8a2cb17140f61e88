// Stand-in for the outside network module "OrvEth": connections over TCP by number. Connect reaches a
// named host; Open listens on the loopback interface only and takes one peer. Receive never waits
// unless asked to, so a caller that polls is not held by a silent peer.

#include "interfaces/IOrvEth.h"
#include "modules/frame/OrvAPIBase.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <string>

namespace {

constexpr int defaultConnectMs = 5000;
constexpr int defaultOpenMs = 10000;

// Also true when poll reports an error or a hang-up, so the call that follows has to find out
// which it was. A signal starts the wait over in full.
bool waitFor(int fd, short events, int milliseconds) {
    pollfd entry{fd, events, 0};
    int r;
    do
        r = ::poll(&entry, 1, milliseconds);
    while (r < 0 && errno == EINTR);
    return r > 0;
}

// Callers know a connection by its socket descriptor, and open_ holds those this object owns: keep
// adds them, Close takes them out and the destructor closes the rest. The mutex guards the set
// alone, so a Receive that waits does not hold up work on other connections.
class OrvEthLink final : public IOrvEth {
public:
    ~OrvEthLink() {
        for (int fd : open_)
            ::close(fd);
    }
    const char* InterfaceName() override { return IORV_ETH_NAME; }
    int InterfaceVersion() override { return 100; }
    const char* Name() override { return ORV_ETH_MODULE; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}

    int Connect(const char* host, int port, int, int timeout) override {
        if (host == nullptr || port <= 0 || port > 65535)
            return -1;
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host, std::to_string(port).c_str(), &hints, &found) != 0)
            return -1;
        int result = -1;
        // Tries the host's addresses in turn until one connects. Each gets the full wait, so two
        // dead addresses can take 10 seconds by default.
        for (addrinfo* a = found; a != nullptr && result < 0; a = a->ai_next) {
            const int fd =
                ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
            if (fd < 0)
                continue;
            int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
            if (r < 0 && errno == EINPROGRESS &&
                waitFor(fd, POLLOUT, timeout < 0 ? defaultConnectMs : timeout)) {
                // Writable only means that the attempt has ended; SO_ERROR tells whether it
                // succeeded. After a timeout r is still -1 and the socket is closed.
                int error = 0;
                socklen_t size = sizeof error;
                r = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0 ? 0 : -1;
            }
            if (r == 0)
                result = fd;
            else
                ::close(fd);
        }
        ::freeaddrinfo(found);
        return keep(result);
    }

    // Waits for one peer, then closes the listener whether or not one came, so another peer needs
    // another Open. The accepted socket is independent of the listener and lives on.
    int Open(int port, int, int timeout) override {
        if (port <= 0 || port > 65535)
            return -1;
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (listener < 0)
            return -1;
        // Lets the port be bound again while an earlier connection on it lingers in TIME_WAIT.
        const int yes = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int peer = -1;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener, 1) == 0 && waitFor(listener, POLLIN, timeout < 0 ? defaultOpenMs : timeout))
            peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        ::close(listener);
        return keep(peer);
    }

    int Close(int connection) override {
        std::lock_guard guard(mutex_);
        // Taking the number out of the set first decides who closes it: a second Close gets -1 and
        // cannot close a descriptor the system has since given out again.
        if (open_.erase(connection) == 0)
            return -1;
        ::close(connection);
        return 0;
    }

    // 0 means nothing has come yet and -1 that the connection is of no more use. A negative
    // timeout means no wait here, whereas in Send it means the default.
    int Receive(int connection, void* buffer, int room, int timeout) override {
        if (!isOpen(connection) || buffer == nullptr || room < 0)
            return -1;
        if (room == 0 || !waitFor(connection, POLLIN, timeout < 0 ? 0 : timeout))
            return 0;
        const ssize_t n = ::recv(connection, buffer, static_cast<std::size_t>(room), 0);
        if (n > 0)
            return static_cast<int>(n);
        // Readiness may be gone by the time recv runs; that counts as no bytes, not as a broken
        // connection.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return 0;
        return -1; // the peer closed or the connection broke
    }

    // Goes on until all bytes are taken, with a new wait at each stall. If 60 of 100 were taken
    // before a wait ran out, the answer is 60; -1 means that none were.
    int Send(int connection, const void* bytes, int count, int timeout) override {
        if (!isOpen(connection) || bytes == nullptr || count < 0)
            return -1;
        const auto* p = static_cast<const char*>(bytes);
        int sent = 0;
        while (sent < count) {
            const ssize_t n =
                ::send(connection, p + sent, static_cast<std::size_t>(count - sent), MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<int>(n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) &&
                waitFor(connection, POLLOUT, timeout < 0 ? defaultConnectMs : timeout))
                continue;
            return sent > 0 ? sent : -1;
        }
        return sent;
    }

private:
    // Passes a failure through as -1, so Connect and Open can hand over their result unchecked.
    int keep(int fd) {
        if (fd < 0)
            return -1;
        std::lock_guard guard(mutex_);
        open_.insert(fd);
        return fd;
    }
    bool isOpen(int connection) {
        std::lock_guard guard(mutex_);
        return open_.count(connection) != 0;
    }

    std::mutex mutex_;
    std::set<int> open_;
};

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<OrvEthLink, IOrvEth>(record, IORV_ETH_NAME, ORV_ETH_MODULE);
}

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)
