// Replies of the 80186 emulator as its CPU layer takes them: every request is answered with the next
// piece of the input (a length byte and that many bytes), framed as the emulator frames a positive
// reply, so the layer sees short, long and odd replies to its status, register, port, peripheral-block
// and firmware requests. Whatever arrives, the layer reads no byte the emulator did not send.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "KivLoI186/KivLoCpuI186.h"
#include "RecordProtocolStack/RSPServer186.h"
#include "core/OrvCom.h"

namespace {

class ReplyLink : public OrvCom {
public:
    ReplyLink(const std::uint8_t* data, std::size_t size) : input_(data, data + size) {}
    int tx(int count, const unsigned char* bytes) override {
        // Each request frame gets the next reply.
        if (count > 0 && bytes[0] == '?')
            queueReply();
        return count;
    }
    int rx(int size, unsigned char* buffer) override {
        const int count = std::min<int>(size, static_cast<int>(out_.size()));
        std::copy_n(out_.begin(), count, buffer);
        out_.erase(out_.begin(), out_.begin() + count);
        return count;
    }

private:
    void queueReply() {
        if (input_.empty())
            return;
        const std::size_t length = std::min<std::size_t>(input_.front(), input_.size() - 1);
        std::vector<std::uint8_t> reply(input_.begin() + 1, input_.begin() + 1 + static_cast<long>(length));
        input_.erase(input_.begin(), input_.begin() + 1 + static_cast<long>(length));
        static const char digits[] = "0123456789ABCDEF";
        auto hex = [this](std::uint8_t byte) {
            out_.push_back(static_cast<std::uint8_t>(digits[byte >> 4]));
            out_.push_back(static_cast<std::uint8_t>(digits[byte & 0xF]));
        };
        out_.push_back('+');
        hex(static_cast<std::uint8_t>(reply.size()));
        std::uint8_t sum = 0;
        for (std::uint8_t byte : reply) {
            hex(byte);
            sum = static_cast<std::uint8_t>(sum + byte);
        }
        hex(sum);
        out_.push_back('\r');
        out_.push_back('\n');
    }

    std::deque<std::uint8_t> input_;
    std::deque<std::uint8_t> out_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 2048)
        return 0;
    ReplyLink link(data, size);
    RSPServer186 server("Fuzz:RSPServer");
    server.setComm(&link);
    KivLoCpuI186 cpu("Fuzz.I186cpu");
    cpu.rspGate().connect(&server);
    for (int i = 0; i < 3; ++i) {
        std::uint32_t mask = 0;
        cpu.pollOnce(mask);
    }
    std::uint32_t value = 0;
    cpu.getRegister(KivLoCpuI186::ID_CS, value);
    cpu.readPort(0x28, value);
    cpu.control(KivLoCpu::READ_PORT, 2, 0x20, 0, 0);
    cpu.control(KivLoCpu::GET_PCB_LOCATION, 0, 0, 0, 0);
    cpu.control(KivLoCpu::EVENT_FLAGS, 0, 0, 0, 0);
    cpu.step();
    cpu.rspGate().disconnect();
    server.setComm(nullptr);
    return 0;
}
