// The relay's reader of packets from its server: the server's bytes arrive in receives whose sizes the
// first byte chooses; every complete packet lies inside the buffer and is dropped in turn.

#include "KivVio/VioEthLink.h"
#include "interfaces/IOrvAPI.h"
#include "interfaces/IOrvEth.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Feeds the input to the relay link as if a server had sent it, then walks the packets the link
// finds. The link is built on a broker that hands out the scripted Ethernet object, whose receives
// deliver the input in slices. After setup and a first poll, a loop reads each payload and asks
// for the next packet until the input is used up.
class ScriptedEth final : public IOrvEth {
public:
    const char* InterfaceName() override { return IORV_ETH_NAME; }
    int InterfaceVersion() override { return 100; }
    const char* Name() override { return ORV_ETH_MODULE; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    int Connect(const char*, int, int, int) override { return 3; }
    int Open(int, int, int) override { return 3; }
    int Close(int) override { return 0; }
    int Receive(int, void* buffer, int room, int) override {
        // Once the input is used up, every further receive gives the same answer: -1 if the second
        // input byte is odd, otherwise 0.
        if (at >= size)
            return closes ? -1 : 0;
        const std::size_t n = std::min({step, size - at, static_cast<std::size_t>(room)});
        std::memcpy(buffer, data + at, n);
        at += n;
        return static_cast<int>(n);
    }
    int Send(int, const void*, int count, int) override { return count; }

    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
    std::size_t step = 1;
    bool closes = false;
};

class OneObjectBroker final : public IOrvAPI {
public:
    explicit OneObjectBroker(ScriptedEth& eth) : eth_(eth) {}
    const char* InterfaceName() override { return "IOrvAPI"; }
    int InterfaceVersion() override { return 101; }
    const char* Name() override { return "Fuzz"; }
    int Version() override { return 0; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    // The names are ignored and the object belongs to the caller, so ObjectRelease has nothing to
    // free.
    IOrvInterface* ObjectCreate(const char*, const char*, const char*) override { return &eth_; }
    void ObjectRelease(IOrvInterface*) override {}
    void SetDllFolder(const char*) override {}
    void SetBaseFolder(const char*) override {}

private:
    ScriptedEth& eth_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    ScriptedEth eth;
    eth.data = data + 2;
    eth.size = size - 2;
    // From 1 to 9436 bytes per receive; the added 1 keeps a zero byte from stalling the input.
    eth.step = 1 + std::size_t{data[0]} * 37;
    eth.closes = (data[1] & 1) != 0;
    OneObjectBroker broker(eth);
    VioEthLink link(&broker);
    link.setup(2000, "server");
    if (link.poll() < -1)
        return 0;
    for (int packets = 0; packets < 10000; ++packets) {
        if (link.packetLength() >= 0) {
            // The payload must be readable up to its padded end.
            const std::uint8_t* payload = link.packetData();
            // Volatile keeps the compiler from dropping reads whose result is otherwise unused.
            volatile std::uint8_t sum = 0;
            for (std::int64_t i = 0; i < roundToWords(link.packetLength()); ++i)
                sum = static_cast<std::uint8_t>(sum + payload[i]);
            (void)sum;
        }
        // While input remains, a result of zero or less does not end the loop: a short receive may
        // hold only part of a packet.
        if (link.nextPacket() <= 0 && eth.at >= eth.size)
            break;
    }
    return 0;
}
