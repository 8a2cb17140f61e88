#include "Dwarf2Units.h"

#include "CodeAttrMap.h"
#include "CompilerId.h"
#include "Dwarf2Forms.h"
#include "Dwarf2Names.h"
#include "Dwarf2Objects.h"
#include "Dwarf2Types.h"
#include "DwarfHelpers.h"
#include "DwarvikState.h"
#include "ElfSymbols.h"
#include "LineDecoder.h"
#include "OxfWriter.h"
#include "UnitContext.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

enum : uint32_t {
    DW_AT_sibling = 0x01,
    DW_AT_location = 0x02,
    DW_AT_name = 0x03,
    DW_AT_stmt_list = 0x10,
    DW_AT_low_pc = 0x11,
    DW_AT_high_pc = 0x12,
    DW_AT_language = 0x13,
    DW_AT_comp_dir = 0x1B,
    DW_AT_producer = 0x25,
    DW_AT_start_scope = 0x2C,
    DW_AT_abstract_origin = 0x31,
    DW_AT_base_types = 0x35,
    DW_AT_declaration = 0x3C,
    DW_AT_decl_column = 0x39,
    DW_AT_decl_file = 0x3A,
    DW_AT_decl_line = 0x3B,
    DW_AT_external = 0x3F,
    DW_AT_identifier_case = 0x42,
    DW_AT_macro_info = 0x43,
    DW_AT_segment = 0x46,
    DW_AT_entry_pc = 0x52,
    DW_AT_ranges = 0x55,
    DW_AT_specification = 0x47,
};

enum : uint32_t {
    DW_TAG_class_type = 0x02,
    DW_TAG_structure_type = 0x13,
    DW_TAG_union_type = 0x17,
    DW_TAG_lexical_block = 0x0B,
    DW_TAG_label = 0x0A,
};

// The units of the file's .debug_info: read once before the units are scanned, then only looked at.
struct InfoUnits {
    std::vector<CompUnitHeader> table;
    const uint8_t* infoStart = nullptr;
};

InfoUnits infoUnits;

AbbrevCache& cache() {
    return CurrentUnit().abbrevs;
}

UnitScanState& unit() {
    return CurrentUnit().unit;
}

const uint8_t* sectionAt(uint32_t offset) {
    return ImageStart() + offset;
}

} // namespace

bool NextAttributeSpec2(const uint8_t*& attrSpec, uint32_t& name, uint32_t& form) {
    uint32_t n = 0;
    name = DecodeUleb128(attrSpec, &n);
    attrSpec += n;
    form = DecodeUleb128(attrSpec, &n);
    attrSpec += n;
    return name != 0 || form != 0;
}

bool NextAttribute2(const uint8_t*& attrSpec, const uint8_t*& data, uint32_t& name, uint32_t& form) {
    uint32_t n = 0;
    name = DecodeUleb128(attrSpec, &n);
    attrSpec += n;
    form = DecodeUleb128(attrSpec, &n);
    attrSpec += n;
    if (name == 0 && form == 0)
        return false;
    if (form == DW_FORM_indirect) {
        form = DecodeUleb128(data, &n);
        data += n;
    }
    if (!IsKnownForm2(form) || form == DW_FORM_indirect) {
        MarkUnknownForm2(form);
        return false;
    }
    return true;
}

void TraceEntry2(const char* tagName, const AbbrevDecl& decl, const uint8_t* data) {
    if (dwarvik().testLevel == 0)
        return;
    const uint8_t* entry = data - 1;
    WriteOxfCommentLine(("// ==== TAG_" + std::string(tagName) +
                         [&] {
                             char t[96];
                             std::snprintf(
                                 t, sizeof t, " at 0x%lx (0x%lx) (abuf=0x%lx)",
                                 static_cast<unsigned long>(InfoOffset(entry) - CurrentCompUnit().start),
                                 static_cast<unsigned long>(entry - ImageStart()),
                                 static_cast<unsigned long>(decl.at - ImageStart()));
                             return std::string(t);
                         }())
                            .c_str());
}

uint32_t SkipUnexpectedAttribute2(const char* scanner, uint32_t name, uint32_t form, const uint8_t* data) {
    WriteOxfWarning("**** %s: unexpected AT2_xxx( %#lx ), form=%#lx", scanner,
                    static_cast<unsigned long>(name), static_cast<unsigned long>(form));
    return ScanUnexpectedAttribute(form, data);
}

