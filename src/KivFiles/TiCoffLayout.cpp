/*
 * Decodes TI COFF headers from raw bytes into plain structs, taking each field from its fixed
 * offset in the byte order the caller names. Nothing here checks bounds or judges a value, so the
 * version and byte order must be settled first.
 */
#include "KivFiles/TiCoffLayout.h"

#include <cstring>

// Every listed identifier fits in one byte, so its swapped form never matches: 0x99 read in the
// wrong order is 0x9900. A match therefore settles the byte order too.
bool isTiCoffTarget(std::uint16_t id) {
    switch (id) {
    case kTiCoffTargetC2xx:
    case kTiCoffTargetC3x:
    case kTiCoffTargetArm:
    case kTiCoffTargetC54x:
    case kTiCoffTargetC6x:
    case kTiCoffTargetC55x:
    case kTiCoffTargetC28x:
        return true;
    default:
        return false;
    }
}

TiCoffFileHeader readTiCoffFileHeader(const std::uint8_t* p, bool big) {
    TiCoffFileHeader h;
    h.magic = coffGet16(p, big);
    h.sectionCount = coffGet16(p + 2, big);
    h.timeStamp = coffGet32(p + 4, big);
    h.symbolOffset = coffGet32(p + 8, big);
    h.symbolCount = coffGet32(p + 12, big);
    h.optionalSize = coffGet16(p + 16, big);
    h.flags = coffGet16(p + 18, big);
    return h;
}

TiCoffOptionalHeader readTiCoffOptionalHeader(const std::uint8_t* p, bool big) {
    TiCoffOptionalHeader h;
    h.magic = coffGet16(p, big);
    h.versionStamp = coffGet16(p + 2, big);
    h.codeSize = coffGet32(p + 4, big);
    h.dataSize = coffGet32(p + 8, big);
    h.bssSize = coffGet32(p + 12, big);
    h.entry = coffGet32(p + 16, big);
    h.codeStart = coffGet32(p + 20, big);
    h.dataStart = coffGet32(p + 24, big);
    return h;
}

TiCoffSectionHeader readTiCoffSectionHeader(const std::uint8_t* p, int version, bool big) {
    TiCoffSectionHeader h;
    // Copied raw: eight characters leave no terminator, and a string table offset in bytes 4 to 7
    // stays in file order.
    std::memcpy(h.name, p, 8);
    h.paddr = coffGet32(p + 8, big);
    h.vaddr = coffGet32(p + 12, big);
    h.size = coffGet32(p + 16, big);
    h.scnptr = coffGet32(p + 20, big);
    h.relptr = coffGet32(p + 24, big);
    h.lnnoptr = coffGet32(p + 28, big);
    // The layouts agree up to byte 31; the wider counts then move the flags from offset 36 to 40.
    if (version == 2) {
        h.nreloc = coffGet32(p + 32, big);
        h.nlnno = coffGet32(p + 36, big);
        h.flags = coffGet32(p + 40, big);
        h.reserved = coffGet16(p + 44, big);
        h.page = coffGet16(p + 46, big);
    } else {
        h.nreloc = coffGet16(p + 32, big);
        h.nlnno = coffGet16(p + 34, big);
        h.flags = coffGet16(p + 36, big);
        h.reserved = p[38];
        h.page = p[39];
    }
    return h;
}
