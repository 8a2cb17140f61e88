#pragma once
// The layout of a TI COFF file (versions 0, 1 and 2, either byte order): its file header, optional
// header and section headers, and the target identifiers and flags both its readers test. The converter
// reads every version into OXF text; the ELF/DWARF scanner reads the DWARF sections of version 2
// executables. Each decides for itself which files it takes and how far it trusts their offsets; the
// fields both read stand here once. Every caller has checked that the bytes of a header lie in its
// buffer.

#include "KivFiles/CoffBytes.h"

#include <cstddef>
#include <cstdint>

// The file header; versions 1 and 2 put the target identifier behind it.
constexpr std::size_t kTiCoffFileHeaderSize = 20;
constexpr std::size_t kTiCoffTargetIdSize = 2;
// Whatever size the file header gives it.
constexpr std::size_t kTiCoffOptionalHeaderSize = 28;

constexpr std::size_t tiCoffSectionHeaderSize(int version) {
    return version == 2 ? 48 : 40;
}

// The magic of versions 1 and 2 in the file's byte order; version 0 starts with the target identifier.
constexpr std::uint16_t kTiCoffMagicVersion1 = 0x00C1;
constexpr std::uint16_t kTiCoffMagicVersion2 = 0x00C2;

// Target identifiers.
constexpr std::uint16_t kTiCoffTargetC2xx = 0x92;
constexpr std::uint16_t kTiCoffTargetC3x = 0x93;
constexpr std::uint16_t kTiCoffTargetArm = 0x97;
constexpr std::uint16_t kTiCoffTargetC54x = 0x98;
constexpr std::uint16_t kTiCoffTargetC6x = 0x99;
constexpr std::uint16_t kTiCoffTargetC55x = 0x9C;
constexpr std::uint16_t kTiCoffTargetC28x = 0x9D;

// Section flags: code and initialised data.
constexpr std::uint32_t kTiCoffSectionText = 0x20;
constexpr std::uint32_t kTiCoffSectionData = 0x40;

struct TiCoffFileHeader {
    std::uint16_t magic = 0;
    std::uint16_t sectionCount = 0;
    std::uint32_t timeStamp = 0;
    std::uint32_t symbolOffset = 0;
    std::uint32_t symbolCount = 0;
    std::uint16_t optionalSize = 0;
    std::uint16_t flags = 0;
};

struct TiCoffOptionalHeader {
    std::uint16_t magic = 0;
    std::uint16_t versionStamp = 0;
    std::uint32_t codeSize = 0, dataSize = 0, bssSize = 0;
    std::uint32_t entry = 0;
    std::uint32_t codeStart = 0, dataStart = 0;
};

// Version 2 widens the counts and flags to 32 bits and the reserved byte and page to 16.
struct TiCoffSectionHeader {
    char name[8];
    std::uint32_t paddr, vaddr, size, scnptr, relptr, lnnoptr, nreloc, nlnno, flags;
    std::uint16_t reserved, page;
};

bool isTiCoffTarget(std::uint16_t id);
TiCoffFileHeader readTiCoffFileHeader(const std::uint8_t* p, bool bigEndian);
TiCoffOptionalHeader readTiCoffOptionalHeader(const std::uint8_t* p, bool bigEndian);
// tiCoffSectionHeaderSize(version) bytes.
TiCoffSectionHeader readTiCoffSectionHeader(const std::uint8_t* p, int version, bool bigEndian);
