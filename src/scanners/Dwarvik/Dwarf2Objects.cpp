/*
 * Converts DWARF 2 function and variable entries into OXF Type, Symbol, Block and Range records. A
 * table-driven pass first gathers an entry's attributes into a findings struct. In mode 0 the
 * entry is then settled and written; in mode 1 it just fills gaps in the caller's EntityRecord.
 * Entries that refer to an abstract origin or a specification reach the mode 1 scan through the
 * ContinueScan functions and continueAt, which limits the depth of such chains. The current unit's
 * FunctionState is shared by these calls: saved slot maps, nesting depths and GHS frame values, so
 * pushes and pops have to stay paired on each way out.
 */
#include "Dwarf2Objects.h"

#include "CodeAttrMap.h"
#include "CompilerId.h"
#include "Dwarf2Names.h"
#include "DwarfHelpers.h"
#include "DwarvikState.h"
#include "ElfSymbols.h"
#include "NameMap.h"
#include "OxfWriter.h"
#include "TypeMaps.h"
#include "UnitContext.h"

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace dw2;

namespace {

// Limits how many slot maps may be set aside at once. pushSubroutine and ScanFunctionVariable2
// both test against it and have to agree.
constexpr size_t kSubroutineStackSize = 1024;
// Continuations follow DW_AT_abstract_origin and DW_AT_specification chains; a damaged file whose chain
// leads back to its start would otherwise recurse without end.
constexpr int kMaxContinuationDepth = 64;

// Looked up on each call, so the state is that of the unit current at that moment.
FunctionState& functions() {
    return CurrentUnit().functions;
}

// The codes are the ones EntityRecord::storage takes in this file: 0 and 1 come from
// DW_AT_external, 2, 3 and 5 from the kind of location. Any other code, 4 included, has no name
// and gives nullptr.
const char* storageClassName(int storage) {
    switch (storage) {
    case 0:
        return "global";
    case 1:
        return "static";
    case 2:
        return "auto";
    case 3:
        return "register";
    case 5:
        return "global_rwpi";
    default:
        return nullptr;
    }
}

const char* modeSuffix(int mode) {
    return mode == 0 ? "" : mode == 1 ? " - Continue Scan" : " - Unknown Mode";
}

// An attribute read only for its trace.
uint32_t traced(const char* attribute, uint32_t form, const uint8_t* data) {
    // The size is worked out whether or not tracing is on, because the caller steps over the
    // attribute by it.
    uint32_t size = ScanUnexpectedAttribute(form, data);
    if (TestMode()) {
        if (form == DW_FORM_flag) {
            WriteOxfComment("AT2_%s( %u )", attribute, static_cast<unsigned>(ReadU8(data)));
        } else if (form == DW_FORM_block || form == DW_FORM_block1 || form == DW_FORM_block2 ||
                   form == DW_FORM_block4 || form == DW_FORM_string || form == DW_FORM_strp) {
            WriteOxfComment("AT2_%s, length=%u", attribute, static_cast<unsigned>(size));
        } else {
            // A scratch size: the one returned is the one found above, so the trace cannot change
            // how far the walk moves.
            uint32_t n = 0;
            WriteOxfComment("AT2_%s( %#lx )", attribute,
                            static_cast<unsigned long>(GetConstantOrReference2(form, data, &n)));
        }
    }
    return size;
}

// A location expression, decoded and traced under the label.
DecodedLocation traceLocation(const uint8_t* expression, uint32_t length, const char* prefix,
                              const char* label) {
    DecodedLocation location;
    DecodeLocation2(expression, length, location);
    TraceLocation2(location, prefix, label);
    return location;
}

// One entry of a location list, its trace prefixed by the address range it covers.
DecodedLocation traceListLocation(uint32_t begin, uint32_t end, const uint8_t* expression, uint32_t length,
                                  const char* label) {
    // Only a trace shows the prefix: every entry of every list comes here, and formatting it cost more
    // than decoding the entry.
    char prefix[48] = "";
    if (dwarvik().testLevel != 0)
        std::snprintf(prefix, sizeof prefix, "<%lx-%lx>: ", static_cast<unsigned long>(begin),
                      static_cast<unsigned long>(end));
    return traceLocation(expression, length, prefix, label);
}

// DW_AT_MIPS_linkage_name, only traced; the TI compiler is not expected to give it.
uint32_t readLinkageName(const char* scanner, uint32_t attr, uint32_t form, const uint8_t* p) {
    if (dwarvik().compilerKind == kCompilerTi)
        return SkipUnexpectedAttribute2(scanner, attr, form, p);
    uint32_t size = 0;
    const char* linkage = ReadString2(form, p, &size);
    if (TestMode())
        WriteOxfComment("AT2_MIPS_linkage_name %s", linkage);
    return size;
}

// Walks a .debug_loc list; `each` gets begin, end and the expression of every entry.
template <typename Each> void walkLocationList(uint32_t offset, Each each) {
    const DebugSections& d = dwarvik().sections;
    // A zero section offset stands for no .debug_loc at all; the unit's record of what was read is
    // then left alone too.
    if (d.locOffset == 0)
        return;
    uint32_t at = offset;
    // The position is compared first, so that the subtraction cannot wrap below zero. Eight bytes
    // are the two addresses of an entry or of the end mark.
    while (at < d.locSize && d.locSize - at >= 8) {
        const uint8_t* e = ImageStart() + d.locOffset + at;
        uint32_t begin = ReadU32(e), end = ReadU32(e + 4);
        // A pair of zeros ends the list and is counted as read.
        if (begin == 0 && end == 0) {
            at += 8;
            break;
        }
        // Ten bytes are the two addresses and the 16-bit length of the expression.
        if (d.locSize - at < 10)
            break;
        uint32_t length = ReadU16(e + 8);
        // Compared with what remains rather than added to the position, so the sum cannot run past
        // the section or overflow.
        if (length > d.locSize - at - 10)
            break;
        each(begin, end, e + 10, length);
        // An entry at 0x20 with a length of 3 has its expression at 0x2A and its successor at
        // 0x2D.
        at += 10 + length;
    }
    // The lists are read unit after unit, as the units are: the run hands back what each unit read.
    // A walk that began inside the section ends inside it.
    UnitContext& unit = CurrentUnit();
    if (offset < d.locSize) {
        // Widened rather than set, because a unit reads many lists and the span has to cover them
        // all.
        unit.locationsFrom = std::min(unit.locationsFrom, offset);
        unit.locationsTo = std::max(unit.locationsTo, at);
    }
}

// Sets the enclosing function's slot map aside and starts an empty one, so that the stack slots of
// a nested function do not mix with those around it. At the limit nothing is saved, and the
// matching popSubroutine has to be told so.
void pushSubroutine() {
    FunctionState& f = functions();
    if (f.saved.size() >= kSubroutineStackSize) {
        WriteOxfWarning("**** SubroutineScan Stack Overflow");
        return;
    }
    f.saved.emplace_back(std::move(f.smap), f.smapCount);
    // A map that has been moved from has no content to rely on, so a fresh one is assigned.
    f.smap = UserTypeTable{};
    f.smapCount = 0;
}

// The flag must come from the matching push. Without it, a push refused at the limit would be
// answered by restoring the map that belongs to a function further out.
void popSubroutine(bool pushed) {
    FunctionState& f = functions();
    if (!pushed)
        return;
    if (f.saved.empty()) {
        WriteOxfWarning("**** SubroutineScan Stack Underflow");
        return;
    }
    // Both parts are taken out before pop_back destroys the element that holds them.
    f.smap = std::move(f.saved.back().first);
    f.smapCount = f.saved.back().second;
    f.saved.pop_back();
}

// The key under which skipDeclaration enters a member and takeMemberDeclaration finds it again.
// Both pass the position where the entry's attribute values start, after its abbreviation code.
uint32_t entryOffset(const uint8_t* data) {
    return static_cast<uint32_t>(data - ImageStart());
}

// Takes the name and class of a member declared inside a class, when the entry is one.
bool takeMemberDeclaration(const uint8_t* data, EntityRecord& record) {
    const char *name = nullptr, *scope = nullptr;
    NameMap* map = CurrentNameMap();
    // On a miss the record keeps its name and scope, so the caller can fall back on the entry's
    // own name.
    if (!map || !map->find(entryOffset(data), &name, &scope))
        return false;
    record.name = name;
    record.scope = scope;
    return true;
}

// Follows a continuation's reference and hands the entry it names to scan(decl, values), one level
// deeper in the chain. 0 when the chain is too deep, the reference cannot be followed or the entry has
// no declaration, else 1.
template <typename Scan> int continueAt(const char* scanner, uint32_t form, uint32_t reference, Scan scan) {
    FunctionState& f = functions();
    if (f.continuationDepth >= kMaxContinuationDepth) {
        WriteOxfWarning("**** %s: references nested too deep at %lx", scanner,
                        static_cast<unsigned long>(reference));
        return 0;
    }
    EntryReference target;
    if (!LocateReference2(form, reference, target))
        return 0;
    uint32_t n = 0;
    // An entry starts with its abbreviation code as a ULEB128. The scan is given the position
    // after it, where the attribute values begin.
    uint32_t code = DecodeUleb128(target.entry, &n);
    AbbrevDecl decl;
    int result = 0;
    if (FindUnitAbbrevOrWarn(scanner, code, decl)) {
        // Raised around the scan alone: a further reference met inside it comes back here and sees
        // the greater depth.
        ++f.continuationDepth;
        scan(decl, target.entry + n);
        --f.continuationDepth;
        result = 1;
    }
    // Reached whether or not the declaration was found, so each reference that was located is
    // released once.
    ReleaseReference2(target);
    return result;
}

} // namespace

