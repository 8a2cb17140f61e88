#pragma once
// The frame-chain and symbol-directed unwinders over a hand-made symbol database, a register file and a
// flat memory: stacks as the families' compilers lay them out, and the loops, dead ends and long names
// that a real program only reaches by accident.

#include "../KivSym/FlatTargetMemory.h"
#include "KivDataSrc/CpuAddress.h"
#include "KivSym/KivSymBase.h"
#include "OxfStackProgram.h"
#include "StubLoCpu.h"
#include "TempFolder.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

// The CPU layer of a stopped CPU: a register file, and the program counter as a plain and as a typed
// address where the family reads it so.
class FamilyCpu : public StubLoCpu {
public:
    using StubLoCpu::StubLoCpu;
    bool getPcLinear(std::uint32_t& address) override {
        if (!pc)
            return false;
        address = *pc;
        return true;
    }
    bool getPc(CpuAddress& address) override {
        if (!typedPc)
            return false;
        address = *typedPc;
        return true;
    }
    std::optional<std::uint32_t> pc;
    std::optional<CpuAddress> typedPc;
};

// The selected frame: its PC, its stack value and its function's name ("-" without one).
struct WalkFrame {
    std::uint32_t pc, sp;
    std::string name;
    bool operator==(const WalkFrame&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const WalkFrame& frame) {
    return out << std::hex << "{pc 0x" << frame.pc << ", sp 0x" << frame.sp << ", " << frame.name << "}";
}

template <class Unwinder> struct StackFamilyRig {
    StackFamilyRig(std::uint32_t unitBytes, std::uint32_t units, const char* stackSpec, bool big = false)
        : bytes(std::size_t(unitBytes) * units), source("Family.mem", bytes, unitBytes, big), big_(big),
          unwinder("Family.KivStack", stackSpec) {
        unwinder.symGate().connect(&symbols);
        unwinder.memGate().connect(&source);
        unwinder.cpuGate().connect(&cpu);
    }
    ~StackFamilyRig() {
        unwinder.symGate().disconnect();
        unwinder.memGate().disconnect();
        unwinder.cpuGate().disconnect();
    }

    bool open(const OxfStackProgram& program) {
        const std::string file = program.convert(temp);
        return !file.empty() && symbols.open(file) == 0;
    }
    // What a stop does to the ages the unwinder follows.
    void stopped() { ++cpu.stateAge; }
    // A value of width bytes at a byte offset, little-endian unless the memory is big-endian.
    void put(std::uint32_t offset, std::uint32_t value, std::uint32_t width) {
        for (std::uint32_t i = 0; i < width; ++i)
            bytes[offset + (big_ ? width - 1 - i : i)] = std::uint8_t(value >> (8 * i));
    }
    WalkFrame selected() {
        return {unwinder.getFramePC(), unwinder.getFrameSP(),
                unwinder.currentFrame().valid != 0 ? unwinder.getName() : "-"};
    }

    TempFolder temp;
    Bytes bytes;
    FlatDataSrc source;
    bool big_;
    KivSymBase symbols{"Family.KivSym"};
    FamilyCpu cpu{"Family.cpu"};
    Unwinder unwinder;
};
