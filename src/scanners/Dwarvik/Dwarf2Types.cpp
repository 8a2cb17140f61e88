/*
 * Converts DWARF 2 type entries to OXF Type records and hands each back as a TypeRef: a
 * fundamental code (kind 1) or a Type record index (kind 3). ScanTypeEntry2 follows a reference,
 * ScanComplexType2 picks a scanner by tag, and scanners call ScanTypeEntry2 again for the types
 * they name. The type map, keyed by entry position, keeps an entry's index and length, so that an
 * entry met again is stepped over and its record reused; the size map keeps sizes by index.
 * Scanners read attributes through a table into a findings struct, deal with the children, add the
 * bytes to `consumed` and write their record.
 */
#include "Dwarf2Types.h"

#include "CompilerId.h"
#include "Dwarf2Forms.h"
#include "Dwarf2Names.h"
#include "Dwarf2Objects.h"
#include "Dwarf2Structs.h"
#include "DwarfHelpers.h"
#include "DwarvikState.h"
#include "OxfWriter.h"
#include "TypeMaps.h"
#include "UnitContext.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace dw2;

namespace {

// Bounds the dimension list in scanArray2. Subranges past the limit are still read, so that the
// walk keeps its place, but their counts are dropped with a warning.
constexpr int kMaxDimensions = 256;
// Type references nest as deep as the types do; a damaged file whose pointer or qualifier entries refer
// to themselves would otherwise recurse without end.
constexpr int kMaxTypeDepth = 400;

void traceValue(const char* attribute, uint32_t value) {
    if (TestMode())
        WriteOxfComment("AT2_%s( %#lx )", attribute, static_cast<unsigned long>(value));
}

// An attribute that a scanner reads only for its trace.
uint32_t traceOnly(const char* attribute, uint32_t form, const uint8_t* data) {
    // The size is worked out whether or not tracing is on, because the attribute loop needs it to
    // reach the next attribute.
    uint32_t size = ScanUnexpectedAttribute(form, data);
    if (TestMode()) {
        // A flag is read straight from its one byte; constants and references go through the
        // shared reader, and any other form is traced by its length alone.
        if (form == DW_FORM_flag)
            WriteOxfComment("AT2_%s( %u )", attribute, static_cast<unsigned>(ReadU8(data)));
        else if (IsConstantForm2(form) || form == DW_FORM_ref1 || form == DW_FORM_ref2 ||
                 form == DW_FORM_ref4 || form == DW_FORM_ref_udata || form == DW_FORM_ref_addr)
            WriteOxfComment("AT2_%s( %#lx )", attribute,
                            static_cast<unsigned long>(GetConstantOrReference2(form, data, &size)));
        else
            WriteOxfComment("AT2_%s, length=%u", attribute, static_cast<unsigned>(size));
    }
    return size;
}

// Names of the attributes that the type scanners pass over, for their traces.
constexpr struct {
    uint32_t attribute;
    const char* name;
} attributeNames[] = {
    {AT_visibility, "visibility"},
    {AT_start_scope, "start_scope"},
    {AT_abstract_origin, "abstract_origin"},
    {AT_accessibility, "accessibility"},
    {AT_decl_column, "decl_column"},
    {AT_decl_file, "decl_file"},
    {AT_decl_line, "decl_line"},
    {AT_declaration, "declaration"},
    {AT_address_class, "address_class"},
    {AT_prototyped, "prototyped"},
    {AT_ordering, "ordering"},
    {AT_stride_size, "stride_size"},
    {AT_byte_size, "byte_size"},
    {AT_type, "type"},
    {AT_name, "name"},
    {AT_sibling, "sibling"},
};

const char* attributeName(uint32_t attribute) {
    for (const auto& known : attributeNames)
        if (known.attribute == attribute)
            return known.name;
    // An attribute missing from the table still needs a printable name, since the result goes to a
    // %s in the trace.
    return "xxx";
}

// Stores where an entry's conversion ends and how long it is.
void finishEntry(int32_t handle, uint32_t length) {
    // A negative handle stands for no type map entry, so there is nowhere to keep the length.
    if (handle >= 0)
        TypeMap().setLength(handle, length);
}

// The end of an entry that yields one Type record: the record's size, and the entry's length.
void finishType(int32_t handle, int32_t index, int32_t size, uint32_t length) {
    // The size is filed under the Type index and the length under the map handle; the two maps
    // have different keys.
    SetTypeSize(index, size);
    finishEntry(handle, length);
}

// Registers an entry position and reserves the Type index it gets, which `type` then refers to.
int32_t registerType(uint32_t entryPosition, int32_t& handle, TypeRef& type) {
    // From here on ScanComplexType2 finds the position in the map and returns this index instead
    // of converting the entry again. The typedef, subroutine, enumeration and array scanners
    // therefore call this before they read attributes or children, so that a reference back to the
    // entry from inside it ends at the map.
    handle = TypeMap().add(entryPosition);
    int32_t index = NextOxfTypeIndex();
    TypeMap().setTypeIndex(handle, index);
    type = {3, static_cast<uint32_t>(index)};
    return index;
}

// A name that a type without a name of its own may carry: only traced.
uint32_t traceUnusedName(uint32_t form, const uint8_t* data) {
    // The name is dropped, but it must still be read to learn how many bytes it takes.
    uint32_t size = 0;
    const char* name = ReadTypeName2(form, data, &size);
    if (TestMode())
        WriteOxfComment("AT2_name/pxxx( \"%s\" )", name);
    return size;
}

void writeType(const char* kind, const char* name, int size, int count, const TypeRef* type, int info,
               int index) {
    // Without a referred type, as for an enumeration, the record gets mode -1 and no name or
    // index; otherwise TypeFieldOf chooses between a fundamental name and a record index.
    if (type) {
        TypeField f = TypeFieldOf(*type);
        WriteOxfType(kind, name, size, count, f.mode, f.name, f.index, info, index);
    } else {
        WriteOxfType(kind, name, size, count, -1, nullptr, 0, info, index);
    }
}

// The end of an entry that has no children of its own: its attributes, with a warning where its
// declaration announces children all the same. Their length.
uint32_t closeChildless(const char* scanner, const AbbrevDecl& decl, const uint8_t* start, const uint8_t* end,
                        uint32_t& consumed) {
    // The length covers the attributes alone. If the declaration does announce children, they are
    // reported and not stepped over here.
    const uint32_t length = ConsumeEntry2(start, end, consumed);
    if (decl.children)
        WriteOxfWarning("**** %s: unexpected HAS_KIDS", scanner);
    return length;
}

// The end of an entry whose children are stepped over unread.
void closeSkippingChildren(const AbbrevDecl& decl, const uint8_t* start, const uint8_t* end,
                           uint32_t& consumed) {
    ConsumeEntry2(start, end, consumed);
    // Children start where the attributes end, so their bytes are added to what ConsumeEntry2 has
    // already counted.
    consumed += SkipChildren2(decl, end);
}

// Tags that walkTypeChildren converts as nested types before it offers a child to the caller's
// callback; a callback is thus not asked about these tags.
bool isTypeRowTag(uint32_t tag) {
    switch (tag) {
    case TAG_array_type:
    case TAG_class_type:
    case TAG_enumeration_type:
    case TAG_pointer_type:
    case TAG_reference_type:
    case TAG_structure_type:
    case TAG_subroutine_type:
    case TAG_typedef:
    case TAG_union_type:
    case TAG_base_type:
    case TAG_const_type:
    case TAG_volatile_type:
        return true;
    default:
        return false;
    }
}

// The children walk of subroutine types, enumerations and arrays from where their attributes end: the
// type row, the scanner's own children through `child`, anything else stepped over with a warning. Where
// the walk ended, checked against the entry's sibling; the attributes' end when the entry has no children
// or its unit cannot be read on.
template <typename Child>
const uint8_t* walkTypeChildren(const AbbrevDecl& parent, const uint8_t* p, uint32_t sibling,
                                const char* scanner, const char* scopeName, Child child) {
    // After an unknown form the size of the data is no longer known, so a walk from here would
    // read children from the wrong place.
    if (!parent.children || UnknownForm2Seen())
        return p;
    for (;;) {
        // Kept before NextChild2 moves p past the abbreviation code: the type map is keyed by the
        // position of the entry itself, while the scanners take the data that follows the code.
        const uint8_t* entry = p;
        AbbrevDecl decl;
        if (NextChild2(scanner, p, decl) != ChildStep::Entry)
            break;
        // Reset for each child, because the scanners add to it.
        uint32_t consumed = 0;
        if (isTypeRowTag(decl.tag)) {
            TypeRef ignored;
            // The reference is dropped: a nested type is converted here for its record and its map
            // entry, and a later reference to it finds both by position.
            ScanComplexType2(decl, EntryPosition2(entry), scopeName, ignored, p, consumed);
        } else if (!child(decl, p, consumed)) {
            // A callback that returns false must leave the entry unread, since the whole of it is
            // skipped from p and the count replaced.
            consumed = SkipEntry2(scanner, decl, p);
        }
        p += consumed;
    }
    // Compares the place reached with the sibling that the entry's attributes named; kNoSibling is
    // passed when they named none.
    CheckSibling2(scanner, sibling, p);
    return p;
}

// Readers that the type tables share: a name or a byte size kept and traced, a name only traced, a
// referenced type kept.
template <typename Findings> uint32_t readTracedName(Findings& f, uint32_t form, const uint8_t* p) {
    uint32_t size = 0;
    const char* name = ReadTypeName2(form, p, &size);
    // Findings may hold the name as a pointer or as a std::string; the assignment serves both.
    f.name = name;
    if (TestMode())
        WriteOxfComment("AT2_name( \"%s\" )", name);
    return size;
}

template <typename Findings> uint32_t readTracedByteSize(Findings& f, uint32_t form, const uint8_t* p) {
    uint32_t size = 0;
    // The stored size is already scaled by the address unit factor, so users of the findings must
    // not scale it again.
    f.byteSize = ScaledByteSize(GetConstant2(form, p, &size));
    traceValue("byte_size", f.byteSize);
    return size;
}

template <typename Findings> uint32_t readUnusedName(Findings&, uint32_t form, const uint8_t* p) {
    return traceUnusedName(form, p);
}

template <auto Field>
uint32_t readType(typename FindingsOf2<Field>::type& f, uint32_t form, const uint8_t* p) {
    // GetReference2 sets the attribute's size before the referenced type is converted, so the
    // reader advances correctly even when that conversion falls back to a substitute. The
    // referenced type may write its own records during this call, ahead of the record of the entry
    // being read.
    uint32_t size = 0;
    f.*Field = ScanTypeEntry2(form, GetReference2(form, p, &size));
    return size;
}

// An attribute that a type's table does not name: traced where the scanner passes over it, else
// unexpected.
uint32_t traceOrSkip(const char* scanner, bool traced, uint32_t attr, uint32_t form, const uint8_t* p) {
    // Both ways return the attribute's size, so an attribute without a reader does not make the
    // loop lose its place.
    if (traced)
        return traceOnly(attributeName(attr), form, p);
    return SkipUnexpectedAttribute2(scanner, attr, form, p);
}

// Chooses a fundamental type code from the encoding, then the byte size, and for some integers the
// name. `name` must not be null; an empty one simply never matches "long".
uint32_t baseTypeCode(const char* name, uint32_t encoding, bool encodingSeen, uint32_t size, bool sizeSeen) {
    bool isLong = false;
    // Looks for "long" anywhere in the name, in either case. The four tests in the condition run
    // left to right and stop at the terminator, so names shorter than four characters are not read
    // past their end.
    for (const char* c = name; c[0] && c[1] && c[2] && c[3]; ++c)
        if (std::tolower(static_cast<unsigned char>(c[0])) == 'l' &&
            std::tolower(static_cast<unsigned char>(c[1])) == 'o' &&
            std::tolower(static_cast<unsigned char>(c[2])) == 'n' &&
            std::tolower(static_cast<unsigned char>(c[3])) == 'g')
            isLong = true;
    switch (encoding) {
    case 5: // signed
    case 7: // unsigned
    case 2: // boolean
    {
        // Unsigned and boolean encodings share the unsigned codes: a boolean of 1 byte gives 0x03,
        // one of 2 bytes 0x06.
        bool isSigned = encoding == 5;
        if (size == 1)
            return isSigned ? 0x02 : 0x03;
        if (size == 2)
            return isSigned ? 0x05 : 0x06;
        if (size == 8)
            return isSigned ? 0xF000 : 0xF001;
        // A size given as 0 means void, while a missing size goes on to the choice by name. That
        // is why sizeSeen is passed beside the value.
        if (size == 0 && sizeSeen)
            return kFtVoid;
        if (encoding == 2)
            return 0x09;
        // Reached by 4-byte integers, by those without a size and by odd sizes. For "unsigned
        // long" with encoding 7 and size 4 the result is 0x0C, and for "unsigned int" 0x09; an
        // 8-byte "long long" has already left above by its size.
        if (isSigned)
            return isLong ? 0x0B : 0x07;
        return isLong ? 0x0C : 0x09;
    }
    case 6:
        return 0x01;
    case 8:
        return 0x03;
    case 4:
        // Size 4 or a missing size gives 0x0E, size 8 gives 0x0F and size 12 gives 0x10. A size of
        // 5 to 7 also falls to 0x0E.
        return size == 8 ? 0x0F : size > 8 ? 0x10 : 0x0E;
    case 0:
        // An encoding given as 0 yields void; with no encoding attribute at all the value is also
        // 0, and the result is then 0x07, the same as for an encoding not listed here.
        return encodingSeen ? static_cast<uint32_t>(kFtVoid) : 0x07u;
    default:
        return 0x07;
    }
}

// The two flags tell an attribute given as 0 from one that is missing, a difference on which
// baseTypeCode depends.
struct BaseTypeFindings {
    const char* name = "";
    uint32_t byteSize = 0, bitSize = 0, bitOffset = 0, encoding = 0, sibling = kNoSibling;
    bool sizeSeen = false, encodingSeen = false;
};

// A constant of a base type, kept in one field and traced under the attribute's name.
template <uint32_t BaseTypeFindings::*Field>
uint32_t readBaseConstant(const char* attribute, BaseTypeFindings& f, uint32_t form, const uint8_t* p) {
    uint32_t size = 0;
    f.*Field = GetConstant2(form, p, &size);
    traceValue(attribute, f.*Field);
    return size;
}

const AttributeReader2<BaseTypeFindings> baseTypeAttributes[] = {
    {AT_sibling, KeepReference2<&BaseTypeFindings::sibling>},
    {AT_name, readTracedName<BaseTypeFindings>},
    {AT_byte_size,
     [](BaseTypeFindings& f, uint32_t form, const uint8_t* p) {
         uint32_t size = 0;
         f.byteSize = ScaledByteSize(GetConstant2(form, p, &size));
         f.sizeSeen = true;
         traceValue("byte_size", f.byteSize);
         return size;
     }},
    {AT_bit_offset,
     [](BaseTypeFindings& f, uint32_t form, const uint8_t* p) {
         return readBaseConstant<&BaseTypeFindings::bitOffset>("bit_offset", f, form, p);
     }},
    {AT_bit_size,
     [](BaseTypeFindings& f, uint32_t form, const uint8_t* p) {
         return readBaseConstant<&BaseTypeFindings::bitSize>("bit_size", f, form, p);
     }},
    {AT_encoding,
     [](BaseTypeFindings& f, uint32_t form, const uint8_t* p) {
         f.encodingSeen = true;
         return readBaseConstant<&BaseTypeFindings::encoding>("encoding", f, form, p);
     }},
};

// Unlike the record-writing scanners, this takes no Type index and makes no type map entry: the
// result is a code that any later reference works out afresh. ScanComplexType2 skips its map
// lookup for base types for the same reason.
uint32_t scanBaseType2(TypeRef& type, const AbbrevDecl& decl, const uint8_t* data, uint32_t& consumed) {
    const uint8_t* start = data;
    TraceEntry2("base_type", decl, data);
    BaseTypeFindings f;
    data = ReadAttributes2("ScanBaseType2", baseTypeAttributes, decl, data, f);
    const char* name = f.name;
    uint32_t byteSize = f.byteSize, bitSize = f.bitSize, bitOffset = f.bitOffset, encoding = f.encoding;
    closeChildless("ScanBaseType2", decl, start, data, consumed);
    // The code has no room for a bit width or offset, so these are reported and the type is
    // converted by its byte size alone.
    if (bitSize != 0 || bitOffset != 0)
        WriteOxfWarning("**** ScanBaseType2: type=\"%s\", encode=%lx, width=%lx, displ=%lx", name,
                        static_cast<unsigned long>(encoding), static_cast<unsigned long>(bitSize),
                        static_cast<unsigned long>(bitOffset));
    type.kind = 1;
    type.value = baseTypeCode(name, encoding, f.encodingSeen, byteSize, f.sizeSeen);
    if (TestMode())
        WriteOxfComment("BaseType \"%s\" decoded as %#x (see FT_xxx)", name, type.value);
    return f.sibling;
}

// What a pointer's or a reference's attributes say.
struct PointerFindings {
    bool reference;
    const char* scanner;
    TypeRef pointee;
    uint32_t byteSize = 0, sibling = kNoSibling;
};

const AttributeReader2<PointerFindings> pointerAttributes[] = {
    {AT_sibling, KeepReference2<&PointerFindings::sibling>},
    {AT_name,
     [](PointerFindings& f, uint32_t form, const uint8_t* p) {
         // A name is unexpected on a reference but tolerated on a pointer, where it is read for
         // its size and dropped.
         if (f.reference)
             return SkipUnexpectedAttribute2(f.scanner, AT_name, form, p);
         uint32_t size = 0;
         ReadTypeName2(form, p, &size);
         return size;
     }},
    {AT_byte_size, readTracedByteSize<PointerFindings>},
    {AT_address_class,
     [](PointerFindings&, uint32_t form, const uint8_t* p) { return traceOnly("address_class", form, p); }},
    {AT_type, readType<&PointerFindings::pointee>},
};

// Converts pointers, references and pointers to members, all to a "pointer" record. The pointee is
// converted while the attributes are read, before the pointer has an entry in the map, so its new
// records come first. A pointer chain that leads back to itself is therefore not stopped by the
// map but by the depth limit in ScanTypeEntry2.
uint32_t scanPointer2(bool reference, uint32_t entryPosition, TypeRef& type, const AbbrevDecl& decl,
                      const uint8_t* data, uint32_t& consumed) {
    const char* scanner = reference ? "ScanReference2" : "ScanPointer2";
    const uint8_t* start = data;
    TraceEntry2(reference ? "reference_type" : "pointer_type", decl, data);
    PointerFindings f{reference, scanner, TypeRef{}};
    data = ReadAttributes2(scanner, pointerAttributes, decl, data, f);
    const uint32_t length = closeChildless(scanner, decl, start, data, consumed);
    int32_t handle = -1;
    int32_t index = registerType(entryPosition, handle, type);
    // A missing or zero byte size falls back to the unit's address size: with addressSize 4 and no
    // AT_byte_size the record gets 4.
    int32_t size = f.byteSize != 0 ? static_cast<int32_t>(f.byteSize) : CurrentCompUnit().addressSize;
    writeType("pointer", nullptr, size, -1, &f.pointee, -1, index);
    finishType(handle, index, size, length);
    return f.sibling;
}

// What a const or volatile entry's attributes say: the qualified type goes straight to the caller's.
struct QualifierFindings {
    TypeRef& type;
    uint32_t sibling = kNoSibling;
};

const AttributeReader2<QualifierFindings> qualifierAttributes[] = {
    {AT_sibling, KeepReference2<&QualifierFindings::sibling>},
    {AT_name,
     [](QualifierFindings&, uint32_t form, const uint8_t* p) {
         uint32_t size = 0;
         ReadTypeName2(form, p, &size);
         return size;
     }},
    {AT_byte_size,
     [](QualifierFindings&, uint32_t form, const uint8_t* p) { return traceOnly("byte_size", form, p); }},
    {AT_type,
     [](QualifierFindings& f, uint32_t form, const uint8_t* p) {
         uint32_t size = 0;
         f.type = ScanTypeEntry2(form, GetReference2(form, p, &size));
         return size;
     }},
};

// Qualifiers leave no trace in the output: no record, no index and no map entry. A const entry
// that refers to a struct with index 5 simply hands back {3, 5}, and each further reference to it
// reads the entry again.
uint32_t scanTypeQualifier2(TypeRef& type, const AbbrevDecl& decl, const uint8_t* data, uint32_t& consumed) {
    const uint8_t* start = data;
    TraceEntry2("const_volatile_type", decl, data);
    // Replaces the {3, 0xFFFFFFFF} placeholder from ScanComplexType2 before the attributes are
    // read. This default is what an entry without AT_type hands back.
    type = TypeRef{};
    QualifierFindings f{type};
    data = ReadAttributes2("ScanTypeQualifier2", qualifierAttributes, decl, data, f);
    closeChildless("ScanTypeQualifier2", decl, start, data, consumed);
    return f.sibling;
}

// Attributes that the typedef, subroutine, enumeration, array and subrange scanners accept without
// using. Some of these scanners add a few more in their own callback.
bool isTracedOnly(uint32_t attr) {
    switch (attr) {
    case AT_visibility:
    case AT_start_scope:
    case AT_abstract_origin:
    case AT_accessibility:
    case AT_decl_column:
    case AT_decl_file:
    case AT_decl_line:
    case AT_declaration:
        return true;
    default:
        return false;
    }
}

struct TypedefFindings {
    const char* name = "";
    TypeRef target;
    uint32_t sibling = kNoSibling;
};

const AttributeReader2<TypedefFindings> typedefAttributes[] = {
    {AT_sibling, KeepReference2<&TypedefFindings::sibling>},
    {AT_name, readTracedName<TypedefFindings>},
    {AT_type, readType<&TypedefFindings::target>},
};

uint32_t scanTypedef2(uint32_t entryPosition, TypeRef& type, const AbbrevDecl& decl, const uint8_t* data,
                      uint32_t& consumed) {
    const uint8_t* start = data;
    TraceEntry2("typedef", decl, data);
    int32_t handle = -1;
    // Registered before the attributes, because the target may refer back to this typedef, as a
    // struct with a member of the typedef's own type does through a pointer.
    int32_t index = registerType(entryPosition, handle, type);
    TypedefFindings f;
    data = ReadAttributes2(typedefAttributes, decl, data, f,
                           [](TypedefFindings&, uint32_t attr, uint32_t form, const uint8_t* p) {
                               return traceOrSkip("ScanTypedef2", isTracedOnly(attr), attr, form, p);
                           });
    const uint32_t length = closeChildless("ScanTypedef2", decl, start, data, consumed);
    // The target is known only once the attributes are read. A typedef takes its size from there
    // and ignores any of its own.
    int32_t size = TypeSize(f.target);
    writeType("typedef", f.name, size, -1, &f.target, -1, index);
    finishType(handle, index, size, length);
    return f.sibling;
}

struct SubroutineFindings {
    TypeRef result;
    uint32_t sibling = kNoSibling;
};

const AttributeReader2<SubroutineFindings> subroutineAttributes[] = {
    {AT_sibling, KeepReference2<&SubroutineFindings::sibling>},
    {AT_name, readUnusedName<SubroutineFindings>},
    {AT_type, readType<&SubroutineFindings::result>},
};

uint32_t scanSubroutineType2(uint32_t entryPosition, TypeRef& type, const AbbrevDecl& decl,
                             const uint8_t* data, uint32_t& consumed) {
    const uint8_t* start = data;
    TraceEntry2("subroutine_type", decl, data);
    int32_t handle = -1;
    int32_t index = registerType(entryPosition, handle, type);
    SubroutineFindings f;
    data = ReadAttributes2(subroutineAttributes, decl, data, f,
                           [](SubroutineFindings&, uint32_t attr, uint32_t form, const uint8_t* p) {
                               const bool traced =
                                   isTracedOnly(attr) || attr == AT_prototyped || attr == AT_address_class;
                               return traceOrSkip("ScanSubroutineType2", traced, attr, form, p);
                           });
    // Parameters are passed to ScanVariable2 with an empty scope range, and the byte count is all
    // that is taken back here; the function record itself carries just the result type.
    const uint8_t* reached =
        walkTypeChildren(decl, data, f.sibling, "ScanSubroutineType2", nullptr,
                         [](const AbbrevDecl& child, const uint8_t* p, uint32_t& used) {
                             if (child.tag != TAG_formal_parameter && child.tag != TAG_unspecified_parameters)
                                 return false;
                             ScanVariable2(0, child, nullptr, false, p, used, ScopeRange{});
                             return true;
                         });
    // Measured to the end of the children walk, so that a later meeting with this entry skips its
    // parameters too.
    const uint32_t length = ConsumeEntry2(start, reached, consumed);
    writeType("function", nullptr, -1, -1, &f.result, -1, index);
    // The record is written with size -1, but the size map gets 0, which is what TypeSize then
    // reports for a function type.
    finishType(handle, index, 0, length);
    return f.sibling;
}

// The enum record names its members by the index of the first and their number, so the walk has to
// gather both before the record can be written.
struct Enumeration {
    int count = 0;
    int firstMember = -1;
};

struct EnumMemberFindings {
    const char* name = "";
    int32_t value = 0;
};

const AttributeReader2<EnumMemberFindings> enumMemberAttributes[] = {
    {AT_sibling,
     [](EnumMemberFindings&, uint32_t form, const uint8_t* p) {
         uint32_t size = 0;
         // The sibling is not needed for an enumerator; the reference is decoded for its size
         // alone.
         GetReference2(form, p, &size);
         return size;
     }},
    {AT_name,
     [](EnumMemberFindings& f, uint32_t form, const uint8_t* p) {
         uint32_t size = 0;
         f.name = ReadTypeName2(form, p, &size);
         return size;
     }},
    {AT_const_value,
     [](EnumMemberFindings& f, uint32_t form, const uint8_t* p) {
         uint32_t size = 0;
         // A value stored as text is taken from its first character, sign extended: "A" gives 65,
         // a first byte of 0xFF gives -1 and an empty string gives 0 from its terminator.
         if (form == DW_FORM_string || form == DW_FORM_strp) {
             const char* text = ReadTypeName2(form, p, &size);
             f.value = static_cast<int8_t>(text[0]);
             if (TestMode())
                 WriteOxfComment("AT2_const_value( \"%s\" )", text);
         } else {
             uint32_t valueSize = 0;
             f.value = static_cast<int32_t>(GetBlockOrConstant2(form, p, &size, &valueSize));
             traceValue("const_value", static_cast<uint32_t>(f.value));
         }
         return size;
     }},
};

void scanEnumMember2(const char* scopeName, const AbbrevDecl& decl, const uint8_t* data, uint32_t& consumed,
                     Enumeration& enumeration) {
    const uint8_t* start = data;
    TraceEntry2("enumerator", decl, data);
    EnumMemberFindings f;
    data = ReadAttributes2(enumMemberAttributes, decl, data, f,
                           [](EnumMemberFindings&, uint32_t attr, uint32_t form, const uint8_t* p) {
                               const bool traced = attr == AT_decl_column || attr == AT_decl_file ||
                                                   attr == AT_decl_line || attr == AT_declaration;
                               return traceOrSkip("ScanEnumMember2", traced, attr, form, p);
                           });
    // Moves `consumed` past the whole enumerator, including children it is not expected to have,
    // so that the walk goes on at the next one.
    closeSkippingChildren(decl, start, data, consumed);
    // With a scope the enumerator is written under its qualified name, without one under its bare
    // name. References that come through ScanTypeEntry2 pass no scope.
    std::string full = scopeName ? QualifyName2(scopeName, f.name) : std::string(f.name);
    WriteOxfMember(full.c_str(), f.value, -1, nullptr, 0);
    // The index must be asked for right after the first member is written, since
    // LastOxfMemberIndex moves on with the next one.
    if (enumeration.count++ == 0)
        enumeration.firstMember = LastOxfMemberIndex();
}

struct EnumerationFindings {
    // An owned string rather than a pointer, because an unnamed enumeration has a generated name
    // put in its place.
    std::string name;
    uint32_t byteSize = 0, sibling = kNoSibling;
};

const AttributeReader2<EnumerationFindings> enumerationAttributes[] = {
    {AT_sibling, KeepReference2<&EnumerationFindings::sibling>},
    {AT_name, readTracedName<EnumerationFindings>},
    {AT_byte_size, readTracedByteSize<EnumerationFindings>},
};

uint32_t scanEnumerationType2(uint32_t entryPosition, const char* scopeName, TypeRef& type,
                              const AbbrevDecl& decl, const uint8_t* data, uint32_t& consumed) {
    const uint8_t* start = data;
    TraceEntry2("enumeration_type", decl, data);
    int32_t handle = -1;
    int32_t index = registerType(entryPosition, handle, type);
    EnumerationFindings f;
    data = ReadAttributes2(enumerationAttributes, decl, data, f,
                           [](EnumerationFindings&, uint32_t attr, uint32_t form, const uint8_t* p) {
                               return traceOrSkip("ScanEnumerationType2", isTracedOnly(attr), attr, form, p);
                           });
    std::string& name = f.name;
    const uint32_t byteSize = f.byteSize;
    Enumeration enumeration;
    // Member records are written during this walk and the Type record after it, which is why the
    // count and first index are at hand below.
    const uint8_t* reached = walkTypeChildren(decl, data, f.sibling, "ScanEnumerationType2", scopeName,
                                              [&](const AbbrevDecl& child, const uint8_t* p, uint32_t& used) {
                                                  if (child.tag != TAG_enumerator)
                                                      return false;
                                                  scanEnumMember2(scopeName, child, p, used, enumeration);
                                                  return true;
                                              });
    const uint32_t length = ConsumeEntry2(start, reached, consumed);
    // Generated after the children, so unnamed types nested in the enumeration draw their names
    // first.
    if (name.empty())
        name = NextGeneratedName();
    // An enumeration without enumerators gets count 0 and -1 for its first member.
    writeType("enum", name.c_str(), static_cast<int>(byteSize), enumeration.count, nullptr,
              enumeration.count > 0 ? enumeration.firstMember : -1, index);
    finishType(handle, index, static_cast<int32_t>(byteSize), length);
    return f.sibling;
}

// 0xFFFFFFFF marks an attribute as missing, so a bound given with that very value is treated as
// not given.
struct SubscriptFindings {
    uint32_t count = 0xFFFFFFFF, lower = 0xFFFFFFFF, upper = 0xFFFFFFFF;
};

// A bound or the count of a subrange, a constant or a reference, kept and traced under its name.
template <uint32_t SubscriptFindings::*Field>
uint32_t readBound(const char* attribute, SubscriptFindings& f, uint32_t form, const uint8_t* p) {
    uint32_t size = 0;
    f.*Field = GetConstantOrReference2(form, p, &size);
    traceValue(attribute, f.*Field);
    return size;
}

const AttributeReader2<SubscriptFindings> subscriptAttributes[] = {
    {AT_lower_bound,
     [](SubscriptFindings& f, uint32_t form, const uint8_t* p) {
         return readBound<&SubscriptFindings::lower>("lower_bound", f, form, p);
     }},
    {AT_upper_bound,
     [](SubscriptFindings& f, uint32_t form, const uint8_t* p) {
         return readBound<&SubscriptFindings::upper>("upper_bound", f, form, p);
     }},
    {AT_count, [](SubscriptFindings& f, uint32_t form,
                  const uint8_t* p) { return readBound<&SubscriptFindings::count>("count", f, form, p); }},
};

// One subrange: its element count.
uint32_t scanArraySubscript2(const AbbrevDecl& decl, const uint8_t* data, uint32_t& consumed) {
    const uint8_t* start = data;
    TraceEntry2("subrange_type", decl, data);
    // Starts afresh for each subrange, so a bound of one dimension does not carry over to the
    // next.
    SubscriptFindings f;
    data = ReadAttributes2(subscriptAttributes, decl, data, f,
                           [](SubscriptFindings&, uint32_t attr, uint32_t form, const uint8_t* p) {
                               const bool traced = attr == AT_sibling || attr == AT_name ||
                                                   attr == AT_byte_size || attr == AT_type ||
                                                   isTracedOnly(attr);
                               return traceOrSkip("ScanArraySubscript2", traced, attr, form, p);
                           });
    const uint32_t count = f.count, lower = f.lower, upper = f.upper;
    closeSkippingChildren(decl, start, data, consumed);
    // The upper bound wins over a count when both are given. With no upper bound, a count of 5
    // gives 5, and neither of them gives 1.
    if (upper == 0xFFFFFFFF)
        return count == 0xFFFFFFFF ? 1 : count;
    // Bounds are inclusive: lower 1 and upper 10 give 10 elements. A missing lower bound is taken
    // as 0, so upper 9 alone also gives 10.
    if (lower != 0xFFFFFFFF)
        return upper - lower + 1;
    return upper + 1;
}

struct ArrayFindings {
    TypeRef element;
    // The size of the whole array over all its dimensions, or 0 when the entry does not give it;
    // writeArrayLevels then works from the element size.
    uint32_t totalSize = 0, sibling = kNoSibling;
};

const AttributeReader2<ArrayFindings> arrayAttributes[] = {
    {AT_sibling, KeepReference2<&ArrayFindings::sibling>},
    {AT_name, readUnusedName<ArrayFindings>},
    {AT_byte_size,
     [](ArrayFindings& f, uint32_t form, const uint8_t* p) {
         uint32_t size = 0;
         f.totalSize = ScaledByteSize(GetConstant2(form, p, &size));
         traceValue("byte_size", f.totalSize);
         return size;
     }},
    {AT_type, readType<&ArrayFindings::element>},
};

// One Type record per dimension, the outermost under the array's own index, each inner level under one
// of its own; the innermost holds the elements.
void writeArrayLevels(uint32_t entryPosition, int32_t outer, const TypeRef& element, uint32_t totalSize,
                      const std::vector<uint32_t>& dimensions) {
    size_t n = dimensions.size();
    // Divides the total by all dimensions except the last, which leaves the size of the innermost
    // level: 24 bytes for [2][3] give 24 / 2 = 12. Zero dimensions are left out to avoid a
    // division by zero.
    uint32_t levelSize = totalSize;
    if (n >= 2 && levelSize != 0)
        for (size_t i = 0; i + 1 < n; ++i)
            if (dimensions[i] != 0)
                levelSize /= dimensions[i];
    int32_t inner = -1;
    int32_t innerSize = 0;
    // Runs from the innermost dimension outwards, because each outer record names the index of the
    // level inside it. The test comes before the decrement, so the unsigned counter ends the loop
    // after k = 0.
    for (size_t k = n; k-- > 0;) {
        // The outermost level uses the index registered by scanArray2, the one that other entries
        // may already refer to.
        int32_t index = outer;
        if (k > 0) {
            // Each inner level is mapped under one key past the array's position, which no entry has (the
            // array's own bytes lie there); no lookup meets it.
            const int32_t level = TypeMap().add(entryPosition + static_cast<uint32_t>(n));
            TypeMap().setLength(level, 0);
            index = NextOxfTypeIndex();
            TypeMap().setTypeIndex(level, index);
        }
        uint32_t count = dimensions[k];
        int32_t size = 0;
        if (k == n - 1) {
            size = static_cast<int32_t>(levelSize);
            // Without a total the element decides: a 4-byte element and count 3 give 12. TypeSize
            // reports -1 when it knows no size, and then, as with 0, the level keeps size 0.
            if (size == 0) {
                int32_t elementSize = TypeSize(element);
                if (elementSize != 0 && elementSize != -1)
                    size = static_cast<int32_t>(static_cast<uint32_t>(elementSize) * count);
            }
            writeType("array", nullptr, size, static_cast<int>(count), &element, -1, index);
        } else {
            // Built up from the inner level: for [2][3] with an inner size of 12, 2 * 12 = 24. The
            // product is formed unsigned, so an overflow wraps instead of being undefined.
            size = static_cast<int32_t>(count * static_cast<uint32_t>(innerSize));
            TypeRef level{3, static_cast<uint32_t>(inner)};
            writeType("array", nullptr, size, static_cast<int>(count), &level, -1, index);
        }
        // Each level has its own index and needs its own size; the caller therefore ends with
        // finishEntry and not finishType.
        SetTypeSize(index, size);
        inner = index;
        innerSize = size;
    }
}

uint32_t scanArray2(uint32_t entryPosition, TypeRef& type, const AbbrevDecl& decl, const uint8_t* data,
                    uint32_t& consumed) {
    const uint8_t* start = data;
    TraceEntry2("array_type", decl, data);
    int32_t handle = -1;
    // The index is handed out before the element type and the dimensions are known, so a type
    // reached through the element can already refer to this array.
    int32_t outer = registerType(entryPosition, handle, type);
    ArrayFindings f;
    data = ReadAttributes2(
        arrayAttributes, decl, data, f, [](ArrayFindings&, uint32_t attr, uint32_t form, const uint8_t* p) {
            const bool traced = isTracedOnly(attr) || attr == AT_ordering || attr == AT_stride_size;
            return traceOrSkip("ScanArray2", traced, attr, form, p);
        });
    const TypeRef& element = f.element;
    const uint32_t totalSize = f.totalSize;
    std::vector<uint32_t> dimensions;
    const uint8_t* reached = walkTypeChildren(
        decl, data, f.sibling, "ScanArray2", nullptr,
        [&](const AbbrevDecl& child, const uint8_t* p, uint32_t& used) {
            if (child.tag != TAG_subrange_type)
                return false;
            // Scanned before the limit is tested, as `used` has to be set for a surplus dimension
            // as well.
            uint32_t count = scanArraySubscript2(child, p, used);
            if (dimensions.size() < kMaxDimensions)
                dimensions.push_back(count);
            else
                WriteOxfWarning("**** ScanArray2: array with more than %d dimensions not supported",
                                kMaxDimensions);
            return true;
        });
    // Taken from `start`, so the length spans the attributes and all subranges.
    const uint32_t length = ConsumeEntry2(start, reached, consumed);
    // An array without any subrange still gets its record, as one dimension of unknown bound, so that
    // the index already handed to the entries that refer to it names a record.
    if (dimensions.empty())
        dimensions.push_back(1);
    writeArrayLevels(entryPosition, outer, element, totalSize, dimensions);
    finishEntry(handle, length);
    return f.sibling;
}

} // namespace