// Scope Foo and name bar give Foo::bar; an empty scope gives plain bar, without leading colons.
std::string QualifyName2(const std::string& scope, const std::string& name) {
    if (scope.empty())
        return name;
    return scope + "::" + name;
}

// The GHS values live in the function state and not in FunctionAttributes, so they outlast the
// entry that gave them until they are cleared or overwritten.
void ResetGhsValues() {
    functions().ghs = GhsValues{};
}

// Brings a decoded location into OXF terms. The flags are independent: a frame base writes Ranges
// without filling a record, a variable's single expression fills without a Range, and a location
// list may do both. The result is 1 when the location could be used, and the callers count Ranges
// by it, so with writeRange set each return of 1 has to go with exactly one Range.
int ScanVariableLocation2(EntityRecord& record, const DecodedLocation& location, bool fill, bool writeRange,
                          uint32_t begin, uint32_t end) {
    // After a DW_OP_deref the described place merely holds the address of the real one, so it
    // cannot stand as the variable's own location.
    if (location.deferred) {
        if (fill)
            record.hasLocation = false;
        return 0;
    }
    int32_t base = static_cast<int32_t>(location.reg);
    switch (location.kind) {
    // The storage class stays undecided here: an address may belong to a global or a static
    // variable, and DW_AT_external settles which.
    case 1:
        if (fill) {
            record.hasLocation = true;
            record.location = location.value;
        }
        if (writeRange)
            WriteOxfRange(begin, end, "public", 0, static_cast<int32_t>(location.value));
        return 1;
    case 3:
        if (fill) {
            record.hasLocation = true;
            // For a register variable the location is the register number, not an address.
            record.location = location.reg;
            record.storage = 3;
            record.storageDecided = true;
        }
        if (writeRange)
            WriteOxfRange(begin, end, "register", 0, static_cast<int32_t>(location.reg));
        return 1;
    case 4:
        if (fill) {
            record.hasLocation = true;
            record.location = location.value;
            record.baseRegister = base;
            record.storage = 2;
            record.storageDecided = true;
        }
        if (writeRange) {
            // The Range value packs register and offset: the top bit as the mark, the low four
            // bits of the register from bit 24, and the low 24 bits of the offset. Register 13
            // with offset -8 gives 0x8DFFFFF8. A negative base counts as register 13.
            uint32_t reg = base < 0 ? 13u : static_cast<uint32_t>(base);
            uint32_t word = 0x80000000u + ((reg & 0xF) << 24) + (location.value & 0xFFFFFF);
            WriteOxfRange(begin, end, "auto", 0, static_cast<int32_t>(word));
        }
        return 1;
    case 6:
        if (fill) {
            record.hasLocation = true;
            record.location = location.value;
            record.baseRegister = base;
            // Storage 5 marks an offset from the static base register, which storageClassName
            // turns into global_rwpi.
            record.storage = 5;
            record.storageDecided = true;
        }
        if (writeRange)
            WriteOxfRange(begin, end, "public", 0, static_cast<int32_t>(location.value));
        return 1;
    case 5:
        // Many locations are a normal outcome without a single place to record, so no warning is
        // written.
        return 0;
    default:
        WriteOxfWarning("**** ScanVariable2: invalid location kind=%lu",
                        static_cast<unsigned long>(location.kind));
        return 0;
    }
}

