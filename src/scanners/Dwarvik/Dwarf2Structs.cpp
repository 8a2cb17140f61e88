/*
 * Turns DWARF 2 structure, class and union entries into Member and Type records. ScanStruct2
 * drives a StructScan, which reads the attributes, takes a type index and a type map entry, walks
 * the children and only then writes the records. Data members and the members of base classes
 * collect in one vector of Member2, the bases being read anew through ScanInheritedMember2 and
 * ScanStructMembers2. Bit fields write a Type record of their own while they are read. The type
 * map and the depth counters of the current unit are shared by the recursive calls.
 */
#include "Dwarf2Structs.h"

#include "CompilerId.h"
#include "Dwarf2Forms.h"
#include "Dwarf2Names.h"
#include "Dwarf2Objects.h"
#include "DwarvikState.h"
#include "NameMap.h"
#include "OxfWriter.h"
#include "TypeMaps.h"
#include "UnitContext.h"

#include <string>

using namespace dw2;

namespace {

// Bases of bases are merged recursively; a damaged file whose class derives from itself would
// otherwise never end.
constexpr int kMaxInheritanceDepth = 64;

const char* structWord(uint32_t tag) {
    return tag == TAG_class_type ? "class_type" : tag == TAG_union_type ? "union_type" : "structure_type";
}

// Attributes of structure entries that are read only for their traces.
bool isStructTraceOnly(uint32_t attr) {
    // An attribute listed here goes to ScanUnexpectedAttribute, one missing here to
    // SkipUnexpectedAttribute2 with the scanner's name. The tables of readers are asked first, so
    // this matters only for attributes they leave out.
    switch (attr) {
    case AT_visibility:
    case AT_containing_type:
    case AT_start_scope:
    case AT_abstract_origin:
    case AT_accessibility:
    case AT_decl_column:
    case AT_decl_file:
    case AT_decl_line:
        return true;
    default:
        return false;
    }
}

// Forms whose value stands directly in the entry. readMemberLocation takes a location in some
// other form for a block that holds an expression.
bool isConstantLocationForm(uint32_t form) {
    switch (form) {
    case DW_FORM_addr:
    case DW_FORM_data1:
    case DW_FORM_data2:
    case DW_FORM_data4:
    case DW_FORM_data8:
    case DW_FORM_sdata:
    case DW_FORM_udata:
        return true;
    default:
        return false;
    }
}

// A DW_AT_data_member_location: a constant, or an expression that must add a constant offset.
// False (with the scanner's warning) when it is no offset.
bool readMemberLocation(const char* scanner, uint32_t form, const uint8_t* data, uint32_t& size,
                        int32_t& offset) {
    if (isConstantLocationForm(form)) {
        offset = static_cast<int32_t>(ScaledByteSize(GetConstant2(form, data, &size)));
        return true;
    }
    // The total counts the block with its length prefix, valueSize the expression alone, so their
    // difference leads to the expression. A one-byte prefix before a two-byte expression gives
    // total 3 and valueSize 2, and decoding starts at data + 1. Equal sizes mean there is no
    // prefix and hence no block to decode, and the location keeps its initial kind.
    uint32_t total = 0, valueSize = 0;
    GetBlockOrReference2(form, data, &total, &valueSize);
    size = total;
    DecodedLocation location;
    if (total != valueSize)
        DecodeLocation2(data + (total - valueSize), valueSize, location);
    // The size is already set here, so the attribute is stepped over properly even when its
    // location is refused. The offset -1 then marks an unknown place, which ScanInheritedMember2
    // leaves unshifted.
    if (location.kind != 2) {
        WriteOxfWarning("**** %s: invalid location kind=%lu", scanner,
                        static_cast<unsigned long>(location.kind));
        offset = -1;
        return false;
    }
    offset = static_cast<int32_t>(location.value);
    return true;
}

// The size in bytes of a declared type, 0 when unknown.
uint32_t declaredSize(const TypeRef& type) {
    // TypeSize is signed; zero and negative answers both become 0, which the bit field code tests
    // as "not known yet".
    int32_t size = TypeSize(type);
    return size > 0 ? static_cast<uint32_t>(size) : 0;
}

// Members that a structure keeps: no constants, no static members declared inside it.
bool keepMember(const Member2& member, const std::string& structName, bool recordStatic) {
    // The constant test comes first, so a constant is dropped even if it also has a location. A
    // declaration is dropped only without a location, because a location shows that the member
    // takes room in the structure.
    if (member.constValueSeen) {
        if (TestMode())
            WriteOxfComment("This is member constant, ignore member \"%s\"", member.name);
        return false;
    }
    if (member.declaration && !member.locationSeen) {
        if (TestMode())
            WriteOxfComment("This is non-defining declaration, ignore member \"%s\"", member.name);
        // A static member still gets its name tied to the structure in the name map. Scans of a
        // base class pass recordStatic as false, so only the conversion of the structure itself
        // adds the entry.
        if (recordStatic && !structName.empty() && CurrentNameMap())
            CurrentNameMap()->addEntry(member.name, structName.c_str(), member.entryOffset + 1);
        return false;
    }
    return true;
}

// Whether an FT code of an integer up to a long is signed.
bool signedCode(uint32_t code) {
    // Codes 3, 6, 9 and 0x0C are the unsigned ones; other codes count as signed, including those
    // outside the integer range, so callers should pass integer codes only.
    return code != 0x03 && code != 0x06 && code != 0x09 && code != 0x0C;
}

// One step up in size with the signedness kept: 0x01 becomes 0x04 and then 0x0A, 0x03 becomes 0x06
// and then 0x0C. Codes outside 0x01 to 0x06 come back unchanged, so repeated calls settle at the
// widest code.
uint32_t widenCode(uint32_t code) {
    switch (code) {
    case 0x01:
    case 0x02:
        return 0x04;
    case 0x03:
        return 0x06;
    case 0x04:
    case 0x05:
        return 0x0A;
    case 0x06:
        return 0x0C;
    default:
        return code;
    }
}

} // namespace

