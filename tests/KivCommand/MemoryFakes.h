#pragma once
// A small target for the memory commands: memory of its own with a chosen unit size, byte order and
// bounds that records what is written, a universe with a data and a code space over it, an assembler
// with a table of byte-coded instructions, and the memory set wired to them.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CommandFakes.h"
#include "KivAsm/KivAsm.h"
#include "KivCommand/KivComParserMem.h"
#include "KivDataSrc/CpuAddressSpace.h"
#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivDataSrc/KivDataSrc.h"
#include "core/OrvAsmDLL.h"

class MemorySource : public KivDataSrc {
public:
    struct Access {
        char kind; // 'r', 'w' or 'f'
        std::uint32_t address, count, width;
        std::vector<std::uint8_t> bytes; // written bytes, or the fill pattern
        bool operator==(const Access&) const = default;
    };

    MemorySource(const char* name, std::uint32_t unit, std::uint32_t bigEndian, std::uint32_t lowest,
                 std::uint32_t highest)
        : KivDataSrc(name, unit, bigEndian), memory(std::size_t(highest - lowest + 1) * unit),
          lowest_(lowest), highest_(highest) {}
    ~MemorySource() override { shutdown(); }

    std::int32_t readData(std::uint32_t address, std::uint32_t count, void* buffer,
                          std::uint32_t flags) override {
        accesses.push_back({'r', address, count, flags, {}});
        if (!inside(address, count) || address == unreadable)
            return -1;
        std::memcpy(buffer, at(address), std::size_t(count) * getElementSize());
        return 0;
    }
    std::int32_t writeData(std::uint32_t address, std::uint32_t count, const void* buffer,
                           std::uint32_t flags, std::uint32_t, std::uint32_t) override {
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        accesses.push_back(
            {'w', address, count, flags, {bytes, bytes + std::size_t(count) * getElementSize()}});
        if (!inside(address, count) || ++writes == failingWrite)
            return -1;
        std::memcpy(at(address), bytes, std::size_t(count) * getElementSize());
        return 0;
    }
    std::int32_t fillData(std::uint32_t address, std::uint32_t count, const void* pattern,
                          std::uint32_t patternLength, std::uint32_t flags, std::uint32_t) override {
        const std::size_t unit = getElementSize();
        const auto* bytes = static_cast<const std::uint8_t*>(pattern);
        accesses.push_back({'f', address, count, flags, {bytes, bytes + patternLength * unit}});
        if (!inside(address, count))
            return -1;
        for (std::size_t i = 0; i < std::size_t(count) * unit; ++i)
            at(address)[i] = bytes[i % (patternLength * unit)];
        return 0;
    }
    std::uint16_t getAttrMask(std::int32_t index) override { return index == 0 ? KIV_ATTR_PRESENT : 0; }
    std::int32_t getAttrBounds(std::uint16_t, std::uint16_t, std::uint32_t* first,
                               std::uint32_t* last) override {
        *first = lowest_;
        *last = highest_;
        return 1;
    }

    std::uint8_t* at(std::uint32_t address) {
        return memory.data() + std::size_t(address - lowest_) * getElementSize();
    }
    std::vector<std::uint8_t> bytes(std::uint32_t address, std::size_t count) {
        return {at(address), at(address) + count};
    }
    // The accesses of one kind since the last call.
    std::vector<Access> take(char kind) {
        std::vector<Access> found;
        for (const Access& access : accesses)
            if (access.kind == kind)
                found.push_back(access);
        accesses.clear();
        return found;
    }

    std::vector<std::uint8_t> memory;
    std::vector<Access> accesses;
    std::uint32_t unreadable = 0xFFFFFFFFu;
    int writes = 0;
    int failingWrite = 0; // the write that fails, counting from 1; 0 none

private:
    bool inside(std::uint32_t address, std::uint32_t count) const {
        return address >= lowest_ && std::uint64_t(address) + count - 1 <= highest_;
    }
    std::uint32_t lowest_;
    std::uint32_t highest_;
};

// Byte-coded instructions: 01 "NOP", 02 nn "LD #nn", 03 lo hi "JMP hilo"; anything else is none. Assembles
// the same three forms and keeps every statement it was given.
class TableAsm : public KivAsm {
public:
    explicit TableAsm(const char* name = "Mem.asm") : KivAsm(name) { maxInstrLength = 3; }
    ~TableAsm() override { shutdown(); }

    std::int32_t disassemble(const std::uint8_t* code, char* text, const CpuAddress&,
                             std::uint32_t) override {
        switch (code[0]) {
        case 1:
            std::strcpy(text, "NOP");
            return 1;
        case 2:
            std::snprintf(text, textSize, "LD #%02X", code[1]);
            return 2;
        case 3:
            std::snprintf(text, textSize, "JMP %02X%02X\xB0", code[2], code[1]);
            return 3;
        default:
            return 0;
        }
    }
    std::int32_t assemble(const char* text, std::uint8_t* code, const CpuAddress& address,
                          std::string* why) override {
        statements.emplace_back(text);
        addresses.push_back(address);
        unsigned value = 0;
        if (std::strcmp(text, "NOP") == 0) {
            code[0] = 1;
            return 1;
        }
        if (std::sscanf(text, "LD #%x", &value) == 1) {
            code[0] = 2;
            code[1] = static_cast<std::uint8_t>(value);
            return 2;
        }
        if (std::sscanf(text, "JMP %x", &value) == 1) {
            code[0] = 3;
            code[1] = static_cast<std::uint8_t>(value);
            code[2] = static_cast<std::uint8_t>(value >> 8);
            return 3;
        }
        if (std::strcmp(text, "HUGE") == 0)
            return 17;
        if (why != nullptr)
            *why = "no such instruction";
        return 0;
    }

