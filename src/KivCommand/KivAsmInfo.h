#pragma once
// What the source-level stepping needs of a target's instruction-information server: for one address,
// what kind of instruction stands there, how long it is and where it may continue. The disassembly
// subsystem provides the server; the stepping engine only asks it.

#include <cstdint>
#include <string_view>

#include "core/KivServer.h"

struct KivInstrInfo {
    enum Kind : std::uint32_t { None = 0, Linear = 1, Jump = 2, Call = 3, Ret = 4, Special = 5 };
    std::uint32_t kind = None;
    std::uint32_t length = 0;
    // Non-zero when the successor cannot be known statically (a target in a register, a trap, a delay slot).
    std::uint32_t flags = 0;
    std::uint32_t reg = 0;
    std::uint32_t addr1 = 0;
    std::uint32_t addr2 = 0;
};

class KivAsmInfo : public KivServer {
public:
    explicit KivAsmInfo(std::string_view name) : KivServer(name) {}
    // False when nothing is known of the address.
    virtual bool getInstrInfo(std::uint32_t address, KivInstrInfo& info) = 0;
};
