// The simulated chain's remote_bitbang server, driven over its socket as OpenOCD drives it.

#include "RemoteBitbang.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string& text) {
    for (std::size_t sent = 0; sent < text.size();) {
        const ssize_t n = ::write(fd, text.data() + sent, text.size() - sent);
        if (n <= 0)
            return false;
        sent += std::size_t(n);
    }
    return true;
}

// A client that sends its last commands and quits while the server is still busy with the ones before
// them, the server told to stop right then (as a test stops it once OpenOCD has exited): the commands
// sent before the stop still reach the chain.
TEST(RemoteBitbang, CommandsSentBeforeTheStopReachTheChain) {
    sim::TapChain chain;
    chain.add(std::make_unique<sim::TapDevice>(4, 0x1234567F));
    std::mutex lock;
    sim::RemoteBitbang bitbang(chain, lock);
    ASSERT_TRUE(bitbang.start());
    const int fd = connectTo(bitbang.port());
    ASSERT_GE(fd, 0);
    // The chain is held: the server reads the first clock and waits for it.
    std::unique_lock<std::mutex> busy(lock);
    // One clock with TMS low: from Test-Logic-Reset to Run-Test/Idle.
    ASSERT_TRUE(sendAll(fd, "04"));
    std::this_thread::sleep_for(50ms);
    // Two with TMS high and two low: on to Shift-IR; then the end of the connection.
    ASSERT_TRUE(sendAll(fd, "2626"
                            "0404"
                            "Q"));
    ::close(fd);
    std::thread stopping([&] { bitbang.stop(); });
    std::this_thread::sleep_for(50ms);
    busy.unlock();
    stopping.join();
    EXPECT_EQ(chain.state(), sim::TapState::ShiftIR);
}

} // namespace
