/*
 * Cuts .debug_info into its units, then reads each unit's tree of entries and passes the entries
 * by tag to the scanners for types, variables, functions, blocks and labels. The table of unit
 * headers is built first; after that a unit is scanned by index, its attributes first, then its
 * children, then its line program. Scanners report how many bytes they took, and this count alone
 * keeps the walk in step with the data. When a value or declaration cannot be read, a flag in the
 * current unit's state is set, and the walking loops stop on it until the next unit clears it.
 * State of a scan lives in the current unit context, while the unit table and section start are
 * shared.
 */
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

// Only the tags that this file names; the switch in WalkChildren2 takes the other tags as plain
// numbers.
enum : uint32_t {
    DW_TAG_class_type = 0x02,
    DW_TAG_structure_type = 0x13,
    DW_TAG_union_type = 0x17,
    DW_TAG_lexical_block = 0x0B,
    DW_TAG_label = 0x0A,
};

// The units of the file's .debug_info: read once before the units are scanned, then only looked at.
struct InfoUnits {
    // Holds one closing entry behind the real units. ScanUnit2 keeps a reference into the vector
    // for the whole scan of a unit, so it must not grow once scanning has begun.
    std::vector<CompUnitHeader> table;
    // Start of .debug_info in the image, the base of the unit offsets. Null means that no section
    // has been taken up, which CompletingEntry2 asks for before it reads anything.
    const uint8_t* infoStart = nullptr;
};

InfoUnits infoUnits;

// Fetched through the current context at each call, so the cache changes along with the context;
// do not keep the reference across a change of context.
AbbrevCache& cache() {
    return CurrentUnit().abbrevs;
}

UnitScanState& unit() {
    return CurrentUnit().unit;
}

// Section offsets count from the start of the image. There is no range check here: an offset that
// was read from the file has to be compared with its section's size before it is passed in.
const uint8_t* sectionAt(uint32_t offset) {
    return ImageStart() + offset;
}

} // namespace

// Steps over one name and form pair of a declaration and leaves the entry's data alone. An
// indirect form is handed out as it stands, so the caller must fetch the real form from the data.
// The closing 0, 0 pair is stepped over too and gives false.
bool NextAttributeSpec2(const uint8_t*& attrSpec, uint32_t& name, uint32_t& form) {
    uint32_t n = 0;
    name = DecodeUleb128(attrSpec, &n);
    attrSpec += n;
    form = DecodeUleb128(attrSpec, &n);
    attrSpec += n;
    return name != 0 || form != 0;
}

// Reads the next pair and resolves an indirect form, whose real form stands in the data before the
// value; data then points at the value itself. False means either the end of the list or a form
// that cannot be read: only UnknownForm2Seen tells the two apart.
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
    // An indirect form that names an indirect form again is refused like an unknown one, so one
    // step of resolving is enough.
    if (!IsKnownForm2(form) || form == DW_FORM_indirect) {
        MarkUnknownForm2(form);
        return false;
    }
    return true;
}

// Leaves before the text is put together unless a test level is set. The text gives the entry's
// offset in its unit, its position in the image and the position of its declaration.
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

// Warns and returns the size of the value, so that the caller can go on with the attribute behind
// it.
uint32_t SkipUnexpectedAttribute2(const char* scanner, uint32_t name, uint32_t form, const uint8_t* data) {
    WriteOxfWarning("**** %s: unexpected AT2_xxx( %#lx ), form=%#lx", scanner,
                    static_cast<unsigned long>(name), static_cast<unsigned long>(form));
    return ScanUnexpectedAttribute(form, data);
}

// Walks one chain of siblings and returns the position behind its closing null code, or the place
// where it had to stop. The parent kind decides how parameters are treated, whether variables are
// passed on as module level, and whether className reaches the type scanner as scope name.
const uint8_t* WalkChildren2(const uint8_t* p, const char* scanner, ChildParent parent,
                             const ScopeRange& scope, const uint8_t* unitEnd, const char* className) {
    for (;;) {
        // Asked before every entry because the scanners called below signal failure through this
        // flag and not through consumed.
        if (UnknownForm2Seen())
            return p;
        // Catches a unit whose chain has no closing null code. ScanBlock2 passes null here, so a
        // chain inside a block is bounded by its null code, the flag and the image.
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
        // p is already behind the null code, so the closing byte counts among the bytes of the
        // children.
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
            // The type is converted for the records this leaves behind; the reference that comes
            // back is not used here.
            TypeRef type;
            ScanComplexType2(decl, EntryPosition2(entry),
                             parent == ChildParent::Function ? className : nullptr, type, p, consumed);
            break;
        }
        case 0x05:
        case 0x18:
            // In a block these two tags are stepped over with a warning; under any other parent
            // they are scanned as variables.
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
        // consumed counts from behind the abbreviation code and has to include the entry's own
        // children. With a count that is too small the next turn would take attribute bytes for an
        // abbreviation code.
        p += consumed;
    }
}