namespace {

// What a function entry's attributes say, gathered as they are read.
struct FunctionAttributes {
    // Empty, not null, when the entry gives no name; the tests below look at the first character.
    const char* name = "";
    int external = -1; // not given
    // Kept beside the address because 0 is a possible low address and cannot mean that none was
    // given.
    bool haveLow = false, declaration = false, artificial = false, typeSeen = false;
    uint32_t low = 0, high = 0, inlineValue = 0, sibling = kNoSibling;
    // An abstract root writes no code attributes: an inlined subroutine, or an entry marked inline.
    bool abstractRoot = false;
    // A reference is kept together with its form, since LocateReference2 needs both to find the
    // entry.
    uint32_t originForm = 0, origin = 0, specForm = 0, specification = 0;
    bool haveOrigin = false, haveSpecification = false;
    TypeRef returnType;
    // The function's frame Ranges: the index of the first written and how many there are.
    int firstRange = -1, rangeCount = 0;
    // 0 when the entry converts the function, 1 when it only completes a caller's record.
    int mode = 0;

    // To be called straight after a Range is written, as it takes the last index. The Symbol names
    // its Ranges by first index and count, so they have to lie in one unbroken run.
    void countRange() {
        if (firstRange < 0)
            firstRange = LastOxfRangeIndex();
        ++rangeCount;
    }
};

void traceFunctionEntry(int mode, const AbbrevDecl& decl, const uint8_t* data, const char* className) {
    std::string tag = decl.tag == TAG_subprogram           ? "subprogram"
                      : decl.tag == TAG_inlined_subroutine ? "inlined_subroutine"
                                                           : "what?";
    if (className)
        tag += " - member function";
    tag += modeSuffix(mode);
    TraceEntry2(tag.c_str(), decl, data);
}

// DW_AT_frame_base: the function's frame Ranges from one location, or from a location list, over the low
// and high address read so far. Only the entry that converts the function (mode 0) writes them.
uint32_t readFrameBase(FunctionAttributes& a, uint32_t form, const uint8_t* p) {
    uint32_t total = 0, valueSize = 0;
    uint32_t value = GetBlockOrConstant2(form, p, &total, &valueSize);
    if (form == DW_FORM_addr)
        WriteOxfComment("AT2_frame_base(FORM_ADDR=%x)", value);
    // A continuation needs the size and nothing else, so that the attribute walk can go on.
    if (a.mode != 0)
        return total;
    // Scratch, there to satisfy the call: with fill false it stays untouched.
    EntityRecord frame;
    auto write = [&](const DecodedLocation& location, uint32_t begin, uint32_t end) {
        if (ScanVariableLocation2(frame, location, false, true, begin, end))
            a.countRange();
    };
    // Differing sizes mean a block, whose expression lies after the length header. Equal sizes
    // mean a constant, which is an offset into .debug_loc. The end of the code is exclusive in
    // DWARF and inclusive in the Range, so 0x1000 to 0x1040 is written as 0x1000 to 0x103F.
    if (total != valueSize) {
        write(traceLocation(p + (total - valueSize), valueSize, "whole function", "AT2_function_frame_base"),
              a.low, a.high - 1);
    } else if (value != 0xFFFFFFFF) {
        // List addresses are relative to the unit's base: with a base of 0x8000 an entry 0x10 to
        // 0x20 becomes the Range 0x8010 to 0x801F.
        uint32_t base = UnitBaseAddress();
        walkLocationList(value,
                         [&](uint32_t begin, uint32_t end, const uint8_t* expression, uint32_t length) {
                             DecodedLocation location =
                                 traceListLocation(begin, end, expression, length, "AT2_function_frame_base");
                             write(location, begin + base, end - 1 + base);
                         });
    }
    return total;
}

uint32_t readVtableLocation(FunctionAttributes&, uint32_t form, const uint8_t* p) {
    if (IsConstantForm2(form) || form == DW_FORM_block || form == DW_FORM_block1 || form == DW_FORM_block2 ||
        form == DW_FORM_block4) {
        uint32_t total = 0, valueSize = 0;
        GetBlockOrConstant2(form, p, &total, &valueSize);
        // An expression is traced; a constant is just stepped over.
        if (total != valueSize)
            traceLocation(p + (total - valueSize), valueSize, "", "AT2_vtable_elem_location");
        return total;
    }
    WriteOxfWarning("**** ScanFunctionVariable2: unexpected vtable location");
    return ScanUnexpectedAttribute(form, p);
}

// An attribute the function table does not name: the GHS frame values under the GHS compiler, the GHS
// attributes elsewhere, user attributes, and what is unexpected.
uint32_t readVendorAttribute(uint32_t attr, uint32_t form, const uint8_t* p) {
    uint32_t size = 0;
    // Tested ahead of the user range 0x2000 to 0x3FFF, which contains these numbers as well. The
    // three values are kept for writeGhsFrameRanges to use once all attributes of the entry have
    // been read.
    if ((attr == 0x2083 || attr == 0x2086 || attr == 0x2087) && dwarvik().compilerKind == kCompilerGhs) {
        GhsValues& ghs = functions().ghs;
        uint32_t value = GetConstant2(form, p, &size);
        (attr == 0x2083 ? ghs.flags : attr == 0x2086 ? ghs.frameOffset : ghs.third) = value;
    } else if (attr == 0x2083 || attr == 0x2085 || attr == 0x2086 || attr == 0x2087 || attr == 0x2092) {
        // Also reached under the GHS compiler for 0x2085 and 0x2092, which the branch above does
        // not take.
        WriteOxfWarning("**** ScanFunctionVariable2: unexpected AT2_ghs_%04lx( %#lx ), form=%#lx",
                        static_cast<unsigned long>(attr), static_cast<unsigned long>(attr),
                        static_cast<unsigned long>(form));
        size = ScanUnexpectedAttribute(form, p);
    } else if (attr >= 0x2000 && attr <= 0x3FFF) {
        size = ScanUnexpectedAttribute(form, p);
        if (TestMode())
            WriteOxfComment("ScanFunctionVariable2: USER DEFINED AT2_xxx( %#lx ), form=%#lx",
                            static_cast<unsigned long>(attr), static_cast<unsigned long>(form));
    } else {
        size = SkipUnexpectedAttribute2("ScanFunctionVariable2", attr, form, p);
    }
    return size;
}

// A table reader is not told which attribute it was called for, so the entries that share this one
// have the same label in the trace.
uint32_t functionTraced(FunctionAttributes&, uint32_t form, const uint8_t* p) {
    return traced("attribute", form, p);
}

// DW_AT_abstract_origin and DW_AT_specification of a function or a variable: the entry that the
// continuation reads.
template <typename Findings> uint32_t readOrigin(Findings& f, uint32_t form, const uint8_t* p) {
    uint32_t size = 0;
    // The reference is noted and not followed yet. It is followed after the whole entry has been
    // read, when it is known what the entry itself leaves open.
    f.origin = GetReference2(form, p, &size);
    f.originForm = form;
    f.haveOrigin = true;
    return size;
}

template <typename Findings> uint32_t readSpecification(Findings& f, uint32_t form, const uint8_t* p) {
    uint32_t size = 0;
    f.specification = GetReference2(form, p, &size);
    f.specForm = form;
    f.haveSpecification = true;
    return size;
}

// The attributes of a function entry; what the table does not name goes to readVendorAttribute.
const AttributeReader2<FunctionAttributes> functionAttributes[] = {
    {AT_sibling, KeepReference2<&FunctionAttributes::sibling>},
    {AT_name,
     [](FunctionAttributes& a, uint32_t form, const uint8_t* p) {
         uint32_t size = 0;
         a.name = ReadString2(form, p, &size);
         if (TestMode())
             WriteOxfComment("AT2_name( \"%s\" )", a.name);
         return size;
     }},
    {AT_low_pc,
     [](FunctionAttributes& a, uint32_t form, const uint8_t* p) {
         // The form decides how far to step; the address itself is read as four bytes.
         uint32_t size = ScanUnexpectedAttribute(form, p);
         a.low = ReadU32(p);
         a.haveLow = true;
         return size;
     }},
    {AT_high_pc,
     [](FunctionAttributes& a, uint32_t form, const uint8_t* p) {
         uint32_t size = ScanUnexpectedAttribute(form, p);
         // Taken as an absolute address, as DWARF 2 defines it, not as a length. Zero later counts
         // as no end address given.
         a.high = ReadU32(p);
         return size;
     }},
    {AT_inline,
     [](FunctionAttributes& a, uint32_t form, const uint8_t* p) {
         uint32_t size = 0;
         a.inlineValue = GetConstant2(form, p, &size);
         // In DWARF the inline codes 1 and 3 are those of a function that was inlined, so the low
         // bit picks them out; 0 and 2 do not set it.
         if (a.inlineValue & 1)
             a.abstractRoot = true;
         return size;
     }},
    {AT_abstract_origin, readOrigin<FunctionAttributes>},
    {AT_specification, readSpecification<FunctionAttributes>},
    {AT_declaration, KeepFlag2<&FunctionAttributes::declaration>},
    {AT_external, KeepFlag2<&FunctionAttributes::external>},
    {AT_artificial, KeepFlag2<&FunctionAttributes::artificial>},
    {AT_type,
     [](FunctionAttributes& a, uint32_t form, const uint8_t* p) {
         uint32_t size = 0;
         // Reading the reference also sets size, and the type it names is resolved at once, in the
         // middle of the attribute pass.
         a.returnType = ScanTypeEntry2(form, GetReference2(form, p, &size));
         a.typeSeen = true;
         return size;
     }},
    {AT_frame_base, readFrameBase},
    {AT_vtable_elem_location, readVtableLocation},
    {AT_MIPS_linkage_name,
     [](FunctionAttributes&, uint32_t form, const uint8_t* p) {
         return readLinkageName("ScanFunctionVariable2", AT_MIPS_linkage_name, form, p);
     }},
    {AT_accessibility, functionTraced},
    {AT_address_class, functionTraced},
    {AT_calling_convention, functionTraced},
    {AT_containing_type, functionTraced},
    {AT_decl_column, functionTraced},
    {AT_decl_file, functionTraced},
    {AT_decl_line, functionTraced},
    {AT_prototyped, functionTraced},
    {AT_start_scope, functionTraced},
    {AT_virtuality, functionTraced},
    {AT_visibility, functionTraced},
    {AT_return_addr, functionTraced},
    {AT_segment, functionTraced},
    {AT_static_link, functionTraced},
    {AT_ranges, StepOverAttribute2},
    // A later version's call column, file and line, of inlined subroutines.
    {0x57, StepOverAttribute2},
    {0x58, StepOverAttribute2},
    {0x59, StepOverAttribute2},
};

// The ARM code-attribute map: ARM or Thumb code from the low address, none from the high one.
void enterCodeAttributes(const FunctionAttributes& a) {
    // Without an end address there is nowhere to put the closing mark, so no mark is set at all.
    if (a.abstractRoot || a.high == 0)
        return;
    // ARM instructions lie on four-byte boundaries, so a low address with either of its two low
    // bits set is entered as Thumb. Bit 0 is cleared for the map: 0x8000 is entered as ARM at
    // 0x8000, 0x8003 as Thumb at 0x8002.
    if ((a.low & 3) == 0) {
        AddCodeAttr(a.low, 1);
    } else {
        AddCodeAttr(a.low & ~1u, 2);
    }
    AddCodeAttr(a.high, 0);
}

// The origin is followed first, so a type or storage class that it supplies stands against the
// specification's. The results are ignored: a reference that cannot be followed leaves the record
// as it is.
void followDeclarations(const FunctionAttributes& a, EntityRecord& record, const char* className) {
    if (a.haveOrigin)
        ContinueScanFunctionVariable2(a.originForm, a.origin, record, className);
    if (a.haveSpecification)
        ContinueScanFunctionVariable2(a.specForm, a.specification, record, className);
}

// A continuation (mode 1) completes the caller's record with what it does not know yet.
void completeFromDeclaration(const FunctionAttributes& a, const uint8_t* start, EntityRecord& record,
                             const char* className) {
    // The entry further down the chain is read before this one adds its own values, so of two
    // non-void types the one from deeper down is kept.
    followDeclarations(a, record, className);
    // A declaration found in the name map replaces even a name the record already has. The entry's
    // own name is used just when the record is still nameless.
    if (!takeMemberDeclaration(start, record) && record.name.empty() && a.name[0] != 0) {
        record.name = a.name;
        record.scope = className ? className : "";
    }
    // Void doubles as the mark for a type not known yet, so a record whose type is void can still
    // be filled.
    if (record.type.kind == 1 && record.type.value == kFtVoid && a.typeSeen)
        record.type = a.returnType;
    // A value of -1 means that the entry has no DW_AT_external, which leaves the question open for
    // other entries.
    if (!record.storageDecided && a.external >= 0) {
        record.storage = a.external ? 0 : 1;
        record.storageDecided = true;
    }
    if (!record.hasLocation && a.haveLow) {
        record.location = a.low;
        record.end = a.high;
    }
    if (a.artificial)
        record.artificial = true;
    if (a.haveLow)
        WidenUnitCodeRange(a.low, a.high);
}

// The entry that converts the function (mode 0): its own attributes first, then what its origin and
// declaration add.
void takeOwnAttributes(const FunctionAttributes& a, EntityRecord& record, const char* className) {
    record.name = a.name;
    // The class goes with a name of its own. An entry without one gets name and scope together
    // from its declaration.
    record.scope = a.name[0] != 0 && className ? className : "";
    if (a.typeSeen)
        record.type = a.returnType;
    // Settled before the declarations are followed, so the function's own DW_AT_external prevails
    // over theirs.
    if (a.external >= 0) {
        record.storage = a.external ? 0 : 1;
        record.storageDecided = true;
    }
    followDeclarations(a, record, className);
    // Without DW_AT_external anywhere the function is not visible outside its unit.
    if (!record.storageDecided)
        record.storage = 1;
}

// Looks at the record's name, which may come from a declaration, so takeOwnAttributes has to run
// first. Low 0 with a non-zero high is accepted as a function at address 0; the pair 0 and 0 is
// not.
bool isNonDefining(const FunctionAttributes& a, const EntityRecord& record) {
    return (a.low == 0 && a.high == 0) || !a.haveLow || record.name.empty() || a.declaration;
}

// A non-defining entry writes nothing; a member's declaration is kept for the entry that defines it.
void skipDeclaration(const FunctionAttributes& a, const EntityRecord& record, const uint8_t* start,
                     const char* className) {
    // Entered under the position of this entry, so that a definition outside the class, which
    // refers back to it, obtains the name and the class through takeMemberDeclaration. Inline code
    // 3 means declared inline and inlined.
    if ((a.declaration || a.inlineValue == 3) && a.name[0] != 0 && className && CurrentNameMap())
        CurrentNameMap()->addEntry(a.name, className, entryOffset(start));
    if (TestMode())
        WriteOxfComment("This is non-defining declaration, ignore function=\"%s\"", record.name.c_str());
    // An entry left out for another reason, such as a missing name, can still have code, and that
    // code belongs to the unit.
    if (a.haveLow && !(a.low == 0 && a.high == 0))
        WidenUnitCodeRange(a.low, a.high);
}

// The GHS compiler's frame: one Range over the whole function, or the first eight bytes apart.
void writeGhsFrameRanges(FunctionAttributes& a) {
    const GhsValues& ghs = functions().ghs;
    // Three zeros are the state after ResetGhsValues, taken as no frame values given.
    if (dwarvik().compilerKind != kCompilerGhs || (ghs.flags == 0 && ghs.frameOffset == 0 && ghs.third == 0))
        return;
    // With bit 0x4000 clear one Range covers the function. With it set the function is split after
    // eight bytes: for a low address of 0x1000 the second Range starts at 0x1008 and carries the
    // frame offset.
    if ((ghs.flags & 0x4000) == 0) {
        WriteFrameRange(a.low, a.high, 14, 0);
        a.countRange();
    } else {
        WriteFrameRange(a.low, a.low + 8, 14, 0);
        a.countRange();
        WriteFrameRange(a.low + 8, a.high, -13, static_cast<int32_t>(ghs.frameOffset));
        a.countRange();
    }
}

// A defining entry's Type, Symbol and Block; the Block stays pushed for the function's children.
void writeFunction(FunctionAttributes& a, const EntityRecord& record) {
    // The order matters: the Symbol names the Type by its index and the Ranges by first index and
    // count, so those are written before it. The Block comes last and is pushed, to be popped by
    // ScanFunctionVariable2 after the children.
    std::string fullName = QualifyName2(record.scope, record.name);
    TypeField result = TypeFieldOf(record.type);
    WriteOxfType("function", nullptr, -1, -1, result.mode, result.name, result.index, -1, -1);
    // Read straight after the write, while the function's Type is still the last one.
    int32_t functionType = LastOxfTypeIndex();
    SetTypeSize(functionType, 0);
    writeGhsFrameRanges(a);
    bool isStatic = record.storage == 1;
    bool member = !record.scope.empty();
    // The module is named for a static function that is no class member; other functions get -1 in
    // its place.
    WriteOxfSymbol(fullName.c_str(), nullptr, a.low & GetOxfAddressMask(), 0, nullptr, functionType,
                   isStatic ? "static" : "global", isStatic && !member ? LastOxfModuleIndex() : -1, -1,
                   a.firstRange, a.rangeCount);
    if (!isStatic && CurrentNameMap())
        CurrentNameMap()->addExternal(fullName.c_str(), a.low);
    // The end of a Block is inclusive, hence one less than the high address.
    WriteOxfBlock(CurrentBlock(), a.low, a.high - 1, LastOxfModuleIndex());
    PushBlockTraced(LastOxfBlockIndex());
    WidenUnitCodeRange(a.low, a.high);
}

// The children of a defining function, its locals within its address range; returns what they took.
uint32_t walkFunctionChildren(const FunctionAttributes& a, const uint8_t* children, const char* className) {
    FunctionState& f = functions();
    // A depth above 0 is how writeVariable knows that a variable lies inside a function. It is a
    // count because functions can nest.
    ++f.depth;
    const uint32_t taken = WalkEntryChildren2(children, "ScanFunctionVariable2", ChildParent::Function,
                                              ScopeRange{true, a.low, a.high}, nullptr, className, a.sibling);
    --f.depth;
    return taken;
}

} // namespace

