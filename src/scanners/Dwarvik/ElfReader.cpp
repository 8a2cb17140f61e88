#include "ElfReader.h"

#include "CodeAttrMap.h"
#include "Dwarf1Reader.h"
#include "Dwarf2Units.h"
#include "DwarfHelpers.h"
#include "DwarvikState.h"
#include "ElfImage.h"
#include "ElfSymbols.h"
#include "NameMap.h"
#include "OxfWriter.h"
#include "PathMap.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const kDllVersion = "2.82";

void dumpLine(const char* label, uint32_t value) {
    char text[96];
    std::snprintf(text, sizeof text, "%s=0x%x;", label, value);
    WriteOxfCommentLine(text);
}

struct CodeRange {
    uint32_t address;
    uint32_t size;
};

// True when the section and program header tables lie inside the file with strides that hold an entry.
bool headerTablesFit(const ElfFileHeader& h) {
    return elfSegmentTableFits(h, dwarvik().imageSize) && elfSectionTableFits(h, dwarvik().imageSize);
}

// A damaged file loses what it holds: the user hears of it on the console, not only a reader of the OXF
// text. The OXF line is a heading, its first letter capitalised; the console line a sentence, which may
// open with words the heading leaves out.
void warnOfDamage(const std::string& text, const char* consoleOpening = "") {
    std::string heading = text;
    if (!heading.empty())
        heading[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(heading[0])));
    WriteOxfWarning("**** %s", heading.c_str());
    std::printf("Warning: %s%s\n", consoleOpening, text.c_str());
}

// Records a debugging section; one that does not lie in the file is treated as absent.
bool sectionInFile(const char* name, const ElfSection& s) {
    if (InFile(s.offset, s.size))
        return true;
    warnOfDamage(std::string("section ") + name + " lies outside the file - ignored");
    return false;
}

// The first whole part of the file that damage took is what Convert reports.
void noteDamage(const char* part) {
    DwarvikState& s = dwarvik();
    if (s.damagedPart == nullptr)
        s.damagedPart = part;
}

// What the first section scan found of .debug_info.
struct InfoSeen {
    bool empty = false;
    bool outside = false;
};

void recordDebugSection(const char* name, const ElfSection& s, int& dwarf2Count, int& rangesCount,
                        bool& dwarf1, InfoSeen& info) {
    DebugSections& d = dwarvik().sections;
    if (std::strcmp(name, ".debug") == 0) {
        dwarf1 = true;
    } else if (std::strcmp(name, ".debug_info") == 0) {
        ++dwarf2Count;
        if (s.size == 0) {
            info.empty = true;
        } else if (sectionInFile(name, s)) {
            d.infoOffset = s.offset;
            d.infoSize = s.size;
            d.infoAlign = s.addralign == 0 ? 1 : s.addralign;
        } else {
            info.outside = true;
        }
    } else if (std::strcmp(name, ".debug_line") == 0) {
        ++dwarf2Count;
        if (sectionInFile(name, s)) {
            d.lineOffset = s.offset;
            d.lineSize = s.size;
        }
    } else if (std::strcmp(name, ".debug_loc") == 0) {
        if (sectionInFile(name, s)) {
            d.locOffset = s.offset;
            d.locSize = s.size;
        }
    } else if (std::strcmp(name, ".debug_abbrev") == 0) {
        ++dwarf2Count;
        if (sectionInFile(name, s)) {
            d.abbrevOffset = s.offset;
            d.abbrevSize = s.size;
        }
    } else if (std::strcmp(name, ".debug_str") == 0) {
        ++dwarf2Count;
        if (sectionInFile(name, s)) {
            d.strOffset = s.offset;
            d.strSize = s.size;
        }
    } else if (std::strcmp(name, ".debug_ranges") == 0) {
        ++rangesCount;
        if (sectionInFile(name, s)) {
            d.rangesOffset = s.offset;
            d.rangesSize = s.size;
        }
    } else if (std::strcmp(name, ".stab") == 0 || std::strcmp(name, ".stabstr") == 0) {
        d.stab = true;
    }
}

} // namespace

