// The types of the DWARF 1 reader: each type entry is converted once, when first needed, and the type
// map keeps its word under the entry's offset in .debug.

#include "Dwarf1Reader.h"
#include "DwarfHelpers.h"
#include "DwarvikState.h"
#include "OxfWriter.h"
#include "TypeMaps.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// Inside the format's namespace rather than under a using-directive, which would carry the DWARF 1 names
// into every source compiled after this one in a batch.
namespace dw1 {
namespace {

// An FT code travels in one integer with a Type index and needs a mark to tell the two apart.
// Words of the type map carry 0x40000000, results of ConvertModifiedType carry 0x10000000, so
// signed integer is 0x40000008 in the first and 0x10000008 in the second. Each has its own
// decoder: TypeFromComplexWord and typeFromModifiedWord.
constexpr uint32_t kFundamentalWord = 0x40000000;
constexpr uint32_t kModifiedFundamental = 0x10000000;
constexpr uint32_t kFtSignedInteger = 0x08;

// Types refer to types as deep as the program nests them; a damaged file could make that endless.
constexpr int kMaxTypeDepth = 400;
// Counts the conversions now open in ScanComplexType, which raises it before it calls an entry
// scanner and lowers it afterwards. Calls answered from the type map do not count.
int typeDepth = 0;

// The entry's offset in the type map with a Type index reserved for it, so that a member or element
// that refers back to the type being converted finds that index.
int32_t reserveTypeIndex(uint32_t offset) {
    // The map holds the index before any attribute is read. The scanner that reserved it must pass
    // the same index as the last argument of WriteOxfType, or references made in the meantime
    // would name a Type without a record.
    int32_t index = NextOxfTypeIndex();
    TypeMap().setTypeIndex(TypeMap().add(offset), index);
    return index;
}

// Stands in wherever a type is absent or cannot be resolved, so that the record being written
// still has a valid reference.
TypeRef voidType() {
    return TypeRef{1, kFtVoid};
}

// Attributes that the type scanners read for their trace only; false for any other.
bool traceOnly(const Attribute& a) {
    // True means the attribute is dealt with. The scanners ask here before they report an
    // attribute as unexpected.
    switch (a.name) {
    case AT_private:
    case AT_protected:
    case AT_public:
    case AT_prototyped:
        WriteOxfTrace("AT_%s", AccessAttributeName(a.name));
        return true;
    case AT_start_scope:
        WriteOxfTrace("AT_start_scope( %lu )", static_cast<unsigned long>(Value32(a)));
        return true;
    default:
        return false;
    }
}

// The size of an element type, 0 when it cannot be known.
uint32_t typeSize(const TypeRef& type) {
    if (type.kind == 1)
        return FundamentalTypeSize(type.value);
    // Anything but a fundamental type is looked up by its Type index. A type still being converted
    // has no size entered yet, since the scanners call SetTypeSize after writing their record.
    int32_t size = SizeMap().get(static_cast<int32_t>(type.value));
    if (size < 0) {
        WriteOxfWarning("**** Cannot get size of type=%#x from SZMap", type.value);
        return 0;
    }
    return static_cast<uint32_t>(size);
}

TypeRef typeFromModifiedWord(uint32_t word) {
    // This test has to come first: kNone has all bits set, so it would also pass the test for
    // kModifiedFundamental and come out as FT code 0xFFFF.
    if (word == kNone)
        return voidType();
    if ((word & kModifiedFundamental) != 0)
        return TypeRef{1, word & 0xFFFF};
    return TypeRef{3, word};
}

// Reads one bound of a subscript item: a 4-byte constant or a location of kind 2. False when the data
// ends before it.
bool readBound(const uint8_t*& p, const uint8_t* end, bool constant, bool isLow, uint32_t low,
               uint32_t& bound) {
    // A constant bound takes 4 bytes. Otherwise a 2-byte length precedes a location expression of
    // that many bytes. In both cases p moves only once the whole bound is known to lie before end.
    if (constant) {
        if (end - p < 4)
            return false;
        bound = ReadU32(p);
        p += 4;
        return true;
    }
    if (end - p < 2)
        return false;
    uint32_t length = ReadU16(p);
    // With at least 2 bytes left, the subtraction cannot go negative. If 8 bytes remain, a
    // location of up to 6 bytes is accepted.
    if (length > static_cast<uint64_t>(end - p - 2))
        return false;
    Dwarf1Location location;
    DecodeLocation(p + 2, length, location);
    // The location is stepped over whatever its kind, so that the next bound or item is read from
    // its proper start.
    p += 2 + length;
    if (location.kind == 2) {
        bound = location.value;
    } else {
        WriteOxfWarning("**** Unexpected location kind=%lu encountered for array subscript",
                        static_cast<unsigned long>(location.kind));
        // An unknown low bound becomes 0 and an unknown high bound becomes the low one, which
        // makes the dimension count high - low + 1 = 1.
        bound = isLow ? 0 : low;
    }
    return true;
}

// What DecodeArraySubscript leaves for ScanArray to write: the total size in bytes, the element
// count of the outermost dimension, and the type of one such element, which is itself an array
// Type when there are several dimensions.
struct ArrayShape {
    uint32_t size = 0;
    uint32_t count = 0;
    TypeRef element = voidType();
};

// The element type of an FMT_ET item at p.
TypeRef elementType(const uint8_t* p, const uint8_t* end) {
    if (end - p < 2)
        return voidType();
    uint32_t name = ReadU16(p);
    // The item is laid out like an attribute, a 2-byte name and then the value, so an Attribute is
    // built by hand and ReadTypeAttribute does the rest. The form is in the low four bits: 0x0055
    // gives form 5.
    Attribute a{name, name & 0x0F, p + 2};
    uint32_t size = ScanUnexpectedAttribute1(a.form, a.value);
    TypeRef type = voidType();
    // The order of these tests matters: the size check keeps ReadTypeAttribute from reading a
    // value that runs past the block, and the name check limits the item to the four type
    // attributes. ReadTypeAttribute may convert another entry and write its records.
    if (size > static_cast<uint64_t>(end - a.value) ||
        (name != AT_fund_type && name != AT_mod_fund_type && name != AT_user_def_type &&
         name != AT_mod_u_d_type) ||
        !ReadTypeAttribute(a, type)) {
        WriteOxfWarning("**** Unexpected element type=%#x in DecodeArraySubscript", name);
        return voidType();
    }
    return type;
}

// The dimensions from the outermost in; every one but the outermost gets a Type record of its own.
ArrayShape DecodeArraySubscript(const uint8_t* data, uint32_t length) {
    struct Dimension {
        uint32_t low, high;
    };
    std::vector<Dimension> dimensions;
    ArrayShape shape;
    const uint8_t* p = data;
    const uint8_t* end = data + length;
    bool elementSeen = false;
    while (p < end && !elementSeen) {
        // Formats 0 to 7 are bit sets: 4 means the index type is a user type, 2 that the low bound
        // is a location, 1 that the high bound is one. Format 0 therefore takes 1 + 2 + 4 + 4 = 11
        // bytes. Format 8 introduces the element type and ends the list.
        uint32_t format = ReadU8(p++);
        if (format == 8) {
            shape.element = elementType(p, end);
            elementSeen = true;
            break;
        }
        // Nothing tells how long an unknown item is, so decoding ends here with the dimensions
        // read so far. The test also keeps the index into kFormats below 8.
        if (format > 8) {
            WriteOxfWarning("**** Unexpected format specifier=%#x in DecodeArraySubscript", format);
            break;
        }
        static const char* const kFormats[] = {"FMT_FT_C_C", "FMT_FT_C_X", "FMT_FT_X_C", "FMT_FT_X_X",
                                               "FMT_UT_C_C", "FMT_UT_C_X", "FMT_UT_X_C", "FMT_UT_X_X"};
        if (format != 0)
            WriteOxfWarning("**** %s format token encounterd for array subscript !", kFormats[format]);
        bool user = format >= 4;
        // The index type is a 4-byte entry offset for a user type and a 2-byte FT code otherwise.
        // It is stepped over and has no part in the resulting shape.
        if (end - p < (user ? 4 : 2))
            break;
        if (!user) {
            uint32_t code = ReadU16(p);
            if (code != kFtSignedInteger)
                WriteOxfWarning("**** Unexpected fundamental type=%#x in DecodeArraySubscript", code);
        }
        p += user ? 4 : 2;
        Dimension d{0, 0};
        if (!readBound(p, end, (format & 2) == 0, true, 0, d.low) ||
            !readBound(p, end, (format & 1) == 0, false, d.low, d.high))
            break;
        dimensions.push_back(d);
    }
    // Without an element item the size starts at 0 and stays 0 through the multiplications, while
    // the counts are still computed.
    uint32_t size = elementSeen ? typeSize(shape.element) : 0;
    uint32_t count = 1;
    // Runs from the innermost dimension outwards. For bounds 0..1 and 0..2 over a 4-byte element,
    // the first pass gives count 3 and size 12 and writes an array Type, which becomes the
    // element. The second gives count 2 and size 24.
    for (size_t i = dimensions.size(); i-- > 0;) {
        count = dimensions[i].high - dimensions[i].low + 1;
        size *= count;
        // The outermost dimension gets no record here, because ScanArray must write it under the
        // index reserved for the entry.
        if (i == 0)
            break;
        TypeField element = TypeFieldOf(shape.element);
        WriteOxfType("array", nullptr, static_cast<int>(size), static_cast<int>(count), element.mode,
                     element.name, element.index, -1, -1);
        // LastOxfTypeIndex has to be read right after the write, before another Type record can
        // take its place.
        shape.element = TypeRef{3, static_cast<uint32_t>(LastOxfTypeIndex())};
        SetTypeSize(LastOxfTypeIndex(), static_cast<int32_t>(size));
    }
    shape.size = size;
    shape.count = count;
    return shape;
}

void ScanMember(const Entry& entry, MemberInfo& member) {
    TraceEntry("member", entry);
    member.entryOffset = entry.offset;
    TypeRef type{0, 0};
    bool bitField = false;
    ForEachAttribute(entry, [&](const Attribute& a) {
        if (ReadTypeAttribute(a, type)) {
            bitField = false;
            return;
        }
        if (traceOnly(a))
            return;
        switch (a.name) {
        case AT_location: {
            Block b = BlockOf(a);
            Dwarf1Location location;
            DecodeLocation(b.data, b.length, location);
            if (location.kind == 2) {
                // The decoded location value of a member serves as its offset in the structure; -1
                // marks one that could not be decoded.
                member.value = static_cast<int32_t>(location.value);
            } else {
                WriteOxfWarning("**** Invalid location kind=%lu encountered for member offset",
                                static_cast<unsigned long>(location.kind));
                member.value = -1;
            }
            break;
        }
        case AT_name:
            // The name is not copied but points into the section data, which must stay loaded
            // until ScanStruct has written the member.
            member.name = reinterpret_cast<const char*>(a.value);
            WriteOxfTrace("AT_name( \"%s\" )", member.name);
            break;
        case AT_bit_offset:
            member.bitOffset = Value32(a);
            bitField = true;
            break;
        case AT_bit_size:
            member.bitSize = Value32(a);
            bitField = true;
            break;
        case AT_member:
            member.containingType = Value32(a);
            break;
        case AT_sibling:
            TraceHex("sibling", Value32(a));
            break;
        case AT_byte_size:
            TraceHex("byte_size", Value32(a));
            break;
        default:
            UnexpectedAttribute("ScanMember", a);
        }
    });
    member.kind = type.kind;
    member.type = type.value;
    if (!bitField)
        return;
    // A bit field refers to the type of its storage unit; a Type of that unit is referred to as such.
    TypeField base = TypeFieldOf(type);
    // The size and count fields of a bitfield record hold the width and the bit offset: 3 bits at
    // offset 5 are written as size 3, count 5. The member then refers to this new record instead
    // of the storage type.
    WriteOxfType("bitfield", nullptr, static_cast<int>(member.bitSize), static_cast<int>(member.bitOffset),
                 base.mode, base.name, base.index, -1, -1);
    WriteOxfTrace("Type_id=%d, type_index=%ld, bit_width=%lu, bit_offset=%lu", static_cast<int>(type.kind),
                  static_cast<long>(LastOxfTypeIndex()), static_cast<unsigned long>(member.bitSize),
                  static_cast<unsigned long>(member.bitOffset));
    member.kind = 3;
    member.type = static_cast<uint32_t>(LastOxfTypeIndex());
}

// Writes each enumerator of the list as a Member record; gives the first one's index and the count.
void WriteEnumElements(const uint8_t* list, uint32_t length, int32_t& first, int& count) {
    first = -1;
    count = 0;
    // A list whose length reaches past the file ends with the file: its last name is read no further.
    if (!InImage(list, 0))
        return;
    // The pointer is known to lie in the image at this point, so the distance to the image's end
    // is a valid upper limit for the length.
    length = std::min<uint64_t>(length, static_cast<uint64_t>(ImageEnd() - list));
    const uint8_t* end = list + length;
    // An enumerator takes at least 5 bytes: a 4-byte value and the zero that ends an empty name. A
    // name of three letters makes it 4 + 3 + 1 = 8 bytes, and p advances by that much.
    for (const uint8_t* p = list; end - p >= 5;) {
        int32_t value = static_cast<int32_t>(ReadU32(p));
        const char* name = reinterpret_cast<const char*>(p + 4);
        // Measured inside the list: the image's own measure gives nothing for a name that starts at its
        // end, which then read on beyond it.
        const void* zero = std::memchr(p + 4, 0, static_cast<size_t>(end - p - 4));
        if (!zero) {
            WriteOxfWarning("**** Enumerator name runs past its element list - list ended");
            break;
        }
        const uint32_t nameLength = static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - (p + 4));
        WriteOxfMember(name, value, -1, nullptr, 0);
        // Only the first index is kept. The enum record describes its members by first index and
        // count, so no other Member record may be written during this loop.
        if (count++ == 0)
            first = LastOxfMemberIndex();
        p += 4 + nameLength + 1;
    }
}

} // namespace

