#include "CoffReader.h"

#include "CodeAttrMap.h"
#include "Dwarf2Units.h"
#include "DwarvikState.h"
#include "ElfSymbols.h"
#include "KivFiles/TiCoffReader.h"
#include "NameMap.h"
#include "OxfWriter.h"
#include "PathMap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

const char* const kDllVersion = "2.82";

// Version 2 headers, as the files read here are, with the target identifier behind the file header.
constexpr uint32_t kCoffHeaderSize = kTiCoffFileHeaderSize + kTiCoffTargetIdSize;

uint32_t get32(const uint8_t* p) {
    return coffGet32(p, false);
}

// The headers of an image this scanner has taken: a little-endian version 2 file.
TiCoffReader readerOf(const uint8_t* image, size_t length) {
    TiCoffReader reader(image, length);
    reader.readFileHeader();
    return reader;
}

struct CoffSection {
    std::string name;
    uint32_t paddr = 0, vaddr = 0, size = 0, rawOffset = 0, flags = 0;
};

uint64_t stringTableOffset(const TiCoffFileHeader& h) {
    return coffStringTableOffset(h.symbolOffset, h.symbolCount);
}

// Reads the section headers of a whole image, each name taken inline or from the string table. False
// when a header or a name lies outside the image.
bool readSections(const uint8_t* image, size_t length, std::vector<CoffSection>& sections) {
    const TiCoffReader reader = readerOf(image, length);
    const TiCoffFileHeader& h = reader.format().file;
    if (!reader.sectionTableInside(h.sectionCount))
        return false;
    for (uint32_t i = 0; i < h.sectionCount; ++i) {
        TiCoffSectionHeader header;
        reader.readSectionHeader(i, header);
        CoffSection s;
        if (!reader.sectionName(header, s.name))
            return false;
        s.paddr = header.paddr;
        s.vaddr = header.vaddr;
        s.size = header.size;
        s.rawOffset = header.scnptr;
        s.flags = header.flags;
        sections.push_back(std::move(s));
    }
    return true;
}

bool contentsInImage(const CoffSection& s, size_t length) {
    return static_cast<uint64_t>(s.rawOffset) + s.size <= length;
}

bool isCodeSection(const CoffSection& s) {
    return s.size != 0 && s.rawOffset != 0 && (s.flags & (kTiCoffSectionText | kTiCoffSectionData)) != 0;
}

// The string table of an open file names ".debug_frame"; names are carried over from one chunk to the next.
bool stringTableNamesDebugFrame(std::istream& file, uint64_t at) {
    file.clear();
    file.seekg(static_cast<std::streamoff>(at));
    uint8_t sizeBytes[4];
    if (!file || !file.read(reinterpret_cast<char*>(sizeBytes), 4))
        return false;
    uint32_t tableSize = get32(sizeBytes);
    if (tableSize < 5)
        return false;
    const std::string wanted = ".debug_frame";
    std::string name; // only the first bytes of a name are kept: a longer one cannot match
    bool tooLong = false;
    char chunk[4000];
    for (uint32_t left = tableSize - 4; left > 0;) {
        uint32_t n = left < sizeof chunk ? left : static_cast<uint32_t>(sizeof chunk);
        if (!file.read(chunk, n))
            return false;
        left -= n;
        for (uint32_t i = 0; i < n; ++i) {
            if (chunk[i] == 0) {
                if (!tooLong && name == wanted)
                    return true;
                name.clear();
                tooLong = false;
            } else if (name.size() <= wanted.size()) {
                name += chunk[i];
            } else {
                tooLong = true;
            }
        }
    }
    return false;
}

// The image with the section headers, the optional header's entry point, the symbol table and the
// contents of the sections that are used all inside it.
bool imageIsWhole(const uint8_t* image, size_t length, const std::vector<CoffSection>& sections) {
    const TiCoffFileHeader h = readerOf(image, length).format().file;
    if (h.optionalSize < 20 || length < 42)
        return false;
    if (h.symbolCount != 0 && stringTableOffset(h) > length)
        return false;
    for (const CoffSection& s : sections)
        if (isCodeSection(s) && !contentsInImage(s, length))
            return false;
    return true;
}

// The letter of the target in the code CoffTargetCode gives.
char targetLetter(std::uint16_t target) {
    static const struct {
        std::uint16_t target;
        char letter;
    } letters[] = {
        {kTiCoffTargetArm, 'A'},  {kTiCoffTargetC2xx, '2'}, {kTiCoffTargetC3x, '3'},
        {kTiCoffTargetC54x, '4'}, {kTiCoffTargetC55x, '5'}, {kTiCoffTargetC6x, '6'},
        {kTiCoffTargetC28x, '8'},
    };
    for (const auto& l : letters)
        if (l.target == target)
            return l.letter;
    return 'x';
}