// The sibling reference counts from the start of the unit, the reached position from the start of
// the section: in a unit at 0x100 a sibling of 0x40 is expected at 0x140. A difference is only
// noted; reading goes on from where the walk ended, not from the sibling.
void CheckSibling2(const char* scanner, uint32_t sibling, const uint8_t* reached) {
    if (sibling == kNoSibling || UnknownForm2Seen())
        return;
    uint32_t expected = CurrentCompUnit().start + sibling;
    uint32_t actual = InfoOffset(reached);
    if (expected != actual)
        WriteOxfNote("~~~~ %s: after=%lx, should be=%lx", scanner, static_cast<unsigned long>(actual),
                     static_cast<unsigned long>(expected));
}

uint32_t WalkEntryChildren2(const uint8_t* children, const char* scanner, ChildParent parent,
                            const ScopeRange& scope, const uint8_t* unitEnd, const char* className,
                            uint32_t sibling) {
    const uint8_t* reached = WalkChildren2(children, scanner, parent, scope, unitEnd, className);
    CheckSibling2(scanner, sibling, reached);
    // A walk that ended behind the image counts as no bytes, so the caller does not add a distance
    // that leads out of it.
    return reached <= ImageEnd() ? static_cast<uint32_t>(reached - children) : 0;
}

void AbandonUnit2() {
    // Without a declaration the size of an entry is unknown: nothing behind it can be read.
    unit().unknownForm = true;
}

const uint8_t* InfoStart() {
    return infoUnits.infoStart;
}

// Counts from the start of the image, not of the section or unit. The completions map uses such
// positions for both its keys and its values.
uint32_t EntryPosition2(const uint8_t* entry) {
    return static_cast<uint32_t>(entry - ImageStart());
}

namespace {

// The unit's path: the compilation directory and the name with the directory's own separator.
std::string unitPath(const std::string& dir, const std::string& name) {
    // A drive letter counts as absolute only with a separator behind it, so "C:\a.c" stays as it
    // is while "C:a.c" is put behind the directory. The size test keeps the look at the third
    // character inside the name.
    bool absolute =
        !name.empty() && (name[0] == '/' || name[0] == '\\' ||
                          (name.size() > 2 && name[1] == ':' && (name[2] == '/' || name[2] == '\\')));
    if (dir.empty() || absolute)
        return name;
    // The first separator in the directory decides: "/src/" and "a.c" give "/src/a.c". A directory
    // without one, such as "src", gives "src\a.c".
    size_t at = dir.find_first_of("/\\");
    char separator = at == std::string::npos ? '\\' : dir[at];
    std::string folder = dir;
    // Trailing separators go so that exactly one is put back. The root "/" becomes empty here and
    // still yields "/a.c".
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    return folder + separator + name;
}

} // namespace

// An offset in the section. For an offset within the unit, the start of the current unit has to be
// subtracted, as TraceEntry2 does.
uint32_t InfoOffset(const uint8_t* p) {
    return static_cast<uint32_t>(p - infoUnits.infoStart);
}

// Only the first unreadable form of a unit is kept and warned about; later calls change nothing.
// The flag holds until ScanUnit2 starts the next unit.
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

// Grows the range that scanModuleChildren sets to empty, 0xFFFFFFFF to 0, so the first call sets
// both ends. After (0x100, 0x180) and (0x40, 0x60) it is 0x40 to 0x180. A highest address still at
// 0 tells ScanModule2 that no code was met.
void WidenUnitCodeRange(uint32_t low, uint32_t high) {
    UnitScanState& u = unit();
    if (low < u.lowest)
        u.lowest = low;
    if (high > u.highest)
        u.highest = high;
}

// traceModule stores this address before the children are walked, so that location lists met among
// them find the base of their own unit.
uint32_t UnitBaseAddress() {
    return unit().lowPc;
}

// The cache is keyed by an address in the image and the completions by a unit's offset, and both
// can come back with another file: its first unit starts at offset 0 again. Without this reset,
// entries of the former file would be taken for those of the new one.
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

// The forms whose value counts from the start of the unit. DW_FORM_ref_addr is left out because it
// counts from the start of the section.
bool isUnitReferenceForm(uint32_t form) {
    return form == DW_FORM_ref1 || form == DW_FORM_ref2 || form == DW_FORM_ref4 || form == DW_FORM_ref8 ||
           form == DW_FORM_ref_udata;
}

