// The simulated chain's remote_bitbang server, driven over its socket as OpenOCD drives it.

#include "RemoteBitbang.h"
#include "LoopbackClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A client that sends its last commands and quits while the server is still busy with the ones before
// them, the server told to stop right then (as a test stops it once OpenOCD has exited): the commands
// sent before the stop still reach the chain.
TEST(RemoteBitbang, CommandsSentBeforeTheStopReachTheChain) {
    sim::TapChain chain;
    chain.add(std::make_unique<sim::TapDevice>(4, 0x1234567F));
    std::mutex lock;
    sim::RemoteBitbang bitbang(chain, lock);
    ASSERT_TRUE(bitbang.start());
    LoopbackClient client(std::uint16_t(bitbang.port()));
    ASSERT_TRUE(client.connected);
    // The chain is held: the server reads the first clock and waits for it.
    std::unique_lock<std::mutex> busy(lock);
    // One clock with TMS low: from Test-Logic-Reset to Run-Test/Idle.
    ASSERT_TRUE(client.send("04"));
    std::this_thread::sleep_for(50ms);
    // Two with TMS high and two low: on to Shift-IR; then the end of the connection.
    ASSERT_TRUE(client.send("2626"
                            "0404"
                            "Q"));
    client.close();
    std::thread stopping([&] { bitbang.stop(); });
    std::this_thread::sleep_for(50ms);
    busy.unlock();
    stopping.join();
    EXPECT_EQ(chain.state(), sim::TapState::ShiftIR);
}

} // namespace
