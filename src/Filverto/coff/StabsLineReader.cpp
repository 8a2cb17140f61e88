/*
 * Converts the stabs of a COFF file into Source and Line records. findSections notes where the two
 * sections lie, then readStabs checks both ranges once and walks the stabs in order. Function and
 * source stabs set the base address and the source index that the line stabs after them use, so
 * the order of the stabs matters.
 */
#include "Filverto/coff/StabsLineReader.h"

#include "Filverto/coff/CoffDamage.h"
#include "Filverto/coff/CoffHeader.h"
#include "Filverto/coff/CoffOxfWriter.h"
#include "KivFiles/CoffBytes.h"

#include <cstring>
#include <string>
#include <strings.h>

namespace {
// A stab holds a string offset at byte 0, its type at 4, a description at 6 and a value at 8.
constexpr std::uint32_t StabSize = 12;
constexpr std::uint8_t StabFunction = 0x24;
constexpr std::uint8_t StabSourceLine = 0x44;
constexpr std::uint8_t StabSourceFile = 0x64;
} // namespace

bool StabsLineReader::findSections(CoffHeader& header) {
    const std::uint16_t count = header.sectionCount();
    for (std::uint16_t s = 0; s < count; ++s) {
        CoffSectionInfo info;
        char name[9];
        // A section whose header cannot be read is passed over; if a name occurs twice, the later
        // section wins.
        if (!header.sectionInfo(s, info, name))
            continue;
        if (::strcasecmp(name, ".stab") == 0) {
            stabOffset_ = info.dataOffset;
            stabSize_ = std::uint32_t(info.sizeInBytes);
        } else if (::strcasecmp(name, ".stabstr") == 0) {
            stringOffset_ = info.dataOffset;
            stringSize_ = std::uint32_t(info.sizeInBytes);
        }
    }
    // An offset of 0 stands for a section not found.
    return stabOffset_ != 0 && stringOffset_ != 0;
}

const char* StabsLineReader::readStabs(CoffHeader& header, CoffOxfWriter& writer) {
    if (!findSections(header))
        return nullptr;
    const char* strings = reinterpret_cast<const char*>(header.bytesAt(stringOffset_, stringSize_));
    // A partial stab at the end is left out of the check, as the walk never reads it: of 30 bytes,
    // 24 are checked.
    if (!strings || !header.bytesAt(stabOffset_, stabSize_ - stabSize_ % StabSize))
        return coffDamage::Stabs;
    std::uint32_t functionBase = 0;
    std::int32_t source = 0;
    // The 64-bit position keeps the addition from wrapping when the size is near the 32-bit limit.
    for (std::uint64_t at = 0; at + StabSize <= stabSize_; at += StabSize) {
        const std::uint8_t* stab = header.bytesAt(stabOffset_ + at, StabSize);
        const std::uint32_t stringAt = coffGet32(stab, false);
        const std::uint8_t type = stab[4];
        const std::uint16_t description = coffGet16(stab + 6, false);
        const std::uint32_t value = coffGet32(stab + 8, false);
        if (type == StabFunction) {
            functionBase = value;
        } else if (type == StabSourceLine) {
            // Line values are relative to the function: base 0x8000 and value 0x10 give address
            // 0x8010. The description is the line number.
            writer.writeLine(value + functionBase, description, source, -1, "");
        } else if (type == StabSourceFile) {
            // A string that does not lie in the string section is damaged input: the walk ends there.
            if (stringAt >= stringSize_ && stringAt != 0)
                return nullptr;
            // An empty path, or one ending in a slash, leaves the current source as it was.
            std::string path;
            if (stringAt != 0)
                path.assign(strings + stringAt, strnlen(strings + stringAt, stringSize_ - stringAt));
            // The quoting of the Source record writes control bytes as escapes, so the path is kept
            // as it is: escaping it here as well would store a backslash in the path.
            if (!path.empty() && path.back() != '/')
                source = writer.writeSource(path);
        }
    }
    return nullptr;
}
