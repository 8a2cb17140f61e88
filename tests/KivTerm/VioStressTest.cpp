// The command thread, the CPU status thread and the DCC thread at the plug-in together. The build's
// sanitizers watch the memory; the test checks that nothing queued is lost on the way.

#include "VioTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

namespace {

// A loopback server that sends back whatever each of its peers sends, until it is stopped.
class EchoServer {
public:
    EchoServer() {
        listener_ = loopbackListener(port);
        thread_ = std::thread([this] { serve(); });
    }
    ~EchoServer() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    int port = 0;

private:
    void serve() {
        std::vector<int> peers;
        while (!stop_) {
            pollfd entry{listener_, POLLIN, 0};
            if (::poll(&entry, 1, 5) == 1)
                peers.push_back(::accept(listener_, nullptr, nullptr));
            for (int peer : peers) {
                std::uint8_t bytes[4096];
                const ssize_t n = ::recv(peer, bytes, sizeof bytes, MSG_DONTWAIT);
                if (n > 0)
                    ::send(peer, bytes, static_cast<std::size_t>(n), MSG_NOSIGNAL);
            }
        }
        for (int peer : peers)
            ::close(peer);
    }
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class VioStress : public VioFixture {};

TEST_F(VioStress, CommandsStatusEventsAndTheDccThreadShareThePlugIn) {
    ASSERT_EQ(run("enable linuxdcc"), nullptr);
    status(0x02);
    std::atomic<bool> stop{false};
    std::thread cpu([&] {
        std::uint32_t words[] = {0x02, 0x80, 0x06, 0x82};
        for (unsigned i = 0; !stop; ++i) {
            vio.OnEvent(ORV_VIO_EVENT_STATUS, &words[i % 4]);
            vio.HandleStop(0x1234 + i % 3);
            if (vio.IsReadingInput())
                vio.CancelInput();
            std::this_thread::yield();
        }
    });
    std::thread target([&] {
        const std::uint8_t chunk[] = {0x05, 0x00, 0x58, 0xA5, 'h', 'e', 'l', 'l',
                                      'o',  0,    0,    0,    'x', 'y', 0,   0};
        while (!stop) {
            if (module.script->TargetChunksLeft() < 16)
                module.script->QueueTargetBytes(chunk, sizeof chunk);
            std::this_thread::yield();
        }
    });
    EchoServer server;
    const std::string relay = "eth server 127.0.0.1:" + std::to_string(server.port);
    std::string sent;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
        ASSERT_EQ(vio.Execute("input add ab", nullptr), nullptr);
        sent += "ab";
        vio.Execute(i % 2 ? "status full" : "stat", &printed);
        vio.Execute(i % 5 == 0 ? "eth log 4" : i % 5 == 2 ? "eth log 0" : "cmd", &printed);
        // The relay is handed to the DCC thread, taken back and handed over again.
        vio.Execute(i % 40 == 0 ? relay.c_str() : i % 40 == 20 ? "eth none" : "stat", &printed);
        printed.text.clear();
    }
    stop = true;
    cpu.join();
    target.join();
    status(0x02);
    EXPECT_TRUE(eventually([&] { return vio.pendingInput().empty(); }, 20000)) << vio.pendingInput().size();
    // Every queued character reached the target (with XON and XOFF and headers in between).
    std::string received;
    std::vector<std::uint8_t> bytes(module.script->HostByteCount());
    bytes.resize(module.script->TakeHostBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4)
        if (bytes[at] == 'a' || bytes[at] == 'b')
            received += static_cast<char>(bytes[at]);
    EXPECT_EQ(received, sent);
    EXPECT_NE(terminal.text().find("hello"), std::string::npos);
    ASSERT_EQ(vio.Execute(relay.c_str(), nullptr), nullptr);
    const std::uint8_t block[] = {0x04, 0x00, 0x5A, 0xA5, 'p', 'i', 'n', 'g'};
    module.script->QueueTargetBytes(block, sizeof block);
    EXPECT_TRUE(eventually([&] { return vio.counter(OrvVio::dccWritePackets) > 0; }))
        << "the relay still carries packets both ways";
    vio.Term();
    EXPECT_FALSE(vio.dccThreadRunning());
}

} // namespace