// The first bytes of the file as far as the target identifier, completed from the file in Check when the
// converter handed fewer over.
bool leadingHeader(const uint8_t* bytes, size_t count, std::istream* file,
                   uint8_t (&header)[kCoffHeaderSize]) {
    size_t have = count < kCoffHeaderSize ? count : kCoffHeaderSize;
    std::memcpy(header, bytes, have);
    if (have < kCoffHeaderSize) {
        if (!file || !file->read(reinterpret_cast<char*>(header + have),
                                 static_cast<std::streamsize>(kCoffHeaderSize - have)))
            return false;
    }
    return true;
}

void clearDebugSections(DebugSections& d) {
    d.abbrevOffset = d.abbrevSize = 0;
    d.lineOffset = d.lineSize = 0;
    d.infoOffset = d.infoSize = 0;
    d.locOffset = d.locSize = 0;
    d.rangesOffset = d.rangesSize = 0;
    d.strOffset = d.strSize = 0;
}

// The DWARF sections the readers are given, by name.
const struct {
    const char* name;
    uint32_t DebugSections::*offset;
    uint32_t DebugSections::*size;
} kDebugSections[] = {
    {".debug_info", &DebugSections::infoOffset, &DebugSections::infoSize},
    {".debug_line", &DebugSections::lineOffset, &DebugSections::lineSize},
    {".debug_loc", &DebugSections::locOffset, &DebugSections::locSize},
    {".debug_abbrev", &DebugSections::abbrevOffset, &DebugSections::abbrevSize},
    {".debug_ranges", &DebugSections::rangesOffset, &DebugSections::rangesSize},
    // Names in DW_FORM_strp would be lost without it.
    {".debug_str", &DebugSections::strOffset, &DebugSections::strSize},
};

// Where the DWARF sections of the image stand; false when one of them lies outside it.
bool recordDebugSections(const std::vector<CoffSection>& sections, size_t count, DebugSections& d) {
    for (const CoffSection& s : sections) {
        const auto known = std::find_if(std::begin(kDebugSections), std::end(kDebugSections),
                                        [&](const auto& k) { return s.name == k.name; });
        if (known == std::end(kDebugSections))
            continue;
        if (!contentsInImage(s, count))
            return false;
        // Every size is kept: the DWARF readers stop at the end of the section they read.
        d.*known->offset = s.rawOffset;
        d.*known->size = s.size;
    }
    return true;
}

} // namespace

std::string CoffTargetCode(const uint8_t* header) {
    TiCoffReader reader(header, kCoffHeaderSize);
    // Only the magic of versions 1 and 2 is known here, in either byte order.
    if (!reader.readFileHeader() || reader.format().version == 0)
        return "";
    uint32_t flags = reader.format().file.flags;
    if ((flags & 0x0002) == 0)
        return "";
    char letter = targetLetter(reader.format().targetId);
    bool little = (flags & 0x0100) != 0;
    dwarvik().bigEndian = !little;
    return std::string{'C', letter, little ? 'L' : 'B'};
}

CoffVerdict CheckCoffDwarf(const uint8_t* bytes, size_t count, std::istream* file) {
    uint8_t header[kCoffHeaderSize];
    if (!leadingHeader(bytes, count, file, header))
        return CoffVerdict::Refused;
    std::string code = CoffTargetCode(header);
    if (code.empty())
        return CoffVerdict::Refused;
    if (code[1] != 'A' && code[1] != '2' && code[1] != '8')
        return CoffVerdict::Refused;
    const TiCoffFormat format = readerOf(header, kCoffHeaderSize).format();
    if (format.version != 2 || format.bigEndian)
        return CoffVerdict::Refused;
    const TiCoffFileHeader& h = format.file;

    if (file)
        return stringTableNamesDebugFrame(*file, stringTableOffset(h)) ? CoffVerdict::Accepted
                                                                       : CoffVerdict::Refused;

    DebugSections& d = dwarvik().sections;
    clearDebugSections(d);
    if (h.sectionCount == 0)
        return CoffVerdict::Refused;
    std::vector<CoffSection> sections;
    if (!readSections(bytes, count, sections) || !imageIsWhole(bytes, count, sections))
        return CoffVerdict::Damaged;
    if (!recordDebugSections(sections, count, d))
        return CoffVerdict::Damaged;
    if (d.infoOffset == 0)
        return CoffVerdict::Refused;
    ReserveCodeAttrs(3 * h.sectionCount);
    return CoffVerdict::Accepted;
}

