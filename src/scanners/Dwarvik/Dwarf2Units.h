#pragma once
// The walk over .debug_info: unit headers, abbreviation tables, compilation units, lexical blocks and
// labels, and the dispatch of every other entry to its scanner.

#include "Dwarf2Forms.h"
#include "DwarfHelpers.h"

#include <cstddef>
#include <cstdint>
#include <string>

// An abbreviation declaration: its code, tag, children flag and attribute specifications.
struct AbbrevDecl {
    const uint8_t* at = nullptr; // position of its code
    uint32_t code = 0;
    uint32_t tag = 0;
    bool children = false;
    const uint8_t* attrSpecs = nullptr;
};

// The address range of the enclosing function or block; absent at unit level.
struct ScopeRange {
    bool present = false;
    uint32_t low = 0;
    uint32_t high = 0;
};

// An ELF file's units may be scanned side by side (ScanUnitsInParallel2); a COFF file's are read in order.
int ReadDebugSection2(uint32_t sectionOffset, uint32_t sectionSize, bool mayScanInParallel = false);

// One unit of the table ReadDebugSection2 read: Next, or Last when the units behind it are not read,
// or Abort when nothing more can be read.
enum class UnitStep { Next, Last, Abort };
UnitStep ScanUnit2(int index, uint32_t sectionSize);
// Hands back the pages of the location lists the unit read, once no unit in flight may read them.
void HandBackUnitLocations(struct UnitContext& unit);
struct CompUnitHeader;
const CompUnitHeader& UnitHeader2(int index);
// Scans the units on worker threads when the machine has more than one processor for the process and
// every unit can be read without another's state; false when the serial run has to do it.
bool ScanUnitsInParallel2(int count, uint32_t sectionSize);

// The attributes of a compilation unit entry.
struct ModuleAttributes2 {
    std::string name, compDir;
    uint32_t stmtList = 0xFFFFFFFF, low = 0, high = 0, language = 0;
    uint32_t sibling = 0xFFFFFFFF;
    const char* producer = nullptr; // the first one
};
// Reads them from data on (left behind them, or where an unknown form stopped the unit).
void ReadModuleAttributes2(const struct AbbrevDecl& decl, const uint8_t*& data, ModuleAttributes2& a);
// A unit placed at address 0 by a partial link, of which nothing is real.
bool PlacedByPartialLink2(const ModuleAttributes2& a);
// Per input file: forget the abbreviation cache, the unit table and the previous unit.
void ResetDwarf2State();

const uint8_t* FindAbbrevDecl(const uint8_t* tableStart, uint32_t tableSize, uint32_t code);
bool ParseAbbrevDecl(const uint8_t* at, AbbrevDecl& decl);
// The declaration of an entry code in the current unit's table; false when missing.
bool FindUnitAbbrev(uint32_t code, AbbrevDecl& decl);
// The same, with the scanner's warning when the declaration is missing.
bool FindUnitAbbrevOrWarn(const char* scanner, uint32_t code, AbbrevDecl& decl);
// A line for the user, on the console: in the unit's order when units are scanned side by side.
void SayOnConsole2(const std::string& line);

// The sibling value of an entry without DW_AT_sibling.
constexpr uint32_t kNoSibling = 0xFFFFFFFF;