// Reads one function entry, whose attribute values start at data, adds the bytes taken to consumed
// and returns the sibling reference, or kNoSibling when the attributes cannot be closed. Mode 0
// converts the entry; mode 1 completes the caller's record and skips the children. The slot map
// pushed at the start is popped on both ways out.
uint32_t ScanFunctionVariable2(int mode, const AbbrevDecl& decl, EntityRecord* caller, const uint8_t* data,
                               uint32_t& consumed, const char* className) {
    const uint8_t* start = data;
    // Asked before the push with the same limit the push uses; afterwards the stack has grown and
    // the answer could differ.
    bool pushed = functions().saved.size() < kSubroutineStackSize;
    pushSubroutine();
    if (TestMode())
        traceFunctionEntry(mode, decl, data, className);

    EntityRecord own;
    // A continuation works directly on the caller's record; otherwise the local one serves.
    EntityRecord& record = mode == 1 && caller ? *caller : own;
    FunctionAttributes a;
    // Set with the mode before the attributes are read, because DW_AT_inline may add to the first
    // and readFrameBase looks at the second.
    a.abstractRoot = decl.tag == TAG_inlined_subroutine;
    a.mode = mode;
    data = ReadAttributes2(functionAttributes, decl, data, a,
                           [](FunctionAttributes&, uint32_t attr, uint32_t form, const uint8_t* p) {
                               return readVendorAttribute(attr, form, p);
                           });
    if (!CloseAttributes2(start, data, consumed)) {
        popSubroutine(pushed);
        return kNoSibling;
    }
    enterCodeAttributes(a);

    if (mode != 0) {
        completeFromDeclaration(a, start, record, className);
        // data now stands behind the attributes, at the first child if there is one. Skipped
        // children still count as consumed, so the caller lands on the next entry.
        consumed += SkipChildren2(decl, data);
    } else {
        takeOwnAttributes(a, record, className);
        if (isNonDefining(a, record)) {
            skipDeclaration(a, record, start, className);
            consumed += SkipChildren2(decl, data);
        } else {
            writeFunction(a, record);
            // Walked while the function's Block is still pushed, so that local records find it as
            // the current one.
            if (decl.children)
                consumed += walkFunctionChildren(a, data, className);
            PopBlockTraced();
        }
    }
    popSubroutine(pushed);
    return a.sibling;
}

