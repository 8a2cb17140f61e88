#pragma once
// A module target with an ARM and a Thumb assembler that switches between them by itself, in a CPU mode
// the test sets, and an assembler server that knows only how long ARM and Thumb instructions are.

#include <cstdio>
#include <memory>
#include <string>

#include "KivAsm/KivAsm.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "core/DefComp.h"
#include "core/TxtScan.h"

inline KivDefHolder compileDefinition(const std::string& text) {
    static TxtScan scan; // a tokenizer error text lives in its buffer
    scan.Init(text.data(), static_cast<std::int32_t>(text.size()));
    auto tree = std::make_unique<DefComp>();
    tree->Compile(&scan);
    return tree;
}

class ArmTarget : public KivTargetOrvEmu {
public:
    explicit ArmTarget(const char* name, int assemblers = 2)
        : KivTargetOrvEmu(name, KivTargetKind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0}) {
        setCpuDef(compileDefinition(assemblers == 2
                                        ? "Ident = \"ARM7\";\n"
                                          "Asm { Ident = \"ARM\"; Help = \"32-bit instructions\"; }\n"
                                          "Asm { Ident = \"THUMB\"; Help = \"16-bit instructions\"; }\n"
                                        : "Ident = \"ARM7\";\nAsm { Ident = \"ARM\"; }\n"));
    }
    ~ArmTarget() override { shutdown(); }
    std::int32_t mode = 1;

protected:
    std::int32_t cpuMode() override { return mode; }
};

// ARM instructions are one word; a Thumb instruction is one halfword, or two when the first one begins
// with 0b11101, 0b11110 or 0b11111. The text names the set and the code, read little-endian.
class ArmLengthAsm : public KivAsm {
public:
    ArmLengthAsm(const char* name, KivTargetOrvEmu& target) : KivAsm(name), target_(target) {
        maxInstrLength = 4;
    }
    ~ArmLengthAsm() override { shutdown(); }

    std::int32_t disassemble(const std::uint8_t* code, char* text, const CpuAddress& address,
                             std::uint32_t) override {
        const std::uint32_t half = code[0] | code[1] << 8;
        if (target_.getAsmMode(address.value) == 1) {
            std::snprintf(text, textSize, "arm %08x",
                          half | std::uint32_t(code[2]) << 16 | std::uint32_t(code[3]) << 24);
            return 4;
        }
        const std::uint32_t top = half >> 11;
        const bool wide = top == 0x1D || top == 0x1E || top == 0x1F;
        std::snprintf(text, textSize, wide ? "thumb32 %04x" : "thumb %04x", half);
        return wide ? 4 : 2;
    }

private:
    KivTargetOrvEmu& target_;
};