namespace {

// What a member's attributes say beyond the member itself: the type it was declared with and, for a bit
// field, the DWARF bit offset and the bytes of its storage unit.
struct MemberFindings {
    Member2& m;
    // Kept apart from the member's own kind and type, because those are overwritten once the
    // member proves to be a bit field, while its Type record still has to name the declared type.
    TypeRef declared{1, 0};
    bool bitOffsetSeen = false, typeSeen = false;
    uint32_t storage = 0; // S, the bytes of the storage unit
    uint32_t dwarfBitOffset = 0;
};

// Readers run in the order in which the entry lists its attributes, which differs between
// compilers. They therefore mostly note what they find, and placeBitField combines it afterwards.
// The returned byte count leads to the next attribute, so a reader must return it even when the
// value is of no use.
const AttributeReader2<MemberFindings> memberAttributes[] = {
    {AT_name,
     [](MemberFindings& f, uint32_t form, const uint8_t* p) {
         uint32_t size = 0;
         f.m.name = ReadTypeName2(form, p, &size);
         return size;
     }},
    {AT_sibling, StepOverAttribute2},
    {AT_visibility, StepOverAttribute2},
    {AT_accessibility, StepOverAttribute2},
    {AT_decl_column, StepOverAttribute2},
    {AT_decl_file, StepOverAttribute2},
    {AT_decl_line, StepOverAttribute2},
    {AT_external, StepOverAttribute2},
    {AT_artificial, StepOverAttribute2},
    {AT_byte_size,
     [](MemberFindings& f, uint32_t form, const uint8_t* p) {
         uint32_t size = 0;
         f.storage = ScaledByteSize(GetConstant2(form, p, &size));
         return size;
     }},
    {AT_bit_offset,
     [](MemberFindings& f, uint32_t form, const uint8_t* p) {
         uint32_t size = 0;
         f.dwarfBitOffset = GetConstant2(form, p, &size);
         f.bitOffsetSeen = true;
         return size;
     }},
    {AT_bit_size,
     [](MemberFindings& f, uint32_t form, const uint8_t* p) {
         uint32_t size = 0;
         Member2& m = f.m;
         m.bitSize = GetConstant2(form, p, &size);
         // For GNU a width alone makes a bit field. For the others it does so only if a
         // fundamental type is already known and the width differs from the type's own: 3 bits of
         // a four-byte type (3 against 32) is a bit field, 32 bits is an ordinary member. A type
         // read later sets the kind again, and placeBitField puts 2 back if there was a bit
         // offset.
         if (dwarvik().compilerKind == kCompilerGnu || (m.kind == 1 && m.type >= 0x01 && m.type <= 0x0C &&
                                                        m.bitSize != 8 * FundamentalTypeSize(m.type)))
             m.kind = 2;
         return size;
     }},
    {AT_const_value,
     [](MemberFindings& f, uint32_t form, const uint8_t* p) {
         uint32_t size = 0;
         Member2& m = f.m;
         if (form == DW_FORM_string || form == DW_FORM_strp) {
             const char* text = ReadTypeName2(form, p, &size);
             // A constant given as text keeps its first character only, sign-extended, so the byte
             // 0xFF becomes -1.
             m.constValue = static_cast<int8_t>(text[0]);
             if (TestMode())
                 WriteOxfComment("AT2_const_value( \"%s\" )", text);
         } else {
             uint32_t valueSize = 0;
             m.constValue = static_cast<int32_t>(GetBlockOrConstant2(form, p, &size, &valueSize));
             if (TestMode())
                 WriteOxfComment("AT2_const_value( %#lx )", static_cast<unsigned long>(m.constValue));
         }
         m.constValueSeen = true;
         return size;
     }},
    {AT_data_member_location,
     [](MemberFindings& f, uint32_t form, const uint8_t* p) {
         uint32_t size = 0;
         // The result is not needed: a refused location has left -1 in the value. The location
         // counts as seen all the same, since keepMember asks only whether the attribute was
         // there.
         readMemberLocation("ScanMember2", form, p, size, f.m.value);
         f.m.locationSeen = true;
         return size;
     }},
    {AT_declaration,
     [](MemberFindings& f, uint32_t form, const uint8_t* p) {
         uint32_t size = 0;
         f.m.declaration = GetFlag2(form, p, &size);
         return size;
     }},
    {AT_type,
     [](MemberFindings& f, uint32_t form, const uint8_t* p) {
         uint32_t size = 0;
         // The referenced type is resolved on the spot, which can write records of its own before
         // this member is finished.
         f.declared = ScanTypeEntry2(form, GetReference2(form, p, &size));
         f.m.kind = f.declared.kind;
         f.m.type = f.declared.value;
         f.typeSeen = true;
         return size;
     }},
    {AT_MIPS_linkage_name,
     [](MemberFindings&, uint32_t form, const uint8_t* p) {
         // With the TI compiler this attribute number is handled as an unexpected one; elsewhere
         // the linkage name is read for the trace and otherwise dropped.
         if (dwarvik().compilerKind == kCompilerTi)
             return SkipUnexpectedAttribute2("ScanMember2", AT_MIPS_linkage_name, form, p);
         uint32_t size = 0;
         const char* linkage = ReadTypeName2(form, p, &size);
         if (TestMode())
             WriteOxfComment("AT2_MIPS_linkage_name %.2047s", linkage);
         return size;
     }},
};

// A bit field's storage unit and its offset from the unit's high end, as the compiler's DWARF gives
// them: GHS counts the offset from the member's byte, the others from the storage unit's top.
void placeBitField(MemberFindings& f) {
    Member2& m = f.m;
    TypeRef& declared = f.declared;
    uint32_t& storage = f.storage;
    const DwarvikState& s = dwarvik();
    if (s.compilerKind == kCompilerGhs) {
        // The byte location is folded into the bit offset and then cleared, and writeBitField
        // splits the sum again to suit the storage unit. A member at byte 5 with bit offset 3
        // gives 3 + 8 * 5 = 43 and value 0. This needs both attributes, so it can't be done while
        // they are being read.
        if (f.bitOffsetSeen) {
            if (storage == 0 && f.typeSeen)
                storage = declaredSize(declared);
            m.signedBitOffset = static_cast<int32_t>(f.dwarfBitOffset + 8 * static_cast<uint32_t>(m.value));
            m.value = 0;
            m.kind = 2;
        }
        return;
    }
    // Without a bit offset there is nothing to convert. The member may still have kind 2 from its
    // width alone, and writeBitField then works with the signedBitOffset it has.
    if (!f.bitOffsetSeen)
        return;
    // An explicit byte size has priority. For TI the size of the declared type comes next, which
    // also covers types that are not fundamental and would miss the lookup by code further down.
    if (s.compilerKind == kCompilerTi && storage == 0 && f.typeSeen)
        storage = declaredSize(declared);
    // With ARM and no byte size, fundamental types are replaced by one code for signed and one for
    // unsigned. The storage unit is then derived from the replacement, so a field declared with a
    // short type is placed in the unit of the wider one.
    if (storage == 0 && s.compilerKind == kCompilerArm) {
        if (!f.typeSeen) {
            WriteOxfWarning("**** ScanMember2: no parent type for bitfield, assuming ULONG");
            declared = {1, kFtUnsignedLong};
            f.typeSeen = true;
        } else if (declared.kind == 1) {
            switch (declared.value) {
            case 0x01:
            case 0x02:
            case 0x04:
            case 0x05:
            case 0x07:
            case 0x08:
            case 0x0A:
            case 0x0B:
                declared.value = 0x0B;
                break;
            default:
                declared.value = kFtUnsignedLong;
            }
        } else if (declared.kind == 3) {
            // A type with a Type record of its own, kind 3, stays the declared type, and only the
            // storage unit is fixed at 4 bytes. The other branches replace the type as well.
            if (TestMode())
                WriteOxfComment("**** ScanMember2: wrong parent type for bitfield=%lu,%lu, assuming ULONG",
                                3ul, static_cast<unsigned long>(declared.value));
            storage = 4;
        } else {
            WriteOxfWarning("**** ScanMember2: wrong parent type for bitfield=%lu,%lu, assuming ULONG",
                            static_cast<unsigned long>(declared.kind),
                            static_cast<unsigned long>(declared.value));
            declared = {1, kFtUnsignedLong};
        }
    }
    if (storage == 0 && f.typeSeen && declared.kind == 1 && declared.value >= 0x01 && declared.value <= 0x0C)
        storage = FundamentalTypeSize(declared.value);
    // Last resort, so that the offset below is never computed from a unit of 0 bytes.
    if (storage == 0) {
        WriteOxfWarning("**** ScanMember2: no parent type for bitfield, assuming ULONG");
        declared = {1, kFtUnsignedLong};
        storage = 4;
    }
    if (m.bitSize == 0)
        WriteOxfWarning("**** ScanMember2: bitfield width not known before offset calculation");
    m.kind = 2;
    // DWARF 2 counts from the most significant bit of the unit to the field's highest bit; this
    // yields the number of bits below the field. A 3-bit field at bit offset 5 in 4 bytes gives 32
    // - 3 - 5 = 24. The sum is unsigned and may wrap; the cast then makes it negative, as for 4
    // bits at offset 6 in one byte, 8 - 4 - 6 = -2, which writeBitField corrects.
    m.signedBitOffset = static_cast<int32_t>(8 * storage - m.bitSize - f.dwarfBitOffset);
}

void traceMember(const Member2& m) {
    WriteOxfComment("AT2_name( \"%s\" )", m.name);
    WriteOxfComment("AT2_location( %lu )", static_cast<unsigned long>(static_cast<uint32_t>(m.value)));
    WriteOxfComment("Type_id=%d, type_index=%ld, bit_width=%lu, bit_offset=%ld", static_cast<int>(m.kind),
                    static_cast<long>(m.type), static_cast<unsigned long>(m.bitSize),
                    static_cast<long>(m.signedBitOffset));
}

// Moves a bit field into a storage unit that holds it whole and writes its bitfield Type record, which
// the member then refers to.
void writeBitField(MemberFindings& f) {
    // Expects kind 2 and the offset that placeBitField left. Both the byte location and the bit
    // offset may change here, but 8 * value + offset stays the same, because each step moves 8
    // bits from one to the other.
    Member2& m = f.m;
    TypeRef& declared = f.declared;
    uint32_t& storage = f.storage;
    // A storage unit of 0 bytes would never hold the field: take the declared type's size, else a
    // long's, so that the fitting below always ends.
    if (storage == 0)
        storage = declaredSize(declared);
    if (storage == 0)
        storage = 4;
    // A reference into the member, so the fitting below changes the member itself.
    int32_t& offset = m.signedBitOffset;
    // The field begins before its unit. Each turn moves the unit back one byte: offset -2 at byte
    // 4 becomes offset 6 at byte 3. The declared type is widened along with it, since the field
    // now runs over the end of the former unit.
    if (offset < 0) {
        while (offset < 0) {
            offset += 8;
            m.value -= 1;
            if (declared.kind == 1)
                declared.value = widenCode(declared.value);
        }
    } else {
        // Runs until the field ends within its unit. A unit below 4 bytes is enlarged, while a
        // 4-byte unit slides forward byte by byte. Offset 43 with 4 bits at byte 0 goes to 35 at
        // byte 1 and 27 at byte 2, where 27 + 4 = 31 fits into 32.
        while (static_cast<uint32_t>(offset) + m.bitSize > 8 * storage) {
            if (storage == 4) {
                // The offset is saved because sliding may turn out to be impossible. With offset 5
                // and 30 bits, 35 exceeds 32 and one slide gives -3, so 5 is restored and an
                // 8-byte unit is used; the message then reports (5 + 30 + 7) / 8 = 5 bytes.
                int32_t before = offset;
                offset -= 8;
                m.value += 1;
                if (offset < 0) {
                    // The field's bits start in the byte before any 4-byte unit that would end
                    // behind it (a packed structure): an 8-byte unit from where it starts holds them
                    // where the compiler put them. The debugger reads fields within 4 bytes only:
                    // this one then gives no value rather than a wrong one, and the user is told.
                    offset = before;
                    m.value -= 1;
                    // The replacement type keeps the signedness of a fundamental type. A declared
                    // type of another kind counts as signed.
                    const bool isSigned = declared.kind != 1 || signedCode(declared.value);
                    declared = {1, isSigned ? 0xF000u : 0xF001u};
                    storage = 8;
                    WriteOxfWarning("**** ScanMember2: bitfield \"%s\" width=%ld beyond a 4-byte unit",
                                    m.name, static_cast<long>(m.bitSize));
                    SayOnConsole2(std::string("Warning: bit field \"") + m.name + "\" of " +
                                  std::to_string(m.bitSize) + " bits spans " +
                                  std::to_string((offset + m.bitSize + 7) / 8) +
                                  " bytes from its first byte - the debugger shows no value for it\n");
                    continue;
                }
            } else if (storage > 4) {
                // A unit above 4 bytes is neither enlarged nor moved. The loop has to be left
                // here, as nothing would change on the next turn, and the field is written with
                // the offset it has.
                WriteOxfWarning("**** ScanMember2: cannot align bitfield \"%s\" displ=%ld width=%ld offs=%ld",
                                m.name, static_cast<long>(offset), static_cast<long>(m.bitSize),
                                static_cast<long>(m.value));
                break;
            } else if (declared.kind == 1 && declared.value >= 0x01 && declared.value <= 0x06) {
                // Unit and type grow together, so that the record names a type as large as the
                // unit: 0x03 becomes 0x06 with 2 bytes, then 0x0C with 4.
                declared.value = widenCode(declared.value);
                storage = declared.value == 0x04 || declared.value == 0x06 ? 2 : 4;
            } else {
                // The type has no wider code in the table, so only the unit is doubled: 1, 2, then
                // 4, after which the sliding takes over.
                storage *= 2;
            }
        }
    }
    TypeField type = TypeFieldOf(declared);
    WriteOxfType("bitfield", nullptr, static_cast<int>(m.bitSize), offset, type.mode, type.name, type.index,
                 -1, -1);
    m.kind = 3;
    // Must follow the bitfield record directly: another Type record written in between would make
    // the member refer to the wrong type.
    m.type = static_cast<uint32_t>(LastOxfTypeIndex());
    m.bitOffset = static_cast<uint32_t>(offset);
}

} // namespace