int ContinueScanFunctionVariable2(uint32_t form, uint32_t reference, EntityRecord& record,
                                  const char* className) {
    return continueAt("ContinueScanFunctionVariable2", form, reference,
                      [&](const AbbrevDecl& decl, const uint8_t* values) {
                          // A continuation is not meant to write a Block. Comparing the last index
                          // before and after shows when one was written all the same.
                          int block = LastOxfBlockIndex();
                          // Dropped: the entry referred to lies elsewhere, and its length says
                          // nothing about the caller's own position.
                          uint32_t consumed = 0;
                          ScanFunctionVariable2(1, decl, &record, values, consumed, className);
                          if (LastOxfBlockIndex() != block)
                              WriteOxfWarning("**** ContinueScanFunctionVariable2: BlockIndex changed !");
                      });
}

namespace {

// What a variable entry's attributes say, gathered as they are read.
struct VariableFindings {
    VariableFindings(int readMode, const ScopeRange& variableScope) : mode(readMode), scope(variableScope) {}

    int mode;
    // Held by reference, so the caller's range has to outlive the findings.
    const ScopeRange& scope;
    // In mode 0 settleVariable starts the record from this one; completeVariable does not read it.
    EntityRecord mine; // this entry's own findings, for a continuation
    const char* name = "";
    int external = -1;
    bool artificial = false, typeSeen = false;
    uint32_t originForm = 0, origin = 0, specForm = 0, specification = 0, sibling = kNoSibling;
    bool haveOrigin = false, haveSpecification = false;
    TypeRef type;
    int firstRange = -1, rangeCount = 0;
};

// DW_AT_location: an expression, or a .debug_loc list whose entries become the variable's Ranges.
uint32_t readVariableLocation(VariableFindings& f, uint32_t form, const uint8_t* p) {
    uint32_t total = 0, valueSize = 0;
    uint32_t value = GetBlockOrConstant2(form, p, &total, &valueSize);
    // As in readFrameBase, differing sizes mean an expression in a block and equal ones an offset
    // into .debug_loc.
    if (total != valueSize) {
        DecodedLocation location =
            traceLocation(p + (total - valueSize), valueSize, "", "AT2_variable_location");
        // A single expression holds wherever the variable is visible, so it fills the record and
        // needs no Range.
        ScanVariableLocation2(f.mine, location, true, false, 0, 0);
    } else if (value != 0xFFFFFFFF) {
        // List entries are moved by the unit's base just when the variable has a scope range, as
        // the locals of a function do.
        uint32_t base = f.scope.present ? UnitBaseAddress() : 0;
        walkLocationList(value,
                         [&](uint32_t begin, uint32_t end, const uint8_t* expression, uint32_t length) {
                             DecodedLocation location =
                                 traceListLocation(begin, end, expression, length, "AT2_variable_location");
                             // Tested after the decoding, so a continuation still traces its list.
                             if (f.mode != 0)
                                 return; // the declaration's location is not taken over
                             // The first entry that can be used fills the record, and later ones
                             // add Ranges alone. With two usable entries the variable has the
                             // first one's location and a rangeCount of 2.
                             if (ScanVariableLocation2(f.mine, location, f.firstRange < 0, true, begin + base,
                                                       end - 1 + base)) {
                                 // The call above has just written the Range, so the last index is
                                 // that of the variable's first.
                                 if (f.firstRange < 0)
                                     f.firstRange = LastOxfRangeIndex();
                                 ++f.rangeCount;
                             }
                         });
    }
    return total;
}

uint32_t variableTraced(VariableFindings&, uint32_t form, const uint8_t* p) {
    return traced("attribute", form, p);
}

const AttributeReader2<VariableFindings> variableAttributes[] = {
    {AT_sibling, KeepReference2<&VariableFindings::sibling>},
    {AT_location, readVariableLocation},
    {AT_name,
     [](VariableFindings& f, uint32_t form, const uint8_t* p) {
         uint32_t size = 0;
         f.name = ReadString2(form, p, &size);
         if (TestMode())
             WriteOxfComment("AT2_name( \"%s\" )", f.name);
         return size;
     }},
    {AT_external, KeepFlag2<&VariableFindings::external>},
    {AT_artificial, KeepFlag2<&VariableFindings::artificial>},
    {AT_declaration,
     [](VariableFindings&, uint32_t form, const uint8_t* p) { return traced("declaration", form, p); }},
    {AT_abstract_origin, readOrigin<VariableFindings>},
    {AT_specification, readSpecification<VariableFindings>},
    {AT_type,
     [](VariableFindings& f, uint32_t form, const uint8_t* p) {
         uint32_t size = 0;
         f.type = ScanTypeEntry2(form, GetReference2(form, p, &size));
         f.typeSeen = true;
         return size;
     }},
    {AT_const_value,
     [](VariableFindings&, uint32_t form, const uint8_t* p) {
         uint32_t size = 0;
         // The constant is stepped over and not kept. A variable that has this and no location is
         // therefore left out by settleVariable.
         if (form == DW_FORM_string || form == DW_FORM_strp) {
             const char* text = ReadString2(form, p, &size);
             if (TestMode())
                 WriteOxfComment("AT2_const_value( \"%s\" )", text);
         } else {
             uint32_t valueSize = 0;
             GetBlockOrConstant2(form, p, &size, &valueSize);
         }
         return size;
     }},
    {AT_MIPS_linkage_name,
     [](VariableFindings&, uint32_t form, const uint8_t* p) {
         return readLinkageName("ScanVariable2", AT_MIPS_linkage_name, form, p);
     }},
    {AT_accessibility, variableTraced},
    {AT_decl_column, variableTraced},
    {AT_decl_file, variableTraced},
    {AT_decl_line, variableTraced},
    {AT_default_value, variableTraced},
    {AT_is_optional, variableTraced},
    {AT_segment, variableTraced},
    {AT_start_scope, variableTraced},
    {AT_variable_parameter, variableTraced},
    {AT_visibility, variableTraced},
};

void traceVariableEntry(int mode, const AbbrevDecl& decl, const uint8_t* data) {
    std::string tag = decl.tag == TAG_variable                 ? "variable"
                      : decl.tag == TAG_formal_parameter       ? "formal_parameter"
                      : decl.tag == TAG_unspecified_parameters ? "unspecified_parameters"
                      : decl.tag == TAG_member                 ? "member"
                                                               : "what?";
    tag += modeSuffix(mode);
    TraceEntry2(tag.c_str(), decl, data);
}

// Children are not expected under a variable: they are stepped over, with the scanner's warnings.
void skipVariableChildren(const AbbrevDecl& decl, const uint8_t* data, uint32_t& consumed) {
    if (!decl.children)
        return;
    // data stays at the first child, so that ConsumeEntry2 gets the whole stretch walked.
    const uint8_t* p = data;
    AbbrevDecl child;
    while (NextChild2("ScanVariable2", p, child) == ChildStep::Entry)
        p += SkipEntry2("ScanVariable2", child, p);
    ConsumeEntry2(data, p, consumed);
}

// A class already decided by the location stands: a variable found on the stack remains auto
// whatever DW_AT_external says. With external at -1 the question stays open.
void decideStorage(EntityRecord& record, int external) {
    if (!record.storageDecided && external >= 0) {
        record.storage = external ? 0 : 1;
        record.storageDecided = true;
    }
}

// A continuation's entry (the declaration that a defining entry refers to) fills in what the defining
// entry left open.
void completeVariable(const VariableFindings& f, const uint8_t* start, EntityRecord& record) {
    // A member declaration brings its class along as scope; the fallback sets the name alone.
    if (!takeMemberDeclaration(start, record) && record.name.empty() && f.name[0] != 0)
        record.name = f.name;
    // Void stands for a type still unknown, as it does for functions.
    if (record.type.kind == 1 && record.type.value == kFtVoid && f.typeSeen)
        record.type = f.type;
    decideStorage(record, f.external);
    if (f.artificial)
        record.artificial = true;
}

// The variable's record from its own attributes and, for an abstract one, from the entry it refers to.
// False when the entry is no variable of its own to write.
bool settleVariable(const VariableFindings& f, const AbbrevDecl& decl, EntityRecord& record) {
    // Starts from what readVariableLocation stored: the location, the base register and perhaps a
    // storage class.
    record = f.mine;
    record.name = f.name;
    record.artificial = f.artificial;
    if (f.typeSeen)
        record.type = f.type;
    // Having a location is what makes the entry a definition here; DW_AT_declaration is traced but
    // not consulted.
    if (!record.hasLocation) {
        if (TestMode())
            WriteOxfComment("This is non-defining declaration, ignore variable");
        return false;
    }
    // The entry's own flag is applied before a reference is followed, so the entry referred to
    // cannot override it.
    decideStorage(record, f.external);
    // A reference is followed when the entry has neither name nor type, as with a local of an
    // inlined function that gives just a location and an origin. The origin is preferred, and the
    // specification is not read beside it.
    if (record.name.empty() && record.type.kind == 1 && record.type.value == kFtVoid) {
        if (f.haveOrigin)
            ContinueScanVariable2(decl.tag, f.originForm, f.origin, record, f.scope);
        else if (f.haveSpecification)
            ContinueScanVariable2(decl.tag, f.specForm, f.specification, record, f.scope);
        else {
            WriteOxfWarning("**** ScanVariable2: no ref for abstract decl");
            return false;
        }
    }
    // Without DW_AT_external anywhere the variable is not visible outside its unit.
    if (!record.storageDecided)
        record.storage = 1;
    // Checked for globals alone, since a register number or a stack offset is no address. With
    // labels from 0x20000000 to 0x20001000 a global at 0 is dropped, while one at either limit is
    // kept.
    if (record.storage == 0) {
        uint32_t lowest = LowestLabelAddress(), highest = HighestLabelEnd();
        // A file without labels (a stripped one) has no range to hold its globals against.
        if (lowest <= highest && (record.location < lowest || record.location > highest)) {
            if (TestMode())
                WriteOxfComment("Variable outside of global symbols range - ignored");
            return false;
        }
    }
    // Checked after the reference was followed, since that may have supplied the name.
    if (record.name.empty() && decl.tag == TAG_formal_parameter) {
        if (TestMode())
            WriteOxfComment("Formal parameter without name, ignored");
        return false;
    }
    return true;
}

// The variable's Symbol record; a stack variable of a function that another compiler than GNU's made is
// mapped by its slot too.
void writeVariable(const VariableFindings& f, const AbbrevDecl& decl, const EntityRecord& record) {
    FunctionState& fs = functions();
    const bool isExternal = record.storage == 0;
    const char* storageClass = storageClassName(record.storage);
    // Tells the reader of the Symbol what its location is: a frame offset, a register number or,
    // without a space, a plain value such as an address.
    const char* space = record.storage == 2 ? "stack" : record.storage == 3 ? "reg" : nullptr;
    TypeField typeField = TypeFieldOf(record.type);
    // An external variable belongs to no Block, so that it is not confined to the one being
    // scanned.
    int32_t block = isExternal ? -1 : CurrentBlock();
    // Formal parameters are left out by the tag test, and variables outside a function by the
    // depth.
    if (dwarvik().compilerKind != kCompilerGnu && decl.tag == TAG_variable && record.storage == 2 &&
        fs.depth > 0) {
        int32_t slot = fs.smap.add(static_cast<uint32_t>(LastOxfSymbolIndex() + 1));
        // For storage 2 the location is the frame offset, which is what the slot is known by.
        fs.smap.setOffset(slot, record.location);
        ++fs.smapCount;
        if (TestMode())
            WriteOxfComment("Var \"%s\" ==> smap[%d]: idx=%d, offset=%lx", record.name.c_str(), slot,
                            LastOxfSymbolIndex(), static_cast<unsigned long>(record.location));
    }
    std::string fullName = QualifyName2(record.scope, record.name);
    // Variables made by the compiler are left out, except this, which a member function's code
    // refers to by name.
    if (record.artificial && record.name != "this") {
        if (TestMode())
            WriteOxfComment("Artificial variable %s ignored", fullName.c_str());
        return;
    }
    // firstRange is -1 and rangeCount 0 unless a location list supplied Ranges; the location is
    // then the whole answer.
    WriteOxfSymbol(fullName.c_str(), space, record.location, typeField.mode, typeField.name, typeField.index,
                   storageClass, LastOxfModuleIndex(), block, f.firstRange, f.rangeCount);
    if (isExternal && CurrentNameMap())
        CurrentNameMap()->addExternal(fullName.c_str(), record.location);
}

} // namespace