const uint8_t* WalkChildren2(const uint8_t* p, const char* scanner, ChildParent parent,
                             const ScopeRange& scope, const uint8_t* unitEnd, const char* className) {
    for (;;) {
        if (UnknownForm2Seen())
            return p;
        if (unitEnd && p >= unitEnd) {
            WriteOxfWarning("**** ScanModule2: length of section for a module is smaller");
            return p;
        }
        if (!InImage(p, 1))
            return p;
        const uint8_t* entry = p;
        uint32_t n = 0;
        uint32_t code = DecodeUleb128(p, &n);
        if (TestMode() && parent == ChildParent::Module)
            WriteOxfComment("abbrev_code = 0x%0x at 0x%lx", code,
                            static_cast<unsigned long>(p - ImageStart()));
        p += n;
        if (code == 0)
            return p;
        AbbrevDecl decl;
        if (!FindUnitAbbrevOrWarn(scanner, code, decl)) {
            AbandonUnit2();
            return p;
        }
        uint32_t consumed = 0;
        switch (decl.tag) {
        case 0x01:
        case 0x02:
        case 0x04:
        case 0x0F:
        case 0x10:
        case 0x13:
        case 0x15:
        case 0x16:
        case 0x17:
        case 0x24:
        case 0x26:
        case 0x35: {
            TypeRef type;
            ScanComplexType2(decl, EntryPosition2(entry),
                             parent == ChildParent::Function ? className : nullptr, type, p, consumed);
            break;
        }
        case 0x05:
        case 0x18:
            if (parent == ChildParent::Block)
                consumed = SkipEntry2(scanner, decl, p);
            else
                ScanVariable2(0, decl, nullptr, parent == ChildParent::Module, p, consumed, scope);
            break;
        case 0x34:
            ScanVariable2(0, decl, nullptr, parent == ChildParent::Module, p, consumed, scope);
            break;
        case DW_TAG_label:
            ScanLabel2(0, decl, p, consumed);
            break;
        case DW_TAG_lexical_block:
            ScanBlock2(decl, p, consumed);
            break;
        case 0x1D:
        case 0x2E:
            ScanFunctionVariable2(0, decl, nullptr, p, consumed, nullptr);
            break;
        default:
            consumed = SkipEntry2(scanner, decl, p);
        }
        p += consumed;
    }
}

void CheckSibling2(const char* scanner, uint32_t sibling, const uint8_t* reached) {
    if (sibling == kNoSibling || UnknownForm2Seen())
        return;
    uint32_t expected = CurrentCompUnit().start + sibling;
    uint32_t actual = InfoOffset(reached);
    if (expected != actual)
        WriteOxfNote("~~~~ %s: after=%lx, should be=%lx", scanner, static_cast<unsigned long>(actual),
                     static_cast<unsigned long>(expected));
}

void AbandonUnit2() {
    // Without a declaration the size of an entry is unknown: nothing behind it can be read.
    unit().unknownForm = true;
}

const uint8_t* InfoStart() {
    return infoUnits.infoStart;
}

uint32_t EntryPosition2(const uint8_t* entry) {
    return static_cast<uint32_t>(entry - ImageStart());
}

namespace {

// The unit's path: the compilation directory and the name with the directory's own separator.
std::string unitPath(const std::string& dir, const std::string& name) {
    bool absolute =
        !name.empty() && (name[0] == '/' || name[0] == '\\' ||
                          (name.size() > 2 && name[1] == ':' && (name[2] == '/' || name[2] == '\\')));
    if (dir.empty() || absolute)
        return name;
    size_t at = dir.find_first_of("/\\");
    char separator = at == std::string::npos ? '\\' : dir[at];
    std::string folder = dir;
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    return folder + separator + name;
}

} // namespace

uint32_t InfoOffset(const uint8_t* p) {
    return static_cast<uint32_t>(p - infoUnits.infoStart);
}

void MarkUnknownForm2(uint32_t form) {
    UnitScanState& u = unit();
    if (u.unknownForm)
        return;
    u.unknownForm = true;
    u.unknownFormValue = form;
    WriteOxfWarning("**** Unknown attribute form=%#lx: rest of the compilation unit at %#lx not read",
                    static_cast<unsigned long>(form), static_cast<unsigned long>(CurrentCompUnit().start));
}

bool UnknownForm2Seen() {
    return unit().unknownForm;
}

void WidenUnitCodeRange(uint32_t low, uint32_t high) {
    UnitScanState& u = unit();
    if (low < u.lowest)
        u.lowest = low;
    if (high > u.highest)
        u.highest = high;
}

uint32_t UnitBaseAddress() {
    return unit().lowPc;
}

void ResetDwarf2State() {
    cache() = AbbrevCache{};
    UnitScanState& u = unit();
    infoUnits.table.clear();
    infoUnits.infoStart = nullptr;
    u.unknownForm = false;
    u.completionsUnit = UnitScanState::kNoUnit;
    u.completions.clear();
    SetCompUnitTable(nullptr, 0);
}