namespace {

// The offset of the section-name table, from its entry while the table is still big-endian: the offset
// alone needs to be in the image. 0 when none is given; a table that is not there names nothing.
uint32_t bigEndianNameBase(const ElfFileView& big, const ElfFileHeader& h) {
    if (h.shstrndx == 0)
        return 0;
    const std::uint8_t* offset =
        h.shstrndx < h.shnum ? big.at(h.shoff + static_cast<uint64_t>(h.shstrndx) * h.shentsize + 16, 4)
                             : nullptr;
    return offset ? elfGet32(offset, true) : kAbsentSectionNames;
}

void swapSymbols(uint8_t* image, const ElfSection& s) {
    uint32_t count = ElfSymbolCount(s);
    for (uint32_t e = 1; e < count; ++e) {
        uint8_t* p = image + s.offset + static_cast<size_t>(e) * s.entsize;
        writeElfSymbol(p, false, readElfSymbol(p, true));
    }
}

// Each section entry, up to the first that is not in the image, and the entries of .symtab.
void swapSections(uint8_t* image, const ElfFileView& big, const ElfFileHeader& h) {
    const uint32_t nameBase = bigEndianNameBase(big, h);
    for (uint32_t i = 0; i < h.shnum; ++i) {
        ElfSection s;
        if (!big.section(h, i, s))
            break;
        writeElfSection(image + h.shoff + static_cast<uint64_t>(i) * h.shentsize, false, s);
        ReadElfSection(h, i, s);
        if (h.shstrndx == 0 || s.type != 2 || s.offset == 0 || s.size == 0 || s.link == 0 ||
            std::strcmp(ElfText(nameBase, s.name), ".symtab") != 0)
            continue;
        swapSymbols(image, s);
    }
}

void swapSegments(uint8_t* image, const ElfFileView& big, const ElfFileHeader& h) {
    for (uint32_t i = 0; i < h.phnum; ++i) {
        ElfSegment s;
        if (!big.segment(h, i, s))
            break;
        writeElfSegment(image + h.phoff + static_cast<uint64_t>(i) * h.phentsize, false, s);
    }
}

} // namespace

void SwapElfImage() {
    uint8_t* image = dwarvik().image.writable(0, dwarvik().imageSize);
    const ElfFileView big(image, dwarvik().imageSize, true);
    ElfFileHeader bigHeader;
    if (!big.header(bigHeader))
        return;
    writeElfFileHeader(image, false, bigHeader);
    ElfFileHeader h = ReadElfHeader();
    if (h.shoff != 0)
        swapSections(image, big, h);
    if (h.phoff != 0)
        swapSegments(image, big, h);
}

int MergeCodeRanges(uint32_t* pairs, int count) {
    std::vector<CodeRange> ranges;
    for (int i = 0; i < count; ++i)
        ranges.push_back({pairs[2 * i], pairs[2 * i + 1]});
    std::stable_sort(ranges.begin(), ranges.end(), [](const CodeRange& a, const CodeRange& b) {
        if ((a.size == 0) != (b.size == 0))
            return b.size == 0;
        return a.address < b.address;
    });
    int merged = 0;
    for (const CodeRange& r : ranges) {
        if (r.size == 0)
            break;
        if (merged > 0 && r.address == pairs[2 * (merged - 1)] + pairs[2 * (merged - 1) + 1]) {
            pairs[2 * (merged - 1) + 1] += r.size;
        } else {
            pairs[2 * merged] = r.address;
            pairs[2 * merged + 1] = r.size;
            ++merged;
        }
    }
    return merged;
}