// Expects data behind the entry's abbreviation code and reports in length how far the entry
// reaches from there, its children included. The result is 1 in all cases; trouble shows only as
// warnings and in the member's fields.
int ScanMember2(const AbbrevDecl& decl, const uint8_t* data, uint32_t& length, Member2& m) {
    const uint8_t* start = data;
    TraceEntry2(decl.tag == TAG_member     ? "member"
                : decl.tag == TAG_variable ? "variable"
                                           : "****unknown",
                decl, data);
    m.entryOffset = static_cast<uint32_t>(data - 1 - ImageStart());
    m.containingType = 0xFFFFFFFF;
    m.kind = 0;
    MemberFindings findings{m};
    data = ReadAttributes2("ScanMember2", memberAttributes, decl, data, findings);
    length = static_cast<uint32_t>(data - start);
    length += SkipChildren2(decl, data);
    // Both steps wait until the attributes are complete. placeBitField settles kind 2 and the
    // offset, the trace shows the member before the fitting, and writeBitField then turns kind 2
    // into a reference to a Type record.
    placeBitField(findings);
    if (TestMode())
        traceMember(m);
    if (m.kind == 2)
        writeBitField(findings);
    return 1;
}

namespace {

// What an inheritance entry's attributes say: where the base lies, and its members merged in.
struct InheritanceFindings {
    std::vector<Member2>& members;
    int32_t baseOffset = 0;
    bool offsetKnown = false;
};

const AttributeReader2<InheritanceFindings> inheritanceAttributes[] = {
    {AT_sibling, StepOverAttribute2},
    {AT_accessibility, StepOverAttribute2},
    {AT_virtuality, StepOverAttribute2},
    {AT_decl_column, StepOverAttribute2},
    {AT_decl_file, StepOverAttribute2},
    {AT_decl_line, StepOverAttribute2},
    {AT_data_member_location,
     [](InheritanceFindings& f, uint32_t form, const uint8_t* p) {
         uint32_t size = 0;
         // A refused location leaves -1 in baseOffset, so the flag is needed to keep the members
         // from being shifted by it. They then keep the offsets they have within the base.
         f.offsetKnown = readMemberLocation("ScanInheritedMember2", form, p, size, f.baseOffset);
         if (TestMode())
             WriteOxfComment("AT2_data_member_location( %#lx )", static_cast<unsigned long>(f.baseOffset));
         return size;
     }},
    {AT_type,
     [](InheritanceFindings& f, uint32_t form, const uint8_t* p) {
         uint32_t size = 0;
         ScanInheritedTypeEntry2(form, GetReference2(form, p, &size), f.members);
         return size;
     }},
};

} // namespace

