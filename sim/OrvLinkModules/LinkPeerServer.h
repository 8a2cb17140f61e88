#pragma once
// The emulator's end of the network link stand-ins: listens on a free loopback port, takes one link at a
// time and answers each of its writes, in-process beside the test that starts it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace sim {

class LinkPeerServer {
public:
    using Answer = std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>&)>;

    LinkPeerServer(Answer answer, std::function<void()> reset);
    ~LinkPeerServer();
    LinkPeerServer(const LinkPeerServer&) = delete;
    LinkPeerServer& operator=(const LinkPeerServer&) = delete;

    // The port it listens on; 0 when it could not listen.
    int port() const { return port_; }
    // Links that connected so far.
    int connections() const { return connections_; }

private:
    void serve();
    void serveLink(int link);

    Answer answer_;
    std::function<void()> reset_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

} // namespace sim
