/*
 * Answers an assembler module's callbacks from the servers that were set for the current call.
 * Symbol lookups add base to the module's offset, while memory reads use the address with addrKind
 * and a space. The services return 1 on success and 0 when a server or pointer is missing or the
 * lookup fails.
 */
#include "KivAsm/KivAsmIF.h"

#include <cstring>

#include "KivAsm/KivAsmOrvEmu.h"
#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivLo/KivLoCpu.h"
#include "KivSym/KivExprValue.h"
#include "KivSym/KivSymAccWithWrite.h"
#include "KivSym/KivSymBase.h"
#include "core/SwapBytes.h"

namespace {

// Cuts a long name to leave room for the closing zero, so the caller's buffer must hold
// ORV_TEXT_BUFFER_SIZE characters.
int copyName(const char* name, char* text) {
    if (name == nullptr || text == nullptr)
        return 0;
    const std::size_t length = std::min(std::strlen(name), std::size_t(ORV_TEXT_BUFFER_SIZE - 1));
    std::memcpy(text, name, length);
    text[length] = 0;
    return 1;
}

// Finds the symbol's record first, then its name index in the symbol table, then the text. The
// code flag chooses between code and data symbols.
int symbolName(KivSymBase& symbols, std::uint32_t address, bool code, char* text) {
    const int record = symbols.findSymbolAt(address, code);
    std::uint32_t nameIndex = 0;
    KivDbTable* table = symbols.getTable(kivdb::SYMB);
    if (record < 0 || table == nullptr || table->get(record, kivdb::symb::name, &nameIndex) < 0)
        return 0;
    return copyName(symbols.getName(nameIndex), text);
}

} // namespace

int KivAsmIF::getSymbolName(std::uint32_t offset, char* text) {
    return symServer != nullptr ? symbolName(*symServer, base + offset, true, text) : 0;
}

int KivAsmIF::getLabelName(std::uint32_t offset, char* text) {
    const std::uint32_t address = base + offset;
    // Address 0 skips only the data symbols; the register symbols are still searched for it.
    if (address != 0 && symServer != nullptr && symbolName(*symServer, address, false, text) != 0)
        return 1;
    if (regServer == nullptr)
        return 0;
    KivExprValue key;
    // A linear walk that stops at the first register symbol with this address; one whose address
    // cannot be had is passed over.
    for (const char* name = regServer->getFirst(&key, nullptr); name != nullptr;
         name = regServer->getNext(&key, nullptr)) {
        CpuAddress at;
        if (regServer->getAddress(&key, &at, 0) && at.value == address)
            return copyName(name, text);
    }
    return 0;
}

int KivAsmIF::readRegister(std::uint32_t id, std::uint32_t* value) {
    std::uint32_t read = 0;
    // On failure the caller's value is not touched.
    if (cpuServer == nullptr || value == nullptr || !cpuServer->getRegister(id, read))
        return 0;
    *value = read;
    return 1;
}

int KivAsmIF::readMemory(std::uint16_t space, std::uint32_t address, std::uint32_t length, void* buffer) {
    if (addrUniverse == nullptr || buffer == nullptr)
        return 0;
    const CpuAddress at{address, addrKind, space};
    if (addrUniverse->readData(at, length, buffer, 0, true) < 0)
        return 0;
    // The data is already read at this point, so a missing source or owner only means that the
    // bytes stay unswapped, and the call still succeeds. Swapping covers length times the element
    // size, in bytes.
    if (length > 1)
        if (KivGate<KivDataSrc>* gate = addrUniverse->getDataSrc(at, CPU_SPACE_DEFAULT))
            if (KivKey<KivDataSrc> source{*gate})
                if (source->isBigEndian(addrUniverse->getLinearAddress(at).value_or(address)) != 0 &&
                    owner != nullptr)
                    swapBytes(buffer, static_cast<std::int32_t>(owner->getUnitSize()),
                              static_cast<std::int32_t>(length * source->getElementSize()));
    return 1;
}

// Replaces any earlier reason; a null text keeps the old one and returns 0.
int KivAsmIF::AssembleRefused(std::intptr_t text, std::intptr_t) {
    const auto* reason = reinterpret_cast<const char*>(text);
    if (reason == nullptr)
        return 0;
    // A line's worth, and no byte that would move the terminal: the text comes from the module.
    refusal.clear();
    for (std::size_t i = 0; reason[i] != 0 && i < KivAsm::textSize; ++i) {
        const auto c = static_cast<unsigned char>(reason[i]);
        refusal.push_back(c >= 0x20 && c < 0x7F ? char(c) : '?');
    }
    return 1;
}