namespace {

bool isStructureTag(uint32_t tag) {
    return tag == DW_TAG_class_type || tag == DW_TAG_structure_type || tag == DW_TAG_union_type;
}

bool isUnitReferenceForm(uint32_t form) {
    return form == DW_FORM_ref1 || form == DW_FORM_ref2 || form == DW_FORM_ref4 || form == DW_FORM_ref8 ||
           form == DW_FORM_ref_udata;
}

// One silent pass over the current unit: every structure entry with DW_AT_specification completes the
// entry it refers to. The pass stops where the unit cannot be read in step; the scan proper reports that.
void readCompletions(UnitScanState& u) {
    const CompUnitHeader& h = CurrentCompUnit();
    u.completionsUnit = h.start;
    u.completions.clear();
    const uint8_t* unitStart = infoUnits.infoStart + h.start;
    const uint8_t* unitEnd = unitStart + h.unitLength + 4;
    const uint8_t* p = unitStart + 11;
    while (p < unitEnd && InImage(p, 1)) {
        const uint8_t* entry = p;
        uint32_t n = 0;
        uint32_t code = DecodeUleb128(p, &n);
        p += n;
        if (code == 0)
            continue;
        AbbrevDecl decl;
        if (!FindUnitAbbrev(code, decl))
            return;
        const uint8_t* attrSpec = decl.attrSpecs;
        uint32_t name = 0, form = 0;
        while (NextAttributeSpec2(attrSpec, name, form)) {
            if (form == DW_FORM_indirect) {
                form = DecodeUleb128(p, &n);
                p += n;
            }
            if (!IsKnownForm2(form) || form == DW_FORM_indirect || !InImage(p, 1))
                return;
            if (name == DW_AT_specification && isUnitReferenceForm(form) && isStructureTag(decl.tag)) {
                uint32_t size = 0;
                uint64_t target =
                    static_cast<uint64_t>(unitStart - ImageStart()) + GetReference2(form, p, &size);
                if (target < static_cast<uint64_t>(unitEnd - ImageStart()))
                    u.completions.emplace(static_cast<uint32_t>(target), EntryPosition2(entry));
            }
            p += ScanUnexpectedAttribute(form, p);
        }
    }
}

} // namespace

uint32_t CompletingEntry2(uint32_t declarationPosition) {
    UnitScanState& u = unit();
    if (!infoUnits.infoStart)
        return 0;
    if (u.completionsUnit != CurrentCompUnit().start)
        readCompletions(u);
    auto it = u.completions.find(declarationPosition);
    return it == u.completions.end() ? 0 : it->second;
}

const char* ReadString2(uint32_t form, const uint8_t* data, uint32_t* size) {
    if (form == DW_FORM_strp) {
        *size = 4;
        uint32_t offset = ReadU32(data);
        const DebugSections& d = dwarvik().sections;
        if (d.strOffset == 0 || offset >= d.strSize)
            return "";
        return reinterpret_cast<const char*>(sectionAt(d.strOffset + offset));
    }
    *size = TextLength(data) + 1;
    return InImage(data, 1) ? reinterpret_cast<const char*>(data) : "";
}

bool ParseAbbrevDecl(const uint8_t* at, AbbrevDecl& decl) {
    if (!InImage(at, 1))
        return false;
    uint32_t n = 0;
    decl.at = at;
    decl.code = DecodeUleb128(at, &n);
    at += n;
    decl.tag = DecodeUleb128(at, &n);
    at += n;
    decl.children = ReadU8(at) != 0;
    decl.attrSpecs = at + 1;
    return true;
}

namespace {

// Position behind a declaration's attribute list.
const uint8_t* skipDecl(const uint8_t* at, const uint8_t* end) {
    AbbrevDecl decl;
    ParseAbbrevDecl(at, decl);
    const uint8_t* p = decl.attrSpecs;
    while (p < end) {
        uint32_t n1 = 0, n2 = 0;
        uint32_t name = DecodeUleb128(p, &n1);
        uint32_t form = DecodeUleb128(p + n1, &n2);
        p += n1 + n2;
        if (name == 0 && form == 0)
            break;
    }
    return p;
}

} // namespace

const uint8_t* FindAbbrevDecl(const uint8_t* tableStart, uint32_t tableSize, uint32_t code) {
    AbbrevCache& c = cache();
    const uint8_t* end = tableStart + tableSize;
    if (c.key != tableStart) {
        c.key = tableStart;
        c.count = 0;
        c.dense = 0;
        for (const uint8_t* p = tableStart; p < end && c.count < kAbbrevCacheSize;) {
            uint32_t declCode = DecodeUleb128(p);
            if (declCode == 0)
                break;
            c.codes[c.count] = declCode;
            c.positions[c.count] = p;
            if (c.dense == c.count && declCode == static_cast<uint32_t>(c.count) + 1)
                ++c.dense;
            ++c.count;
            p = skipDecl(p, end);
        }
    }
    if (code >= 1 && code <= static_cast<uint32_t>(c.dense))
        return c.positions[code - 1];
    for (int i = c.dense; i < c.count; ++i)
        if (c.codes[i] == code)
            return c.positions[i];
    for (const uint8_t* p = tableStart; p < end;) {
        uint32_t declCode = DecodeUleb128(p);
        if (declCode == 0)
            break;
        if (declCode == code)
            return p;
        p = skipDecl(p, end);
    }
    return nullptr;
}