// The caller's type is left untouched when the result is false, so its default stays in force for
// an entry without a type attribute.
bool ReadTypeAttribute(const Attribute& a, TypeRef& type) {
    switch (a.name) {
    case AT_fund_type:
        type = TypeRef{1, Value32(a)};
        return true;
    case AT_user_def_type:
        // This can convert the named entry on the spot and write its Type records. Callers
        // therefore resolve their type attributes before they write a record of their own.
        type = TypeFromComplexWord(ScanComplexType(Value32(a), nullptr));
        return true;
    case AT_mod_fund_type:
    case AT_mod_u_d_type: {
        Block b = BlockOf(a);
        type = typeFromModifiedWord(ConvertModifiedType(b.data, b.length, a.name == AT_mod_fund_type));
        return true;
    }
    default:
        return false;
    }
}

TypeRef TypeFromComplexWord(int32_t word) {
    if (word < 0)
        return voidType();
    // The top three bits must be exactly 010 for a fundamental type: 0x40000008 gives kind 1 with
    // code 8, while 0x123 is taken as Type index 0x123.
    if ((static_cast<uint32_t>(word) & 0xE0000000) == kFundamentalWord)
        return TypeRef{1, static_cast<uint32_t>(word) & 0xFFFF};
    return TypeRef{3, static_cast<uint32_t>(word)};
}