int WriteCoffSectionCode(const uint8_t* image, int firstRecord) {
    std::vector<CoffSection> sections;
    // The image has been checked by CheckCoffDwarf before any record is written.
    if (!readSections(image, dwarvik().imageSize, sections))
        return firstRecord;
    int record = firstRecord;
    for (const CoffSection& s : sections) {
        if (!isCodeSection(s) || !contentsInImage(s, dwarvik().imageSize))
            continue;
        bool text = (s.flags & kTiCoffSectionText) != 0;
        WriteOxfCodeNoBank(record++, s.vaddr, s.size, !text, image + s.rawOffset);
        AddCodeAttr(s.paddr, text ? 1 : 0x80);
        AddCodeAttr(s.paddr + s.size, 0);
    }
    return record;
}

void MapArmSymbols(const uint8_t* image) {
    size_t length = dwarvik().imageSize;
    const TiCoffFileHeader h = readerOf(image, length).format().file;
    uint32_t previous = 0, mode = 0, lastLiteral = 0;
    for (uint32_t i = 0; i < h.symbolCount; ++i) {
        uint64_t at = h.symbolOffset + static_cast<uint64_t>(i) * kCoffSymbolSize;
        if (at + kCoffSymbolSize > length)
            break;
        const uint8_t* p = image + at;
        uint32_t value = get32(p + 8);
        i += p[17];
        uint32_t attribute = 0;
        if (std::memcmp(p, "CON", 3) == 0 && p[3] >= '0' && p[3] <= '9') {
            attribute = 0x80;
        } else if (p[5] == '3') {
            if (std::memcmp(p, "$CODE32\0", 8) == 0 || std::memcmp(p, "$FUNC32\0", 8) == 0)
                attribute = 1;
        } else if (p[5] == '1') {
            if (std::memcmp(p, "$CODE16\0", 8) == 0 || std::memcmp(p, "$FUNC16\0", 8) == 0)
                attribute = 2;
        }
        if (attribute == 0)
            continue;
        // Code resumes behind a literal unless another literal follows it at once.
        if (previous == 0x80 && value != lastLiteral + 4)
            AddCodeAttr(lastLiteral + 4, mode);
        AddCodeAttr(value, attribute);
        previous = attribute;
        if (attribute == 0x80)
            lastLiteral = value;
        else
            mode = attribute;
    }
}

const char* ConvertCoffFile(const char* fileName, int fileNumber, std::unique_ptr<NameMap>& names,
                            std::unique_ptr<PathMap>& paths) {
    DwarvikState& s = dwarvik();
    const uint8_t* image = ImageStart();
    CoffVerdict verdict = CheckCoffDwarf(image, s.imageSize, nullptr);
    if (verdict == CoffVerdict::Damaged)
        return kDamagedCoff;
    if (verdict != CoffVerdict::Accepted)
        return kNotElfFile;
    std::printf("-- COFF file with DWARF information ...\n");
    s.dwarfFormat = 2;
    s.addressUnitFactor = 1;

    names = std::make_unique<NameMap>();
    SetCurrentNameMap(names.get());
    paths = std::make_unique<PathMap>(fileName, "FILVERTO");
    if (paths->entryCount() > 0)
        std::printf("Using PMF file %s (%d entries)\n", paths->fileName().c_str(), paths->entryCount());
    SetOxfPathMap(paths.get());

    if (fileNumber == 0) {
        WriteOxfAttrib("DLL_Version", kDllVersion);
        // The machine decides the register DW_OP_fbreg stands for, as the ELF header's does.
        if (CoffTargetCode(image)[1] == 'A') {
            WriteOxfAttrib("CPU", "ARM");
            s.machine = 40; // the ELF machine number of ARM
        } else {
            WriteOxfAttrib("CPU", "C2000");
            s.addressUnitFactor = 2;
            s.machine = 0;
        }
        WriteOxfAttrib("HLLFORMAT", "ELF");
        // The image is whole as far as the section headers behind the optional header.
        TiCoffOptionalHeader optional;
        readerOf(image, s.imageSize).readOptionalHeader(optional);
        char text[32];
        std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(optional.entry & ~1u));
        WriteOxfAttrib("STARTPC", text);
    }

    s.codeRecord = WriteCoffSectionCode(image, s.codeRecord);
    SetGlobalSymbolsRange(0, 0xFFFFFFFF);
    ReadDebugSection2(s.sections.infoOffset, s.sections.infoSize);
    MapArmSymbols(image);
    return nullptr;
}
