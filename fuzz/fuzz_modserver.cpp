// The remote link's client reading the remote module server's replies: a server on the loopback
// interface answers the connection with the fuzz bytes, whatever it is asked, while the client greets
// it, opens a module and uses every link operation once.

#include "core/OrvComTCP.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <thread>

namespace {

struct Listener {
    int fd = -1;
    int port = 0;
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 4) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd); }
};

// Sends the replies at once, then reads what the client sends until it hangs up.
void answer(int listener, const std::uint8_t* data, std::size_t size) {
    int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0)
        return;
    for (std::size_t sent = 0; sent < size;) {
        ssize_t n = ::send(peer, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(peer, SHUT_WR);
    unsigned char sink[4096];
    while (::recv(peer, sink, sizeof sink, 0) > 0) {
    }
    ::close(peer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Listener listener;
    std::thread server(answer, listener.fd, data, size);
    {
        OrvComTCP link;
        link.setTimeout(1);
        if (link.ConnectServer("127.0.0.1", listener.port)) {
            link.OpenRemoteModule("LINK");
            char text[ORV_TEXT_BUFFER_SIZE] = {};
            link.Version();
            for (int i = 0, count = link.ParamCount(); i < count && i < 4; ++i)
                link.ParamGetName(i, text);
            link.ParamGetValue("baud", text);
            link.ParamSet("baud", "115200");
            link.Open();
            link.IsOpened();
            link.Reset();
            unsigned char bytes[300] = {1, 2, 3};
            link.txrx(3, bytes, sizeof bytes, bytes);
            link.tx(3, bytes);
            link.rx(sizeof bytes, bytes);
            link.rxNoWait(sizeof bytes, bytes);
            link.LastError(text);
            link.ServerCall(1, 2);
            link.Close();
            link.CloseRemoteModule();
        }
        link.DisconnectServer();
    }
    server.join();
    return 0;
}