// One silent pass over the current unit: every structure entry with DW_AT_specification completes the
// entry it refers to. The pass stops where the unit cannot be read in step; the scan proper reports that.
void readCompletions(UnitScanState& u) {
    const CompUnitHeader& h = CurrentCompUnit();
    // Noted before the pass starts, so a unit whose pass breaks off is not read again at every
    // question; what was found up to there stays valid.
    u.completionsUnit = h.start;
    u.completions.clear();
    const uint8_t* unitStart = infoUnits.infoStart + h.start;
    // The length does not count its own 4 bytes. The entries start 11 bytes in, behind the length
    // (4), version (2), abbreviation offset (4) and address size (1).
    const uint8_t* unitEnd = unitStart + h.unitLength + 4;
    const uint8_t* p = unitStart + 11;
    while (p < unitEnd && InImage(p, 1)) {
        const uint8_t* entry = p;
        uint32_t n = 0;
        uint32_t code = DecodeUleb128(p, &n);
        p += n;
        // Entries lie in the data depth first, so a flat loop that ignores null codes meets nested
        // entries as well; the level does not matter here.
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
                // Turns the unit-relative reference into a position in the image: with the unit at
                // 0x200, a reference of 0x30 gives 0x230. The sum is taken in 64 bits so that a
                // huge reference cannot wrap round and pass the test against the unit's end.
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

// Gives the position of the entry that completes a declaration, or 0 for none; 0 is free for this
// because a unit header always lies before an entry. The map covers one unit and is built at the
// first question, so a change of the current unit makes the next question read that unit anew.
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
        // The entry holds just a 4-byte offset into .debug_str. The size is set before the offset
        // is checked, so the caller stays in step even when the offset is out of range and the
        // text comes back empty.
        uint32_t offset = ReadU32(data);
        const DebugSections& d = dwarvik().sections;
        if (d.strOffset == 0 || offset >= d.strSize)
            return "";
        return reinterpret_cast<const char*>(sectionAt(d.strOffset + offset));
    }
    *size = TextLength(data) + 1;
    // The text stands in the entry itself and its closing null counts towards the size. The
    // pointer leads into the image and owns nothing.
    return InImage(data, 1) ? reinterpret_cast<const char*>(data) : "";
}

// A declaration is laid out as code, tag, one byte for children, then the attribute pairs;
// attrSpecs is left at the first pair. False means only that the position lies outside the image.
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
    // Ends behind the 0, 0 pair, or at the end of the table when that pair is missing.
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

// Looks a code up in three steps: directly by index for codes numbered 1, 2, 3 and so on, then
// through the other cached declarations, then by walking the table itself. The result points at
// the declaration's code, or is null.
const uint8_t* FindAbbrevDecl(const uint8_t* tableStart, uint32_t tableSize, uint32_t code) {
    AbbrevCache& c = cache();
    const uint8_t* end = tableStart + tableSize;
    // The cache holds one table, known by its start. Units that follow each other and share a
    // table go on using it; another table makes it fill afresh.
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
            // dense counts the leading declarations whose code is their place plus one. With the
            // codes 1, 2, 3, 7, 5 it stays at 3: code 2 is taken from positions[1], while 7 and 5
            // are searched from index 3 on.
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
    // Needed for tables with more declarations than the cache holds. A code that the table does
    // not have also comes through here before null is returned.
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

// An abbrevOffset of 0 in the sections means there is no .debug_abbrev. The unit does not say how
// long its table is, so the search is given all the rest of the section and ends at the table's
// null code.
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
    // Null in a serial run. In a parallel run the count and the text go into the unit's own
    // context instead of the shared state.
    UnitContext* parallel = ParallelUnit();
    if (parallel)
        ++parallel->unitsSkipped;
    else
        ++dwarvik().unitsSkipped;
    // The name is still empty when the version is refused before any attribute is read, or when a
    // form fails ahead of DW_AT_name. The unit is then named by its offset.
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

// Scans one unit of the table that ReadDebugSection2 built. Next is also the answer for a unit
// that was skipped or given up; Last means that an empty unit reaches the end of the section, and
// Abort that not even the unit's own entry could be looked up.
UnitStep ScanUnit2(int index, uint32_t sectionSize) {
    // Comes first because the unit state, the abbreviation lookup and the offsets below all refer
    // to the current unit.
    MakeCompUnitCurrent(index);
    const CompUnitHeader& h = infoUnits.table[static_cast<size_t>(index)];
    UnitScanState& u = unit();
    // Without this, a form that stopped one unit would stop the next one as well.
    u.unknownForm = false;
    u.unitName.clear();
    if (UnitContext* parallel = ParallelUnit())
        ++parallel->unitsSeen;
    else
        ++dwarvik().unitsSeen;
    const uint8_t* unitStart = infoUnits.infoStart + h.start;
    // The length leaves out its own 4 bytes: a unit at 0x40 with length 0x7C ends at 0xC0.
    const uint8_t* unitEnd = unitStart + h.unitLength + 4;
    if (h.version < 2 || h.version > 4) {
        // A later header has another layout; reading it as DWARF 2 would find nothing but noise.
        WriteOxfWarning("**** ReadDebugSection2: unit at %#lx has DWARF version %u - not read",
                        static_cast<unsigned long>(h.start), static_cast<unsigned>(h.version));
        reportSkippedUnit(h, "this version is not read");
        return UnitStep::Next;
    }
    // Its destructor reports the unit on whichever return below is taken, once the flag is set. It
    // is declared behind the version check, so a unit refused there is not reported twice.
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
    // A null code right behind the header is a unit without entries. If it also reaches the end of
    // the section, nothing can follow.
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
        // consumed is not looked at afterwards: the next unit's start comes from the table, so a
        // unit that was read out of step does not shift the one behind it.
        ScanModule2(decl, p + n, consumed, unitEnd);
    } else {
        SkipEntry2("ReadDebugSection2", decl, p + n);
    }
    return UnitStep::Next;
}