namespace {

// Null when the image is a 32-bit ELF file of a byte order e_type tells, made little-endian in place if it
// was not; else the error text.
const char* settleByteOrder(const uint8_t* image) {
    DwarvikState& s = dwarvik();
    if (s.imageSize < kElfHeaderSize || image[4] != 1)
        return kNot32BitElf;
    const ElfTypeOrder order = elfTypeOrder(image);
    if (order == ElfTypeOrder::Unknown)
        return "Not supported ELF type (cannot deduct the ELF endianess)";
    if (order == ElfTypeOrder::Big) {
        s.bigEndian = true;
        SwapElfImage();
        std::printf("Big-endian ELF/DWARF conversion applied ...\n");
    }
    return nullptr;
}

void openNameAndPathMaps(const char* fileName, std::unique_ptr<NameMap>& names,
                         std::unique_ptr<PathMap>& paths) {
    names = std::make_unique<NameMap>();
    SetCurrentNameMap(names.get());
    paths = std::make_unique<PathMap>(fileName, "FILVERTO");
    if (paths->entryCount() > 0)
        std::printf("Using PMF file %s (%d entries)\n", paths->fileName().c_str(), paths->entryCount());
    SetOxfPathMap(paths.get());
    SetOxfAddressMask(0xFFFFFFFF);
}

// For ARM the entry point loses its instruction-set bit, in the header and in the image.
void writeFirstFileAttributes(ElfFileHeader& h, const uint8_t* image) {
    DwarvikState& s = dwarvik();
    WriteOxfAttrib("DLL_Version", kDllVersion);
    if (h.machine == 44) {
        WriteOxfAttrib("CPU", "TriCore");
    } else if (h.machine == 40) {
        WriteOxfAttrib("CPU", "ARM");
        SetOxfAddressMask(0xFFFFFFFE);
    } else {
        WriteOxfAttrib("CPU", "unknown");
    }
    s.machine = h.machine;
    WriteOxfAttrib("HLLFORMAT", "ELF");
    if (h.machine == 40) {
        h.entry &= ~1u;
        PutLe32(const_cast<uint8_t*>(image) + 24, h.entry);
    }
    char text[32];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(h.entry + s.listOffset));
    WriteOxfAttrib("STARTPC", text);
}

void dumpFileHeader(const ElfFileHeader& h, const uint8_t* image) {
    dumpLine("// ep->e_ident[EI_CLASS]", image[4]);
    dumpLine("// ep->e_ident[EI_DATA]", image[5]);
    dumpLine("// ep->e_ident[EI_VERSION]", image[6]);
    dumpLine("// ep->e_version", h.version);
    dumpLine("// ep->e_entry", h.entry);
    dumpLine("// ep->e_ehsize", h.ehsize);
    dumpLine("// ep->e_flags", h.flags);
    dumpLine("// ep->e_phoff", h.phoff);
    dumpLine("// ep->e_phnum", h.phnum);
    dumpLine("// ep->e_phentsize", h.phentsize);
    dumpLine("// ep->e_shoff", h.shoff);
    dumpLine("// ep->e_shnum", h.shnum);
    dumpLine("// ep->e_shentsize", h.shentsize);
    dumpLine("// ep->e_shstrndx", h.shstrndx);
}

// Where the section names start; a table that cannot be read names nothing.
uint32_t findSectionNames(const ElfFileHeader& h) {
    uint32_t nameBase = 0;
    const ElfSectionNames nameTable = h.shoff != 0 ? ElfSectionNameTable(h, nameBase) : ElfSectionNames::None;
    if (nameTable == ElfSectionNames::Missing || nameTable == ElfSectionNames::Outside) {
        // Without names neither the symbol table nor any debugging section can be found.
        const char* why = nameTable == ElfSectionNames::Missing ? "does not exist" : "lies outside the file";
        warnOfDamage("section-name table (section " + std::to_string(h.shstrndx) + ") " + why +
                         " - section names ignored",
                     "the ");
        noteDamage(kDamagedNames);
    }
    return nameBase;
}

// The loadable sections are counted, and the debugging sections give the DWARF format. The number of
// loadable sections.
int firstSectionScan(const ElfFileHeader& h, uint32_t nameBase) {
    DwarvikState& s = dwarvik();
    int loadable = 0;
    int dwarf2Count = -2;
    int rangesCount = 0;
    bool dwarf1 = false;
    InfoSeen info;
    for (uint32_t i = 0; i < h.shnum; ++i) {
        ElfSection sec;
        ReadElfSection(h, i, sec);
        if (IsLoadableSection(sec))
            ++loadable;
        recordDebugSection(ElfText(nameBase, sec.name), sec, dwarf2Count, rangesCount, dwarf1, info);
    }
    s.dwarfFormat = rangesCount > 0 ? 3 : dwarf2Count > 0 ? 2 : dwarf1 ? 1 : 0;
    if ((s.dwarfFormat == 2 || s.dwarfFormat == 3) && s.sections.infoOffset == 0 &&
        (info.empty || info.outside)) {
        if (info.empty)
            warnOfDamage("section .debug_info is empty");
        noteDamage(kDamagedDebugInfo);
    }
    return loadable;
}