// Finds where a walk continues behind an entry that ScanComplexType does not convert, either
// because the type map has it already or because the nesting is too deep. It reads attributes up
// to AT_sibling and converts nothing.
uint32_t FindSibling(uint32_t offset) {
    Entry entry;
    if (!ReadEntry(offset, entry) || entry.null())
        return kNone;
    uint32_t sibling = kNone;
    ForEachAttribute(entry, [&](const Attribute& a) {
        switch (a.name) {
        case AT_sibling:
            sibling = Value32(a);
            return false;
        case AT_name:
        case AT_ordering:
        case AT_subscr_data:
        case AT_byte_size:
        case AT_element_list:
        case AT_friends:
        case AT_private:
        case AT_protected:
        case AT_prototyped:
        case AT_public:
        case AT_start_scope:
        case AT_stride_size:
            return true;
        default:
            UnexpectedAttribute("FindSibling", a);
            return true;
        }
    });
    return sibling;
}

// The entry scanners return only the sibling offset. The type itself comes back through the type
// map, which is why the map is searched once before the scan and again after it.
int32_t ScanComplexType(uint32_t offset, uint32_t* next) {
    uint32_t following = kNone;
    int32_t word = -1;
    int32_t handle = TypeMap().find(offset);
    if (handle >= 0) {
        word = TypeMap().getTypeIndex(handle);
        // An entry can be in the map without a usable word, as a typedef is while its own named
        // type is being resolved. Callers that pass the word to TypeFromComplexWord then get void.
        if (word < 0)
            WriteOxfWarning("**** Invalid TMap entry=%d encountered (no OXF typeindex)", word);
        following = FindSibling(offset);
        WriteOxfTrace("ScanComplexType: skipping type=%#lx", static_cast<unsigned long>(offset));
    } else if (typeDepth >= kMaxTypeDepth) {
        WriteOxfWarning("**** Types nested too deeply at %#lx - not converted",
                        static_cast<unsigned long>(offset));
        // The entry is not added to the map, so a later reference from a shallower level can still
        // convert it.
        following = FindSibling(offset);
    } else {
        Entry entry;
        if (ReadEntry(offset, entry) && !entry.null()) {
            ++typeDepth;
            switch (entry.tag) {
            case TAG_array_type:
                following = ScanArray(entry);
                break;
            case TAG_class_type:
            case TAG_structure_type:
                following = ScanStruct(entry, true);
                break;
            case TAG_union_type:
                following = ScanStruct(entry, false);
                break;
            case TAG_enumeration_type:
                following = ScanEnumeration(entry);
                break;
            case TAG_subroutine_type:
                following = ScanSubroutineType(entry);
                break;
            case TAG_typedef:
                following = ScanTypedef(entry);
                break;
            default:
                WriteOxfWarning("**** TAG_??? = %#x in ScanComplexType", entry.tag);
                // An entry with any other tag is passed over by its own length. Nothing enters the
                // map for it, so the search below fails and the word is -1.
                following = offset + entry.length;
            }
            --typeDepth;
        }
        handle = TypeMap().find(offset);
        if (handle >= 0) {
            word = TypeMap().getTypeIndex(handle);
        } else {
            WriteOxfWarning("**** Unable to process complex type=%#lx", static_cast<unsigned long>(offset));
            word = -1;
        }
    }
    if (following == kNone)
        WriteOxfWarning("**** Cannot find offset to next debug element in ScanComplexType(%#lx)",
                        static_cast<unsigned long>(offset));
    if (next)
        *next = following;
    return word;
}

