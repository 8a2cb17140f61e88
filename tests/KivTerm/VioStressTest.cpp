// The command thread, the CPU status thread and the DCC thread at the plug-in together. The build's
// sanitizers watch the memory; the test checks that nothing queued is lost on the way.

#include "VioTestSupport.h"

#include <atomic>

namespace {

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
    std::string sent;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
        ASSERT_EQ(vio.Execute("input add ab", nullptr), nullptr);
        sent += "ab";
        vio.Execute(i % 2 ? "status full" : "stat", &printed);
        vio.Execute(i % 5 == 0 ? "eth log 4" : i % 5 == 2 ? "eth log 0" : "cmd", &printed);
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
    vio.Term();
    EXPECT_FALSE(vio.dccThreadRunning());
}

} // namespace