void writeFormatComment(int loadable) {
    DwarvikState& s = dwarvik();
    s.hasLoadableSections = loadable > 0;
    WriteOxfComment("DWARF format #%d:", s.dwarfFormat);
    if (loadable == 0) {
        WriteOxfCommentLine("// ORVANE-PROBLEM: - no loadable sections in file.\n");
        if (s.layoutCheck)
            std::printf("ORVANE-PROBLEM: - no loadable sections in file.\n");
    }
}

// What the code from the segments leaves: the code ranges for the code attributes, and for the layout
// check the sections' and the segments' ranges.
struct CodeLists {
    std::vector<uint32_t> codeRanges;
    size_t rangeRoom = 0;
    std::vector<uint32_t> sectionList;
    std::vector<uint32_t> segmentList;
};

// A part of a segment's file range that gives one Code record: a loadable section, or the whole segment
// of a file without loadable sections.
struct CodePiece {
    const char* name = "unknown";
    uint32_t address = 0, offset = 0, size = 0, align = 0;
};

// One non-zero physical address anywhere places every segment at its physical address.
bool placedPhysically(const ElfFileHeader& h) {
    bool physical = false;
    for (uint32_t i = 0; i < h.phnum; ++i) {
        ElfSegment seg;
        ReadElfSegment(h, i, seg);
        physical = physical || seg.paddr != 0;
    }
    return physical;
}

void dumpSegment(uint32_t i, const ElfSegment& seg) {
    WriteOxfComment("PHdr segment #%d:", static_cast<int>(i));
    dumpLine("// pp->p_type", seg.type);
    dumpLine("// pp->p_offset", seg.offset);
    dumpLine("// pp->p_vaddr", seg.vaddr);
    dumpLine("// pp->p_paddr", seg.paddr);
    dumpLine("// pp->p_filesz", seg.filesz);
    dumpLine("// pp->p_memsz", seg.memsz);
    dumpLine("// pp->p_flags", seg.flags);
    dumpLine("// pp->p_align", seg.align);
}

void fixOddOffset(CodePiece& piece) {
    if ((piece.offset & 1) != 0 && piece.align != 0) {
        ++piece.offset;
        WriteOxfCommentLine("// ORVANE-PROBLEM: CODE SECTION ALLIGNMENT FIXED ***********");
        if (dwarvik().layoutCheck)
            std::printf("ORVANE-PROBLEM: CODE SECTION %s ALLIGNMENT FIXED\n", piece.name);
    }
}

// The piece's range is kept for the code attributes and the layout check: at its section's place, or
// behind the others for a segment without sections.
void recordPieceRange(uint32_t load, uint32_t size, uint32_t k, bool sectioned, CodeLists& lists) {
    if (lists.codeRanges.size() / 2 < lists.rangeRoom) {
        lists.codeRanges.push_back(load);
        lists.codeRanges.push_back(size);
    }
    if (dwarvik().layoutCheck) {
        if (sectioned) {
            lists.sectionList[2 * k] = load;
            lists.sectionList[2 * k + 1] = size;
        } else {
            lists.sectionList.push_back(load);
            lists.sectionList.push_back(size);
        }
    }
}