bool FindUnitAbbrev(uint32_t code, AbbrevDecl& decl) {
    const DebugSections& d = dwarvik().sections;
    uint32_t offset = CurrentCompUnit().abbrevOffset;
    if (d.abbrevOffset == 0 || offset >= d.abbrevSize)
        return false;
    const uint8_t* at = FindAbbrevDecl(sectionAt(d.abbrevOffset + offset), d.abbrevSize - offset, code);
    return at && ParseAbbrevDecl(at, decl) && decl.code == code;
}

void SayOnConsole2(const std::string& line) {
    // The units of a parallel run speak in their order, when the run takes them over.
    if (UnitContext* parallel = ParallelUnit())
        parallel->console += line;
    else
        std::fputs(line.c_str(), stdout);
}

bool FindUnitAbbrevOrWarn(const char* scanner, uint32_t code, AbbrevDecl& decl) {
    if (FindUnitAbbrev(code, decl))
        return true;
    WriteOxfWarning("**** %s: cannot find abbrev decl=%lx", scanner, static_cast<unsigned long>(code));
    return false;
}

namespace {

// The reasons stand in the OXF file as comments, which nobody reads while converting: the user learns on
// the console which units lost their debugging information and how to get it.
void reportSkippedUnit(const CompUnitHeader& h, const char* reason) {
    UnitContext* parallel = ParallelUnit();
    if (parallel)
        ++parallel->unitsSkipped;
    else
        ++dwarvik().unitsSkipped;
    const std::string& name = unit().unitName;
    std::string line =
        name.empty() ? "Warning: unit at " + OxfHexText(h.start) : "Warning: unit \"" + name + "\"";
    line += " (DWARF " + std::to_string(h.version) + ") not read: " + reason + " - compile with -gdwarf-2\n";
    // The units of a parallel run speak in their order, when the run takes them over.
    if (parallel)
        parallel->console += line;
    else
        std::fputs(line.c_str(), stdout);
}

// The user learns which unit's information is left out and why, on the console and so in the load.
void reportDroppedUnit(const std::string& name) {
    const std::string text = "unit \"" + name +
                             "\" not read: its code lies at address 0, where the program places nothing "
                             "(a partially linked or discarded unit)";
    WriteOxfWarning("**** %s", text.c_str());
    if (UnitContext* parallel = ParallelUnit())
        ++parallel->unitsSkipped;
    else
        ++dwarvik().unitsSkipped;
    SayOnConsole2("Warning: " + text + "\n");
}

// A unit whose own entry names no declaration of its abbreviation table: the file is damaged there, and
// neither this unit nor any behind it can be read.
void reportDamagedUnit(const CompUnitHeader& h) {
    const std::string line = "Warning: unit at " + OxfHexText(h.start) +
                             " not read: its abbreviation is missing from .debug_abbrev (damaged file)\n";
    if (UnitContext* parallel = ParallelUnit()) {
        ++parallel->unitsDamaged;
        parallel->console += line;
    } else {
        ++dwarvik().unitsDamaged;
        std::fputs(line.c_str(), stdout);
    }
}

} // namespace

UnitStep ScanUnit2(int index, uint32_t sectionSize) {
    MakeCompUnitCurrent(index);
    const CompUnitHeader& h = infoUnits.table[static_cast<size_t>(index)];
    UnitScanState& u = unit();
    u.unknownForm = false;
    u.unitName.clear();
    if (UnitContext* parallel = ParallelUnit())
        ++parallel->unitsSeen;
    else
        ++dwarvik().unitsSeen;
    const uint8_t* unitStart = infoUnits.infoStart + h.start;
    const uint8_t* unitEnd = unitStart + h.unitLength + 4;
    if (h.version < 2 || h.version > 4) {
        // A later header has another layout; reading it as DWARF 2 would find nothing but noise.
        WriteOxfWarning("**** ReadDebugSection2: unit at %#lx has DWARF version %u - not read",
                        static_cast<unsigned long>(h.start), static_cast<unsigned>(h.version));
        reportSkippedUnit(h, "this version is not read");
        return UnitStep::Next;
    }
    struct SkipReport {
        const CompUnitHeader& header;
        ~SkipReport() {
            if (unit().unknownForm) {
                char reason[64];
                std::snprintf(reason, sizeof reason, "attribute form %#x is not DWARF 2",
                              static_cast<unsigned>(unit().unknownFormValue));
                reportSkippedUnit(header, reason);
            }
        }
    } report{h};
    uint32_t n = 0;
    const uint8_t* p = unitStart + 11;
    uint32_t code = DecodeUleb128(p, &n);
    if (code == 0)
        return p + n >= infoUnits.infoStart + sectionSize ? UnitStep::Last : UnitStep::Next;
    AbbrevDecl decl;
    if (!FindUnitAbbrevOrWarn("ReadDebugSection2", code, decl)) {
        reportDamagedUnit(h);
        return UnitStep::Abort;
    }
    if (decl.tag == dw2::TAG_compile_unit || decl.tag == dw2::TAG_partial_unit) {
        WriteOxfTrace("TAG_compile_unit at %#lx",
                      static_cast<unsigned long>(decl.attrSpecs - 2 - ImageStart()));
        uint32_t consumed = 0;
        ScanModule2(decl, p + n, consumed, unitEnd);
    } else {
        SkipEntry2("ReadDebugSection2", decl, p + n);
    }
    return UnitStep::Next;
}

