#pragma once
// A target's instruction-information server: for one instruction, what kind it is, how long it is and
// where it may continue. The source-level stepping walks straight-line code with it. This base knows no
// instruction; KivAsmInfoOrvEmu asks the target's assembler module.
//
//     KivInstrInfo info;
//     if (KivKey<KivAsmInfo> server{asmInfoGate}; server && server->getInstrInfo(pc, info)) ...

#include <cstdint>
#include <string_view>

#include "KivDataSrc/KivDataSrc.h"
#include "KivLo/KivLoCpu.h"
#include "core/KivGate.h"
#include "core/KivServer.h"

// The six words an assembler module fills for GetInfo, in its order.
struct KivInstrInfo {
    enum Kind : std::uint32_t { None = 0, Linear = 1, Jump = 2, Call = 3, Ret = 4, Special = 5 };
    std::uint32_t kind = None;
    std::uint32_t length = 0;
    // Non-zero when the successor cannot be known statically (a target in a register, a trap, a delay slot).
    std::uint32_t flags = 0;
    std::uint32_t reg = 0;
    // The next address and the target address.
    std::uint32_t addr1 = 0;
    std::uint32_t addr2 = 0;

    std::uint32_t* words() { return &kind; }
};
static_assert(sizeof(KivInstrInfo) == 24, "the module fills six 32-bit words");

class KivAsmInfo : public KivServer {
public:
    explicit KivAsmInfo(std::string_view name);
    virtual ~KivAsmInfo();

    // Non-zero when the instruction at the linear address is known; code holds its bytes, or is null to
    // read them from the target. The base knows nothing and answers 0.
    virtual std::int32_t getInfo(const std::uint8_t* code, std::uint32_t address, KivInstrInfo& info);

    // The stepping's question: the instruction at the address as the target's memory holds it.
    bool getInstrInfo(std::uint32_t address, KivInstrInfo& info) {
        info = {};
        return getInfo(nullptr, address, info) != 0;
    }

    // "<name>.dataSrc" and "<name>.cpu".
    KivGate<KivDataSrc> dataSrcGate;
    KivGate<KivLoCpu> cpuGate;
};
