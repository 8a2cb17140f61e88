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

void swap16At(uint8_t* p) {
    if (InImage(p, 2))
        std::swap(p[0], p[1]);
}

void swap32At(uint8_t* p) {
    if (InImage(p, 4)) {
        std::swap(p[0], p[3]);
        std::swap(p[1], p[2]);
    }
}

struct CodeRange {
    uint32_t address;
    uint32_t size;
};

// True when the section and program header tables lie inside the file with strides that hold an entry.
bool headerTablesFit(const ElfFileHeader& h) {
    if (h.phoff != 0 && h.phnum != 0) {
        if (h.phentsize < kElfSegmentSize || !InFile(h.phoff, 0) ||
            static_cast<uint64_t>(h.phnum) * h.phentsize > dwarvik().imageSize - h.phoff)
            return false;
    }
    if (h.shoff != 0 && h.shnum != 0) {
        if (h.shentsize < kElfSectionSize || !InFile(h.shoff, 0) ||
            static_cast<uint64_t>(h.shnum) * h.shentsize > dwarvik().imageSize - h.shoff)
            return false;
    }
    return true;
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

void SwapElfImage() {
    uint8_t* image = dwarvik().image.writable(0, dwarvik().imageSize);
    for (int at : {16, 18, 40, 42, 44, 46, 48, 50})
        swap16At(image + at);
    for (int at : {20, 24, 28, 32, 36})
        swap32At(image + at);
    ElfFileHeader h = ReadElfHeader();
    if (h.shoff != 0) {
        uint32_t nameBase = 0;
        if (h.shstrndx != 0) {
            // The name table's header is still big-endian here; a table that is not there names nothing.
            nameBase = kAbsentSectionNames;
            uint64_t at = h.shoff + static_cast<uint64_t>(h.shstrndx) * h.shentsize + 16;
            if (h.shstrndx < h.shnum && at + 4 <= dwarvik().imageSize)
                nameBase = Swap32(Le32(image + at));
        }
        for (uint32_t i = 0; i < h.shnum; ++i) {
            uint64_t at = h.shoff + static_cast<uint64_t>(i) * h.shentsize;
            if (at + kElfSectionSize > dwarvik().imageSize)
                break;
            for (int w = 0; w < 10; ++w)
                swap32At(image + at + 4 * w);
            ElfSection s;
            ReadElfSection(h, i, s);
            if (h.shstrndx == 0 || s.type != 2 || s.offset == 0 || s.size == 0 || s.link == 0 ||
                std::strcmp(ElfText(nameBase, s.name), ".symtab") != 0)
                continue;
            uint32_t count = ElfSymbolCount(s);
            for (uint32_t e = 1; e < count; ++e) {
                uint8_t* p = image + s.offset + static_cast<size_t>(e) * s.entsize;
                swap32At(p);
                swap32At(p + 4);
                swap32At(p + 8);
                swap16At(p + 14);
            }
        }
    }
    if (h.phoff != 0) {
        for (uint32_t i = 0; i < h.phnum; ++i) {
            uint64_t at = h.phoff + static_cast<uint64_t>(i) * h.phentsize;
            if (at + kElfSegmentSize > dwarvik().imageSize)
                break;
            for (int w = 0; w < 8; ++w)
                swap32At(image + at + 4 * w);
        }
    }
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

const char* ConvertElfFile(const char* fileName, int fileNumber, std::unique_ptr<NameMap>& names,
                           std::unique_ptr<PathMap>& paths) {
    DwarvikState& s = dwarvik();
    const uint8_t* image = ImageStart();
    if (s.imageSize < kElfHeaderSize || image[4] != 1)
        return kNot32BitElf;
    uint32_t type = static_cast<uint32_t>(image[16] | image[17] << 8);
    if (type == 0 || ((type >> 8) != 0 && (type & 0xFF) != 0))
        return "Not supported ELF type (cannot deduct the ELF endianess)";
    if ((type >> 8) != 0) {
        s.bigEndian = true;
        SwapElfImage();
        std::printf("Big-endian ELF/DWARF conversion applied ...\n");
    }
    ElfFileHeader h = ReadElfHeader();
    if (!headerTablesFit(h))
        return kDamagedElf;

    names = std::make_unique<NameMap>();
    SetCurrentNameMap(names.get());
    paths = std::make_unique<PathMap>(fileName, "FILVERTO");
    if (paths->entryCount() > 0)
        std::printf("Using PMF file %s (%d entries)\n", paths->fileName().c_str(), paths->entryCount());
    SetOxfPathMap(paths.get());
    SetOxfAddressMask(0xFFFFFFFF);

    if (fileNumber == 0) {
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

    if (s.testLevel != 0) {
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

    // First section scan: loadable sections and the debugging sections.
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
    int loadable = 0;
    if (h.shoff != 0) {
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
            if (info.empty) {
                warnOfDamage("section .debug_info is empty");
            }
            noteDamage(kDamagedDebugInfo);
        }
    }
    s.hasLoadableSections = loadable > 0;
    WriteOxfComment("DWARF format #%d:", s.dwarfFormat);
    if (loadable == 0) {
        WriteOxfCommentLine("// ORVANE-PROBLEM: - no loadable sections in file.\n");
        if (s.layoutCheck)
            std::printf("ORVANE-PROBLEM: - no loadable sections in file.\n");
    }

    // Code from the loadable segments.
    std::vector<uint32_t> codeRanges;
    std::vector<uint32_t> sectionList(2 * static_cast<size_t>(h.shnum), 0);
    std::vector<uint32_t> segmentList;
    if (h.phoff != 0) {
        bool physical = false;
        for (uint32_t i = 0; i < h.phnum; ++i) {
            ElfSegment seg;
            ReadElfSegment(h, i, seg);
            physical = physical || seg.paddr != 0;
        }
        size_t rangeRoom = static_cast<size_t>(h.shnum) + h.phnum;
        for (uint32_t i = 0; i < h.phnum; ++i) {
            ElfSegment seg;
            ReadElfSegment(h, i, seg);
            if (s.testLevel != 0) {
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
            if (seg.type != 1 || seg.filesz == 0)
                continue;
            uint32_t base = physical ? seg.paddr : seg.vaddr;
            if (s.layoutCheck) {
                std::printf("PHdr segment #%d: offset=0x%08X, vaddr=0x%08X, paddr=0x%08X\n",
                            static_cast<int>(i), seg.offset, seg.vaddr, seg.paddr);
                segmentList.push_back(base);
                segmentList.push_back(seg.filesz);
            }
            bool taken = false;
            uint32_t pieces = loadable > 0 ? h.shnum : 1;
            for (uint32_t k = 0; k < pieces; ++k) {
                const char* name = "unknown";
                uint32_t address = base, offset = seg.offset, size = seg.filesz, align = 0;
                if (loadable > 0) {
                    ElfSection sec;
                    ReadElfSection(h, k, sec);
                    if (!IsLoadableSection(sec))
                        continue;
                    name = ElfText(nameBase, sec.name);
                    address = sec.addr;
                    offset = sec.offset;
                    size = sec.size;
                    align = sec.addralign;
                }
                if ((offset & 1) != 0 && align != 0) {
                    ++offset;
                    WriteOxfCommentLine("// ORVANE-PROBLEM: CODE SECTION ALLIGNMENT FIXED ***********");
                    if (s.layoutCheck)
                        std::printf("ORVANE-PROBLEM: CODE SECTION %s ALLIGNMENT FIXED\n", name);
                }
                if (offset < seg.offset || offset - seg.offset >= seg.filesz)
                    continue;
                if (static_cast<uint64_t>(offset) + size > static_cast<uint64_t>(seg.offset) + seg.filesz) {
                    WriteOxfCommentLine("// ORVANE-PROBLEM: - section crosses segment");
                    if (s.layoutCheck)
                        std::printf("ORVANE-PROBLEM: - section crosses segment.\n");
                }
                taken = true;
                uint32_t load = base - seg.offset + offset;
                if (s.layoutCheck)
                    std::printf("Code from section %s (%d bytes, vaddr=0x%08X, paddr=0x%08X)\n", name,
                                static_cast<int>(size), address, load);
                WriteOxfComment("Code from section %s (%d bytes, vaddr=0x%08X, paddr=0x%08X)", name,
                                static_cast<int>(size), address, load);
                if (!InFile(offset, size)) {
                    warnOfDamage(std::string("code of section ") + name +
                                 " lies outside the file - not written");
                    continue;
                }
                WriteOxfCodeNoBank(s.codeRecord++, load, size, (seg.flags & 0x2) != 0, image + offset);
                s.image.release(image + offset, size); // written out: read no more
                if (codeRanges.size() / 2 < rangeRoom) {
                    codeRanges.push_back(load);
                    codeRanges.push_back(size);
                }
                if (s.layoutCheck) {
                    if (loadable > 0) {
                        sectionList[2 * k] = load;
                        sectionList[2 * k + 1] = size;
                    } else {
                        sectionList.push_back(load);
                        sectionList.push_back(size);
                    }
                }
            }
            if (!taken) {
                WriteOxfCommentLine(
                    "// ORVANE-PROBLEM: - loadable program segment outside of any section.\n");
                if (s.layoutCheck)
                    std::printf("ORVANE-PROBLEM: - loadable program segment outside of any section.\n");
            }
        }
    }

    if (s.layoutCheck) {
        int nc = MergeCodeRanges(sectionList.data(), static_cast<int>(sectionList.size() / 2));
        int np = MergeCodeRanges(segmentList.data(), static_cast<int>(segmentList.size() / 2));
        bool equal = np == nc;
        for (int i = 0; equal && i < np; ++i)
            equal =
                segmentList[2 * i] == sectionList[2 * i] && segmentList[2 * i + 1] == sectionList[2 * i + 1];
        if (!equal) {
            bool skip0 = false;
            if (np == 1 && nc == 2 && h.phnum == 1 && segmentList[0] == sectionList[0] &&
                segmentList[0] + segmentList[1] == sectionList[2] + sectionList[3]) {
                ElfSegment seg;
                ReadElfSegment(h, 0, seg);
                uint32_t from = seg.offset + sectionList[1];
                uint32_t gap = sectionList[2] - sectionList[0] - sectionList[1];
                skip0 = InFile(from, gap) &&
                        std::all_of(image + from, image + from + gap, [](uint8_t b) { return b == 0; });
            }
            if (skip0) {
                std::printf("ORVANE-SKIP0\n");
            } else {
                std::printf("ORVANE-ERROR (np = %d, nc = %d)\n", np, nc);
                for (int i = 0; i < np; ++i)
                    std::printf("ORVANE-PROG%d: 0x%08X[0x%X=%ld]\n", i + 1, segmentList[2 * i],
                                segmentList[2 * i + 1], static_cast<long>(segmentList[2 * i + 1]));
                for (int i = 0; i < nc; ++i)
                    std::printf("ORVANE-CODE%d: 0x%08X[0x%X=%ld]\n", i + 1, sectionList[2 * i],
                                sectionList[2 * i + 1], static_cast<long>(sectionList[2 * i + 1]));
            }
        }
    }

    MapElfArmSymbols(h, s.testLevel);

    int merged = MergeCodeRanges(codeRanges.data(), static_cast<int>(codeRanges.size() / 2));
    for (int i = 0; i < merged; ++i)
        AddCodeAttr(codeRanges[2 * i] + codeRanges[2 * i + 1], 0);

    if (!s.layoutCheck && h.shoff != 0) {
        uint32_t infoOffset = 0, infoSize = 0, debugOffset = 0, debugSize = 0, lineOffset = 0, lineSize = 0;
        for (uint32_t i = 0; i < h.shnum; ++i) {
            ElfSection sec;
            ReadElfSection(h, i, sec);
            const char* name = ElfText(nameBase, sec.name);
            if (s.testLevel != 0) {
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
            // Only a linked program places anything: a relocatable file holds every section at 0.
            constexpr uint32_t allocatedCode = 0x2 | 0x4;
            if (h.type != 1 && (sec.flags & allocatedCode) == allocatedCode && sec.addr == 0 && sec.size != 0)
                s.placedAtZero = true;
            if (std::strcmp(name, ".symtab") == 0 && sec.type == 2 && sec.offset != 0 && sec.size != 0 &&
                sec.link != 0) {
                const std::string lost = WriteElfLabels(h, sec, s.testLevel);
                if (!lost.empty()) {
                    std::printf("Warning: section .symtab %s - no symbols read\n", lost.c_str());
                    noteDamage(kDamagedSymbols);
                } else if (InFile(sec.offset, sec.size)) {
                    s.image.release(image + sec.offset, sec.size); // labels are written: read no more
                }
            }
            if ((s.dwarfFormat == 2 || s.dwarfFormat == 3) && std::strcmp(name, ".debug_info") == 0 &&
                sec.offset != 0 && sec.size != 0 && InFile(sec.offset, sec.size)) {
                infoOffset = sec.offset;
                infoSize = sec.size;
            }
            bool dwarf1Section = std::strcmp(name, ".debug") == 0 || std::strcmp(name, ".line") == 0;
            if (s.dwarfFormat == 1 && dwarf1Section && sec.offset != 0 && sec.size != 0 &&
                sectionInFile(name, sec)) {
                if (name[1] == 'd') {
                    debugOffset = sec.offset;
                    debugSize = sec.size;
                } else {
                    lineOffset = sec.offset;
                    lineSize = sec.size;
                }
            }
        }
        if (h.type != 1 && LowestLabelAddress() == 0)
            s.placedAtZero = true;
        if (debugOffset != 0) {
            ReadDebugSection(debugOffset, debugSize, lineOffset, lineSize);
        } else if (infoOffset != 0) {
            const uint32_t seen = s.unitsSeen, skipped = s.unitsSkipped, damaged = s.unitsDamaged;
            ReadDebugSection2(infoOffset, infoSize, true);
            // Units of a later version are skipped with their own warning; only damage that leaves no
            // unit read takes the debugging information whole.
            const uint32_t lost = s.unitsDamaged - damaged;
            if (lost > 0 && s.unitsSeen - seen == (s.unitsSkipped - skipped) + lost)
                noteDamage(kDamagedDebugInfo);
        }
    }

    if (s.dwarfFormat == 0 && s.sections.stab)
        std::printf("This file contains STAB debug information instead of DWARF!\n"
                    "The STAB debug information is not supported.\n");
    return s.damagedPart;
}