// Appends the members of one base class, those of its own bases included. Only entries behind the
// size noted at the start are shifted, because the earlier ones belong to the derived structure or
// to other bases. The shifts add up through the levels: a member at 2 in a base at 4, whose class
// is itself a base at 8, moves to 6 and then to 14.
int ScanInheritedMember2(const AbbrevDecl& decl, const uint8_t* data, uint32_t& length,
                         std::vector<Member2>& members) {
    const uint8_t* start = data;
    TraceEntry2("inheritance", decl, data);
    size_t first = members.size();
    InheritanceFindings f{members};
    data = ReadAttributes2("ScanInheritedMember2", inheritanceAttributes, decl, data, f);
    length = static_cast<uint32_t>(data - start);
    length += SkipChildren2(decl, data);
    // The base's members lie where the base lies in the derived structure; DW_AT_type may come before
    // or after the location, so the offset is applied once both are read.
    if (f.offsetKnown && f.baseOffset != 0)
        for (size_t i = first; i < members.size(); ++i)
            if (members[i].value != -1)
                members[i].value += f.baseOffset;
    return 1;
}

// Follows the reference of an inheritance entry to the base class and gathers its members. A base
// that can't be located adds none but still counts as success; too deep a nesting or an unknown
// abbreviation returns 0.
int ScanInheritedTypeEntry2(uint32_t form, uint32_t reference, std::vector<Member2>& members) {
    // The counter lives in the unit because the recursion passes through ScanStructMembers2 and
    // ScanInheritedMember2 before it comes back here. It must go down again after the call, or
    // later classes would use up the limit.
    int& inheritanceDepth = CurrentUnit().inheritanceDepth;
    if (inheritanceDepth >= kMaxInheritanceDepth) {
        WriteOxfWarning("**** ScanInheritedTypeEntry2: base classes nested too deep at %lx",
                        static_cast<unsigned long>(reference));
        return 0;
    }
    EntryReference target;
    if (!LocateReference2(form, reference, target))
        return 1;
    // The reference may lead to a mere declaration, which has no members to merge. The entry that
    // completes it is read in its place.
    if (uint32_t completion = CompletingEntry2(EntryPosition2(target.entry)))
        target.entry = ImageStart() + completion;
    uint32_t n = 0;
    uint32_t code = DecodeUleb128(target.entry, &n);
    AbbrevDecl decl;
    int result = 1;
    if (!FindUnitAbbrevOrWarn("ScanInheritedTypeEntry2", code, decl)) {
        result = 0;
    } else if (decl.tag == TAG_class_type || decl.tag == TAG_structure_type) {
        // This length is dropped: the base lies elsewhere, and the caller moves on by the size of
        // the inheritance entry.
        uint32_t length = 0;
        ++inheritanceDepth;
        result = ScanStructMembers2(decl, target.entry + n, length, members);
        --inheritanceDepth;
    } else {
        SkipEntry2("ScanInheritedTypeEntry2", decl, target.entry + n);
    }
    ReleaseReference2(target);
    return result;
}

