#pragma once
// What a trace module may ask of the debugger: the assembler, the raw trace under it, code bytes, the
// program counter and the emulator's own facts.

#include <cstdint>

#include "KivTrace/OrvTrace.h"

class KivLoTraceOrvEmu;
class OrvEmuTargetPort;
class OrvTraceOrvEmu;

class OrvTraceAccessOrvEmu final : public OrvTraceAccess {
public:
    // All three borrowed; the layer owns this object and outlives it.
    OrvTraceAccessOrvEmu(OrvTraceOrvEmu& raw, KivLoTraceOrvEmu& layer, OrvEmuTargetPort* target)
        : raw_(raw), layer_(layer), target_(target) {}
    ~OrvTraceAccessOrvEmu() = default;

    void* GetAsmModule() override;
    OrvTrace* GetEmuTrace() override;
    // 1 when count code units at the linear address were read through the code space's cache.
    std::uint32_t ReadMemory(std::uint32_t address, std::uint32_t count, void* buffer) override;
    std::uint32_t GetPC(std::uint32_t* pc) override;
    // Answer byte 0 of the emulator's query (0 when it failed), the 32-bit fact in `value`.
    std::uint32_t QueryEmu(std::uint8_t item, std::uint32_t* value) override;

private:
    OrvTraceOrvEmu& raw_;
    KivLoTraceOrvEmu& layer_;
    OrvEmuTargetPort* target_;
};
