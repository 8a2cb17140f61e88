#pragma once
// The simulated chain behind OpenOCD's remote_bitbang protocol on a loopback port, so that a tool
// nobody here wrote can scan the same TAPs: one ASCII character a command ('0'-'7' set TCK, TMS and
// TDI; 'R' reads TDO; 'r'-'u' set TRST and SRST; 'B'/'b' the LED; 'Q' ends the connection).

#include "TapChain.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace sim {

class RemoteBitbang {
public:
    // `lock` guards the chain against the controller that drives it too.
    RemoteBitbang(TapChain& chain, std::mutex& lock) : chain_(chain), lock_(lock) {}
    ~RemoteBitbang();
    RemoteBitbang(const RemoteBitbang&) = delete;
    RemoteBitbang& operator=(const RemoteBitbang&) = delete;

    // Listens on 127.0.0.1 at a free port; false when that fails.
    bool start();
    void stop();
    int port() const { return port_; }
    // -1 lets TDO follow the chain; 0 or 1 holds it there.
    void setTdoStuck(int level) { tdoStuck_ = level; }

    // One command character; the reply character, or 0 when it has none.
    char command(char c);

private:
    void serve();

    TapChain& chain_;
    std::mutex& lock_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    bool tck_ = false;
    bool trst_ = false;
    int tdoStuck_ = -1;
};

} // namespace sim
