#pragma once
// What the tests of the unwinders without a simulator put around them: a register file behind the CPU
// layer, a sparse word memory behind the data-source interface, and a program's symbols written as OXF
// text and converted by the converter, as a loaded program's would be.

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "../KivCode/CodeFixtures.h"
#include "KivDataSrc/KivDataSrc.h"
#include "KivLo/KivState.h"

// Memory of elementBytes-wide units at the addresses the test wrote; any other unit cannot be read.
class SparseMemory : public KivDataSrc {
public:
    SparseMemory(std::string_view name, std::uint32_t elementBytes) : KivDataSrc(name, elementBytes, 0) {}
    ~SparseMemory() override { shutdown(); }

    std::int32_t readData(std::uint32_t address, std::uint32_t count, void* buffer, std::uint32_t) override {
        ++reads;
        if (onRead)
            onRead();
        auto* bytes = static_cast<std::uint8_t*>(buffer);
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto found = units.find(address + i);
            if (found == units.end())
                return -1;
            for (std::uint32_t b = 0; b < getElementSize(); ++b)
                *bytes++ = std::uint8_t(found->second >> (8 * b));
        }
        return 0;
    }
    std::uint32_t getDataKivAsk(std::uint32_t, std::uint32_t) override { return dataAge; }
    std::uint32_t getAttrKivAsk(std::uint32_t, std::uint32_t) override { return 0; }

    void put(std::uint32_t address, std::initializer_list<std::uint32_t> values) {
        for (const std::uint32_t value : values)
            units[address++] = value;
    }

    std::map<std::uint32_t, std::uint32_t> units;
    std::uint32_t dataAge = 0;
    std::atomic<int> reads = 0;
    std::function<void()> onRead;
};

// A program's symbols as OXF text: one module, typed functions (a function type of call attribute 0),
// untyped ones (a label without a module) and a block for each function's code.
class OxfProgram {
public:
    OxfProgram() {
        text_ = "Attrib.0{\nname=\"CPU\";\nvalue=\"DSP\";\n}\nModule.0{\nname=\"prog\";\nlanguage=c;\n}\n"
                "Type.0{\nkind=function;\ntype=int;\nattributes=0;\n}\n";
    }
    // A function whose code is [start, last].
    OxfProgram& function(const std::string& name, std::uint32_t start, std::uint32_t last,
                         bool typed = true) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "Block.%d{\nblkbegin=0x%08x;\nblkend=0x%08x;\nmodule=@Module.0;\n}\n", blocks_++, start,
                      last);
        text_ += line;
        text_ += "Symbol." + std::to_string(symbols_++) + "{\nname=\"" + name + "\";\n";
        std::snprintf(line, sizeof line, "address=0x%08x;\n", start);
        text_ += line;
        text_ += typed ? "type=@Type.0;\nstorageClass=static;\nmodule=@Module.0;\n}\n"
                       : "type=label;\nstorageClass=static;\n}\n";
        return *this;
    }
    // Written into the folder and converted; the symbol server is open when opened is 0.
    std::unique_ptr<ConvertedSymbols> convert(const TempFolder& folder, const std::string& server) const {
        const std::string file = folder.file("prog.oxf");
        std::ofstream(file) << text_;
        return std::make_unique<ConvertedSymbols>(file, server.c_str());
    }

private:
    std::string text_;
    int blocks_ = 0, symbols_ = 0;
};

// An unwinder of a family around the register file, the memory and the symbols. The code memory, where
// a family reads one, is the same memory.
template <class Unwinder> struct FamilyStackRig {
    template <class... Extra>
    FamilyStackRig(const OxfProgram& program, std::uint32_t elementBytes, Extra... extra)
        : name("Family" + std::to_string(++rigs)), state(name + ".state"), cpu((name + ".cpu").c_str()),
          memory(name + ".mem", elementBytes), code(name + ".code", elementBytes),
          unwinder(name + ".KivStack", "", extra...) {
        symbols = program.convert(folder, name + ".KivSym");
        unwinder.stateGate().connect(&state);
        unwinder.symGate().connect(&symbols->server);
        unwinder.memGate().connect(&memory);
        unwinder.cpuGate().connect(&cpu);
        if constexpr (requires { unwinder.codeGate(); })
            unwinder.codeGate().connect(&code);
    }
    ~FamilyStackRig() {
        unwinder.stateGate().disconnect();
        unwinder.symGate().disconnect();
        unwinder.memGate().disconnect();
        unwinder.cpuGate().disconnect();
        if constexpr (requires { unwinder.codeGate(); })
            unwinder.codeGate().disconnect();
    }
    bool opened() const { return symbols->opened == 0; }

    // The CPU stopped at pc with these registers: the register age moves on.
    void stopAt(std::uint32_t pc, std::optional<std::uint32_t> sp,
                std::map<std::uint32_t, std::uint32_t> regs = {}) {
        cpu.pc = pc;
        cpu.sp = sp;
        cpu.registers = std::move(regs);
        ++cpu.stateAge;
    }
    // The walk's result at a level and, when found, the frame's PC and stack value.
    struct Frame {
        bool found;
        std::uint32_t pc, sp;
        bool operator==(const Frame&) const = default;
    };
    Frame frame(std::int32_t level) {
        const bool found = unwinder.getStackFrame(level, true);
        return {found, found ? unwinder.getFramePC() : 0, found ? unwinder.getFrameSP() : 0};
    }

    static inline int rigs = 0; // several rigs live at once in a test of their walks side by side
    std::string name;
    TempFolder folder;
    std::unique_ptr<ConvertedSymbols> symbols;
    KivState state;
    PcCpu cpu;
    SparseMemory memory;
    SparseMemory code; // where a family reads code apart from its stack
    Unwinder unwinder;
};