// Splits a TypeRef into the fields of a record: kind 1 gives mode 1 with a name, kind 3 gives mode
// 0 with an index. Any other kind, such as a pointer without AT_type may leave, is written as
// "void".
TypeField TypeFieldOf(const TypeRef& type) {
    if (type.kind == 1)
        return {1, FundamentalTypeToOxf(type.value), 0};
    if (type.kind == 3)
        return {0, nullptr, static_cast<int>(type.value)};
    return {1, "void", 0};
}

// A kind 3 size comes from the size map and is known once the scanner of that type has stored it;
// a kind that is neither 1 nor 3 gives -1.
int32_t TypeSize(const TypeRef& type) {
    if (type.kind == 1)
        return static_cast<int32_t>(FundamentalTypeSize(type.value));
    if (type.kind == 3)
        return SizeMap().get(static_cast<int32_t>(type.value));
    return -1;
}

// For a form that is not a string, `size` is still set and the result is an empty string rather
// than null, so callers can print and index it without a test.
const char* ReadTypeName2(uint32_t form, const uint8_t* data, uint32_t* size) {
    if (form != DW_FORM_string && form != DW_FORM_strp) {
        *size = ScanUnexpectedAttribute(form, data);
        return "";
    }
    return ReadString2(form, data, size);
}

