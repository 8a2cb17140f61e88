#pragma once
// The assembler server of module targets and 80186 targets: disassembles and assembles through an
// assembler module bound by name, and adds what the module does not know: data directives where the
// symbols mark data, a mark for misaligned addresses, padding of cut instructions, the switch between
// two instruction sets and the host interface through which the module asks for names, registers and
// memory.
//
// Every call into any module of this kind, by any server, runs under one process-wide lock. When the
// module cannot be loaded the server still exists and answers 0 everywhere, with unit size and maximum
// length 1.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "KivAsm/KivAsm.h"
#include "KivAsm/KivAsmIF.h"
#include "KivAsm/KivAsmInfo.h"
#include "KivLo/KivLoCpu.h"
#include "core/OrvAsmDLL.h"

class KivSymAccWithWrite;
class KivAsmTarget;

class KivAsmOrvEmu : public KivAsm {
public:
    // The server is "KivAsmOrvEmu<moduleName>". An alignment of 0 counts as 1. folder, when given, is
    // searched for the module before the program's own folders.
    KivAsmOrvEmu(const std::string& moduleName, std::uint32_t alignment, const char* folder = nullptr);
    ~KivAsmOrvEmu() override;

    std::uint32_t getMaxInstrLength() override;
    std::uint32_t getUnitSize() override;
    std::int32_t disassemble(const std::uint8_t* code, char* text, const CpuAddress& address,
                             std::uint32_t expected) override;
    std::int32_t assemble(const char* text, std::uint8_t* code, const CpuAddress& address,
                          std::string* why = nullptr) override;
    // Fills info for the instruction whose bytes are given at the linear address; the module's answer,
    // 0 without a module.
    virtual std::int32_t getInfo(const std::uint8_t* code, std::uint32_t address, KivInstrInfo& info);
    std::uint32_t instructionAlignment() override { return std::max<std::uint32_t>(alignment, 1); }

    // The lock every module call of every server holds.
    static std::recursive_mutex& moduleLock();

    KivGate<KivSymAccWithWrite> regServerGate;
    KivGate<KivLoCpu> cpuServerGate;
    KivGate<KivAsmTarget> targetGate;
    // Instruction alignment in address units; the target sets it from the selected assembler.
    std::uint32_t alignment;
    // Null when the module could not be loaded. The trace windows hand it to their disassemblers.
    std::unique_ptr<OrvAsmDLL> module;
    std::unique_ptr<KivAsmIF> hostInterface;
};
