// Stand-in of the outside network link modules, built once per class name: a link object with the
// parameters "ip", "port" and "timeout" (seconds) that reaches the emulator's end on a TCP socket. Only
// the loopback host is reached, so a test never sends to the network.

#include "LinkFrames.h"
#include "core/OrvCom.h"
#include "modules/frame/OrvAPIBase.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* NOT_OPEN = "Link not open";
constexpr const char* parameterNames[] = {"ip", "port", "timeout"};

class NetLink final : public OrvCom {
public:
    NetLink() {
        setName(LINK_CLASS);
        setVersion(100);
    }
    ~NetLink() override { Close(); }

    int ParamCount() override { return 3; }
    int ParamGetName(int index, char* buffer) override {
        if (index < 0 || index >= ParamCount())
            return 0;
        copyBoundedText(buffer, ORV_TEXT_BUFFER_SIZE, parameterNames[index]);
        return 1;
    }
    int ParamGetValue(const char* name, char* buffer) override {
        const std::string* value = parameter(name);
        if (!value)
            return 0;
        copyBoundedText(buffer, ORV_TEXT_BUFFER_SIZE, value->c_str());
        return 1;
    }
    int ParamSet(const char* name, const char* value) override {
        std::string* stored = parameter(name);
        if (!stored || !value)
            return OrvCom::ParamSet(name, value);
        *stored = value;
        return 1;
    }

    int Open() override {
        Close();
        const long port = std::strtol(port_.c_str(), nullptr, 10);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        const bool loopback =
            ip_ == "localhost" || (::inet_pton(AF_INET, ip_.c_str(), &address.sin_addr) == 1 &&
                                   (ntohl(address.sin_addr.s_addr) >> 24) == 127);
        if (!loopback || port <= 0 || port > 65535) {
            setErrorText(("Cannot reach " + ip_ + ":" + port_).c_str());
            return 0;
        }
        if (ip_ == "localhost")
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket_ < 0 || ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            setErrorText(("Cannot connect to " + ip_ + ":" + port_ + ": " + std::strerror(errno)).c_str());
            Close();
            return 0;
        }
        int on = 1;
        ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        clearErrorText();
        return 1;
    }
    int Close() override {
        if (socket_ >= 0)
            ::close(socket_);
        socket_ = -1;
        pending_.clear();
        return 1;
    }
    int IsOpened() override { return socket_ >= 0 ? 1 : 0; }
    int Reset() override {
        if (socket_ < 0) {
            setErrorText(NOT_OPEN);
            return 0;
        }
        pending_.clear();
        return sim::sendLinkFrame(socket_, {sim::LINK_FRAME_RESET, {}}) ? 1 : 0;
    }
    int tx(int count, const unsigned char* bytes) override {
        if (socket_ < 0) {
            setErrorText(NOT_OPEN);
            return -1;
        }
        if (count < 0 || (!bytes && count) || std::size_t(count) > sim::LINK_FRAME_MAX)
            return -1;
        return sim::sendLinkFrame(socket_, {sim::LINK_FRAME_DATA, {bytes, bytes + count}}) ? count : -1;
    }
    int rx(int size, unsigned char* buffer) override {
        if (socket_ < 0) {
            setErrorText(NOT_OPEN);
            return -1;
        }
        if (size < 0 || !buffer)
            return -1;
        const int seconds = std::atoi(timeout_.c_str());
        return take(size, buffer, (seconds > 0 ? seconds : 1) * 1000);
    }
    int rxNoWait(int size, unsigned char* buffer) override {
        if (socket_ < 0 || size < 0 || !buffer)
            return 0;
        return take(size, buffer, 0);
    }

private:
    // Bytes already come and, within the wait, those still coming, up to `size`.
    int take(int size, unsigned char* buffer, int waitMs) {
        while (pending_.size() < std::size_t(size)) {
            auto frame = sim::receiveLinkFrame(socket_, waitMs);
            if (!frame || frame->kind != sim::LINK_FRAME_DATA)
                break;
            pending_.insert(pending_.end(), frame->bytes.begin(), frame->bytes.end());
        }
        const std::size_t n = std::min(pending_.size(), std::size_t(size));
        if (n > 0)
            std::memcpy(buffer, pending_.data(), n);
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
        return static_cast<int>(n);
    }
    std::string* parameter(const char* name) {
        if (!name)
            return nullptr;
        if (strcasecmp(name, "ip") == 0)
            return &ip_;
        if (strcasecmp(name, "port") == 0)
            return &port_;
        if (strcasecmp(name, "timeout") == 0)
            return &timeout_;
        return nullptr;
    }

    std::string ip_ = "localhost";
    std::string port_ = "2000";
    std::string timeout_ = "1";
    int socket_ = -1;
    std::vector<std::uint8_t> pending_;
};

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<NetLink, IOrvCom>(record, IORV_COM_NAME, LINK_CLASS);
}

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)