uint32_t ScaledByteSize(uint32_t value) {
    // A factor of 0 means no scaling. With a factor of 2, a size of 3 address units becomes 6.
    int factor = dwarvik().addressUnitFactor;
    return factor != 0 ? value * static_cast<uint32_t>(factor) : value;
}

void SetTypeSize(int32_t index, int32_t size) {
    // A size that cannot be stored is reported and conversion goes on; the Type record itself is
    // not affected.
    if (!SizeMap().set(index, size))
        WriteOxfWarning("**** Cannot add size of type=%#x to SZMap", static_cast<unsigned>(index));
}

void ResetGeneratedNames() {
    ResetOxfGeneratedNames();
}

std::string NextGeneratedName() {
    return NextOxfGeneratedName();
}

// Finds the entry a reference points to and, for DW_FORM_ref_addr, makes the unit that holds it
// current. After true the caller must call ReleaseReference2 once it is done with the entry; after
// false the unit has already been restored and the target must not be released again.
bool LocateReference2(uint32_t form, uint32_t reference, EntryReference& target) {
    target = EntryReference{};
    const DwarvikState& s = dwarvik();
    const uint8_t* entry = nullptr;
    if (form == DW_FORM_ref_addr) {
        // The reference may lead into another unit, whose abbreviations are needed to decode the
        // entry. A negative result means that no unit was switched to, so there is nothing to
        // undo.
        int32_t previous = SetCompUnitScope(reference);
        if (previous < 0)
            return false;
        target.previousUnit = previous;
        // For this compiler, with the setting on and no loadable sections, the reference counts
        // from the start of the file; otherwise it counts from the start of the debug info.
        bool fileOffset = s.iarFix && s.compilerKind == kCompilerIar && !s.hasLoadableSections;
        entry = fileOffset ? ImageStart() + reference : InfoStart() + reference;
    } else {
        // All other forms are relative to the start of the current unit, so the unit stays as it
        // is.
        entry = InfoStart() + CurrentCompUnit().start + static_cast<uint64_t>(reference);
    }
    const DebugSections& d = s.sections;
    const uint8_t* infoEnd = ImageStart() + d.infoOffset + d.infoSize;
    // A reference outside the debug info section must not be read. The unit switched to above is
    // restored first, since the caller does not release after a failure.
    if (entry < InfoStart() || entry >= infoEnd) {
        ReleaseReference2(target);
        target.entry = nullptr;
        return false;
    }
    target.entry = entry;
    return true;
}

