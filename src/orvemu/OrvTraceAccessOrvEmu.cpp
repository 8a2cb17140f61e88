/*
 * Answers a trace module's questions from three sources: the layer's gates for memory and the
 * program counter, the target port for the emulator, and the raw trace it was given. The gated
 * calls take a KivKey first and answer null or 0 when they do not get one. The emulator is asked
 * for anew at each query, so one that is not connected simply gives 0.
 */
#include "orvemu/OrvTraceAccessOrvEmu.h"

#include "KivDataSrc/CpuAddress.h"
#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivLo/KivLoCpu.h"
#include "interfaces/IOrvEmu.h"
#include "orvemu/KivLoTraceOrvEmu.h"
#include "orvemu/OrvEmuTargetPort.h"

namespace {

constexpr std::uint16_t codeSpace = 5;

} // namespace

void* OrvTraceAccessOrvEmu::GetAsmModule() {
    KivKey<KivServer> assembler{layer_.asmGate()};
    if (!assembler || target_ == nullptr)
        return nullptr;
    return target_->assemblerModule();
}

OrvTrace* OrvTraceAccessOrvEmu::GetEmuTrace() {
    return &raw_;
}

std::uint32_t OrvTraceAccessOrvEmu::ReadMemory(std::uint32_t address, std::uint32_t count, void* buffer) {
    KivKey<CpuAddressUniverse> universe{layer_.addrUnivGate()};
    if (!universe || buffer == nullptr)
        return 0;
    const CpuAddress at{address, 0, codeSpace};
    return kivDataSrcSucceeded(universe->readData(at, count, buffer, 0, true)) ? 1 : 0;
}

std::uint32_t OrvTraceAccessOrvEmu::GetPC(std::uint32_t* pc) {
    KivKey<KivLoCpu> cpu{layer_.cpuGate()};
    std::uint32_t address = 0;
    // The address goes through a local, so a failed read leaves the caller's value untouched.
    if (!cpu || !cpu->getPcLinear(address))
        return 0;
    if (pc != nullptr)
        *pc = address;
    return 1;
}

std::uint32_t OrvTraceAccessOrvEmu::QueryEmu(std::uint8_t item, std::uint32_t* value) {
    IOrvEmu* emu = target_ != nullptr ? target_->emulator() : nullptr;
    if (emu == nullptr)
        return 0;
    const std::uint8_t request[5] = {0x09, 0x06, item, 0, 0};
    std::uint8_t answer[5] = {};
    std::uint16_t answerSize = sizeof answer;
    // The answer starts zeroed, so an emulator that reports success but writes nothing still
    // counts as failed.
    if (emu->KivEscape(sizeof request, request, &answerSize, answer) != ORV_EMU_OK || answer[0] == 0)
        return 0;
    // Bytes 1 to 4 hold the value, lowest first: 78 56 34 12 (hex) gives 0x12345678.
    if (value != nullptr)
        *value = static_cast<std::uint32_t>(answer[1]) | static_cast<std::uint32_t>(answer[2]) << 8 |
                 static_cast<std::uint32_t>(answer[3]) << 16 | static_cast<std::uint32_t>(answer[4]) << 24;
    return answer[0];
}