// False when the piece does not start in the segment's file range; a piece taken whose bytes are not in
// the file gives no Code record.
bool writePieceCode(const ElfSegment& seg, uint32_t base, CodePiece piece, uint32_t k, bool sectioned,
                    const uint8_t* image, CodeLists& lists) {
    DwarvikState& s = dwarvik();
    fixOddOffset(piece);
    if (piece.offset < seg.offset || piece.offset - seg.offset >= seg.filesz)
        return false;
    if (static_cast<uint64_t>(piece.offset) + piece.size > static_cast<uint64_t>(seg.offset) + seg.filesz) {
        WriteOxfCommentLine("// ORVANE-PROBLEM: - section crosses segment");
        if (s.layoutCheck)
            std::printf("ORVANE-PROBLEM: - section crosses segment.\n");
    }
    uint32_t load = base - seg.offset + piece.offset;
    if (s.layoutCheck)
        std::printf("Code from section %s (%d bytes, vaddr=0x%08X, paddr=0x%08X)\n", piece.name,
                    static_cast<int>(piece.size), piece.address, load);
    WriteOxfComment("Code from section %s (%d bytes, vaddr=0x%08X, paddr=0x%08X)", piece.name,
                    static_cast<int>(piece.size), piece.address, load);
    if (!InFile(piece.offset, piece.size)) {
        warnOfDamage(std::string("code of section ") + piece.name + " lies outside the file - not written");
        return true;
    }
    WriteOxfCodeNoBank(s.codeRecord++, load, piece.size, (seg.flags & 0x2) != 0, image + piece.offset);
    s.image.release(image + piece.offset, piece.size); // written out: read no more
    recordPieceRange(load, piece.size, k, sectioned, lists);
    return true;
}

void writeSegmentCode(const ElfFileHeader& h, uint32_t i, const ElfSegment& seg, uint32_t base, int loadable,
                      uint32_t nameBase, const uint8_t* image, CodeLists& lists) {
    DwarvikState& s = dwarvik();
    if (s.layoutCheck) {
        std::printf("PHdr segment #%d: offset=0x%08X, vaddr=0x%08X, paddr=0x%08X\n", static_cast<int>(i),
                    seg.offset, seg.vaddr, seg.paddr);
        lists.segmentList.push_back(base);
        lists.segmentList.push_back(seg.filesz);
    }
    bool taken = false;
    const bool sectioned = loadable > 0;
    uint32_t pieces = sectioned ? h.shnum : 1;
    for (uint32_t k = 0; k < pieces; ++k) {
        CodePiece piece{"unknown", base, seg.offset, seg.filesz, 0};
        if (sectioned) {
            ElfSection sec;
            ReadElfSection(h, k, sec);
            if (!IsLoadableSection(sec))
                continue;
            piece = {ElfText(nameBase, sec.name), sec.addr, sec.offset, sec.size, sec.addralign};
        }
        taken = writePieceCode(seg, base, piece, k, sectioned, image, lists) || taken;
    }
    if (!taken) {
        WriteOxfCommentLine("// ORVANE-PROBLEM: - loadable program segment outside of any section.\n");
        if (s.layoutCheck)
            std::printf("ORVANE-PROBLEM: - loadable program segment outside of any section.\n");
    }
}

// Code records from the loadable segments, each from the loadable sections in its file range.
void writeCodeFromSegments(const ElfFileHeader& h, int loadable, uint32_t nameBase, const uint8_t* image,
                           CodeLists& lists) {
    const bool physical = placedPhysically(h);
    lists.rangeRoom = static_cast<size_t>(h.shnum) + h.phnum;
    for (uint32_t i = 0; i < h.phnum; ++i) {
        ElfSegment seg;
        ReadElfSegment(h, i, seg);
        if (dwarvik().testLevel != 0)
            dumpSegment(i, seg);
        if (seg.type != 1 || seg.filesz == 0)
            continue;
        writeSegmentCode(h, i, seg, physical ? seg.paddr : seg.vaddr, loadable, nameBase, image, lists);
    }
}

// The one difference the layout check lets pass: a single segment over two code ranges with nothing but
// zeros between them.
bool onlyZerosBetween(const ElfFileHeader& h, int np, int nc, const uint8_t* image, const CodeLists& lists) {
    const std::vector<uint32_t>& sections = lists.sectionList;
    const std::vector<uint32_t>& segments = lists.segmentList;
    if (np != 1 || nc != 2 || h.phnum != 1 || segments[0] != sections[0] ||
        segments[0] + segments[1] != sections[2] + sections[3])
        return false;
    ElfSegment seg;
    ReadElfSegment(h, 0, seg);
    uint32_t from = seg.offset + sections[1];
    uint32_t gap = sections[2] - sections[0] - sections[1];
    return InFile(from, gap) &&
           std::all_of(image + from, image + from + gap, [](uint8_t b) { return b == 0; });
}