void HandBackUnitLocations(UnitContext& unit) {
    const DebugSections& d = dwarvik().sections;
    if (d.locOffset != 0 && unit.locationsFrom < unit.locationsTo)
        dwarvik().image.release(ImageStart() + d.locOffset + unit.locationsFrom,
                                unit.locationsTo - unit.locationsFrom);
    unit.locationsFrom = UINT32_MAX;
    unit.locationsTo = 0;
}

int ReadDebugSection2(uint32_t sectionOffset, uint32_t sectionSize, bool mayScanInParallel) {
    InfoUnits& units = infoUnits;
    const DwarvikState& s = dwarvik();
    units.infoStart = sectionAt(sectionOffset);
    units.table.clear();
    ResetGhsValues();
    for (uint32_t at = 0; at + 11 <= sectionSize;) {
        CompUnitHeader h;
        h.start = at;
        h.unitLength = ReadU32(units.infoStart + at);
        if (s.sections.infoAlign > 1) {
            uint64_t a = s.sections.infoAlign;
            h.unitLength = static_cast<uint32_t>((h.unitLength + a - 1) / a * a);
        }
        h.version = static_cast<uint16_t>(ReadU16(units.infoStart + at + 4));
        h.abbrevOffset = ReadU32(units.infoStart + at + 6);
        h.addressSize = static_cast<uint8_t>(ReadU8(units.infoStart + at + 10));
        units.table.push_back(h);
        uint64_t next = static_cast<uint64_t>(at) + h.unitLength + 4;
        if (next > sectionSize) {
            // The last unit claims more than the section holds: it ends with the section.
            units.table.back().unitLength = sectionSize - at - 4;
            next = sectionSize;
        }
        at = static_cast<uint32_t>(next);
    }
    int count = static_cast<int>(units.table.size());
    WriteOxfTrace("Nof compilation units = %u", static_cast<unsigned>(count));
    CompUnitHeader closing;
    closing.start = count > 0 ? units.table.back().start + units.table.back().unitLength + 4 : 0;
    units.table.push_back(closing);
    SetCompUnitTable(units.table.data(), count);

    if (mayScanInParallel && ScanUnitsInParallel2(count, sectionSize))
        return 1;
    DwarvikState& state = dwarvik();
    // Units are read once, in order: what lies before the one being read is handed back as it goes.
    const uint8_t* read = units.infoStart;
    for (int i = 0; i < count; ++i) {
        const CompUnitHeader& h = units.table[static_cast<size_t>(i)];
        if (units.infoStart + h.start > read)
            read = state.image.release(read, static_cast<size_t>(units.infoStart + h.start - read));
        UnitStep step = ScanUnit2(i, sectionSize);
        HandBackUnitLocations(CurrentUnit());
        if (step == UnitStep::Last)
            break;
        if (step == UnitStep::Abort) {
            if (count - i - 1 == 1)
                std::printf("Warning: the compilation unit behind it is not read either\n");
            else if (count - i - 1 > 1)
                std::printf("Warning: the %d compilation units behind it are not read either\n",
                            count - i - 1);
            return 1;
        }
    }
    return 1;
}

const CompUnitHeader& UnitHeader2(int index) {
    return infoUnits.table[static_cast<size_t>(index)];
}

