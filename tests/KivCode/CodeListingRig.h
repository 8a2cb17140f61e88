#pragma once
// A code model over a program the cross compiler made at build time: its converted symbols, its source
// file through the source server, its code bytes as objdump lists them, a plain address universe and
// the ARM assembler module.

#include <memory>
#include <string>

#include "CodeFixtures.h"
#include "ImageDataSrc.h"
#include "KivAsm/KivAsmOrvEmu.h"
#include "KivCode/KivCode.h"
#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivExpr/KivEval.h"
#include "KivSym/KivSymAccGlobals.h"
#include "KivSymSourceServer/KivSymSourceServer.h"

struct CodeListingRig {
    explicit CodeListingRig(const char* owner = "Rig.kivCode", const std::string& set = "arm")
        : elf(std::string(KIV_ELF_FIXTURES) + "/listing_" + set + ".elf"), objdump(elf), symbols(elf),
          memory("Rig.memory"), sources("Rig.sources"), universe("Rig.universe"),
          assembler("testmod_armasm.dll", 0, KIV_TESTLIB_DIR), code(owner) {
        memory.load(objdump.start, objdump.bytes);
        if (assembler.module)
            assembler.module->ParamSet("Mode", set == "thumb" ? "THUMB" : "ARM");
        sources.symbolGate().connect(&symbols.server);
        code.symServer.connect(&symbols.server);
        code.dataSrc.connect(&memory);
        code.asmServer.connect(&assembler);
        code.addrUniv.connect(&universe);
        code.srcServer.connect(&sources);
    }

    // The address of the program's symbol.
    std::uint32_t addressOf(const char* name) {
        const std::int32_t record = symbols.symbolNamed(name);
        std::uint32_t address = 0;
        if (record >= 0)
            symbols.server.getTable(kivdb::SYMB)->get(record, kivdb::symb::address, &address);
        return address;
    }

    std::string elf;
    Objdump objdump;
    ConvertedSymbols symbols;
    ImageDataSrc memory;
    KivSymSourceServer sources;
    CpuAddressUniverse universe;
    KivAsmOrvEmu assembler;
    KivCode code;
};

// An evaluator over the rig's symbols and addresses, with the accessor it reads the symbols' names through.
struct RigEvaluator {
    RigEvaluator(CodeListingRig& rig, const std::string& name)
        : acc(name + ".acc", 11), eval(name + ".eval") {
        acc.symbolGate().connect(&rig.symbols.server);
        acc.addressUniverse().connect(&rig.universe);
        eval.symServer().connect(&rig.symbols.server);
        eval.symAcc().connect(&acc);
        eval.addrUniv().connect(&rig.universe);
    }
    KivSymAccGlobals acc;
    KivEval eval;
};

inline CpuAddress codeAt(std::uint32_t address) {
    return {address, CPU_ADDR_LINEAR, CPU_SPACE_CODE};
}

// A line text without its colour codes.
inline std::string withoutColourCodes(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x7F')
            ++i;
        else
            plain += text[i];
    }
    return plain;
}