void printLayoutError(int np, int nc, const CodeLists& lists) {
    const std::vector<uint32_t>& sections = lists.sectionList;
    const std::vector<uint32_t>& segments = lists.segmentList;
    std::printf("ORVANE-ERROR (np = %d, nc = %d)\n", np, nc);
    for (int i = 0; i < np; ++i)
        std::printf("ORVANE-PROG%d: 0x%08X[0x%X=%ld]\n", i + 1, segments[2 * i], segments[2 * i + 1],
                    static_cast<long>(segments[2 * i + 1]));
    for (int i = 0; i < nc; ++i)
        std::printf("ORVANE-CODE%d: 0x%08X[0x%X=%ld]\n", i + 1, sections[2 * i], sections[2 * i + 1],
                    static_cast<long>(sections[2 * i + 1]));
}

// The code the sections give against the code the segments give.
void checkLayout(const ElfFileHeader& h, const uint8_t* image, CodeLists& lists) {
    std::vector<uint32_t>& sections = lists.sectionList;
    std::vector<uint32_t>& segments = lists.segmentList;
    int nc = MergeCodeRanges(sections.data(), static_cast<int>(sections.size() / 2));
    int np = MergeCodeRanges(segments.data(), static_cast<int>(segments.size() / 2));
    bool equal = np == nc;
    for (int i = 0; equal && i < np; ++i)
        equal = segments[2 * i] == sections[2 * i] && segments[2 * i + 1] == sections[2 * i + 1];
    if (equal)
        return;
    if (onlyZerosBetween(h, np, nc, image, lists))
        std::printf("ORVANE-SKIP0\n");
    else
        printLayoutError(np, nc, lists);
}

void addCodeAttributes(std::vector<uint32_t>& codeRanges) {
    int merged = MergeCodeRanges(codeRanges.data(), static_cast<int>(codeRanges.size() / 2));
    for (int i = 0; i < merged; ++i)
        AddCodeAttr(codeRanges[2 * i] + codeRanges[2 * i + 1], 0);
}

void dumpSection(uint32_t i, const char* name, const ElfSection& sec) {
    WriteOxfComment("SHdr section #%d:", static_cast<int>(i));
    WriteOxfComment("section name = %s", name);
    dumpLine("// sp->sh_name", sec.name);
    dumpLine("// sp->sh_type", sec.type);
    dumpLine("// sp->sh_flags", sec.flags);
    dumpLine("// sp->sh_addr", sec.addr);
    dumpLine("// sp->sh_offset", sec.offset);
    dumpLine("// sp->sh_size", sec.size);
    dumpLine("// sp->sh_link", sec.link);
    dumpLine("// sp->sh_info", sec.info);
    dumpLine("// sp->sh_addralign", sec.addralign);
    dumpLine("// sp->sh_entsize", sec.entsize);
}

void writeLabels(const ElfFileHeader& h, const ElfSection& sec, const uint8_t* image) {
    DwarvikState& s = dwarvik();
    const std::string lost = WriteElfLabels(h, sec, s.testLevel);
    if (!lost.empty()) {
        std::printf("Warning: section .symtab %s - no symbols read\n", lost.c_str());
        noteDamage(kDamagedSymbols);
    } else if (InFile(sec.offset, sec.size)) {
        s.image.release(image + sec.offset, sec.size); // labels are written: read no more
    }
}

// The debugging sections the second scan chose for the DWARF reader.
struct ChosenDebugSections {
    uint32_t infoOffset = 0, infoSize = 0, debugOffset = 0, debugSize = 0, lineOffset = 0, lineSize = 0;
};