namespace {

// What a structure entry's attributes say.
struct StructFindings {
    // The defaults stand for absent attributes: an empty name makes registerRecord ask for a
    // generated one, and kNoSibling tells the caller that no sibling was named.
    const char* name = "";
    uint32_t byteSize = 0;
    // Whether a byte size was given is kept apart from its value, because a structure of size 0 is
    // a definition while a declaration without a size is not.
    bool byteSizeSeen = false, declarationSeen = false, specificationSeen = false;
    uint32_t specification = 0, specificationForm = 0, sibling = kNoSibling;
};

uint32_t readStructName(StructFindings& f, uint32_t form, const uint8_t* p) {
    uint32_t size = 0;
    f.name = ReadTypeName2(form, p, &size);
    return size;
}

uint32_t readStructByteSize(StructFindings& f, uint32_t form, const uint8_t* p) {
    uint32_t size = 0;
    f.byteSize = ScaledByteSize(GetConstant2(form, p, &size));
    f.byteSizeSeen = true;
    return size;
}

// An attribute that a structure's table does not name: traced, or unexpected.
uint32_t otherStructAttribute(const char* scanner, uint32_t attr, uint32_t form, const uint8_t* p) {
    if (isStructTraceOnly(attr))
        return ScanUnexpectedAttribute(form, p);
    return SkipUnexpectedAttribute2(scanner, attr, form, p);
}

const AttributeReader2<StructFindings> structAttributes[] = {
    {AT_sibling, KeepReference2<&StructFindings::sibling>},
    {AT_name, readStructName},
    {AT_byte_size, readStructByteSize},
    {AT_declaration,
     [](StructFindings& f, uint32_t form, const uint8_t* p) {
         uint32_t size = 0;
         // The flag is read for its length; the presence of the attribute is what marks a
         // declaration.
         GetFlag2(form, p, &size);
         f.declarationSeen = true;
         return size;
     }},
    {AT_specification,
     [](StructFindings& f, uint32_t form, const uint8_t* p) {
         uint32_t size = 0;
         // The reference is only noted here. registerRecord follows it once the attributes are
         // complete and the structure has its index.
         f.specification = GetReference2(form, p, &size);
         f.specificationForm = form;
         f.specificationSeen = true;
         if (TestMode())
             WriteOxfComment("AT2_specification( %#lx )", static_cast<unsigned long>(f.specification));
         return size;
     }},
};

// The structure of a base class, read for its members. The entry that completes a class declared
// elsewhere names that declaration: a base class is reached here through it, so the specification is
// expected and its members are these.
const AttributeReader2<StructFindings> baseStructAttributes[] = {
    {AT_name, readStructName},
    {AT_byte_size, readStructByteSize},
    {AT_sibling, StepOverAttribute2},
    {AT_declaration, StepOverAttribute2},
    {AT_specification, StepOverAttribute2},
};

// The array size is a template parameter so that both tables of readers can be passed with their
// length. Attributes missing from the table go to otherStructAttribute under the calling scanner's
// name.
template <size_t N>
const uint8_t* readStructAttributes(const char* scanner, const AttributeReader2<StructFindings> (&readers)[N],
                                    const AbbrevDecl& decl, const uint8_t* data, StructFindings& f) {
    return ReadAttributes2(readers, decl, data, f,
                           [scanner](StructFindings&, uint32_t attr, uint32_t form, const uint8_t* p) {
                               return otherStructAttribute(scanner, attr, form, p);
                           });
}

// A data member, or a base class whose members are merged in, among a structure's children.
void scanMemberEntry(const AbbrevDecl& child, const uint8_t* p, uint32_t& used, std::vector<Member2>& members,
                     const std::string& structName, bool recordStatic) {
    // Both branches set used, which the caller needs to reach the next child. An inheritance entry
    // may add many members or none, any other entry at most one.
    if (child.tag == TAG_inheritance) {
        ScanInheritedMember2(child, p, used, members);
        return;
    }
    Member2 member;
    ScanMember2(child, p, used, member);
    if (keepMember(member, structName, recordStatic))
        members.push_back(member);
}

void traceStructAttributes(const StructFindings& f) {
    WriteOxfComment("AT2_name( \"%s\" )", f.name);
    if (f.byteSizeSeen)
        WriteOxfComment("AT2_byte_size( %lu )", static_cast<unsigned long>(f.byteSize));
}

} // namespace

