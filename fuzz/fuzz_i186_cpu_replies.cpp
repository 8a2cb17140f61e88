// Replies of the 80186 emulator as its CPU layer takes them: every request is answered with the next
// piece of the input (a length byte and that many bytes), framed as the emulator frames a positive
// reply, so the layer sees short, long and odd replies to its status, register, port, peripheral-block
// and firmware requests. Whatever arrives, the layer reads no byte the emulator did not send.

#include <cstddef>
#include <cstdint>

#include "I186ReplyLink.h"
#include "KivLoI186/KivLoCpuI186.h"
#include "RecordProtocolStack/RSPServer186.h"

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
