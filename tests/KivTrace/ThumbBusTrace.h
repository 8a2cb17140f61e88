#pragma once
// A Thumb program compiled by arm-none-eabi-gcc, listed by arm-none-eabi-objdump, and a bus trace of one
// run of it made from that listing: 16-bit fetches of every executed instruction, two prefetched
// halfwords after each taken branch, data cycles between, and the fetches at which the CPU stopped. An
// assembler module that answers from the same listing stands where the target's would.

#include "Regex.h"
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "AsmStandIn.h"
#include "NullTraceCallback.h"
#include "ToolOutput.h"

struct ThumbInstruction {
    std::uint32_t address = 0;
    std::uint32_t length = 0;
    std::vector<std::uint16_t> halfwords;
    std::string mnemonic; // without the .n / .w width suffix
    std::string text;     // mnemonic and operands as objdump writes them
    std::uint32_t target = 0;
};

// The listing, by address, and the labels.
struct ThumbListing {
    std::map<std::uint32_t, ThumbInstruction> instructions;
    std::map<std::string, std::uint32_t> labels;

    bool read(const std::string& text) {
        static const Regex label(R"(^([0-9a-f]+) <([^>]+)>:)");
        static const Regex line(R"(^\s*([0-9a-f]+):\t([0-9a-f ]+?)\s*\t(\S+)\s*(.*)$)");
        std::istringstream in(text);
        std::string each;
        while (std::getline(in, each)) {
            RegexMatch match;
            if (regexSearch(each, match, label)) {
                labels[match[2]] = static_cast<std::uint32_t>(std::stoul(match[1], nullptr, 16));
                continue;
            }
            if (!regexMatch(each, match, line))
                continue;
            ThumbInstruction instruction;
            instruction.address = static_cast<std::uint32_t>(std::stoul(match[1], nullptr, 16));
            std::istringstream words(match[2].str());
            std::string word;
            while (words >> word)
                instruction.halfwords.push_back(static_cast<std::uint16_t>(std::stoul(word, nullptr, 16)));
            instruction.length = 2 * static_cast<std::uint32_t>(instruction.halfwords.size());
            instruction.mnemonic = match[3];
            if (const auto dot = instruction.mnemonic.find('.'); dot != std::string::npos)
                instruction.mnemonic.resize(dot);
            std::string operands = match[4];
            if (const auto comment = operands.find(';'); comment != std::string::npos)
                operands.resize(comment);
            while (!operands.empty() && operands.back() == ' ')
                operands.pop_back();
            instruction.text = match[3].str() + (operands.empty() ? "" : "\t" + operands);
            if (RegexMatch target; regexSearch(operands, target, Regex(R"(^([0-9a-f]+) <)")))
                instruction.target = static_cast<std::uint32_t>(std::stoul(target[1], nullptr, 16));
            instructions[instruction.address] = instruction;
        }
        return !instructions.empty();
    }

    // 1 plain, 2 jump, 3 call, 4 return: the control-transfer kinds the trace analysis tells apart.
    static std::uint32_t kindOf(const ThumbInstruction& instruction) {
        const std::string& m = instruction.mnemonic;
        if (m == "bl")
            return 3;
        if (m == "bx" || (m == "pop" && instruction.text.find("pc") != std::string::npos))
            return 4;
        if (m == "b" || (m.size() == 3 && m[0] == 'b' && m != "bic"))
            return 2;
        return 1;
    }

    std::uint16_t halfwordAt(std::uint32_t address) const {
        for (const auto& [start, instruction] : instructions)
            if (address >= start && address < start + instruction.length)
                return instruction.halfwords[(address - start) / 2];
        return 0;
    }
};

// The assembler module of the target: lengths from the Thumb encoding, kinds and texts from the listing.
class ListingAsm final : public AsmStandIn {
public:
    explicit ListingAsm(const ThumbListing& listing) : listing_(listing) {}

    int Disassemble(const unsigned char* code, char* text, std::uint32_t address, OrvAsmIF*) override {
        const auto found = listing_.instructions.find(address);
        std::snprintf(text, 200, "%s",
                      found != listing_.instructions.end() ? found->second.text.c_str() : "?");
        return static_cast<int>(lengthOf(code));
    }
    int GetInfo(const unsigned char* code, std::uint32_t address, std::uint32_t* info, OrvAsmIF*) override {
        ++infos;
        const auto found = listing_.instructions.find(address);
        info[0] = found != listing_.instructions.end() ? ThumbListing::kindOf(found->second) : 1;
        info[1] = lengthOf(code);
        return 1;
    }

    static std::uint32_t lengthOf(const unsigned char* code) {
        const std::uint32_t top = (code[1] >> 3) & 0x1F;
        return top == 0x1D || top == 0x1E || top == 0x1F ? 4 : 2;
    }

    int infos = 0;

private:
    const ThumbListing& listing_;
};

// A run of the program and its bus trace, samples of 16 bytes: address in bytes 0-3, the fetched
// halfword or data in bytes 4-5, the cycle kind (0 fetch, 1 read) in byte 8, a time stamp in 12-15.
struct ThumbRun {
    enum Expect { NoCode = 1, Start = 2, Continuation = 3, Prefetch = 4, Stopped = 5 };
    struct Sample {
        std::uint32_t address;
        std::uint16_t data;
        std::uint8_t cycle;
        Expect expect;
    };
    std::vector<Sample> samples;
    std::uint32_t stopPc = 0;