void ReadModuleAttributes2(const AbbrevDecl& decl, const uint8_t*& data, ModuleAttributes2& a) {
    DwarvikState& s = dwarvik();
    UnitScanState& u = unit();
    const uint8_t* attrSpec = decl.attrSpecs;
    uint32_t attr = 0, form = 0, size = 0;
    while (NextAttribute2(attrSpec, data, attr, form)) {
        size = 0;
        switch (attr) {
        case DW_AT_sibling:
            a.sibling = GetReference2(form, data, &size);
            WriteOxfTrace("AT2_sibling( %#lx )", static_cast<unsigned long>(a.sibling));
            break;
        case DW_AT_name:
            a.name = ReadString2(form, data, &size);
            u.unitName = a.name;
            break;
        case DW_AT_stmt_list:
            a.stmtList = GetConstant2(form, data, &size);
            WriteOxfTrace("AT2_stmt_list( %#lx )", static_cast<unsigned long>(a.stmtList));
            break;
        case DW_AT_low_pc:
        case DW_AT_high_pc:
        case DW_AT_entry_pc:
            if (form != DW_FORM_addr) {
                size = SkipUnexpectedAttribute2("ScanModule2", attr, form, data);
                break;
            }
            size = 4;
            if (attr == DW_AT_low_pc)
                a.low = ReadU32(data);
            else if (attr == DW_AT_high_pc)
                a.high = ReadU32(data);
            else
                WriteOxfTrace("AT2_entry_pc( %#lx )", static_cast<unsigned long>(ReadU32(data)));
            break;
        case DW_AT_language:
            a.language = GetConstant2(form, data, &size);
            WriteOxfTrace("AT2_language = %lu", static_cast<unsigned long>(a.language));
            break;
        case DW_AT_comp_dir:
            a.compDir = ReadString2(form, data, &size);
            break;
        case DW_AT_producer: {
            const char* producer = ReadString2(form, data, &size);
            WriteOxfTrace("AT2_producer( \"%s\" )", producer);
            if (!a.producer)
                a.producer = producer;
            if (UnitContext* parallel = ParallelUnit()) {
                // The run named the compiler before the units started; this unit's text says so where
                // the serial run wrote it.
                if (parallel->writesCompiler) {
                    parallel->writesCompiler = false;
                    WriteOxfAttrib("COMPILER", parallel->compilerAttrib.c_str());
                }
            } else if (!s.compilerIdentified) {
                IdentifyCompiler(producer);
            }
            break;
        }
        case DW_AT_base_types:
            WriteOxfTrace("AT2_base_types( %#lx ), form=%#lx",
                          static_cast<unsigned long>(GetReference2(form, data, &size)),
                          static_cast<unsigned long>(form));
            break;
        case DW_AT_identifier_case:
        case DW_AT_macro_info:
            WriteOxfTrace("%s( %#lx ), form=%#lx",
                          attr == DW_AT_macro_info ? "AT2_macro_info" : "AT2_identifier_case",
                          static_cast<unsigned long>(GetConstant2(form, data, &size)),
                          static_cast<unsigned long>(form));
            break;
        default:
            size = SkipUnexpectedAttribute2("ScanModule2", attr, form, data);
        }
        data += size;
        if (UnknownForm2Seen())
            break;
    }
}

bool PlacedByPartialLink2(const ModuleAttributes2& a) {
    // A program whose code starts at 0 (reset code at 0 is usual on many cores) has real units there.
    return a.low == 0 && a.high != 0 && a.stmtList != 0xFFFFFFFF && a.language != 0 && a.language != 0x8001 &&
           !dwarvik().placedAtZero;
}

uint32_t ScanModule2(const AbbrevDecl& decl, const uint8_t* data, uint32_t& consumed,
                     const uint8_t* unitEnd) {
    DwarvikState& s = dwarvik();
    UnitScanState& u = unit();
    const uint8_t* start = data;
    TraceEntry2("compile_unit", decl, data);
    ModuleAttributes2 a;
    ReadModuleAttributes2(decl, data, a);
    const std::string& name = a.name;
    const std::string& compDir = a.compDir;
    uint32_t stmtList = a.stmtList, low = a.low, high = a.high, language = a.language, sibling = a.sibling;
    ConsumeEntry2(start, data, consumed);
    if (UnknownForm2Seen())
        return kNoSibling;

    u.lowPc = low;
    const char* languageName = LanguageFromDwarf(language);
    WriteOxfTrace("AT2_comp_dir( \"%s\" )", compDir.c_str());
    WriteOxfTrace("AT2_name( \"%s\" )", name.c_str());
    WriteOxfTrace("AT2_low_pc( %#lx )", static_cast<unsigned long>(low));
    WriteOxfTrace("AT2_high_pc( %#lx )", static_cast<unsigned long>(high));
    WriteOxfTrace("AT2_language( '%s' )", languageName);

    if (PlacedByPartialLink2(a)) {
        // A unit placed at address 0 by a partial link and never placed since: nothing of it is real.
        reportDroppedUnit(name);
        return sibling;
    }

    if (high == 0 && u.havePrevious && name == u.previousName) {
        low = u.previousLow;
        high = u.previousHigh;
    } else {
        WriteOxfSource(unitPath(compDir, name).c_str());
        WriteOxfModule(name.c_str(), languageName);
        if (!MappingSymbolsSeen() && high != 0) {
            AddCodeAttr(low, 1);
            AddCodeAttr(high, 0);
        }
    }
    u.previousName = name;
    u.previousLow = low;
    u.previousHigh = high;
    u.havePrevious = true;

    u.lowest = 0xFFFFFFFF;
    u.highest = 0;
    const uint8_t* reached = data;
    if (decl.children) {
        reached = WalkChildren2(data, "ScanModule2", ChildParent::Module, ScopeRange{}, unitEnd, nullptr);
        CheckSibling2("ScanModule2", sibling, reached);
    } else {
        u.lowest = 0;
        u.highest = 0xFFFFFFFF;
    }
    if (stmtList != 0xFFFFFFFF && u.highest != 0 && !UnknownForm2Seen()) {
        const DebugSections& d = s.sections;
        if (d.lineOffset == 0 || stmtList >= d.lineSize) {
            WriteOxfWarning("**** ScanModule2: line program at %#lx lies outside .debug_line - not read",
                            static_cast<unsigned long>(stmtList));
        } else {
            LineDecoder& lines = TheLineDecoder();
            const uint8_t* program = sectionAt(d.lineOffset + stmtList);
            if (lines.ReadLineHeader(program, sectionAt(d.lineOffset + d.lineSize), compDir.c_str(), u.lowest,
                                     u.highest)) {
                lines.RunLineProgram();
                if (lines.ProgramEnd() > program) {
                    size_t length = static_cast<size_t>(lines.ProgramEnd() - program);
                    // Units in flight still read the image: the run hands it back in unit order.
                    if (UnitContext* parallel = ParallelUnit()) {
                        parallel->lineProgram = program;
                        parallel->lineProgramSize = length;
                    } else {
                        dwarvik().image.release(program, length);
                    }
                }
            }
        }
    }
    if (reached > data && reached <= ImageEnd())
        consumed += static_cast<uint32_t>(reached - data);
    return sibling;
}