// Each scanner gets the declaration and the entry data behind the code, adds the bytes it read to
// `consumed` and returns the entry's sibling value, or 0xFFFFFFFF.
// Adds the bytes from start to end, where an entry's reading ended, to `consumed`; their count.
inline uint32_t ConsumeEntry2(const uint8_t* start, const uint8_t* end, uint32_t& consumed) {
    const auto length = static_cast<uint32_t>(end - start);
    consumed += length;
    return length;
}
uint32_t ScanModule2(const AbbrevDecl& decl, const uint8_t* data, uint32_t& consumed, const uint8_t* unitEnd);
uint32_t ScanBlock2(const AbbrevDecl& decl, const uint8_t* data, uint32_t& consumed);
uint32_t ScanLabel2(int mode, const AbbrevDecl& decl, const uint8_t* data, uint32_t& consumed);
uint32_t SkipEntry2(const char* caller, const AbbrevDecl& decl, const uint8_t* data);
// The children of an entry whose attributes end at data, stepped over without messages; their bytes.
uint32_t SkipChildren2(const AbbrevDecl& decl, const uint8_t* data);
int ScanRanges2(uint32_t offset, uint32_t result[3]);
// C++ compilers may describe a class as a declaration at one place and complete it in another entry whose
// DW_AT_specification refers back; variables and base-class references name the declaration. Returns
// the image position of the entry that completes the structure declared at declarationPosition (an
// image position in the current unit), or 0 when none does.
uint32_t CompletingEntry2(uint32_t declarationPosition);

// A form that DWARF 2 does not define (a later version's) leaves the size of the value unknown: the rest
// of the unit cannot be read in step, so the unit is abandoned with one message.
void MarkUnknownForm2(uint32_t form);
bool UnknownForm2Seen();
// The end of an entry's attributes: their bytes added to `consumed`; false when a form unknown to DWARF 2
// stopped the unit among them, and nothing of the entry is written.
inline bool CloseAttributes2(const uint8_t* start, const uint8_t* end, uint32_t& consumed) {
    ConsumeEntry2(start, end, consumed);
    return !UnknownForm2Seen();
}

// The unit code range: lowest low and highest high address of the subprograms with code.
void WidenUnitCodeRange(uint32_t low, uint32_t high);

// Next (name, form) pair of a declaration's attribute list as written; false at the closing (0, 0).
bool NextAttributeSpec2(const uint8_t*& attrSpec, uint32_t& name, uint32_t& form);
// Next attribute pair of a declaration; an indirect form takes its real form from the entry data.
// False at the closing (0, 0) pair, or when the form is not one of DWARF 2 (the unit is then abandoned).
bool NextAttribute2(const uint8_t*& attrSpec, const uint8_t*& data, uint32_t& name, uint32_t& form);
// Walks the attributes of an entry whose values start at data: read(name, form, at) takes the value
// at `at` and returns its size in bytes. Returns the position behind the last value read.
template <typename Read>
const uint8_t* ForEachAttribute2(const AbbrevDecl& decl, const uint8_t* data, Read read) {
    const uint8_t* attrSpec = decl.attrSpecs;
    uint32_t name = 0, form = 0;
    while (NextAttribute2(attrSpec, data, name, form))
        data += read(name, form, data);
    return data;
}
// Warns about an attribute that a scanner does not take and returns the size of its value, to step
// over it.
uint32_t SkipUnexpectedAttribute2(const char* scanner, uint32_t name, uint32_t form, const uint8_t* data);
// One attribute a scanner takes: how its value goes into the entry's findings. The value's size.
template <typename Findings> struct AttributeReader2 {
    uint32_t name;
    uint32_t (*read)(Findings& findings, uint32_t form, const uint8_t* value);
};
// Reads a string attribute (inline or from .debug_str) and its size in the entry.
const char* ReadString2(uint32_t form, const uint8_t* data, uint32_t* size);
// Readers of a table that keep a value as it stands in one field of the findings (a reference, a string,
// or a flag as true or false), and one that steps over the value unread.
template <auto Field> struct FindingsOf2;
template <typename Findings, typename Value, Value Findings::*Field> struct FindingsOf2<Field> {
    using type = Findings;
};
template <auto Field>
uint32_t KeepReference2(typename FindingsOf2<Field>::type& findings, uint32_t form, const uint8_t* value) {
    uint32_t size = 0;
    findings.*Field = GetReference2(form, value, &size);
    return size;
}
template <auto Field>
uint32_t KeepString2(typename FindingsOf2<Field>::type& findings, uint32_t form, const uint8_t* value) {
    uint32_t size = 0;
    findings.*Field = ReadString2(form, value, &size);
    return size;
}
template <auto Field>
uint32_t KeepFlag2(typename FindingsOf2<Field>::type& findings, uint32_t form, const uint8_t* value) {
    uint32_t size = 0;
    findings.*Field = GetFlag2(form, value, &size) != 0;
    return size;
}
template <typename Findings> uint32_t StepOverAttribute2(Findings&, uint32_t form, const uint8_t* value) {
    return ScanUnexpectedAttribute(form, value);
}
// Reads one attribute value at p through the scanner's table of readers; an attribute the table does not
// name goes to otherwise(findings, name, form, p). The value's size.
template <typename Findings, size_t N, typename Otherwise>
uint32_t ReadAttribute2(const AttributeReader2<Findings> (&readers)[N], uint32_t name, uint32_t form,
                        const uint8_t* p, Findings& findings, Otherwise otherwise) {
    for (const AttributeReader2<Findings>& reader : readers)
        if (reader.name == name)
            return reader.read(findings, form, p);
    return otherwise(findings, name, form, p);
}
// Walks the attributes of an entry whose values start at data through the scanner's table of readers;
// an attribute the table does not name goes to otherwise(findings, name, form, p). Returns the position
// behind the last value read.
template <typename Findings, size_t N, typename Otherwise>
const uint8_t* ReadAttributes2(const AttributeReader2<Findings> (&readers)[N], const AbbrevDecl& decl,
                               const uint8_t* data, Findings& findings, Otherwise otherwise) {
    return ForEachAttribute2(decl, data, [&](uint32_t name, uint32_t form, const uint8_t* p) {
        return ReadAttribute2(readers, name, form, p, findings, otherwise);
    });
}
// The same, an attribute the table does not name stepped over with the scanner's warning.
template <typename Findings, size_t N>
const uint8_t* ReadAttributes2(const char* scanner, const AttributeReader2<Findings> (&readers)[N],
                               const AbbrevDecl& decl, const uint8_t* data, Findings& findings) {
    return ReadAttributes2(readers, decl, data, findings,
                           [scanner](Findings&, uint32_t name, uint32_t form, const uint8_t* p) {
                               return SkipUnexpectedAttribute2(scanner, name, form, p);
                           });
}
// The "// ==== TAG_" trace line of an entry whose attribute values start at data.
void TraceEntry2(const char* tagName, const AbbrevDecl& decl, const uint8_t* data);

