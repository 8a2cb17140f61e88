#pragma once
// The emulator's end of the link stand-ins: listens on a free loopback port (the network links) or on a
// Unix-domain socket of a device folder (the parallel and USB adapter links), takes one link at a time
// and answers each of its writes, in-process beside the test that starts it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace sim {

class LinkPeerServer {
public:
    using Answer = std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>&)>;

    LinkPeerServer(Answer answer, std::function<void()> reset);
    // Listening on the socket `path`, which it removes again when it ends.
    LinkPeerServer(const std::string& path, Answer answer, std::function<void()> reset);
    ~LinkPeerServer();
    LinkPeerServer(const LinkPeerServer&) = delete;
    LinkPeerServer& operator=(const LinkPeerServer&) = delete;

    // The port it listens on; 0 when it could not listen.
    int port() const { return port_; }
    bool listening() const { return listener_ >= 0; }
    // Links that connected so far.
    int connections() const { return connections_; }

private:
    void start(int listener);
    void serve();
    void serveLink(int link);

    Answer answer_;
    std::function<void()> reset_;
    int listener_ = -1;
    int port_ = 0;
    std::string path_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

} // namespace sim
