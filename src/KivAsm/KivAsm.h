#pragma once
// A target's assembler and disassembler, as the code views, the command language and the trace windows
// reach it through their gates. This base answers for a CPU that has no assembler module: every byte
// lists as a data directive, and only "db" statements assemble. Module-driven servers replace the four
// operations.
//
//     char text[100];
//     std::int32_t units = assembler->disassemble(code, text, address, 0);

#include <cstdint>
#include <string>
#include <string_view>

#include "KivDataSrc/CpuAddress.h"
#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivSym/KivSymBase.h"
#include "core/KivGate.h"
#include "core/KivServer.h"

class KivAsm : public KivServer {
public:
    // Room that a text buffer handed to disassemble() must have: a listing line holds 199 characters.
    static constexpr std::size_t textSize = 200;
    // Room that the code buffer handed to assemble() must have.
    static constexpr std::size_t codeSize = 16;

    explicit KivAsm(std::string_view name);
    virtual ~KivAsm();

    // The longest instruction, in code units.
    virtual std::uint32_t getMaxInstrLength();
    // Bytes per code unit.
    virtual std::uint32_t getUnitSize();
    // The instruction's length in memory units, 0 when the bytes do not decode. text may be null.
    // expected is the length the caller knows the instruction has, 0 when it does not know.
    virtual std::int32_t disassemble(const std::uint8_t* code, char* text, const CpuAddress& address,
                                     std::uint32_t expected);
    // The length of the code produced, 0 when the statement cannot be assembled; then `why`, when given,
    // says what stands in the way. code may be null.
    virtual std::int32_t assemble(const char* text, std::uint8_t* code, const CpuAddress& address,
                                  std::string* why = nullptr);
    virtual std::int32_t reserved(std::intptr_t, std::intptr_t) { return 0; }
    // Instructions start on multiples of this many address units.
    virtual std::uint32_t instructionAlignment() { return 1; }

    // "<name>.symServer" and "<name>.addrUniv": the symbols and the address universe the module servers
    // hand to their modules.
    KivGate<KivSymBase> symServerGate;
    KivGate<CpuAddressUniverse> addrUnivGate;

protected:
    std::uint32_t unitSize = 1;
    std::uint32_t maxInstrLength = 7;
};
