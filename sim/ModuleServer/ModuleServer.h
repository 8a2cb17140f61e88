#pragma once
// A stand-in of the remote module server on the loopback interface: it greets with its version, opens
// link modules by name and performs every link request on the open module, one connection at a time.
// Faults make it answer the greeting with the wrong length, stay silent on a code, or announce a reply
// far longer than any request can have.

#include "core/OrvCom.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

class ModuleServer {
public:
    using Factory = std::function<std::unique_ptr<OrvCom>()>;

    explicit ModuleServer(int version = 230);
    ~ModuleServer();
    ModuleServer(const ModuleServer&) = delete;
    ModuleServer& operator=(const ModuleServer&) = delete;

    void addModule(const std::string& name, Factory factory);
    // Listens on 127.0.0.1 at a free port; false when that fails.
    bool start();
    void stop();
    int port() const { return port_; }

    void setGreetingLength(int bytes) { greetingLength_ = bytes; }
    void setSilentCode(int code) { silentCode_ = code; }
    void setOversizedCode(int code) { oversizedCode_ = code; }
    // The link result that rx requests report, instead of the module's own, while not 0.
    void setRxResult(int result) { rxResult_ = result; }

    // Every request as it came over the wire: length, code and payload.
    std::vector<std::vector<unsigned char>> requests() const;
    // The module that is open now, or null (for looking at it between requests).
    OrvCom* module() const;

private:
    void serve();
    void serveConnection(int fd);
    bool readAll(int fd, unsigned char* bytes, std::size_t count);
    std::vector<unsigned char> answer(std::uint8_t code, const std::vector<unsigned char>& payload,
                                      bool& reply);

    int version_;
    int greetingLength_ = 2;
    std::atomic<int> silentCode_{-1};
    std::atomic<int> oversizedCode_{-1};
    std::atomic<int> rxResult_{0};
    std::map<std::string, Factory> factories_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::vector<unsigned char>> requests_;
    std::unique_ptr<OrvCom> module_;
    std::uint8_t nextHandle_ = 1;
};

} // namespace sim