uint32_t ScanStruct(const Entry& entry, bool structure) {
    TraceEntry(structure ? "structure_type" : "structure_type(union)", entry);
    // Reserved before the members are walked: a member that points back to this structure finds
    // the index in the map and does not start a second conversion.
    int32_t index = reserveTypeIndex(entry.offset);
    CommonValues type;
    ForEachAttribute(entry, [&](const Attribute& a) {
        if (traceOnly(a) || ReadCommonAttribute(a, kSibling | kName | kByteSize, type))
            return;
        if (a.name == AT_friends)
            WriteOxfTrace("AT_friends( block2 size=%u )", BlockOf(a).length);
        else
            UnexpectedAttribute("ScanStruct", a);
    });
    uint32_t sibling = type.sibling, byteSize = type.byteSize;
    std::string name = type.name;
    if (name.empty())
        name = NextGeneratedName();

    // The members end with a null entry, and never reach beyond the structure's sibling: a structure
    // without children is followed directly by it.
    uint32_t end = UsableSibling(entry, sibling);
    // Members are collected first and written after the walk. Types converted on the way may write
    // Member records of their own, which would otherwise fall between this structure's members and
    // break the run that first index and count describe.
    std::vector<MemberInfo> members;
    uint32_t offset = entry.offset + entry.length;
    while (offset < SectionSize() && (end == kNone || offset < end)) {
        Entry child;
        if (!ReadEntry(offset, child) || child.null())
            break;
        uint32_t next = offset + child.length;
        if (child.tag == TAG_member) {
            MemberInfo member;
            member.name = "";
            ScanMember(child, member);
            try {
                members.push_back(member);
            } catch (const std::bad_alloc&) {
                WriteOxfWarning("**** No memory for struct member in ScanStruct(%#lx)",
                                static_cast<unsigned long>(entry.offset));
            }
        } else if (IsTypeTag(child.tag)) {
            uint32_t after = kNone;
            ScanComplexType(offset, &after);
            // A nested type is skipped together with its children by going to its sibling. An
            // offset that does not lie ahead is ignored in favour of the entry's own length, since
            // going backwards could repeat the walk without end.
            if (after != kNone && after > offset)
                next = after;
        } else {
            ++dwarvik().warnings;
            WriteOxfTrace("**** TAG_??? = %#x at %#lx, length=%#lx:", child.tag,
                          static_cast<unsigned long>(offset), static_cast<unsigned long>(child.length));
        }
        offset = next;
    }

    int32_t first = -1;
    for (const MemberInfo& member : members) {
        int32_t written = GenerateMemberRecord(member);
        if (first < 0)
            first = written;
    }
    // The count is that of the collected members, so it agrees with the records just written even
    // if one could not be stored. An empty structure has first index -1 and count 0.
    WriteOxfType(structure ? "struct" : "union", name.c_str(), static_cast<int>(byteSize),
                 static_cast<int>(members.size()), -1, nullptr, 0, first, index);
    SetTypeSize(index, static_cast<int32_t>(byteSize));
    WriteOxfTrace("End_%s at %#lx", structure ? "structure_type" : "structure_type(union)",
                  static_cast<unsigned long>(entry.offset));
    return sibling;
}