// Reads a base class for its members only: it writes no Type record for the class and enters
// nothing in the type map. Since each derived structure reads the base again, a bit field in the
// base writes another bitfield record each time.
int ScanStructMembers2(const AbbrevDecl& decl, const uint8_t* data, uint32_t& length,
                       std::vector<Member2>& members) {
    const uint8_t* start = data;
    if (TestMode())
        WriteOxfComment("Inherited structure_type OFFSET: 0x%0x", EntryPosition2(data - 1));
    StructFindings f;
    data = readStructAttributes("ScanStructMembers2", baseStructAttributes, decl, data, f);
    const char* name = f.name;
    if (TestMode())
        traceStructAttributes(f);
    // After an unknown form the sizes of what follows can't be known, so the children are not
    // tried.
    if (!decl.children || UnknownForm2Seen()) {
        length = static_cast<uint32_t>(data - start);
        return 1;
    }
    const uint8_t* p = data;
    int result = 1;
    for (;;) {
        AbbrevDecl child;
        // NextChild2 moves p behind the child's code, and the scanners below measure used from
        // there. A missing declaration gives result 0 but keeps the members gathered so far; the
        // regular end of the list leaves the result at 1.
        ChildStep step = NextChild2("ScanStructMembers2", p, child);
        if (step == ChildStep::Missing)
            result = 0;
        if (step != ChildStep::Entry)
            break;
        uint32_t used = 0;
        switch (child.tag) {
        case TAG_member:
        case TAG_variable:
        case TAG_inheritance:
            scanMemberEntry(child, p, used, members, name, false);
            break;
        case TAG_array_type:
        case TAG_class_type:
        case TAG_enumeration_type:
        case TAG_formal_parameter:
        case TAG_pointer_type:
        case TAG_reference_type:
        case TAG_structure_type:
        case TAG_subroutine_type:
        case TAG_typedef:
        case TAG_union_type:
        case TAG_base_type:
        case TAG_const_type:
        case TAG_subprogram:
        case TAG_template_type_param:
        case TAG_template_value_param:
        case TAG_volatile_type:
            // Types and functions inside a base are passed over without a scanner name, which is
            // given only for tags not expected here.
            used = SkipEntry2(nullptr, child, p);
            break;
        default:
            used = SkipEntry2("ScanStructMember2", child, p);
        }
        p += used;
    }
    length = static_cast<uint32_t>(p - start);
    return result;
}

namespace {

void traceStructEntry(int mode, const AbbrevDecl& decl, const uint8_t* data, uint32_t entryPosition) {
    std::string word = structWord(decl.tag);
    if (mode == 1)
        word += " - Continue Scan";
    else if (mode != 0)
        word += " - Unknown Mode";
    TraceEntry2(word.c_str(), decl, data);
    WriteOxfComment("structure_type OFFSET: 0x%0x", entryPosition);
}

// One structure entry's conversion, step by step over the state the steps share.
class StructScan {
public:
    // The declaration and the length are held by reference, so both must outlive the scan. The
    // length belongs to the caller and is updated by several of the steps.
    StructScan(int mode, const AbbrevDecl& decl, uint32_t entryPosition, const uint8_t* start,
               uint32_t& length)
        : mode_(mode), decl_(decl), entryPosition_(entryPosition), start_(start), length_(length) {
        record_.entryPosition = entryPosition;
    }