// Reads one variable, parameter or member entry and returns its sibling reference. In mode 0 the
// entry is settled and, if it proves to be a definition, written; in mode 1 it completes the
// caller's record and writes no Symbol.
uint32_t ScanVariable2(int mode, const AbbrevDecl& decl, EntityRecord* caller, bool externalByDefault,
                       const uint8_t* data, uint32_t& consumed, const ScopeRange& scope) {
    const uint8_t* start = data;
    if (TestMode())
        traceVariableEntry(mode, decl, data);
    (void)externalByDefault; // a variable is external only where the information says so

    EntityRecord own;
    EntityRecord& record = mode == 1 && caller ? *caller : own;
    VariableFindings findings{mode, scope};
    data = ReadAttributes2("ScanVariable2", variableAttributes, decl, data, findings);
    // Nothing is written or completed from an entry whose attributes could not be closed.
    if (!CloseAttributes2(start, data, consumed))
        return kNoSibling;
    // Done before the record is settled, so consumed is right even when the variable is then
    // ignored.
    skipVariableChildren(decl, data, consumed);
    if (mode != 0)
        completeVariable(findings, start, record);
    else if (settleVariable(findings, decl, record))
        writeVariable(findings, decl, record);
    return findings.sibling;
}

int ContinueScanVariable2(uint32_t tag, uint32_t form, uint32_t reference, EntityRecord& record,
                          const ScopeRange& scope) {
    return continueAt("ContinueScanVariable2", form, reference,
                      [&](const AbbrevDecl& decl, const uint8_t* values) {
                          uint32_t consumed = 0;
                          // The entry referred to must have the same tag, except that a variable
                          // may refer to a member: a static data member is declared in its class
                          // under DW_TAG_member and defined as a variable outside. An entry with
                          // another tag leaves the record unchanged.
                          if (decl.tag == tag || (tag == TAG_variable && decl.tag == TAG_member))
                              ScanVariable2(1, decl, &record, false, values, consumed, scope);
                          else
                              SkipEntry2("ContinueScanVariable2", decl, values);
                      });
}