// Inner dimensions and the element type get their records while the attributes are read. The
// record for the entry itself comes last, under the reserved index, and describes the outermost
// dimension.
uint32_t ScanArray(const Entry& entry) {
    TraceEntry("array_type", entry);
    int32_t index = reserveTypeIndex(entry.offset);
    CommonValues array;
    ArrayShape shape;
    ForEachAttribute(entry, [&](const Attribute& a) {
        if (traceOnly(a) || ReadCommonAttribute(a, kSibling | kName, array))
            return;
        switch (a.name) {
        case AT_subscr_data: {
            Block b = BlockOf(a);
            shape = DecodeArraySubscript(b.data, b.length);
            break;
        }
        case AT_ordering:
            WriteOxfTrace("AT_ordering=%u )", Value32(a));
            break;
        case AT_byte_size:
        case AT_stride_size:
            WriteOxfTrace("AT_byte_size/start_scope/stride_size=%lu )",
                          static_cast<unsigned long>(Value32(a)));
            break;
        default:
            UnexpectedAttribute("ScanArray", a);
        }
    });
    TypeField element = TypeFieldOf(shape.element);
    WriteOxfType("array", nullptr, static_cast<int>(shape.size), static_cast<int>(shape.count), element.mode,
                 element.name, element.index, -1, index);
    SetTypeSize(index, static_cast<int32_t>(shape.size));
    return array.sibling;
}

