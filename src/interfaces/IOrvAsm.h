#pragma once
// The assembler interface: an assembler module assembles and disassembles target code, and calls back
// into the host through OrvAsmIF for what only the host knows (symbol names).

#include "interfaces/IOrvInterface.h"

#include <cstdint>

constexpr const char* IORV_ASM_NAME = "IOrvAsm";
constexpr int IORV_ASM_VERSION = 100;

// The host's services, handed to every assembling or disassembling call. Each answers 0 unless the host
// overrides it. Slots whose meaning the modules define take pointer-sized arguments.
class OrvAsmIF {
public:
    // 1, 2: the symbol at an address; 1 and the name copied into `buffer`, 0 when there is none.
    virtual int SymbolName(std::uint32_t, char*) { return 0; }
    virtual int SymbolNameAt(std::uint32_t, char*) { return 0; }
    // 3: during Assemble, the module says why the statement cannot be assembled (a C string at `text`);
    // 1 when the host took it.
    virtual int AssembleRefused(std::intptr_t, std::intptr_t) { return 0; }
    virtual int Service4(std::intptr_t, std::intptr_t) { return 0; }
    virtual int Service5(std::intptr_t, std::intptr_t) { return 0; }
    virtual int Service6(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) { return 0; }

protected:
    ~OrvAsmIF() = default;
};

class IOrvAsm : public IOrvIParam {
public:
    virtual int GetMaxInstrLength() = 0; // 11: longest instruction, in code units
    virtual int GetUnitSize() = 0;       // 12: bytes per code unit
    // 13: disassembles the instruction at `code` into `text`; the length of the instruction.
    virtual int Disassemble(const unsigned char* code, char* text, std::uint32_t value, OrvAsmIF* host) = 0;
    virtual int DisasLength(std::uint32_t a, std::uint32_t b) = 0; // 14
    // 15: assembles the statement `text` into `code` (null: the length only); the length of the code.
    virtual int Assemble(const char* text, unsigned char* code, std::uint32_t value, OrvAsmIF* host) = 0;
    // 16: fills the six words of `info` (kind, length, flags, register, next address, target address) for
    // the instruction at `code`; non-zero when the module knows it.
    virtual int GetInfo(const unsigned char* code, std::uint32_t value, std::uint32_t* info,
                        OrvAsmIF* host) = 0;

protected:
    ~IOrvAsm() = default;
};
