#pragma once
// An ARM unwinder over a hand-made symbol database, a register file and a flat stack memory, for what
// a compiler's DWARF never gives: location records of the return address, labels before functions,
// call attributes, blocks nested past the unwinder's limits.

#include "../KivSym/FlatTargetMemory.h"
#include "../KivSym/SymDbBuilder.h"
#include "KivLo/KivState.h"
#include "KivStack/KivStackFrameARM.h"
#include "KivSym/KivSymBase.h"
#include "StubLoCpu.h"
#include "TempFolder.h"

#include <cstdint>
#include <string>

class ArmRegisters : public StubLoCpu {
public:
    using StubLoCpu::StubLoCpu;
    bool getPcLinear(std::uint32_t& address) override { return getRegister(15, address); }
};

struct StackUnwinderRig {
    static constexpr std::uint32_t memoryBytes = 0x10000;

    StackUnwinderRig() {
        unwinder.stateGate().connect(&state);
        unwinder.symGate().connect(&symbols);
        unwinder.memGate().connect(&source);
        unwinder.cpuGate().connect(&cpu);
    }
    ~StackUnwinderRig() {
        unwinder.stateGate().disconnect();
        unwinder.symGate().disconnect();
        unwinder.memGate().disconnect();
        unwinder.cpuGate().disconnect();
    }

    bool open(SymDbBuilder& db) {
        const std::string file = temp.file("stack.kdb");
        return db.write(file) && symbols.open(file) == 0;
    }
    // The CPU stopped at pc with the stack pointer sp: what a stop does to the target state.
    void stopAt(std::uint32_t pc, std::uint32_t sp) {
        cpu.registers[15] = pc;
        cpu.registers[13] = sp;
        state.change(KivState::CPU_STATE | KivState::PC_STATE | KivState::MEMORY_STATE);
    }
    void word(std::uint32_t address, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[address + std::uint32_t(i)] = std::uint8_t(value >> (8 * i));
    }
    const char* nameOf(const std::uint32_t* record) { return symbols.getName(record[kivdb::symb::name]); }

    TempFolder temp;
    Bytes bytes = Bytes(memoryBytes);
    FlatDataSrc source{"Stack.mem", bytes, 1, false};
    KivState state{"Stack.state"};
    KivSymBase symbols{"Stack.KivSym"};
    ArmRegisters cpu{"Stack.cpu"};
    KivStackFrameARM unwinder{"Stack.KivStack", "*-4;SP"};
};