uint32_t ScanSubroutineType(const Entry& entry) {
    TraceEntry("subroutine_type", entry);
    int32_t index = reserveTypeIndex(entry.offset);
    CommonValues type;
    // A subroutine type without a type attribute keeps this default and is written as a function
    // returning void.
    TypeRef returns = voidType();
    ForEachAttribute(entry, [&](const Attribute& a) {
        if (!ReadTypeAttribute(a, returns) && !traceOnly(a) &&
            !ReadCommonAttribute(a, kSibling | kName, type))
            UnexpectedAttribute("ScanArray", a);
    });
    TypeField field = TypeFieldOf(returns);
    WriteOxfType("function", nullptr, -1, -1, field.mode, field.name, field.index, -1, index);
    // Entering 0 lets typeSize find a size for a function type instead of warning that there is
    // none.
    SetTypeSize(index, 0);
    return type.sibling;
}

uint32_t ScanTypedef(const Entry& entry) {
    TraceEntry("typedef", entry);
    // Entered before the named type is resolved: a typedef that names itself then finds no type rather
    // than converting itself without end.
    int32_t handle = TypeMap().add(entry.offset);
    CommonValues typedefEntry;
    TypeRef type{0, 0};
    ForEachAttribute(entry, [&](const Attribute& a) {
        if (!ReadTypeAttribute(a, type) && !traceOnly(a) &&
            !ReadCommonAttribute(a, kSibling | kName, typedefEntry))
            UnexpectedAttribute("ScanTypedef", a);
    });
    // A typedef writes no Type record: its map word is a copy of the word of the type it names, so
    // references to it lead straight there. One for signed integer gets 0x40000008, and one
    // without a type attribute gets -1.
    int32_t word = -1;
    if (type.kind == 1)
        word = static_cast<int32_t>(kFundamentalWord | type.value);
    else if (type.kind == 3)
        word = static_cast<int32_t>(type.value);
    TypeMap().setTypeIndex(handle, word);
    return typedefEntry.sibling;
}