// Which dispatch table a children walk uses: a unit's, a lexical block's or a function's.
enum class ChildParent { Module, Block, Function };
// Walks the children of an entry from p to the closing code 0 and returns the position behind them.
// className is handed to the types met inside a member function.
const uint8_t* WalkChildren2(const uint8_t* p, const char* scanner, ChildParent parent,
                             const ScopeRange& scope, const uint8_t* unitEnd, const char* className);
// The end of an entry whose children are walked: the walk from children, checked against the entry's
// DW_AT_sibling. The bytes the children took; 0 when the walk ended outside the image.
uint32_t WalkEntryChildren2(const uint8_t* children, const char* scanner, ChildParent parent,
                            const ScopeRange& scope, const uint8_t* unitEnd, const char* className,
                            uint32_t sibling);
// One step of a children walk at p. Entry: `child` is the next child's declaration and p lies behind its
// code. End: the closing code 0 (p behind it), the end of the image or an unknown form met before.
// Missing: the unit has no declaration for the code; the scanner's warning is written and the unit
// abandoned.
enum class ChildStep { Entry, End, Missing };
ChildStep NextChild2(const char* scanner, const uint8_t*& p, AbbrevDecl& child);
// The note for a children walk that did not end where the entry's DW_AT_sibling points.
void CheckSibling2(const char* scanner, uint32_t sibling, const uint8_t* reached);
// Stops the reading of the current unit after a child whose size cannot be known.
void AbandonUnit2();
const uint8_t* InfoStart();
// The key of an entry in the type map: the position of its abbreviation code in the file image.
uint32_t EntryPosition2(const uint8_t* entry);

// Section-relative offset of a position inside .debug_info.
uint32_t InfoOffset(const uint8_t* p);
