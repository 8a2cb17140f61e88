/*
 * Answers instruction queries by passing the caller's bytes, or four bytes read through the data
 * source when there are none, to thumbInstrInfo.
 */
#include "KivAsm/KivAsmInfoThumb.h"

#include <cstring>

KivAsmInfoThumb::KivAsmInfoThumb(std::string_view name) : KivAsmInfo(name) {}

KivAsmInfoThumb::~KivAsmInfoThumb() {
    shutdown();
}

std::int32_t KivAsmInfoThumb::getInfo(const std::uint8_t* code, std::uint32_t address, KivInstrInfo& info) {
    info.kind = KivInstrInfo::None;
    std::uint8_t bytes[4] = {};
    if (code == nullptr) {
        KivKey<KivDataSrc> source{dataSrcGate};
        if (!source)
            return 0;
        const std::uint32_t elementSize = source->getElementSize();
        if (elementSize == 0 || elementSize > sizeof bytes)
            return 0;
        // The count is in elements, not bytes: with 2-byte elements 4 / 2 = 2 are asked for.
        if (source->readData(address, sizeof bytes / elementSize, bytes, 0) < 0)
            return 0;
        code = bytes;
    }
    thumbInstrInfo(code, address, info);
    return 1;
}