    // False when a form unknown to DWARF 2 stopped the unit among the attributes.
    bool readAttributes();
    // A declaration read by a continuation only lends its name to the structure being converted.
    bool onlyCompletes() const { return !(!f_.declarationSeen || f_.byteSizeSeen || mode_ == 0); }
    void completeCaller(StructRecord* continuation) const;
    // A declaration that another entry of the unit completes is that entry's type.
    bool takeCompletingEntry(TypeRef& type);
    void registerRecord(TypeRef& type);
    void readChildren();
    void writeRecord() const;
    void close();
    uint32_t sibling() const { return f_.sibling; }

private:
    int mode_;
    const AbbrevDecl& decl_;
    uint32_t entryPosition_;
    const uint8_t* start_;
    uint32_t& length_;
    StructFindings f_;
    StructRecord record_;
    const uint8_t* data_ = nullptr;    // behind the attributes
    const uint8_t* reached_ = nullptr; // behind the children
    bool generated_ = false;           // the name is one made up for an unnamed structure
    std::vector<Member2> members_;
};

bool StructScan::readAttributes() {
    data_ = readStructAttributes("ScanStruct2", structAttributes, decl_, start_, f_);
    record_.byteSize = f_.byteSize;
    record_.name = f_.name;
    if (TestMode())
        traceStructAttributes(f_);
    // Set at once, so that the caller has a length even if the conversion ends after the
    // attributes. Later steps extend it over the children.
    length_ = static_cast<uint32_t>(data_ - start_);
    return !UnknownForm2Seen();
}

// Runs in the scan of the declaration, while continuation is the record of the structure that
// refers to it. A name the structure already has is kept.
void StructScan::completeCaller(StructRecord* continuation) const {
    if (mode_ != 1)
        WriteOxfWarning("**** ScanStruct2: illegal SCAN MODE call");
    else if (!continuation)
        WriteOxfWarning("**** ScanStruct2: illegal CONTINUE call");
    else if (continuation->name.empty() && f_.name[0] != 0)
        continuation->name = f_.name;
}

// Applies to a plain declaration met in a normal scan: no size, no specification. If no entry
// completes it, the result is false and the declaration is converted as a structure of size 0.
bool StructScan::takeCompletingEntry(TypeRef& type) {
    if (!(mode_ == 0 && f_.declarationSeen && !f_.byteSizeSeen && !f_.specificationSeen))
        return false;
    uint32_t completion = CompletingEntry2(entryPosition_);
    if (!completion)
        return false;
    // DW_FORM_ref4 counts from the start of the compilation unit, so the image position is turned
    // into an offset in the debug information and the unit's start is taken off: 0x250 in a unit
    // at 0x200 becomes 0x50.
    TypeRef completed =
        ScanTypeEntry2(DW_FORM_ref4, InfoOffset(ImageStart() + completion) - CurrentCompUnit().start);
    if (decl_.children)
        length_ += SkipChildren2(decl_, data_);
    // The completing entry may have reached this declaration already through its own members.
    if (TypeMap().find(entryPosition_) < 0) {
        // The declaration's position gets the completed type, so both entries lead to the same
        // one. Kind 3 is stored as a bare index; other kinds carry the bit 0x40000000 to tell them
        // apart, so value 0x0A is stored as 0x4000000A.
        int32_t handle = TypeMap().add(entryPosition_);
        TypeMap().setTypeIndex(
            handle,
            static_cast<int32_t>(completed.kind == 3 ? completed.value : completed.value | 0x40000000));
        TypeMap().setLength(handle, length_);
    }
    type = completed;
    return true;
}

// Index and map entry must exist before the children are read: a member can refer back to the
// structure, as a list node points to the next node, and needs the index although the record is
// written last.
void StructScan::registerRecord(TypeRef& type) {
    record_.index = NextOxfTypeIndex();
    record_.handle = TypeMap().add(entryPosition_);
    TypeMap().setTypeIndex(record_.handle, record_.index);
    type = {3, static_cast<uint32_t>(record_.index)};
    // Comes before the test for an empty name, because the declaration may supply the name. In the
    // other order the structure would get a generated one.
    if (f_.specificationSeen)
        ContinueScanStruct2(decl_.tag, f_.specificationForm, f_.specification, record_);
    generated_ = record_.name.empty();
    if (generated_)
        record_.name = NextGeneratedName();
}

// The members, the types declared inside and the member functions.
void StructScan::readChildren() {
    reached_ = data_;
    if (!decl_.children)
        return;
    const uint8_t* p = data_;
    // Member functions get an empty scope if the name was made up, whereas nested types and static
    // members do get the generated name. The pointer stays valid only while record_.name is left
    // alone, so the loop must not change it.
    const char* memberScope = generated_ ? "" : record_.name.c_str();
    for (;;) {
        // Saved before NextChild2 moves p, because nested types are identified by the position of
        // the entry itself and not by that of its attributes.
        const uint8_t* entry = p;
        AbbrevDecl child;
        // At a missing declaration the members gathered so far are kept; nothing behind it can be read.
        if (NextChild2("ScanStruct2", p, child) != ChildStep::Entry)
            break;
        uint32_t used = 0;
        switch (child.tag) {
        case TAG_array_type:
        case TAG_class_type:
        case TAG_enumeration_type:
        case TAG_pointer_type:
        case TAG_reference_type:
        case TAG_structure_type:
        case TAG_subroutine_type:
        case TAG_typedef:
        case TAG_union_type:
        case TAG_ptr_to_member_type:
        case TAG_base_type:
        case TAG_const_type:
        case TAG_volatile_type: {
            TypeRef nested;
            // Nested types are converted for their own records. The result is dropped, since a
            // member that uses the type refers to it through its own DW_AT_type.
            ScanComplexType2(child, EntryPosition2(entry), record_.name.c_str(), nested, p, used);
            break;
        }
        case TAG_member:
        case TAG_variable:
        case TAG_inheritance:
            scanMemberEntry(child, p, used, members_, record_.name, true);
            break;
        case TAG_subprogram:
        case TAG_inlined_subroutine:
            ScanFunctionVariable2(0, child, nullptr, p, used, memberScope);
            break;
        default:
            used = SkipEntry2("ScanStruct2", child, p);
        }
        p += used;
    }
    reached_ = p;
}

// The Member records, then the structure's Type record that names the first of them.
void StructScan::writeRecord() const {
    // Written only after the children are done, so that Member records of nested structures don't
    // fall among these. The Type record gives just the first index and the count, for example 40
    // and 3.
    int firstMember = -1;
    for (const Member2& member : members_) {
        int32_t index = GenerateMemberRecord(member);
        if (firstMember < 0)
            firstMember = index;
    }
    // The index is passed explicitly because nested types and bit fields may have written Type
    // records since it was taken. Classes are written as "struct" too.
    WriteOxfType(decl_.tag == TAG_union_type ? "union" : "struct", record_.name.c_str(),
                 static_cast<int>(record_.byteSize), static_cast<int>(members_.size()), -1, nullptr, 0,
                 members_.empty() ? -1 : firstMember, record_.index);
    SetTypeSize(record_.index, static_cast<int32_t>(record_.byteSize));
    if (TestMode())
        WriteOxfComment("End_%s at %#lx",
                        decl_.tag == TAG_union_type ? "structure_type(union)" : "structure_type",
                        static_cast<unsigned long>(entryPosition_));
}

// Needs the handle from registerRecord and the end position from readChildren. The length goes
// both to the caller and into the map entry, which had none until now.
void StructScan::close() {
    if (decl_.children)
        CheckSibling2("ScanStruct2", f_.sibling, reached_);
    length_ = static_cast<uint32_t>(reached_ - start_);
    TypeMap().setLength(record_.handle, length_);
}

} // namespace