uint32_t ScanBlock2(const AbbrevDecl& decl, const uint8_t* data, uint32_t& consumed) {
    const uint8_t* start = data;
    TraceEntry2("lexical_block", decl, data);
    uint32_t sibling = kNoSibling, low = 0, high = 0;
    data = ForEachAttribute2(decl, data, [&](uint32_t attr, uint32_t form, const uint8_t* p) {
        uint32_t size = 0;
        switch (attr) {
        case DW_AT_sibling:
            sibling = GetReference2(form, p, &size);
            break;
        case DW_AT_low_pc:
            low = ReadU32(p);
            size = ScanUnexpectedAttribute(form, p);
            break;
        case DW_AT_high_pc:
            high = ReadU32(p);
            size = ScanUnexpectedAttribute(form, p);
            break;
        case DW_AT_ranges: {
            uint32_t offset = GetConstant2(form, p, &size);
            uint32_t r[3];
            if (ScanRanges2(offset, r)) {
                low = r[0];
                high = r[1];
                WriteOxfTrace("AT2_ranges( %#lx )--> lo_addr=%lx, hi_addr=%lx, nof_ranges=%d",
                              static_cast<unsigned long>(offset), static_cast<unsigned long>(low),
                              static_cast<unsigned long>(high), static_cast<int>(r[2]));
            }
            break;
        }
        case DW_AT_name:
        case DW_AT_abstract_origin:
        case DW_AT_decl_column:
        case DW_AT_decl_file:
        case DW_AT_decl_line:
        case DW_AT_declaration:
        case DW_AT_segment:
            size = ScanUnexpectedAttribute(form, p);
            break;
        default:
            size = SkipUnexpectedAttribute2("ScanBlock2", attr, form, p);
        }
        return size;
    });
    ConsumeEntry2(start, data, consumed);
    if (UnknownForm2Seen())
        return kNoSibling;
    WriteOxfBlock(CurrentBlock(), low, high - 1, LastOxfModuleIndex());
    PushBlockTraced(LastOxfBlockIndex());
    if (decl.children) {
        const uint8_t* reached = WalkChildren2(data, "ScanBlock2", ChildParent::Block,
                                               ScopeRange{true, low, high}, nullptr, nullptr);
        CheckSibling2("ScanBlock2", sibling, reached);
        if (reached <= ImageEnd())
            consumed += static_cast<uint32_t>(reached - data);
    }
    PopBlockTraced();
    return sibling;
}

int ScanRanges2(uint32_t offset, uint32_t result[3]) {
    const DebugSections& d = dwarvik().sections;
    if (d.rangesOffset == 0) {
        WriteOxfNote("**** ScanRanges2: no .debug_ranges section found");
        return 0;
    }
    uint32_t lowest = 0xFFFFFFFF, highest = 0, count = 0;
    for (uint32_t at = offset; at < d.rangesSize && d.rangesSize - at >= 8; at += 8) {
        uint32_t begin = ReadU32(sectionAt(d.rangesOffset + at));
        uint32_t end = ReadU32(sectionAt(d.rangesOffset + at + 4));
        if (begin == 0 && end == 0)
            break;
        lowest = std::min(lowest, begin);
        highest = std::max(highest, end);
        ++count;
    }
    if (count == 0 || highest < lowest) {
        WriteOxfNote("**** ScanRanges2: invalid AddressRange entries at=%lx",
                     static_cast<unsigned long>(offset));
        return 0;
    }
    result[0] = lowest;
    result[1] = highest;
    result[2] = count;
    return 1;
}