void ReleaseReference2(const EntryReference& target) {
    // A negative previousUnit means that the reference stayed within its unit, and there is
    // nothing to restore.
    if (target.previousUnit >= 0)
        RestoreCompUnitScope(target.previousUnit);
}

TypeRef ScanTypeEntry2(uint32_t form, uint32_t reference) {
    // The substitute for any reference that cannot be resolved, so callers get a type they can
    // write and need no error path.
    TypeRef unsignedLong{1, kFtUnsignedLong};
    EntryReference target;
    if (!LocateReference2(form, reference, target))
        return unsignedLong;
    int& typeDepth = CurrentUnit().typeDepth;
    // The limit is tested before the depth is raised, so this early return has no count to take
    // back, but it does have to release the unit.
    if (typeDepth >= kMaxTypeDepth) {
        WriteOxfWarning("**** ScanTypeEntry2: types nested too deep at type=%lx",
                        static_cast<unsigned long>(reference));
        ReleaseReference2(target);
        return unsignedLong;
    }
    uint32_t n = 0;
    // Must come after LocateReference2: the code is looked up in the abbreviations of the unit
    // that holds the target. Code 0 marks a null entry, which cannot be a type.
    uint32_t code = DecodeUleb128(target.entry, &n);
    AbbrevDecl decl;
    TypeRef type;
    if (code == 0 || !FindUnitAbbrev(code, decl)) {
        WriteOxfWarning("**** ScanTypeEntry2: cannot find abbrev decl=%lx", static_cast<unsigned long>(code));
        type = unsignedLong;
    } else {
        ++typeDepth;
        uint32_t consumed = 0;
        // The key is the entry's own position, while the data starts n bytes later, behind the
        // code. `consumed` is dropped, because the target's bytes are not part of the entry that
        // refers to it.
        ScanComplexType2(decl, EntryPosition2(target.entry), nullptr, type, target.entry + n, consumed);
        --typeDepth;
        // Kind 0 comes from a tag that is not a type, and -1 from an entry whose index was never
        // set; neither may reach a record.
        if (type.kind == 0 || static_cast<int32_t>(type.value) == -1) {
            WriteOxfWarning("**** ScanTypeEntry2: error scanning type=%lx",
                            static_cast<unsigned long>(reference));
            type = unsignedLong;
        }
    }
    ReleaseReference2(target);
    return type;
}