// Mode 0 converts a structure, mode 1 reads the entry named by a specification on behalf of
// continuation. The type is set only if the scan reaches takeCompletingEntry with success or
// registerRecord; after an unknown form or a declaration that merely lends its name it stays
// untouched. The result is the sibling reference, or kNoSibling.
uint32_t ScanStruct2(int mode, const AbbrevDecl& decl, StructRecord* continuation, uint32_t entryPosition,
                     TypeRef& type, const uint8_t* data, uint32_t& length) {
    if (TestMode())
        traceStructEntry(mode, decl, data, entryPosition);
    StructScan scan{mode, decl, entryPosition, data, length};
    if (!scan.readAttributes())
        return kNoSibling;
    if (scan.onlyCompletes()) {
        scan.completeCaller(continuation);
        return scan.sibling();
    }
    if (scan.takeCompletingEntry(type))
        return scan.sibling();
    // From here the order is fixed: the children need the name and index, the records need the
    // members, and close needs the end of the children.
    scan.registerRecord(type);
    scan.readChildren();
    scan.writeRecord();
    scan.close();
    return scan.sibling();
}

// Reads the declaration that a specification names, so that its name can reach the structure being
// converted. The tag must be the same as that of the referring entry, so a class completed as a
// structure is refused with a warning and 0.
int ContinueScanStruct2(uint32_t tag, uint32_t form, uint32_t reference, StructRecord& continuation) {
    // A counter of its own, separate from that of the base classes but with the same limit. It
    // ends chains of specifications that lead back to themselves.
    int& depth = CurrentUnit().continuationDepth;
    if (depth >= kMaxInheritanceDepth) {
        WriteOxfWarning("**** ContinueScanStruct2: references nested too deep at %lx",
                        static_cast<unsigned long>(reference));
        return 0;
    }
    EntryReference target;
    if (!LocateReference2(form, reference, target))
        return 0;
    uint32_t n = 0;
    uint32_t code = DecodeUleb128(target.entry, &n);
    int result = 1;
    AbbrevDecl decl;
    // Code 0 is a null entry with nothing to read, which counts as success and leaves the record
    // as it was.
    if (code == 0) {
        result = 1;
    } else if (!FindUnitAbbrevOrWarn("ContinueScanStruct2", code, decl)) {
        result = 0;
    } else if (decl.tag != tag) {
        WriteOxfWarning("**** ContinueScanStruct2: unexpected tag=%lx instead of=%lx",
                        static_cast<unsigned long>(decl.tag), static_cast<unsigned long>(tag));
        result = 0;
    } else {
        // Type and length of the declaration are dropped; what the caller wants comes back through
        // continuation.
        TypeRef ignored;
        uint32_t length = 0;
        ++depth;
        ScanStruct2(1, decl, &continuation, 0, ignored, target.entry + n, length);
        --depth;
    }
    // Reached by each path on which the reference was located, so the branches above set a result
    // and don't return.
    ReleaseReference2(target);
    return result;
}
