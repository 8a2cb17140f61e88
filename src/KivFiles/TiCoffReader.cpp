/*
 * Finds the version, byte order and target of a TI COFF image, then reads its other headers and
 * section names by them. readFileHeader must succeed first, since the other methods take their
 * offsets and byte order from the format it stores. Reads from the image go through at(), whose
 * null result makes them fail.
 */
#include "KivFiles/TiCoffReader.h"

#include <cstring>

namespace {

bool versioned(std::uint16_t magic) {
    return magic == kTiCoffMagicVersion1 || magic == kTiCoffMagicVersion2;
}

} // namespace

bool TiCoffReader::readFileHeader() {
    const std::uint8_t* header = at(0, kTiCoffFileHeaderSize);
    if (!header)
        return false;
    TiCoffFormat f;
    // Read as little-endian on trial: a big-endian version 2 file gives 0xC200 here, and only its
    // swapped value 0x00C2 is a known magic.
    const std::uint16_t first = coffGet16(header, false);
    if (versioned(first) || versioned(coffSwap16(first))) {
        f.bigEndian = !versioned(first);
        const std::uint8_t* id = at(kTiCoffFileHeaderSize, kTiCoffTargetIdSize);
        if (!id)
            return false;
        f.targetId = coffGet16(id, f.bigEndian);
        f.optionalOffset += kTiCoffTargetIdSize;
        f.version = (f.bigEndian ? coffSwap16(first) : first) == kTiCoffMagicVersion1 ? 1 : 2;
    } else if (isTiCoffTarget(first)) {
        f.targetId = first;
    } else if (isTiCoffTarget(coffSwap16(first))) {
        f.bigEndian = true;
        f.targetId = coffSwap16(first);
    } else {
        return false;
    }
    f.file = readTiCoffFileHeader(header, f.bigEndian);
    // The section table follows the optional header's stated size, not the fixed size that
    // readOptionalHeader reads.
    f.sectionTable = f.optionalOffset + f.file.optionalSize;
    // Stored only on success, so a failed call leaves the earlier format as it was.
    format_ = f;
    return true;
}

bool TiCoffReader::readOptionalHeader(TiCoffOptionalHeader& header) const {
    const std::uint8_t* p = at(format_.optionalOffset, kTiCoffOptionalHeaderSize);
    if (!p)
        return false;
    header = readTiCoffOptionalHeader(p, format_.bigEndian);
    return true;
}

bool TiCoffReader::sectionTableInside(std::uint32_t count) const {
    // Widened before multiplying: 0x10000000 headers of 48 bytes would wrap to 0 in 32 bits and
    // seem to fit.
    return at(format_.sectionTable, std::uint64_t(tiCoffSectionHeaderSize(format_.version)) * count) !=
           nullptr;
}

bool TiCoffReader::readSectionHeader(std::uint32_t index, TiCoffSectionHeader& header) const {
    const std::size_t size = tiCoffSectionHeaderSize(format_.version);
    const std::uint8_t* p = at(format_.sectionTable + std::uint64_t(size) * index, size);
    if (!p)
        return false;
    header = readTiCoffSectionHeader(p, format_.version, format_.bigEndian);
    return true;
}

bool TiCoffReader::sectionName(const TiCoffSectionHeader& header, std::string& name) const {
    if (header.name[0] != 0) {
        name = tiCoffInlineName(header);
        return true;
    }
    // The string table's first word is its size, counted with that word.
    const std::uint64_t strings = coffStringTableOffset(format_.file.symbolOffset, format_.file.symbolCount);
    const std::uint32_t offset =
        coffGet32(reinterpret_cast<const std::uint8_t*>(header.name) + 4, format_.bigEndian);
    const std::uint8_t* sizeBytes = at(strings, 4);
    if (!sizeBytes)
        return false;
    const std::uint32_t tableSize = coffGet32(sizeBytes, format_.bigEndian);
    // Offsets below 4 would point into the size word; with a table of 20 bytes, 4 to 19 are
    // accepted.
    if (tableSize < 4 || !at(strings, tableSize) || offset < 4 || offset >= tableSize)
        return false;
    const char* text = reinterpret_cast<const char*>(bytes_ + strings + offset);
    const std::size_t room = tableSize - offset;
    const std::size_t n = strnlen(text, room);
    // No terminator before the table's end: at offset 16 of 20, a name may have at most three
    // characters.
    if (n == room)
        return false;
    name.assign(text, n);
    return true;
}

std::string tiCoffInlineName(const TiCoffSectionHeader& header) {
    // The bound of 8 matters because a full-length name has no terminator.
    return std::string(header.name, strnlen(header.name, 8));
}