// Gives back the part of .debug_loc between the unit's two marks, which are offsets in that
// section. Afterwards the marks form an empty range, UINT32_MAX to 0, for which the comparison
// fails, so a second call releases nothing.
void HandBackUnitLocations(UnitContext& unit) {
    const DebugSections& d = dwarvik().sections;
    if (d.locOffset != 0 && unit.locationsFrom < unit.locationsTo)
        dwarvik().image.release(ImageStart() + d.locOffset + unit.locationsFrom,
                                unit.locationsTo - unit.locationsFrom);
    unit.locationsFrom = UINT32_MAX;
    unit.locationsTo = 0;
}

// Reads the unit headers in a first pass and the units in a second. The table is complete before
// the first unit is scanned, so another unit's header can be looked up by index at any time during
// the scan.
int ReadDebugSection2(uint32_t sectionOffset, uint32_t sectionSize, bool mayScanInParallel) {
    InfoUnits& units = infoUnits;
    const DwarvikState& s = dwarvik();
    units.infoStart = sectionAt(sectionOffset);
    units.table.clear();
    ResetGhsValues();
    // A header takes 11 bytes; a shorter rest at the end of the section is left alone.
    for (uint32_t at = 0; at + 11 <= sectionSize;) {
        CompUnitHeader h;
        h.start = at;
        h.unitLength = ReadU32(units.infoStart + at);
        // Rounds the length up to the section's alignment: with an alignment of 4, length 0x2D
        // becomes 0x30. The 64-bit alignment makes the whole sum 64 bits wide, so the addition
        // cannot wrap.
        if (s.sections.infoAlign > 1) {
            uint64_t a = s.sections.infoAlign;
            h.unitLength = static_cast<uint32_t>((h.unitLength + a - 1) / a * a);
        }
        h.version = static_cast<uint16_t>(ReadU16(units.infoStart + at + 4));
        h.abbrevOffset = ReadU32(units.infoStart + at + 6);
        h.addressSize = static_cast<uint8_t>(ReadU8(units.infoStart + at + 10));
        units.table.push_back(h);
        // Added in 64 bits, since a damaged length near 0xFFFFFFFF would wrap to a small offset
        // and lead the loop backwards. In a section of 0x100 bytes, a unit at 0xC0 with length
        // 0x80 would end at 0x144; its length is cut to 0x3C.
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
    // The closing entry starts where the last unit ends and is not part of count, so the entry
    // behind any unit tells where that unit is over.
    CompUnitHeader closing;
    closing.start = count > 0 ? units.table.back().start + units.table.back().unitLength + 4 : 0;
    units.table.push_back(closing);
    // Has to follow the last push_back, which may move the table to other memory.
    SetCompUnitTable(units.table.data(), count);

    // When the parallel scan declines, the serial loop below does the whole work.
    if (mayScanInParallel && ScanUnitsInParallel2(count, sectionSize))
        return 1;
    DwarvikState& state = dwarvik();
    // Units are read once, in order: what lies before the one being read is handed back as it goes.
    const uint8_t* read = units.infoStart;
    for (int i = 0; i < count; ++i) {
        const CompUnitHeader& h = units.table[static_cast<size_t>(i)];
        // The next release goes on from the position that this one returned.
        if (units.infoStart + h.start > read)
            read = state.image.release(read, static_cast<size_t>(units.infoStart + h.start - read));
        UnitStep step = ScanUnit2(i, sectionSize);
        HandBackUnitLocations(CurrentUnit());
        if (step == UnitStep::Last)
            break;
        // The units behind were never looked at, so the user is told how many there are: with 5
        // units and a stop at index 2 it is 5 - 2 - 1 = 2.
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

// The index is not checked. An index equal to the number of units gives the closing entry.
const CompUnitHeader& UnitHeader2(int index) {
    return infoUnits.table[static_cast<size_t>(index)];
}

namespace {

// DW_AT_low_pc, DW_AT_high_pc and DW_AT_entry_pc: an address; any other form is unexpected.
template <uint32_t attr> uint32_t readModuleAddress(ModuleAttributes2& a, uint32_t form, const uint8_t* p) {
    if (form != DW_FORM_addr)
        return SkipUnexpectedAttribute2("ScanModule2", attr, form, p);
    // The attribute is a template argument, so three rows of the table share this body. The entry
    // address is traced but not kept.
    if constexpr (attr == DW_AT_low_pc)
        a.low = ReadU32(p);
    else if constexpr (attr == DW_AT_high_pc)
        a.high = ReadU32(p);
    else
        WriteOxfTrace("AT2_entry_pc( %#lx )", static_cast<unsigned long>(ReadU32(p)));
    return 4;
}

uint32_t traceModuleConstant(const char* attribute, uint32_t form, const uint8_t* p) {
    uint32_t size = 0;
    // size is filled by GetConstant2 while the arguments are evaluated. The call therefore has to
    // stay even if the trace line is not wanted, as the reader must return the size.
    WriteOxfTrace("%s( %#lx ), form=%#lx", attribute,
                  static_cast<unsigned long>(GetConstant2(form, p, &size)), static_cast<unsigned long>(form));
    return size;
}

// The producer names the compiler, the first time it is met in a run.
uint32_t readProducer(ModuleAttributes2& a, uint32_t form, const uint8_t* p) {
    uint32_t size = 0;
    const char* producer = ReadString2(form, p, &size);
    WriteOxfTrace("AT2_producer( \"%s\" )", producer);
    if (!a.producer)
        a.producer = producer;
    if (UnitContext* parallel = ParallelUnit()) {
        // The run named the compiler before the units started; this unit's text says so where
        // the serial run wrote it.
        if (parallel->writesCompiler) {
            // Cleared before the line is written, so a second producer attribute does not write it
            // again.
            parallel->writesCompiler = false;
            WriteOxfAttrib("COMPILER", parallel->compilerAttrib.c_str());
        }
    } else if (!dwarvik().compilerIdentified) {
        IdentifyCompiler(producer);
    }
    return size;
}

// Each reader returns the size of its value, and ReadModuleAttributes2 moves on by that much; a
// wrong size would put every attribute behind it out of step. Attributes without a row go to
// skipModuleAttribute.
const AttributeReader2<ModuleAttributes2> moduleAttributes[] = {
    {DW_AT_sibling,
     [](ModuleAttributes2& a, uint32_t form, const uint8_t* p) {
         uint32_t size = 0;
         a.sibling = GetReference2(form, p, &size);
         WriteOxfTrace("AT2_sibling( %#lx )", static_cast<unsigned long>(a.sibling));
         return size;
     }},
    {DW_AT_name,
     [](ModuleAttributes2& a, uint32_t form, const uint8_t* p) {
         uint32_t size = 0;
         a.name = ReadString2(form, p, &size);
         // Kept in the unit state at once, so that a failure later in this unit can be reported by
         // name.
         unit().unitName = a.name;
         return size;
     }},
    {DW_AT_stmt_list,
     [](ModuleAttributes2& a, uint32_t form, const uint8_t* p) {
         uint32_t size = 0;
         a.stmtList = GetConstant2(form, p, &size);
         WriteOxfTrace("AT2_stmt_list( %#lx )", static_cast<unsigned long>(a.stmtList));
         return size;
     }},
    {DW_AT_low_pc, readModuleAddress<DW_AT_low_pc>},
    {DW_AT_high_pc, readModuleAddress<DW_AT_high_pc>},
    {DW_AT_entry_pc, readModuleAddress<DW_AT_entry_pc>},
    {DW_AT_language,
     [](ModuleAttributes2& a, uint32_t form, const uint8_t* p) {
         uint32_t size = 0;
         a.language = GetConstant2(form, p, &size);
         WriteOxfTrace("AT2_language = %lu", static_cast<unsigned long>(a.language));
         return size;
     }},
    {DW_AT_comp_dir, KeepString2<&ModuleAttributes2::compDir>},
    {DW_AT_producer, readProducer},
    {DW_AT_base_types,
     [](ModuleAttributes2&, uint32_t form, const uint8_t* p) {
         uint32_t size = 0;
         WriteOxfTrace("AT2_base_types( %#lx ), form=%#lx",
                       static_cast<unsigned long>(GetReference2(form, p, &size)),
                       static_cast<unsigned long>(form));
         return size;
     }},
    {DW_AT_identifier_case,
     [](ModuleAttributes2&, uint32_t form, const uint8_t* p) {
         return traceModuleConstant("AT2_identifier_case", form, p);
     }},
    {DW_AT_macro_info, [](ModuleAttributes2&, uint32_t form,
                          const uint8_t* p) { return traceModuleConstant("AT2_macro_info", form, p); }},
};

uint32_t skipModuleAttribute(ModuleAttributes2&, uint32_t attr, uint32_t form, const uint8_t* p) {
    return SkipUnexpectedAttribute2("ScanModule2", attr, form, p);
}

} // namespace

// Moves data over the attribute values, so that it ends at the first child. On an unreadable form
// it stops early with the flag set, and the fields not reached keep their defaults.
void ReadModuleAttributes2(const AbbrevDecl& decl, const uint8_t*& data, ModuleAttributes2& a) {
    const uint8_t* attrSpec = decl.attrSpecs;
    uint32_t attr = 0, form = 0;
    while (NextAttribute2(attrSpec, data, attr, form)) {
        data += ReadAttribute2(moduleAttributes, attr, form, data, a, skipModuleAttribute);
        // The unit is abandoned at once, before another attribute of it is read.
        if (UnknownForm2Seen())
            break;
    }
}

// True only if all conditions hold: code from 0 to a non-zero end, a line program, and a language
// other than 0 and 0x8001. Low 0, high 0x240, line program 0x10 and language 1 is such a unit,
// unless placedAtZero is set; with low 0x8000 it is kept. A unit without code, with high 0, is
// kept too.
bool PlacedByPartialLink2(const ModuleAttributes2& a) {
    // A program whose code starts at 0 (reset code at 0 is usual on many cores) has real units there.
    return a.low == 0 && a.high != 0 && a.stmtList != 0xFFFFFFFF && a.language != 0 && a.language != 0x8001 &&
           !dwarvik().placedAtZero;
}

namespace {

// The unit's attributes in the trace; the unit's low address is the base of its location lists.
const char* traceModule(const ModuleAttributes2& a) {
    unit().lowPc = a.low;
    const char* languageName = LanguageFromDwarf(a.language);
    WriteOxfTrace("AT2_comp_dir( \"%s\" )", a.compDir.c_str());
    WriteOxfTrace("AT2_name( \"%s\" )", a.name.c_str());
    WriteOxfTrace("AT2_low_pc( %#lx )", static_cast<unsigned long>(a.low));
    WriteOxfTrace("AT2_high_pc( %#lx )", static_cast<unsigned long>(a.high));
    WriteOxfTrace("AT2_language( '%s' )", languageName);
    return languageName;
}

// The unit's Source and Module records. A unit without code that follows one of the same name goes on
// with that unit's addresses and records.
void enterModule(const ModuleAttributes2& a, const char* languageName) {
    UnitScanState& u = unit();
    const std::string& name = a.name;
    uint32_t low = a.low, high = a.high;
    // If "a.c" with 0x100 to 0x180 is followed by another "a.c" with high 0, no new records are
    // written and the range is taken over. It is stored again below, so a third unit of that name
    // can go on with it as well.
    if (high == 0 && u.havePrevious && name == u.previousName) {
        low = u.previousLow;
        high = u.previousHigh;
    } else {
        WriteOxfSource(unitPath(a.compDir, name).c_str());
        WriteOxfModule(name.c_str(), languageName);
        // The unit's bounds stand in only where no mapping symbols were seen, and a unit without
        // code has no bounds to enter.
        if (!MappingSymbolsSeen() && high != 0) {
            AddCodeAttr(low, 1);
            AddCodeAttr(high, 0);
        }
    }
    u.previousName = name;
    u.previousLow = low;
    u.previousHigh = high;
    u.havePrevious = true;
}

// The unit's children, which widen its code range; the bytes they took.
uint32_t scanModuleChildren(const AbbrevDecl& decl, const uint8_t* data, const uint8_t* unitEnd,
                            uint32_t sibling) {
    UnitScanState& u = unit();
    // The empty range, which the scanners of the children widen; it must be set before the walk
    // begins.
    u.lowest = 0xFFFFFFFF;
    u.highest = 0;
    uint32_t children = 0;
    if (decl.children) {
        children = WalkEntryChildren2(data, "ScanModule2", ChildParent::Module, ScopeRange{}, unitEnd,
                                      nullptr, sibling);
    } else {
        // Without children nothing can widen the range, so it is opened to all addresses. Left
        // empty, its highest address would be 0 and ScanModule2 would not read the line program.
        u.lowest = 0;
        u.highest = 0xFFFFFFFF;
    }
    return children;
}

// The unit's line program over its code range, when .debug_line holds it.
void readModuleLines(uint32_t stmtList, const std::string& compDir) {
    UnitScanState& u = unit();
    const DebugSections& d = dwarvik().sections;
    if (d.lineOffset == 0 || stmtList >= d.lineSize) {
        WriteOxfWarning("**** ScanModule2: line program at %#lx lies outside .debug_line - not read",
                        static_cast<unsigned long>(stmtList));
        return;
    }
    LineDecoder& lines = TheLineDecoder();
    const uint8_t* program = sectionAt(d.lineOffset + stmtList);
    // The bounds come from the children, so this can run only after they have been walked.
    if (!lines.ReadLineHeader(program, sectionAt(d.lineOffset + d.lineSize), compDir.c_str(), u.lowest,
                              u.highest))
        return;
    lines.RunLineProgram();
    // Tested before the subtraction, whose result is unsigned.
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

} // namespace

// The order matters: the attributes decide whether the unit is real, the Module record must stand
// before the children, whose blocks and labels refer to the last module index, and the line
// program needs the code range the children leave. A dropped unit returns before its children are
// walked, so consumed does not count them.
uint32_t ScanModule2(const AbbrevDecl& decl, const uint8_t* data, uint32_t& consumed,
                     const uint8_t* unitEnd) {
    const uint8_t* start = data;
    TraceEntry2("compile_unit", decl, data);
    ModuleAttributes2 a;
    ReadModuleAttributes2(decl, data, a);
    if (!CloseAttributes2(start, data, consumed))
        return kNoSibling;
    const char* languageName = traceModule(a);
    if (PlacedByPartialLink2(a)) {
        // A unit placed at address 0 by a partial link and never placed since: nothing of it is real.
        reportDroppedUnit(a.name);
        return a.sibling;
    }
    enterModule(a, languageName);
    const uint32_t children = scanModuleChildren(decl, data, unitEnd, a.sibling);
    // A line program offset of 0xFFFFFFFF stands for none, and a highest address of 0 for a unit
    // in which no code was found.
    if (a.stmtList != 0xFFFFFFFF && unit().highest != 0 && !UnknownForm2Seen())
        readModuleLines(a.stmtList, a.compDir);
    consumed += children;
    return a.sibling;
}

namespace {

// What a lexical block's attributes say: its address range.
struct BlockFindings {
    uint32_t sibling = kNoSibling, low = 0, high = 0;
};

// DW_AT_ranges: the block spans its lowest to its highest address.
uint32_t readBlockRanges(BlockFindings& f, uint32_t form, const uint8_t* p) {
    uint32_t size = 0;
    uint32_t offset = GetConstant2(form, p, &size);
    uint32_t r[3];
    // If the list cannot be read, the addresses stay as they were. The attribute's size is
    // returned either way.
    if (ScanRanges2(offset, r)) {
        f.low = r[0];
        f.high = r[1];
        WriteOxfTrace("AT2_ranges( %#lx )--> lo_addr=%lx, hi_addr=%lx, nof_ranges=%d",
                      static_cast<unsigned long>(offset), static_cast<unsigned long>(f.low),
                      static_cast<unsigned long>(f.high), static_cast<int>(r[2]));
    }
    return size;
}

const AttributeReader2<BlockFindings> blockAttributes[] = {
    {DW_AT_sibling, KeepReference2<&BlockFindings::sibling>},
    {DW_AT_low_pc,
     [](BlockFindings& f, uint32_t form, const uint8_t* p) {
         f.low = ReadU32(p);
         return ScanUnexpectedAttribute(form, p);
     }},
    {DW_AT_high_pc,
     [](BlockFindings& f, uint32_t form, const uint8_t* p) {
         f.high = ReadU32(p);
         return ScanUnexpectedAttribute(form, p);
     }},
    {DW_AT_ranges, readBlockRanges},
    {DW_AT_name, StepOverAttribute2},
    {DW_AT_abstract_origin, StepOverAttribute2},
    {DW_AT_decl_column, StepOverAttribute2},
    {DW_AT_decl_file, StepOverAttribute2},
    {DW_AT_decl_line, StepOverAttribute2},
    {DW_AT_declaration, StepOverAttribute2},
    {DW_AT_segment, StepOverAttribute2},
};

} // namespace

uint32_t ScanBlock2(const AbbrevDecl& decl, const uint8_t* data, uint32_t& consumed) {
    const uint8_t* start = data;
    TraceEntry2("lexical_block", decl, data);
    BlockFindings f;
    data = ReadAttributes2("ScanBlock2", blockAttributes, decl, data, f);
    if (!CloseAttributes2(start, data, consumed))
        return kNoSibling;
    // Must come before the push, because the current block is still the parent here. The end
    // address lies behind the block while the record takes the last address inside it: 0x100 to
    // 0x140 is written as 0x100 to 0x13F.
    WriteOxfBlock(CurrentBlock(), f.low, f.high - 1, LastOxfModuleIndex());
    PushBlockTraced(LastOxfBlockIndex());
    if (decl.children)
        consumed += WalkEntryChildren2(data, "ScanBlock2", ChildParent::Block,
                                       ScopeRange{true, f.low, f.high}, nullptr, nullptr, f.sibling);
    // There is no return between push and pop, so the block stack is level again even when the
    // walk of the children broke off.
    PopBlockTraced();
    return f.sibling;
}

// Gives 1 and fills result with the lowest begin, the highest end and the number of ranges, or
// gives 0 and leaves result untouched. The ranges 0x100 to 0x120 and 0x80 to 0x90 give 0x80, 0x120
// and 2; the gap between them is not kept.
int ScanRanges2(uint32_t offset, uint32_t result[3]) {
    const DebugSections& d = dwarvik().sections;
    if (d.rangesOffset == 0) {
        WriteOxfNote("**** ScanRanges2: no .debug_ranges section found");
        return 0;
    }
    uint32_t lowest = 0xFFFFFFFF, highest = 0, count = 0;
    // An entry takes two 4-byte addresses. The first test keeps the subtraction in the second from
    // wrapping when the offset lies behind the section.
    for (uint32_t at = offset; at < d.rangesSize && d.rangesSize - at >= 8; at += 8) {
        uint32_t begin = ReadU32(sectionAt(d.rangesOffset + at));
        uint32_t end = ReadU32(sectionAt(d.rangesOffset + at + 4));
        if (begin == 0 && end == 0)
            break;
        lowest = std::min(lowest, begin);
        highest = std::max(highest, end);
        ++count;
    }
    // Also the way out for an offset outside the section, where the loop never ran.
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

namespace {

// What a label's attributes say.
struct LabelFindings {
    uint32_t sibling = kNoSibling, address = 0;
    bool external = false;
    const char* name = "";
};

// DW_AT_location: the label's address, from an expression or the last entry of a location list.
uint32_t readLabelLocation(LabelFindings& f, uint32_t form, const uint8_t* p) {
    uint32_t total = 0, valueSize = 0;
    uint32_t value = GetBlockOrConstant2(form, p, &total, &valueSize);
    DecodedLocation location;
    // The sizes differ when a length stands before the value, which is then an expression: with
    // total 6 and value size 5 it starts at p + 1. Equal sizes mean a plain constant, taken as an
    // offset into .debug_loc.
    if (total != valueSize) {
        DecodeLocation2(p + (total - valueSize), valueSize, location);
    } else if (value != 0xFFFFFFFF) {
        const DebugSections& d = dwarvik().sections;
        // A list entry is two 4-byte addresses, a 2-byte length and the expression: an entry at
        // 0x20 with length 5 is followed by one at 0x2F. Every entry is decoded into the same
        // location, so the last one remains.
        for (uint32_t at = value; d.locOffset != 0 && at < d.locSize && d.locSize - at >= 10;) {
            const uint8_t* e = sectionAt(d.locOffset + at);
            if (ReadU32(e) == 0 && ReadU32(e + 4) == 0)
                break;
            uint32_t length = ReadU16(e + 8);
            // The loop condition has made sure of the 10 bytes, so the subtraction cannot wrap; an
            // expression that runs out of the section ends the list.
            if (length > d.locSize - at - 10)
                break;
            DecodeLocation2(e + 10, length, location);
            at += 10 + length;
        }
    }
    if (location.kind == 1) {
        f.address = location.value;
        WriteOxfTrace("AT2_location Address=%#lx", static_cast<unsigned long>(f.address));
    } else {
        // The label is still written, with 0xFFFFFFFF as its address.
        f.address = 0xFFFFFFFF;
        WriteOxfWarning("**** ScanLabel2: invalid location kind=%lu",
                        static_cast<unsigned long>(location.kind));
    }
    return total;
}

// DW_AT_low_pc and DW_AT_location both set the address; if an entry has both, the one that comes
// later in its declaration counts.
const AttributeReader2<LabelFindings> labelAttributes[] = {
    {DW_AT_sibling, KeepReference2<&LabelFindings::sibling>},
    {DW_AT_name, KeepString2<&LabelFindings::name>},
    {DW_AT_low_pc,
     [](LabelFindings& f, uint32_t form, const uint8_t* p) {
         f.address = ReadU32(p);
         return ScanUnexpectedAttribute(form, p);
     }},
    {DW_AT_location, readLabelLocation},
    {DW_AT_external, KeepFlag2<&LabelFindings::external>},
    {DW_AT_start_scope, StepOverAttribute2},
    {DW_AT_abstract_origin, StepOverAttribute2},
    {DW_AT_decl_column, StepOverAttribute2},
    {DW_AT_decl_file, StepOverAttribute2},
    {DW_AT_decl_line, StepOverAttribute2},
    {DW_AT_declaration, StepOverAttribute2},
    {DW_AT_segment, StepOverAttribute2},
};

} // namespace

uint32_t ScanLabel2(int, const AbbrevDecl& decl, const uint8_t* data, uint32_t& consumed) {
    const uint8_t* start = data;
    TraceEntry2("label", decl, data);
    LabelFindings f;
    data = ReadAttributes2("ScanLabel2", labelAttributes, decl, data, f);
    if (!CloseAttributes2(start, data, consumed))
        return kNoSibling;
    WriteOxfSymbol(f.name, nullptr, f.address, 1, "label", 0, f.external ? "global" : "static",
                   LastOxfModuleIndex(), CurrentBlock(), -1, 0);
    // Children of a label are not scanned, but their bytes must be counted to keep the caller in
    // step.
    consumed += SkipChildren2(decl, data);
    return f.sibling;
}

// Reads the code of the next child and looks up its declaration; p then stands at the child's
// attribute values. A null code is stepped over before End is returned, so it counts in the
// parent's size. Missing also sets the unit's flag, which stops the outer loops too.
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
    // The copy of the declaration has no attribute list, which tells SkipEntry2 that data already
    // stands behind the attributes. The null caller keeps it from warning.
    return SkipEntry2(nullptr, AbbrevDecl{decl.at, decl.code, decl.tag, true, nullptr}, data);
}

// Measures an entry with all its descendants by calling itself for each child. With 6 bytes of
// attributes and two childless children of 4 and 3 bytes, each behind a one-byte code, the result
// is 6 + 5 + 4 + 1 = 16, the last byte being the closing null code. A null caller means no
// warning.
uint32_t SkipEntry2(const char* caller, const AbbrevDecl& decl, const uint8_t* data) {
    if (caller)
        WriteOxfWarning("**** %s: unexpected TAG=%lx", caller, static_cast<unsigned long>(decl.tag));
    const uint8_t* start = data;
    if (decl.attrSpecs)
        data = ForEachAttribute2(decl, data, [](uint32_t, uint32_t form, const uint8_t* p) {
            return ScanUnexpectedAttribute(form, p);
        });
    // The size is incomplete in this case; the flag tells the callers not to read on from it.
    if (UnknownForm2Seen())
        return static_cast<uint32_t>(data - start);
    if (decl.children) {
        AbbrevDecl child;
        while (NextChild2("ScanModule2", data, child) == ChildStep::Entry)
            data += SkipEntry2(nullptr, child, data);
    }
    return static_cast<uint32_t>(data - start);
}
