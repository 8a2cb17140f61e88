// Stand-in of the outside network link modules, built once per class name: a link object with the
// parameters "ip", "port" and "timeout" (seconds) that reaches the emulator's end on a TCP socket. Only
// the loopback host is reached, so a test never sends to the network.

#include "FramedLink.h"
#include "modules/frame/OrvAPIBase.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class NetLink final : public sim::FramedLink {
public:
    NetLink() : FramedLink(LINK_CLASS, 100, {{"ip", "localhost"}, {"port", "2000"}, {"timeout", "1"}}) {}

    int Open() override {
        Close();
        const std::string ip = value("ip");
        const std::string portText = value("port");
        const long port = std::strtol(portText.c_str(), nullptr, 10);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        const bool loopback =
            ip == "localhost" || (::inet_pton(AF_INET, ip.c_str(), &address.sin_addr) == 1 &&
                                  (ntohl(address.sin_addr.s_addr) >> 24) == 127);
        if (!loopback || port <= 0 || port > 65535) {
            setErrorText(("Cannot reach " + ip + ":" + portText).c_str());
            return 0;
        }
        if (ip == "localhost")
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket < 0 || ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            setErrorText(("Cannot connect to " + ip + ":" + portText + ": " + std::strerror(errno)).c_str());
            if (socket >= 0)
                ::close(socket);
            return 0;
        }
        int on = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        attach(socket);
        return 1;
    }
};

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<NetLink, IOrvCom>(record, IORV_COM_NAME, LINK_CLASS);
}

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)