// Converts one entry, or reuses its earlier conversion, and adds the bytes that follow its
// abbreviation code to `consumed`. Returns the sibling that the entry names, or kNoSibling when it
// names none, was met before or is not a type.
uint32_t ScanComplexType2(const AbbrevDecl& decl, uint32_t entryPosition, const char* scopeName,
                          TypeRef& type, const uint8_t* data, uint32_t& consumed) {
    // A placeholder that counts as an error in ScanTypeEntry2 if no scanner replaces it.
    type = {3, 0xFFFFFFFF};
    if (decl.tag != TAG_base_type) {
        int32_t handle = TypeMap().find(entryPosition);
        if (handle >= 0) {
            int32_t value = TypeMap().getTypeIndex(handle);
            // A mapped value with this bit stands for a fundamental type and not a record:
            // 0x40000007 becomes {1, 7}, while 0x12 becomes {3, 0x12}. The sign is tested first,
            // as a negative value has the bit set too.
            if (value >= 0 && (value & 0x40000000) != 0)
                type = {1, static_cast<uint32_t>(value) & 0x3FFFFFFF};
            else
                type = {3, static_cast<uint32_t>(value)};
            if (value < 0)
                WriteOxfWarning("**** Invalid TMap entry=%d encountered (no OXF typeindex)", handle);
            uint32_t length = TypeMap().getLength(handle);
            // The length is not there yet while the entry is still being converted and something
            // inside it refers back. It is then measured by skipping the entry and stored;
            // finishEntry sets it again when the conversion ends.
            if (length == TMap::kLengthNotComputed || length == 0) {
                if (length == 0)
                    WriteOxfWarning("**** No length defined in TMap entry=%d", handle);
                length = SkipEntry2(nullptr, decl, data);
                TypeMap().setLength(handle, length);
            }
            consumed += length;
            if (TestMode())
                WriteOxfComment("ScanComplexType2: skipping type=%#x", entryPosition);
            return kNoSibling;
        }
    }
    switch (decl.tag) {
    case TAG_array_type:
        return scanArray2(entryPosition, type, decl, data, consumed);
    case TAG_class_type:
    case TAG_structure_type:
    case TAG_union_type: {
        // ScanStruct2 sets its length instead of adding to it, so it gets a local and the sum is
        // formed here.
        uint32_t length = 0;
        uint32_t sibling = ScanStruct2(0, decl, nullptr, entryPosition, type, data, length);
        consumed += length;
        return sibling;
    }
    case TAG_enumeration_type:
        return scanEnumerationType2(entryPosition, scopeName, type, decl, data, consumed);
    case TAG_pointer_type:
    case TAG_ptr_to_member_type:
        return scanPointer2(false, entryPosition, type, decl, data, consumed);
    case TAG_reference_type:
        return scanPointer2(true, entryPosition, type, decl, data, consumed);
    case TAG_subroutine_type:
        return scanSubroutineType2(entryPosition, type, decl, data, consumed);
    case TAG_typedef:
        return scanTypedef2(entryPosition, type, decl, data, consumed);
    case TAG_base_type:
        return scanBaseType2(type, decl, data, consumed);
    case TAG_const_type:
    case TAG_volatile_type:
        return scanTypeQualifier2(type, decl, data, consumed);
    default:
        consumed += SkipEntry2("ScanComplexType2", decl, data);
        // Kind 0 tells the caller that the tag is no type; ScanTypeEntry2 turns it into unsigned
        // long. The entry is still stepped over, so that a children walk can go on behind it.
        type = {0, 0xFFFFFFFF};
        return kNoSibling;
    }
}
