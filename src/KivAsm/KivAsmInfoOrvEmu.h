#pragma once
// The instruction-information server of module targets: reads the instruction's bytes from the target
// when none are given and asks the target's module assembler server.

#include <cstdint>
#include <string_view>

#include "KivAsm/KivAsmInfo.h"

class KivAsmOrvEmu;
class KivAsmTarget;

class KivAsmInfoOrvEmu : public KivAsmInfo {
public:
    // The most bytes one instruction may span; a module that claims more is refused.
    static constexpr std::uint32_t maxCodeBytes = 64;

    // Targets pass the assembler module's name, so the gates read "<module>.asm" and so on.
    explicit KivAsmInfoOrvEmu(std::string_view name);
    ~KivAsmInfoOrvEmu() override;

    // Clears the kind word first; 0 without an assembler server, without code bytes and a data source
    // to read them from, or when they cannot be read.
    std::int32_t getInfo(const std::uint8_t* code, std::uint32_t address, KivInstrInfo& info) override;

    KivGate<KivAsmOrvEmu> asmGate;
    KivGate<KivAsmTarget> targetGate;
};
