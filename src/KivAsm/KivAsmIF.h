#pragma once
// The host interface an assembler module calls back during one call of KivAsmOrvEmu: symbol and label
// names, registers and memory. The server sets the pointers before each module call; they are valid only
// during that call, and each service answers 0 while the server it needs is missing.

#include <cstdint>
#include <string>

#include "interfaces/IOrvAsm.h"

class CpuAddressUniverse;
class KivAsmOrvEmu;
class KivLoCpu;
class KivSymAccWithWrite;
class KivSymBase;

class KivAsmIF final : public OrvAsmIF {
public:
    explicit KivAsmIF(KivAsmOrvEmu* server) : owner(server) {}
    ~KivAsmIF() = default;

    // 1 and the name (cut to ORV_TEXT_BUFFER_SIZE) of the code symbol at base + offset, else 0.
    int getSymbolName(std::uint32_t offset, char* text);
    // 1 and the name of the data symbol at base + offset (not for address 0), else of the first register
    // symbol at that address; else 0.
    int getLabelName(std::uint32_t offset, char* text);
    // 1 when the CPU layer read the register.
    int readRegister(std::uint32_t id, std::uint32_t* value);
    // length units at the address of kind addrKind in the space, through the space's cache; swapped into
    // the module's units where the memory is big-endian. 1 when read.
    int readMemory(std::uint16_t space, std::uint32_t address, std::uint32_t length, void* buffer);

    int SymbolName(std::uint32_t offset, char* text) override { return getSymbolName(offset, text); }
    int SymbolNameAt(std::uint32_t offset, char* text) override { return getLabelName(offset, text); }
    // The module's reason, kept as printable text of a line's length.
    int AssembleRefused(std::intptr_t text, std::intptr_t) override;
    int Service5(std::intptr_t id, std::intptr_t value) override {
        return readRegister(static_cast<std::uint32_t>(id), reinterpret_cast<std::uint32_t*>(value));
    }
    int Service6(std::intptr_t space, std::intptr_t address, std::intptr_t length,
                 std::intptr_t buffer) override {
        return readMemory(static_cast<std::uint16_t>(space), static_cast<std::uint32_t>(address),
                          static_cast<std::uint32_t>(length), reinterpret_cast<void*>(buffer));
    }

    // Forgets the servers of the call that ended.
    void clear() {
        symServer = nullptr;
        regServer = nullptr;
        cpuServer = nullptr;
        addrUniverse = nullptr;
        base = 0;
        addrKind = 0;
        refusal.clear();
    }

    KivSymBase* symServer = nullptr;
    KivSymAccWithWrite* regServer = nullptr;
    KivLoCpu* cpuServer = nullptr;
    CpuAddressUniverse* addrUniverse = nullptr;
    // The bank bits added to module addresses.
    std::uint32_t base = 0;
    std::uint16_t addrKind = 0;
    // Why the module refused the statement of the call.
    std::string refusal;
    KivAsmOrvEmu* owner;
};