void chooseDebugSection(const char* name, const ElfSection& sec, ChosenDebugSections& chosen) {
    DwarvikState& s = dwarvik();
    if ((s.dwarfFormat == 2 || s.dwarfFormat == 3) && std::strcmp(name, ".debug_info") == 0 &&
        sec.offset != 0 && sec.size != 0 && InFile(sec.offset, sec.size)) {
        chosen.infoOffset = sec.offset;
        chosen.infoSize = sec.size;
    }
    bool dwarf1Section = std::strcmp(name, ".debug") == 0 || std::strcmp(name, ".line") == 0;
    if (s.dwarfFormat == 1 && dwarf1Section && sec.offset != 0 && sec.size != 0 && sectionInFile(name, sec)) {
        if (name[1] == 'd') {
            chosen.debugOffset = sec.offset;
            chosen.debugSize = sec.size;
        } else {
            chosen.lineOffset = sec.offset;
            chosen.lineSize = sec.size;
        }
    }
}

void readChosenDebugSection(const ChosenDebugSections& chosen) {
    DwarvikState& s = dwarvik();
    if (chosen.debugOffset != 0) {
        ReadDebugSection(chosen.debugOffset, chosen.debugSize, chosen.lineOffset, chosen.lineSize);
    } else if (chosen.infoOffset != 0) {
        const uint32_t seen = s.unitsSeen, skipped = s.unitsSkipped, damaged = s.unitsDamaged;
        ReadDebugSection2(chosen.infoOffset, chosen.infoSize, true);
        // Units of a later version are skipped with their own warning; only damage that leaves no unit
        // read takes the debugging information whole.
        const uint32_t lost = s.unitsDamaged - damaged;
        if (lost > 0 && s.unitsSeen - seen == (s.unitsSkipped - skipped) + lost)
            noteDamage(kDamagedDebugInfo);
    }
}

// The labels from the symbol table, then the debugging information of the section chosen.
void secondSectionScan(const ElfFileHeader& h, uint32_t nameBase, const uint8_t* image) {
    DwarvikState& s = dwarvik();
    ChosenDebugSections chosen;
    for (uint32_t i = 0; i < h.shnum; ++i) {
        ElfSection sec;
        ReadElfSection(h, i, sec);
        const char* name = ElfText(nameBase, sec.name);
        if (s.testLevel != 0)
            dumpSection(i, name, sec);
        // Only a linked program places anything: a relocatable file holds every section at 0.
        constexpr uint32_t allocatedCode = 0x2 | 0x4;
        if (h.type != 1 && (sec.flags & allocatedCode) == allocatedCode && sec.addr == 0 && sec.size != 0)
            s.placedAtZero = true;
        if (std::strcmp(name, ".symtab") == 0 && sec.type == 2 && sec.offset != 0 && sec.size != 0 &&
            sec.link != 0)
            writeLabels(h, sec, image);
        chooseDebugSection(name, sec, chosen);
    }
    if (h.type != 1 && LowestLabelAddress() == 0)
        s.placedAtZero = true;
    readChosenDebugSection(chosen);
}

} // namespace

const char* ConvertElfFile(const char* fileName, int fileNumber, std::unique_ptr<NameMap>& names,
                           std::unique_ptr<PathMap>& paths) {
    DwarvikState& s = dwarvik();
    const uint8_t* image = ImageStart();
    if (const char* error = settleByteOrder(image))
        return error;
    ElfFileHeader h = ReadElfHeader();
    if (!headerTablesFit(h))
        return kDamagedElf;
    openNameAndPathMaps(fileName, names, paths);
    if (fileNumber == 0)
        writeFirstFileAttributes(h, image);
    if (s.testLevel != 0)
        dumpFileHeader(h, image);

    const uint32_t nameBase = findSectionNames(h);
    const int loadable = h.shoff != 0 ? firstSectionScan(h, nameBase) : 0;
    writeFormatComment(loadable);

    CodeLists lists;
    lists.sectionList.assign(2 * static_cast<size_t>(h.shnum), 0);
    if (h.phoff != 0)
        writeCodeFromSegments(h, loadable, nameBase, image, lists);
    if (s.layoutCheck)
        checkLayout(h, image, lists);
    MapElfArmSymbols(h, s.testLevel);
    addCodeAttributes(lists.codeRanges);

    if (!s.layoutCheck && h.shoff != 0)
        secondSectionScan(h, nameBase, image);
    if (s.dwarfFormat == 0 && s.sections.stab)
        std::printf("This file contains STAB debug information instead of DWARF!\n"
                    "The STAB debug information is not supported.\n");
    return s.damagedPart;
}
