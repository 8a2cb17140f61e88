/*
 * Asks the target's assembler module about one instruction. When the caller has no bytes, it reads
 * enough memory for the longest instruction, puts big-endian data into the module's byte order and
 * passes the buffer on. The assembler stays held through its key for the whole call.
 */
#include "KivAsm/KivAsmInfoOrvEmu.h"

#include <algorithm>
#include <string>
#include <vector>

#include "KivAsm/KivAsmOrvEmu.h"
#include "KivAsm/KivAsmTarget.h"
#include "core/KivframeDebug.h"
#include "core/SwapBytes.h"

KivAsmInfoOrvEmu::KivAsmInfoOrvEmu(std::string_view name)
    : KivAsmInfo(name), asmGate(this->name() + ".asm"), targetGate(this->name() + ".target") {}

KivAsmInfoOrvEmu::~KivAsmInfoOrvEmu() {
    shutdown();
}

std::int32_t KivAsmInfoOrvEmu::getInfo(const std::uint8_t* code, std::uint32_t address, KivInstrInfo& info) {
    info.kind = KivInstrInfo::None;
    KivKey<KivAsmOrvEmu> assembler{asmGate};
    if (!assembler)
        return 0;
    // Bytes from the caller go to the module as they are, without swapping.
    if (code != nullptr)
        return assembler->getInfo(code, address, info);

    KivKey<KivDataSrc> source{dataSrcGate};
    if (!source)
        return 0;
    const std::uint32_t unit = assembler->getUnitSize();
    const std::uint64_t elements = std::uint64_t(unit) * assembler->getMaxInstrLength();
    // With a unit size of 1, a longest instruction of 7 and 1-byte elements this is 7 bytes, and
    // the buffer is still 20.
    const std::uint64_t bytes = elements * source->getElementSize();
    if (bytes > maxCodeBytes) {
        KIV_LOG(2, name() + ": the assembler module's instructions span " + std::to_string(bytes) +
                       " bytes, more than " + std::to_string(maxCodeBytes));
        return 0;
    }
    // The module may look at a few bytes past what it reported; they read as zeros.
    std::vector<std::uint8_t> buffer(std::max<std::size_t>(bytes, 20), 0);
    if (source->readData(address, static_cast<std::uint32_t>(elements), buffer.data(), 0) < 0)
        return 0;
    if (source->isBigEndian(address) != 0) {
        std::uint32_t swapUnit = unit;
        if (KivKey<KivAsmTarget> target{targetGate};
            target && target->getAsmAuto() != 0 && source->getElementSize() != 2) {
            const std::int32_t mode = target->getAsmMode(address);
            // Mode 1 swaps in groups of 4 bytes and mode 2 in groups of 2; any other mode keeps
            // the assembler's unit size.
            swapUnit = mode == 1 ? 4 : mode == 2 ? 2 : unit;
        }
        swapBytes(buffer.data(), static_cast<std::int32_t>(swapUnit), static_cast<std::int32_t>(bytes));
    }
    return assembler->getInfo(buffer.data(), address, info);
}