    // Runs from entry until the program reaches stopLabel; conditional branches are taken twice per site
    // and then fall through.
    bool run(const ThumbListing& listing, std::uint32_t entry, std::uint32_t stop) {
        std::map<std::uint32_t, int> taken;
        std::vector<std::uint32_t> returns;
        std::uint32_t pc = entry;
        int executed = 0;
        for (int steps = 0; steps < 1000 && pc != stop; ++steps) {
            const auto found = listing.instructions.find(pc);
            if (found == listing.instructions.end())
                return false;
            const ThumbInstruction& instruction = found->second;
            fetchInstruction(instruction);
            std::uint32_t next = pc + instruction.length;
            bool jumped = false;
            const std::uint32_t kind = ThumbListing::kindOf(instruction);
            if (kind == 3) {
                returns.push_back(next);
                next = instruction.target;
                jumped = true;
            } else if (kind == 4) {
                if (returns.empty())
                    return false;
                next = returns.back();
                returns.pop_back();
                jumped = true;
            } else if (kind == 2 && (instruction.mnemonic == "b" || taken[pc]++ < 2)) {
                next = instruction.target;
                jumped = true;
            }
            if (jumped) {
                for (std::uint32_t extra = 0; extra < 2; ++extra) {
                    const std::uint32_t address = pc + instruction.length + 2 * extra;
                    samples.push_back({address, listing.halfwordAt(address), 0, Prefetch});
                }
            } else if (++executed % 3 == 0) {
                samples.push_back(
                    {0x20000000u + 4u * static_cast<std::uint32_t>(executed), 0xBEEF, 1, NoCode});
            }
            pc = next;
        }
        if (pc != stop)
            return false;
        stopPc = stop;
        samples.push_back({stop, listing.halfwordAt(stop), 0, Stopped});
        samples.push_back({stop + 2, listing.halfwordAt(stop + 2), 0, NoCode});
        return true;
    }

    std::vector<std::vector<std::uint8_t>> rows() const {
        std::vector<std::vector<std::uint8_t>> made;
        std::uint32_t time = 0;
        for (const Sample& sample : samples) {
            std::vector<std::uint8_t> row(16, 0);
            for (int i = 0; i < 4; ++i)
                row[i] = static_cast<std::uint8_t>(sample.address >> (8 * i));
            row[4] = static_cast<std::uint8_t>(sample.data);
            row[5] = static_cast<std::uint8_t>(sample.data >> 8);
            row[8] = sample.cycle;
            time += 3;
            for (int i = 0; i < 4; ++i)
                row[12 + i] = static_cast<std::uint8_t>(time >> (8 * i));
            made.push_back(std::move(row));
        }
        return made;
    }

private:
    void fetchInstruction(const ThumbInstruction& instruction) {
        for (std::size_t i = 0; i < instruction.halfwords.size(); ++i)
            samples.push_back({instruction.address + 2 * static_cast<std::uint32_t>(i),
                               instruction.halfwords[i], 0, i == 0 ? Start : Continuation});
    }
};

// The bus description the trace of such a run is read with.
inline const char* thumbBusDescription() {
    return R"(
UI { Display { Name = Bus; Record = Bus; Format {
    Field = Address "hex"; Field = Data "hex"; Field = Cycle "enum" CycleKinds; Field = Time "timestamp";
    Field = Disassembly "string" 40; Field = Source "string" 40;
    CodeAddr = Address;
    Disas { Field = Disassembly; Addr = Address; Data = Data; AddrAllignment = 2;
            Condition { Name = Cycle; Value = 0; }
            Param { Name = StopPCDetect; Value = "4"; } }
    Source { Field = Source; } } } }
TraceRecord { Name = Bus;
    Field { Name = Address; Location { Start = 0; Size = 32; } }
    Field { Name = Data; Location { Start = 32; Size = 16; } }
    Field { Name = Cycle; Location { Start = 64; Size = 2; } }
    Field { Name = Time; Location { Start = 96; Size = 32; } } }
EnumDef { Name = CycleKinds; Enum { Name = FETCH; Value = 0; } Enum { Name = READ; Value = 1; } }
)";
}

// A Thumb program with a call in a loop, a 32-bit instruction, a jump over code, and a stop.
inline const char* thumbProgram() {
    return R"(
    .syntax unified
    .cpu cortex-m3
    .thumb
    .text
    .thumb_func
add_one:
    push {r4, lr}
    adds r0, r0, #1
    movs r4, r0
    pop {r4, pc}
    .global _start
    .thumb_func
_start:
    movs r0, #0
    movs r1, #3
loop:
    bl add_one
    subs r1, r1, #1
    bne loop
    movw r2, #0x1234
    movs r3, #1
    b done
    movs r4, #2
    movs r5, #3
    movs r6, #4
done:
    adds r0, r0, r3
stop:
    nop
    nop
)";
}

// The target as the trace analysis asks it: its assembler module, disassembler and program counter.
class ThumbTarget final : public NullTraceCallback {
public:
    explicit ThumbTarget(ListingAsm* module) : module_(module) {}
    void* GetAsmObject() override { return static_cast<IOrvAsm*>(module_); }
    std::uint32_t GetCpuPC(std::uint32_t* value) override {
        if (!pcKnown)
            return 0;
        *value = pc;
        return 1;
    }
    std::uint32_t GetUnitSize() override { return 1; }
    std::uint32_t GetMaxInstrLength() override { return 4; }
    std::int32_t Disassemble(const std::uint8_t* bytes, char* text, std::uint32_t address) override {
        return module_ != nullptr ? module_->Disassemble(bytes, text, address, nullptr) : -1;
    }

    bool pcKnown = true;
    std::uint32_t pc = 0;

private:
    ListingAsm* module_;
};