uint32_t ScanLabel2(int, const AbbrevDecl& decl, const uint8_t* data, uint32_t& consumed) {
    const uint8_t* start = data;
    TraceEntry2("label", decl, data);
    uint32_t sibling = kNoSibling, address = 0, external = 0;
    const char* name = "";
    data = ForEachAttribute2(decl, data, [&](uint32_t attr, uint32_t form, const uint8_t* p) {
        uint32_t size = 0;
        switch (attr) {
        case DW_AT_sibling:
            sibling = GetReference2(form, p, &size);
            break;
        case DW_AT_name:
            name = ReadString2(form, p, &size);
            break;
        case DW_AT_low_pc:
            address = ReadU32(p);
            size = ScanUnexpectedAttribute(form, p);
            break;
        case DW_AT_location: {
            uint32_t total = 0, valueSize = 0;
            uint32_t value = GetBlockOrConstant2(form, p, &total, &valueSize);
            size = total;
            DecodedLocation location;
            if (total != valueSize) {
                DecodeLocation2(p + (total - valueSize), valueSize, location);
            } else if (value != 0xFFFFFFFF) {
                const DebugSections& d = dwarvik().sections;
                for (uint32_t at = value; d.locOffset != 0 && at < d.locSize && d.locSize - at >= 10;) {
                    const uint8_t* e = sectionAt(d.locOffset + at);
                    if (ReadU32(e) == 0 && ReadU32(e + 4) == 0)
                        break;
                    uint32_t length = ReadU16(e + 8);
                    if (length > d.locSize - at - 10)
                        break;
                    DecodeLocation2(e + 10, length, location);
                    at += 10 + length;
                }
            }
            if (location.kind == 1) {
                address = location.value;
                WriteOxfTrace("AT2_location Address=%#lx", static_cast<unsigned long>(address));
            } else {
                address = 0xFFFFFFFF;
                WriteOxfWarning("**** ScanLabel2: invalid location kind=%lu",
                                static_cast<unsigned long>(location.kind));
            }
            break;
        }
        case DW_AT_external:
            external = GetFlag2(form, p, &size);
            break;
        case DW_AT_start_scope:
        case DW_AT_abstract_origin:
        case DW_AT_decl_column:
        case DW_AT_decl_file:
        case DW_AT_decl_line:
        case DW_AT_declaration:
        case DW_AT_segment:
            size = ScanUnexpectedAttribute(form, p);
            break;
        default:
            size = SkipUnexpectedAttribute2("ScanLabel2", attr, form, p);
        }
        return size;
    });
    ConsumeEntry2(start, data, consumed);
    if (UnknownForm2Seen())
        return kNoSibling;
    WriteOxfSymbol(name, nullptr, address, 1, "label", 0, external ? "global" : "static",
                   LastOxfModuleIndex(), CurrentBlock(), -1, 0);
    consumed += SkipChildren2(decl, data);
    return sibling;
}

ChildStep NextChild2(const char* scanner, const uint8_t*& p, AbbrevDecl& child) {
    if (UnknownForm2Seen() || !InImage(p, 1))
        return ChildStep::End;
    uint32_t n = 0;
    uint32_t code = DecodeUleb128(p, &n);
    p += n;
    if (code == 0)
        return ChildStep::End;
    if (!FindUnitAbbrevOrWarn(scanner, code, child)) {
        AbandonUnit2();
        return ChildStep::Missing;
    }
    return ChildStep::Entry;
}

uint32_t SkipChildren2(const AbbrevDecl& decl, const uint8_t* data) {
    if (!decl.children || UnknownForm2Seen())
        return 0;
    return SkipEntry2(nullptr, AbbrevDecl{decl.at, decl.code, decl.tag, true, nullptr}, data);
}

uint32_t SkipEntry2(const char* caller, const AbbrevDecl& decl, const uint8_t* data) {
    if (caller)
        WriteOxfWarning("**** %s: unexpected TAG=%lx", caller, static_cast<unsigned long>(decl.tag));
    const uint8_t* start = data;
    if (decl.attrSpecs)
        data = ForEachAttribute2(decl, data, [](uint32_t, uint32_t form, const uint8_t* p) {
            return ScanUnexpectedAttribute(form, p);
        });
    if (UnknownForm2Seen())
        return static_cast<uint32_t>(data - start);
    if (decl.children) {
        AbbrevDecl child;
        while (NextChild2("ScanModule2", data, child) == ChildStep::Entry)
            data += SkipEntry2(nullptr, child, data);
    }
    return static_cast<uint32_t>(data - start);
}