uint32_t ScanEnumeration(const Entry& entry) {
    TraceEntry("enumeration_type", entry);
    int32_t index = reserveTypeIndex(entry.offset);
    CommonValues type;
    Block elements;
    ForEachAttribute(entry, [&](const Attribute& a) {
        if (traceOnly(a) || ReadCommonAttribute(a, kSibling | kName | kByteSize, type))
            return;
        if (a.name == AT_element_list)
            elements = BlockOf(a);
        else
            UnexpectedAttribute("ScanEnumeration", a);
    });
    std::string name = type.name;
    int32_t first = -1;
    int count = 0;
    // The list is written only after all attributes are read, and before the enum record, which
    // needs the first index and the count. Without a list these stay -1 and 0.
    if (elements.data)
        WriteEnumElements(elements.data, elements.length, first, count);
    if (name.empty())
        name = NextGeneratedName();
    WriteOxfType("enum", name.c_str(), static_cast<int>(type.byteSize), count, -1, nullptr, 0, first, index);
    SetTypeSize(index, static_cast<int32_t>(type.byteSize));
    return type.sibling;
}

} // namespace dw1

uint32_t ConvertModifiedType(const uint8_t* block, uint32_t length, bool isFundamental) {
    using namespace dw1;
    // The block holds one byte per modifier and then the base type, a 2-byte FT code or a 4-byte
    // entry offset. A fundamental block of 4 bytes thus has 2 modifiers.
    uint32_t baseSize = isFundamental ? 2 : 4;
    if (length < baseSize) {
        WriteOxfWarning("**** Modified type of %u bytes has no base type", length);
        return kModifiedFundamental | kFtVoid;
    }
    uint32_t modifiers = length - baseSize;
    TypeRef built;
    bool resolved = true;
    if (isFundamental) {
        built = TypeRef{1, ReadU16(block + modifiers)};
    } else {
        int32_t word = ScanComplexType(ReadU32(block + modifiers), nullptr);
        // A pointer to a type that cannot be resolved points to void.
        resolved = word >= 0;
        built = TypeFromComplexWord(word);
    }
    // Modifiers apply from the one next to the base outwards, hence the backward loop. Two pointer
    // modifiers write two records: the first points to the base, the second to the first record,
    // and the second is the result.
    for (uint32_t i = modifiers; i-- > 0;) {
        uint32_t modifier = block[i];
        switch (modifier) {
        case 1: // MOD_pointer_to
        case 2: // MOD_reference_to
        {
            TypeField target = TypeFieldOf(built);
            WriteOxfType("pointer", nullptr, static_cast<int>(PointerSize()), -1, target.mode, target.name,
                         target.index, -1, -1);
            SetTypeSize(LastOxfTypeIndex(), static_cast<int32_t>(PointerSize()));
            built = TypeRef{3, static_cast<uint32_t>(LastOxfTypeIndex())};
            resolved = true;
            break;
        }
        case 3:
            WriteOxfWarning("**** CONST modifier - ignored");
            break;
        case 4:
            WriteOxfWarning("**** VOLATILE modifier - ignored");
            break;
        default:
            WriteOxfWarning("**** Unimplemented type modifier=%u encountered", modifier);
        }
    }
    // Reached with an unresolved base only when no pointer or reference modifier was applied.
    // typeFromModifiedWord turns kNone into void.
    if (!resolved)
        return kNone;
    return built.kind == 1 ? kModifiedFundamental | built.value : built.value;
}