    std::vector<std::string> statements;
    std::vector<CpuAddress> addresses;
};

// The fake evaluator, whose addresses name the space the test chooses.
class AddressEval : public FakeEval {
public:
    explicit AddressEval(const char* name) : FakeEval(name) {}
    std::int32_t evaluateAddr(const char* text, CpuAddress* address, std::uint32_t, std::uint32_t) override {
        std::uint32_t value = 0;
        if (evaluate(text, &value, 0, 0) != 0)
            return -1;
        *address = CpuAddress{value, CPU_ADDR_LINEAR, space};
        return 0;
    }
    std::uint16_t space = CPU_SPACE_DEFAULT;
};

// Further lines for a command that reads them, and a user who asks to stop after some polls.
class LinesInput : public KivCommandInput {
public:
    explicit LinesInput(std::vector<std::string> lines = {}) : lines_(std::move(lines)) {}
    std::int32_t atEnd() override { return next_ >= lines_.size() ? 1 : 0; }
    std::int32_t getLine(char* buffer, std::int32_t size) override {
        if (atEnd() != 0)
            return 0;
        const std::string& line = lines_[next_++];
        const std::size_t length = std::min(line.size(), std::size_t(size - 1));
        std::memcpy(buffer, line.data(), length);
        buffer[length] = 0;
        return 1;
    }
    std::int32_t isBreak() override { return ++polls > breakAfter ? 1 : 0; }

    int polls = 0;
    int breakAfter = 1 << 30;

private:
    std::vector<std::string> lines_;
    std::size_t next_ = 0;
};

// The assembler server over an assembler module loaded by export names, as the debugger loads one.
class ModuleAsm : public KivAsm {
public:
    ModuleAsm(const char* library, const char* folder) : KivAsm("Mem.moduleAsm"), module(library, folder) {}
    ~ModuleAsm() override { shutdown(); }
    std::uint32_t getMaxInstrLength() override {
        return static_cast<std::uint32_t>(module.GetMaxInstrLength());
    }
    std::uint32_t getUnitSize() override { return static_cast<std::uint32_t>(module.GetUnitSize()); }
    std::int32_t disassemble(const std::uint8_t* code, char* text, const CpuAddress& address,
                             std::uint32_t) override {
        return module.Disassemble(code, text, address.value, nullptr);
    }
    std::int32_t assemble(const char* text, std::uint8_t* code, const CpuAddress& address,
                          std::string* why) override {
        Host host;
        const std::int32_t length = module.Assemble(text, code, address.value, &host);
        if (length <= 0 && why != nullptr)
            *why = host.refusal;
        return length;
    }
    // What the module says of a statement it refuses.
    struct Host final : OrvAsmIF {
        int AssembleRefused(std::intptr_t text, std::intptr_t) override {
            refusal = reinterpret_cast<const char*>(text);
            return 1;
        }
        std::string refusal;
    };
    OrvAsmDLL module;
};

// The memory set of a target whose data (6, "Data") and code (5, no name) spaces are one memory.
struct MemoryRig {
    MemoryRig(std::uint32_t unit, std::uint32_t bigEndian, std::uint32_t lowest = 0,
              std::uint32_t highest = 0xFFFF)
        : memory("Mem.memory", unit, bigEndian, lowest, highest) {
        data.setIndex(CPU_SPACE_DATA);
        data.dataSrc().connect(&memory);
        code.setIndex(CPU_SPACE_CODE);
        code.dataSrc().connect(&memory);
        universe.addSpace(&data);
        universe.addSpace(&code);
        set.evalGate.connect(&eval);
        set.addrUnivGate.connect(&universe);
        set.asmGate.connect(&assembler);
    }
    ~MemoryRig() {
        set.evalGate.disconnect();
        set.addrUnivGate.disconnect();
        set.asmGate.disconnect();
        set.targetGate.disconnect();
        data.dataSrc().disconnect();
        code.dataSrc().disconnect();
    }

    // The command's output; its result in `result`.
    std::string run(const std::string& line, KivCommandInput* input = nullptr) {
        std::ostringstream out;
        result = set.execute(line.c_str(), input, &out);
        return out.str();
    }
    CpuAddress dispAddr() {
        CpuAddress address{0xDEADBEEF, 0, 0};
        set.getAddressVariable("DispAddr", &address);
        return address;
    }

    GateLocking locking;
    AddressEval eval{"Mem.eval"};
    MemorySource memory;
    CpuAddressUniverse universe{"Mem.univ"};
    CpuAddressSpace data{"Mem.univ.data", "Data"};
    CpuAddressSpace code{"Mem.univ.code", ""};
    TableAsm assembler;
    KivComParserMem set{"Mem.KivComParserMem"};
    std::int32_t result = 0;
};

// A listing or display row: inverse-video address as the base universe writes it, two blanks, the rest.
inline std::string row(std::uint32_t address, const std::string& rest) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", address);
    return std::string("\033[7m") + text + "\033[27m  " + rest + "\n";
}
