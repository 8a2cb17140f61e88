/*
 * Turns the type descriptions of a TASKING object file into numbered FST type records.
 * tk_scan_types reads one block; ScanType picks a reader by code, and the readers recurse into
 * component types, take a number from tk_type_map_add and then write the record at that number's
 * position. A reference to an index not yet defined is stored with a mark, and the later
 * definition of that index starts UpdateTypes, which replaces marks in the records already
 * written. Bitfields are laid out once their structure and type are both known.
 * tk_update_symbol_types belongs after the last block, since it looks symbols up in whatever map
 * is current.
 */
#include "TaskingTypes.h"

#include "Decoding.h"
#include "Records.h"
#include "TaskingReader.h"

#include <algorithm>
#include <cctype>
#include <strings.h>

namespace halvscan {

namespace {

using namespace ieee695;
using fst::getU16;
using fst::getU32;
using fst::putU16;
using fst::putU32;

// Descriptions nest this deep in real programs many times over; deeper ones are damaged files that would
// otherwise exhaust the stack.
constexpr int kDeepestType = 64;
// The bits below kUnresolvedMark: masking a marked reference with these gives back the TASKING
// index.
constexpr uint32_t kIndexBits = 0x7FFFFF;
// Bytes per element in member, parameter and enumerator lists: value at 0, name at 4, type at 8,
// and a last word that stays zero.
constexpr size_t kEntry = 16;
// Unsigned unit types. The signed partner of each is one higher, so 7 becomes 8 and 3 becomes 4,
// which is why the layout code adds 1 for signed fields.
constexpr uint32_t kUlong = 7, kUshort = 3, kUchar = 1, kUint = 5;

bool is_signed(uint32_t type) {
    return type == 2 || type == 4 || type == 6 || type == 8;
}

// The position is taken before the resize and the addresses after it, because growing the vector
// may move its storage.
void append_entry(std::vector<uint8_t>& list, uint32_t value, uint32_t name, uint32_t type) {
    size_t at = list.size();
    list.resize(at + kEntry);
    putU32(&list[at], value);
    putU32(&list[at + 4], name);
    putU32(&list[at + 8], type);
}

} // namespace

uint32_t TaskingContext::number_or(const char* message) {
    uint32_t value = 0;
    if (!ieee_number(c.in, t, value))
        t.fatal_error(message, static_cast<unsigned long>(c.in.offset()));
    return value;
}

// Begins an empty type map for the next module while FST numbers run on. The old entries must be
// counted into base_ before they are cleared: after a first module with 10 entries base_ is 10,
// and the next type gets kFirstUserType + 10.
void TaskingTypes::start_module() {
    base_ += static_cast<uint32_t>(entries_.size());
    entries_.clear();
    numbers_.clear();
    unresolved_.clear();
    unresolvedCount_ = 0;
    updating_ = false;
    typedefs_.clear();
}

// Reads NN records, which give a name, and TY records, which define a type under that name, until
// BE. A TY must refer to the name index read last, and that index stays valid after use, so
// several TY records may follow one NN.
void TaskingTypes::tk_scan_types() {
    auto& t = x_.t;
    auto& in = x_.c.in;
    if (x_.verbose())
        t.print("Scanning types...\n");
    start_module();
    std::optional<uint32_t> nameIndex;
    std::string name;
    for (;;) {
        in.begin_record();
        uint8_t code = in.get();
        if (code == kNN) {
            nameIndex = x_.c.required_number();
            char text[256];
            ieee_name(in, text, sizeof text);
            name = text;
            if (x_.verbose())
                t.print("TypeName=%s, ref_idx=%lu\n", name.c_str(), static_cast<unsigned long>(*nameIndex));
        } else if (code == kTY) {
            uint32_t index = x_.c.required_number();
            if (in.get() != 0xCE)
                x_.c.unexpected();
            uint32_t ref = 0;
            if (!ieee_number(in, t, ref) || !nameIndex || ref != *nameIndex)
                t.fatal_error("Unexpected type ident at %lx\n", static_cast<unsigned long>(in.record()));
            if (x_.verbose())
                t.print("Type=%lu, ref_idx=%lu\n", static_cast<unsigned long>(index),
                        static_cast<unsigned long>(ref));
            // Indices below 256 denote built-in types in CvtTkTypeIndex, so a definition under
            // such an index could not be found again.
            if (index < 256)
                t.fatal_error("Unrecognized compound type at %lX\n", static_cast<unsigned long>(in.record()));
            bool bitfield = false;
            ScanType(index, 0, bitfield, name);
        } else if (code == kBE) {
            if (x_.verbose())
                t.print("End scanning types\n");
            return;
        } else {
            x_.c.unexpected();
        }
    }
}

// Reads one description and returns its FST number, which may be a built-in type, a record or a
// marked reference. Levels 0 to 64 are accepted; level 65 ends in the unexpected-input path.
uint32_t TaskingTypes::ScanType(uint32_t tk, int level, bool& isBitfield, const std::string& name) {
    auto& t = x_.t;
    if (level > kDeepestType)
        x_.c.unexpected();
    uint32_t code = x_.number_or("Cannot scan type index at %lX\n");
    if (x_.verbose())
        t.print("ScanType(tk_idx=%lu, level=%d) type_idx=%#lx (%c)\n", static_cast<unsigned long>(tk), level,
                static_cast<unsigned long>(code),
                code < 0x80 && std::isprint(static_cast<int>(code)) ? static_cast<int>(code) : ' ');
    // Only the outermost description defines an index. Components carry 0, which keeps them out of
    // both lookup maps although they may still get a record.
    TypeScan s{code, level == 0 ? tk : 0, level, isBitfield, name};
    static constexpr struct {
        uint32_t code;
        uint32_t (TaskingTypes::*scan)(TypeScan&);
    } scanners[] = {
        {'x', &TaskingTypes::scan_function},     {'Z', &TaskingTypes::scan_array},
        {'n', &TaskingTypes::scan_n_qualifier},  {'O', &TaskingTypes::scan_pointer},
        {'P', &TaskingTypes::scan_pointer},      {'S', &TaskingTypes::scan_compound},
        {'U', &TaskingTypes::scan_compound},     {'N', &TaskingTypes::scan_enumeration},
        {'T', &TaskingTypes::scan_typedef_code}, {'t', &TaskingTypes::scan_typedef_code},
        {'g', &TaskingTypes::scan_bitfield},     {'Q', &TaskingTypes::scan_qualifier},
    };
    for (const auto& r : scanners)
        if (r.code == code)
            return (this->*r.scan)(s);
    // A code without a reader is itself a type index, so a component can be a plain reference to a
    // type defined elsewhere.
    return scan_basic_type(s);
}

// Reads a component in place, one level deeper and without a name, so a structure or enumeration
// found here is stored with name 0.
uint32_t TaskingTypes::nested(TypeScan& s) {
    return ScanType(0, s.level + 1, s.nestedBitfield, "");
}

uint32_t TaskingTypes::finish_type(uint32_t number, Record& r) {
    put_type(number, r);
    return number;
}

// The fields are consumed strictly in file order: attribute, two unused numbers, result type,
// parameter count, parameter types, one more unused number and an optional last one. The function
// takes its number between the result and the parameters, so records made for the parameters get
// higher numbers.
uint32_t TaskingTypes::scan_function(TypeScan& s) {
    auto& t = x_.t;
    Record r{};
    const char* invalid = "Invalid function type encountered at %lX\n";
    uint32_t attribute = x_.number_or(invalid);
    x_.number_or(invalid);
    x_.number_or(invalid);
    uint32_t result = nested(s);
    uint32_t number = tk_type_map_add(s.own);
    uint32_t count = x_.c.required_number();
    // All ones in place of a count means there are no parameter descriptions to read.
    if (count == 0xFFFFFFFF)
        count = 0;
    std::vector<uint8_t> params;
    for (uint32_t i = 0; i < count; ++i)
        append_entry(params, 0, 0, nested(s));
    x_.c.required_number();
    uint32_t father = 0;
    ieee_number(x_.c.in, t, father);
    r[4] = fst::kFunction;
    putU32(&r[8], result);
    // Moves two attribute bits to their places in the record: bit 1 stays 2 and bit 5 becomes 8,
    // so an attribute of 0x22 is stored as 10.
    r[12] = static_cast<uint8_t>((attribute & 2 ? 2 : 0) + (attribute & 0x20 ? 8 : 0));
    // UpdateTypes walks the parameter list by this byte when it replaces marks.
    r[13] = static_cast<uint8_t>(count);
    putU32(&r[16], store_list(params));
    return finish_type(number, r);
}

uint32_t TaskingTypes::scan_array(TypeScan& s) {
    Record r{};
    uint32_t element = nested(s);
    uint32_t bound = x_.number_or("Invalid C array type encountered at %lX\n");
    // The file gives the highest index, not the length: a bound of 9 makes 10 elements, and with
    // 4-byte elements the size is 40. All ones marks an array without a bound, stored with count
    // and size 0.
    uint32_t count = bound == 0xFFFFFFFF ? 0 : bound + 1;
    uint32_t number = tk_type_map_add(s.own);
    r[4] = fst::kArray;
    putU32(&r[8], x_.t.type_size(element) * count);
    putU32(&r[12], count);
    putU32(&r[16], element);
    return finish_type(number, r);
}

// Here the base type stands between the two numbers, whereas scan_qualifier reads its number
// first; the reading order must follow the file. A kind other than 3 is only reported in verbose
// mode and does not change the result.
uint32_t TaskingTypes::scan_n_qualifier(TypeScan& s) {
    uint32_t kind = x_.number_or("Invalid N qualifier encountered at %lX\n");
    if (kind != 3 && x_.verbose())
        x_.t.print("**** Unexpected n pointer qualifier kind=%lu\n", static_cast<unsigned long>(kind));
    uint32_t base = nested(s);
    uint32_t lexical = x_.number_or("Invalid pointer type encountered at %lX\n");
    return attribute_type(s, base, lexical);
}

// The attribute record both qualifiers make.
uint32_t TaskingTypes::attribute_type(TypeScan& s, uint32_t base, uint32_t qualifier) {
    Record r{};
    uint32_t number = tk_type_map_add(s.own);
    r[4] = fst::kAttribute;
    putU32(&r[8], base);
    r[12] = static_cast<uint8_t>(qualifier);
    return finish_type(number, r);
}

// 'O' is a near pointer, 'P' a far one.
uint32_t TaskingTypes::scan_pointer(TypeScan& s) {
    auto& t = x_.t;
    Record r{};
    uint32_t target = nested(s);
    uint32_t number = tk_type_map_add(s.own);
    r[4] = fst::kPointer;
    putU32(&r[8], target);
    r[12] = s.code == 'O' ? 1 : 3;
    r[13] = t.targetPointerSize;
    // On this family the width depends on the pointer's code, 2 bytes for 'O' and 3 for 'P', and
    // replaces the target's general pointer size.
    if (x_.family == kFamily196 && !x_.c166)
        r[13] = s.code == 'O' ? 2 : 3;
    return finish_type(number, r);
}

// 'S' is a structure, 'U' a union; a structure whose first two members share their offset is one too.
uint32_t TaskingTypes::scan_compound(TypeScan& s) {
    auto& t = x_.t;
    Record r{};
    uint32_t size = x_.number_or("Invalid struct type encountered at %lX\n");
    uint32_t list = 0;
    bool isStruct = true;
    // Members are read before the structure takes its number. If structure 300 has a pointer to
    // 300, the pointer's record is written with a mark first; tk_type_map_add(300) then finds 300
    // among the unresolved indices and its update pass fills in the pointer.
    uint32_t count = ScanMembers(size, list, isStruct, s.level);
    uint32_t number = tk_type_map_add(s.own);
    r[4] = s.code == 'U' || !isStruct ? fst::kUnion : fst::kStruct;
    std::string text = s.name;
    putU32(&r[8], text.empty() ? 0 : t.store_name(text));
    putU32(&r[12], size);
    putU32(&r[16], list);
    // Sixteen bits suffice, because store_list stops the run above 4095 entries.
    putU16(&r[20], count);
    return finish_type(number, r);
}

uint32_t TaskingTypes::scan_enumeration(TypeScan& s) {
    auto& t = x_.t;
    Record r{};
    uint32_t list = 0, size = 0;
    uint32_t count = ScanEnumItems(list, size);
    uint32_t number = tk_type_map_add(s.own);
    r[4] = fst::kEnumeration;
    std::string text = s.name;
    putU32(&r[8], text.empty() ? 0 : t.store_name(text));
    putU32(&r[12], list);
    putU32(&r[16], count);
    // Picks the signed type of the enumeration's byte size: 1 gives 2, 2 gives 4 and 4 gives 8.
    // Other sizes, including 0 when the file gave none, become 6.
    putU32(&r[20], size == 1 ? 2 : size == 2 ? 4 : size == 4 ? 8 : 6);
    return finish_type(number, r);
}

uint32_t TaskingTypes::scan_typedef_code(TypeScan& s) {
    uint32_t base = x_.number_or(s.code == 'T' ? "Invalid 'T' typedef encountered at %lX\n"
                                               : "Invalid 't' typedef encountered at %lX\n");
    return scan_typedef(s.own, base, s.name);
}

// A one-bit unsigned field of a type named "bit" is the processor's bit type, not a bitfield.
uint32_t TaskingTypes::scan_bitfield(TypeScan& s) {
    auto& t = x_.t;
    Record r{};
    const char* invalid = "Invalid bitfield type encountered at %lX\n";
    uint32_t isSigned = x_.number_or(invalid);
    uint32_t bits = x_.number_or(invalid);
    // This number may be absent, and its value is not used; reading it only moves past it.
    uint32_t ignored = 0;
    ieee_number(x_.c.in, t, ignored);
    if (!isSigned && bits == 1 && strcasecmp(s.name.c_str(), "bit") == 0) {
        // Only the typedef map learns the index, so no record is made and a member of this type is
        // treated as an ordinary one.
        tk_typedef_add(s.own, 12);
        return 12;
    }
    s.isBitfield = true;
    // Cleared first because tk_type_map_add may run an update pass that sets it. A value other
    // than 0 afterwards names a structure whose last marks were waiting for this bitfield.
    resolvedStruct_ = 0;
    uint32_t number = tk_type_map_add(s.own);
    uint32_t resolved = resolvedStruct_;
    r[4] = fst::kBitfield;
    r[8] = 0;
    r[9] = static_cast<uint8_t>(bits);
    // Bit position 0 and a long unit are provisional; place_bitfield works out the real ones in a
    // copy for each member.
    putU32(&r[12], isSigned ? 8 : 7);
    // The record must be written before the structure is resolved, since that step recognises
    // bitfield members by reading their records.
    put_type(number, r);
    if (resolved != 0)
        ResolveStructureBitfields(resolved);
    return number;
}

uint32_t TaskingTypes::scan_qualifier(TypeScan& s) {
    uint32_t qualifier = x_.number_or("Invalid Q qualifier encountered at %lX\n");
    uint32_t base = nested(s);
    return attribute_type(s, base, qualifier);
}

// Makes no record: the index being defined becomes another name for the type the code denotes,
// through the typedef map.
uint32_t TaskingTypes::scan_basic_type(TypeScan& s) {
    uint32_t result = CvtTkTypeIndex(s.code);
    tk_typedef_add(s.own, result);
    return result;
}

// A typedef of a built-in type, or of an index that is itself only an alias, becomes an alias too.
// A typedef of a type with a record gets a copy of that record under its own number. The copy of a
// structure points to the same member list as the original, so marks replaced in that list are
// replaced for both.
uint32_t TaskingTypes::scan_typedef(uint32_t tk, uint32_t base, const std::string& name) {
    uint32_t result = 0;
    if (base < 256) {
        result = CvtTkTypeIndex(base);
        tk_typedef_add(tk, result);
        return result;
    }
    if (tk_typedef_find(base, result)) {
        tk_typedef_add(tk, result);
        return result;
    }
    // The base is looked up before the new index enters the map; otherwise a typedef naming itself
    // would find its own blank record.
    std::optional<uint32_t> b = tk_type_map_find(base);
    result = tk_type_map_add(tk);
    Record r{};
    if (b && (*b & kUnresolvedMark)) {
        x_.t.print("WARNING: Debug record for type %s corrupted. Type ignored.\n", name.c_str());
    } else if (b && *b >= fst::kFirstUserType && read_type(*b, r)) {
        put_type(result, r);
        return result;
    }
    // The number has a record all the same, so that later numbers keep their positions: a placeholder
    // that stands for uchar as the output writes attribute types.
    r = {};
    r[4] = fst::kAttribute;
    putU32(&r[8], 1);
    put_type(result, r);
    return result;
}

// Reads members until no name follows, stores them as one list and returns their count. The list
// position and the structure-or-union finding go back through the references.
uint32_t TaskingTypes::ScanMembers(uint32_t structSize, uint32_t& list, bool& isStruct, int level) {
    auto& t = x_.t;
    auto& in = x_.c.in;
    if (x_.verbose())
        t.print("ScanMembers()...\n");
    Layout l;
    l.structSize = structSize;
    isStruct = true;
    std::vector<uint8_t> entries;
    uint32_t count = 0;
    uint32_t offset = 0;
    bool lastBitfield = false;
    std::vector<uint32_t> offsets;
    char text[33];
    while (ieee_name(in, text, sizeof text) != 0) {
        std::string name = text;
        if (x_.verbose())
            t.print("Elem%lu: name=%s, ", static_cast<unsigned long>(count), name.c_str());
        bool flag = false;
        uint32_t type = ScanType(0, level + 1, flag, name);
        if (x_.verbose())
            t.print("tidx=%u, ", type);
        Record field{};
        // The record decides, not the flag from ScanType, so a member that refers by index to a
        // bitfield defined earlier is recognised as well. A marked type cannot be examined yet and
        // is entered as an ordinary member until ResolveStructureBitfields.
        bool bitfield = type >= fst::kFirstUserType && !(type & kUnresolvedMark) && read_type(type, field) &&
                        field[4] == fst::kBitfield;
        // The number is a byte offset for ordinary members but a bit displacement for bitfields,
        // which place_bitfield converts to the byte offset of the unit.
        ieee_number(in, t, offset);
        uint32_t memberOffset = offset;
        if (!bitfield) {
            // An ordinary member ends the run of bitfields, so the next one starts its unit at its
            // own byte.
            l.newUnit = true;
            if (x_.verbose())
                t.print("offset=%lu\n", static_cast<unsigned long>(offset));
        } else {
            if (x_.verbose())
                t.print("nof_bits=%u, bit displacement=%lu\n", field[9], static_cast<unsigned long>(offset));
            memberOffset = place_bitfield(l, field, offset, type);
        }
        lastBitfield = bitfield;
        std::string stored = name;
        append_entry(entries, memberOffset, t.store_name(stored), type);
        offsets.push_back(memberOffset);
        ++count;
    }
    // Bitfields in one unit share a byte offset without overlapping, so equal offsets count as a
    // union only when the last member is no bitfield. Two ordinary members at 0 and 0 give a
    // union.
    if (count >= 2 && offsets[0] == offsets[1] && !lastBitfield)
        isStruct = false;
    list = store_list(entries);
    if (x_.verbose())
        t.print("End ScanMembers(), nof_elem=%lu\n", static_cast<unsigned long>(count));
    return count;
}

// Works on a copy of the field's record, because several members may refer to one bitfield type
// and each needs its own position. The copy gets a number without a TASKING index, and that number
// replaces the member's type.
uint32_t TaskingTypes::place_bitfield(Layout& l, const Record& field, uint32_t displacement,
                                      uint32_t& number) {
    auto& t = x_.t;
    Record r = field;
    uint32_t offset = 0;
    if (x_.family == kFamilyTriCore) {
        offset = AlignBitfield(l, displacement, field[9], r);
    } else {
        if (l.newUnit)
            l.unitOffset = displacement / 8;
        uint32_t unit = GetBitfieldUnit(l, field[9], displacement);
        if (is_signed(getU32(&field[12])))
            unit += 1;
        uint32_t bits = 8 * t.type_size(unit);
        // The position within the unit. In an 8-byte structure with a 4-byte ulong, displacements
        // 0 and 5 share the unit at byte 0 with positions 0 and 5, while 32 opens a unit at byte 4
        // with position 0.
        r[8] = static_cast<uint8_t>(bits ? displacement % bits : displacement);
        putU32(&r[12], unit);
        l.newUnit = false;
        // Read only now, because GetBitfieldUnit may have moved the unit forward.
        offset = l.unitOffset;
    }
    number = tk_type_map_add(0);
    put_type(number, r);
    if (x_.verbose()) {
        t.print("m BITFIELD(0)=%u nof_bits=%u, displ=%u in type=%u\n", number, r[9], r[8], getU32(&r[12]));
        t.print("offset in struct=%lu\n", static_cast<unsigned long>(offset));
    }
    return offset;
}

// Keeps the current unit while the field starts before its end; otherwise opens one directly
// behind it with the first candidate that still fits in the structure. In a 6-byte structure with
// 4-byte ulong and 2-byte ushort, the first unit is a ulong and the one at byte 4 a ushort, since
// 4 + 4 exceeds 6.
uint32_t TaskingTypes::GetBitfieldUnit(Layout& l, uint32_t bits, uint32_t displacement) {
    auto& t = x_.t;
    const uint64_t s = l.structSize;
    if (displacement > 8 * s && x_.verbose())
        t.print("**** Bitfield [nof_bits=%d, displacement=%d] does not fit into Parent [size=%ld bits]\n",
                static_cast<int>(bits), static_cast<int>(displacement), static_cast<long>(8 * s));
    // The sum is made in 64 bits so that a large offset from the file cannot wrap around.
    uint64_t end = uint64_t{l.unitOffset} + l.unitSize;
    if (displacement >= 8 * end) {
        l.unitOffset = static_cast<uint32_t>(end);
        // Zero means that no candidate has fitted; the check after the loop then falls back to a
        // single byte.
        l.unitType = 0;
        for (uint32_t candidate : {kUlong, kUshort, kUchar, kUint}) {
            uint32_t size = t.type_size(candidate);
            if (uint64_t{l.unitOffset} + size <= s) {
                l.unitType = candidate;
                l.unitSize = size;
                break;
            }
        }
        if (l.unitType == 0) {
            l.unitType = kUchar;
            l.unitSize = 1;
            if (x_.verbose())
                t.print("**** Cannot get type of bitfield parent at %#lx, assuming CHAR\n",
                        static_cast<unsigned long>(x_.c.in.offset()));
        }
    }
    return l.unitType;
}

// Chooses the smallest unit of 8, 16 or 32 bits that holds a field of n bits at bit d, keeping to
// the current unit's start where possible. A 4-bit field at bit 3 gets a byte at offset 0; another
// at bit 8 then ends at bit 12 of that start, so it gets a ushort at offset 0, position 8.
uint32_t TaskingTypes::AlignBitfield(Layout& l, uint32_t d, uint32_t n, Record& r) {
    const bool signedUnit = is_signed(getU32(&r[12]));
    if (n < 9 && (d % 8) + n < 9) {
        r[8] = static_cast<uint8_t>(d % 8);
        putU32(&r[12], kUchar);
        // The byte form holds only for the first unit or one starting at this same byte. In other
        // cases the values just set in the record are overwritten further down.
        if (l.unitType == 0 || l.unitOffset == d / 8) {
            if (signedUnit)
                putU32(&r[12], 2);
            l.unitOffset = d / 8;
            l.unitType = kUchar;
            return d / 8;
        }
    }
    // Without a unit the search starts at the even byte at or below the field.
    int64_t start = l.unitType != 0 ? l.unitOffset : (d / 16) * 2;
    int64_t rel = 0;
    uint32_t unit = 0;
    // The first try measures from the current unit, the second from the field's own even byte.
    // With a unit at 0 and 4 bits at bit 40, the first end is 44 and fits nothing; the second
    // start is byte 4, giving position 8, end 12 and a ushort.
    for (int attempt = 0; attempt < 2 && unit == 0; ++attempt) {
        rel = int64_t{d} - 8 * start;
        int64_t end = rel + n;
        unit = end <= 8 ? kUchar : end <= 16 ? kUshort : end <= 32 ? kUlong : 0;
        if (unit == 0 && attempt == 0)
            start = (d / 16) * 2;
    }
    if (unit == 0) {
        if (x_.verbose())
            x_.t.print("**** Cannot align bitfield: displ=%d, nof_bits=%d, assuming ULONG\n",
                       static_cast<int>(d), static_cast<int>(n));
        unit = kUlong;
    }
    r[8] = static_cast<uint8_t>(rel);
    putU32(&r[12], unit + (signedUnit ? 1 : 0));
    l.unitOffset = static_cast<uint32_t>(start);
    l.unitType = unit;
    return static_cast<uint32_t>(start);
}

// Lays out members whose bitfield types were defined after the structure. ScanMembers could only
// store their bit displacements as they came; here each becomes a unit offset and gets a record of
// its own. Unions and structures without a list are left as they are.
void TaskingTypes::ResolveStructureBitfields(uint32_t type) {
    auto& t = x_.t;
    Record s{};
    if (!read_type(type, s) || s[4] != fst::kStruct || getU32(&s[16]) == 0)
        return;
    if (x_.verbose()) {
        t.print("Resolve Structure Bitfields: fst_ti=%d\n", static_cast<int>(type));
        t.print("STRUCT %u: size=%lu, nof_elem=%u\n", type, static_cast<unsigned long>(getU32(&s[12])),
                getU16(&s[20]));
    }
    Layout l;
    l.structSize = getU32(&s[12]);
    const uint32_t list = getU32(&s[16]);
    for (uint32_t i = 0; i < getU16(&s[20]); ++i) {
        uint8_t entry[kEntry];
        int32_t at = static_cast<int32_t>(list + i * kEntry);
        if (!t.image.read_at(at, entry, sizeof entry))
            t.fatal_error("Error: cannot read temporary buffer\n");
        uint32_t member = getU32(entry + 8);
        Record field{};
        if (member < fst::kFirstUserType || (member & kUnresolvedMark) || !read_type(member, field) ||
            field[4] != fst::kBitfield) {
            if (x_.verbose())
                t.print("   %2u: not Bitfield type=%u ****\n", i, member);
            continue;
        }
        l.newUnit = true;
        uint32_t number = 0;
        uint32_t offset = place_bitfield(l, field, getU32(entry), number);
        // Offset and type change together and the entry goes back to the place it came from, so
        // the list position in the structure's record stays valid.
        putU32(entry, offset);
        putU32(entry + 8, number);
        if (!t.image.transfer(1, entry, sizeof entry, at))
            t.fatal_error("Error: not enough memory\n");
    }
}

// Returns the number of enumerators and passes back their list and the size byte. If a name comes
// first the size remains 0.
uint32_t TaskingTypes::ScanEnumItems(uint32_t& list, uint32_t& size) {
    auto& t = x_.t;
    auto& in = x_.c.in;
    if (x_.verbose())
        t.print("ScanEnumItems()...\n");
    std::vector<uint8_t> entries;
    uint32_t count = 0;
    uint32_t value = 0;
    bool sizeTaken = false;
    for (;;) {
        char text[33];
        if (ieee_name(in, text, sizeof text) == 0) {
            // The size comes in place of the first name; after it, what is no name ends the list, also
            // when no enumerator came.
            if (count > 0 || sizeTaken)
                break;
            size = in.get();
            sizeTaken = true;
            if (x_.verbose())
                t.print("ScanEnumItems(), size of enum =%lu\n", static_cast<unsigned long>(size));
            continue;
        }
        std::string name = text;
        ieee_number(in, t, value);
        if (x_.verbose())
            t.print("Item%lu: name=%s, value=%lu\n", static_cast<unsigned long>(count), name.c_str(),
                    static_cast<unsigned long>(value));
        // Enumerators use the same entry layout as members, with their value in place of the
        // offset and no type.
        append_entry(entries, value, t.store_name(name), 0);
        ++count;
    }
    list = store_list(entries);
    if (x_.verbose())
        t.print("End ScanEnumItems(), nof_elem=%lu\n", static_cast<unsigned long>(count));
    return count;
}

uint32_t TaskingTypes::store_list(const std::vector<uint8_t>& entries) {
    // Position 0 stands for an absent list, which the walks over lists test for.
    if (entries.empty())
        return 0;
    // The length is handed on in 16 bits, so 4095 entries of 16 bytes (65520) are the most that
    // one list can hold.
    if (entries.size() > UINT16_MAX)
        x_.t.fatal_error("Error: not enough memory\n");
    return x_.t.store_data(entries.data(), static_cast<uint16_t>(entries.size()));
}

// The typedef map is asked first, because a miss in tk_type_map_find outside an update pass
// registers the index as unresolved. The final 0 arises only during such a pass.
uint32_t TaskingTypes::CvtTkTypeIndex(uint32_t index) {
    if (index < 256)
        return halvscan::CvtTkTypeIndex(x_.t, x_.family, x_.c166, index);
    uint32_t type = 0;
    if (tk_typedef_find(index, type))
        return type;
    return tk_type_map_find(index).value_or(0);
}

uint32_t TaskingTypes::tk_type_map_add(uint32_t tk) {
    auto& t = x_.t;
    // The number follows from the position, so each call must add exactly one entry and one
    // record, also for types without an index. Adding type records by another way would shift the
    // numbers against their rows.
    uint32_t number = fst::kFirstUserType + base_ + static_cast<uint32_t>(entries_.size());
    // Every number owns the record at its position from the start, so that records added while this
    // type's parts are read (a function's parameters) come after it.
    Record r{};
    putU32(&r[0], number);
    t.add_type_record(r.data());
    entries_.push_back(tk);
    // A repeated index replaces the earlier number, so lookups find the newest definition.
    if (tk != 0)
        numbers_[tk] = number;
    // The pass runs only when an earlier reference waits for this index, and after the map knows
    // it. The caller has not written its own record yet, so marks still held in its local copy are
    // not reached.
    if (tk != 0 && unresolvedCount_ != 0 &&
        std::find(unresolved_.begin(), unresolved_.end(), tk) != unresolved_.end()) {
        if (x_.verbose())
            t.print("Run UpdateTypes for fst_ti=%u as tk_ti=%lu\n", number, static_cast<unsigned long>(tk));
        UpdateTypes();
    }
    return number;
}

// The number goes in last, which lets scan_typedef hand over another type's record and still store
// it under its own number. There is no range check: the number must come from tk_type_map_add.
void TaskingTypes::put_type(uint32_t number, Record& r) {
    putU32(&r[0], number);
    x_.t.write_staged(fst::Staged::Types, number - fst::kFirstUserType, r.data(), r.size());
}

// Built-in types and numbers beyond the table give false and leave the caller's record untouched.
bool TaskingTypes::read_type(uint32_t number, Record& r) {
    if (number < fst::kFirstUserType || number - fst::kFirstUserType >= x_.t.header.typeCount)
        return false;
    x_.t.read_staged(fst::Staged::Types, number - fst::kFirstUserType, r.data(), r.size());
    return true;
}

bool TaskingTypes::is_kind(uint32_t type, uint8_t kind) {
    Record r{};
    return !(type & kUnresolvedMark) && read_type(type, r) && r[4] == kind;
}

// A lookup without side effects; on a miss the output keeps its value, and tk_update_symbol_types
// relies on that.
bool TaskingTypes::tk_type_map_search(uint32_t tk, uint32_t& type) const {
    auto found = numbers_.find(tk);
    if (found == numbers_.end())
        return false;
    type = found->second;
    return true;
}

// Returns the number if known, nothing during an update pass, and otherwise a marked reference: an
// unknown index 300 (0x12C) comes back as 0x80012C.
std::optional<uint32_t> TaskingTypes::tk_type_map_find(uint32_t tk) {
    auto& t = x_.t;
    uint32_t type = 0;
    if (tk_type_map_search(tk, type))
        return type;
    // The pass asks again about marks that were already counted, so counting them here would keep
    // the total from reaching zero.
    if (updating_) {
        if (x_.verbose())
            t.print("TMAP Update:Cannot find TASKING_type=%ld yet\n", static_cast<long>(tk));
        return std::nullopt;
    }
    // The count goes up with each reference while the list holds an index once: two pointers to an
    // unknown 300 make a count of 2 and one list entry.
    ++unresolvedCount_;
    if (x_.verbose())
        t.print("TMAP:Cannot find TASKING_type=%ld about %lX, storing as unresolved\n", static_cast<long>(tk),
                static_cast<unsigned long>(x_.c.in.offset()));
    if (std::find(unresolved_.begin(), unresolved_.end(), tk) == unresolved_.end())
        unresolved_.push_back(tk);
    // The mark carries the index alone: the update pass compares it so in every module.
    return (tk & kIndexBits) | kUnresolvedMark;
}

// Replaces one mark and takes it off the count. All ones also has the mark bit set but is no
// reference, so it stays. Callers must have updating_ set, or a miss would be registered as a new
// reference.
bool TaskingTypes::resolve(uint32_t& field) {
    if (!(field & kUnresolvedMark) || field == 0xFFFFFFFF)
        return false;
    std::optional<uint32_t> found = tk_type_map_find(field & kIndexBits);
    if (!found)
        return false;
    field = *found;
    if (unresolvedCount_ > 0)
        --unresolvedCount_;
    return true;
}

// Goes through this module's records and replaces the marks whose index is now in the map,
// stopping early once none are left to resolve. Marks for other indices stay for a later pass.
void TaskingTypes::UpdateTypes() {
    auto& t = x_.t;
    if (x_.verbose())
        t.print("Updating types, unresolved count=%d\n", static_cast<int>(unresolvedCount_));
    updating_ = true;
    // Marks only stand in this module's records: earlier modules had maps of their own.
    for (uint32_t p = base_; p < t.header.typeCount && unresolvedCount_ != 0; ++p) {
        Record r{};
        t.read_staged(fst::Staged::Types, p, r.data(), r.size());
        const uint32_t number = p + fst::kFirstUserType;
        auto field = [&](size_t at, const char* label) {
            uint32_t v = getU32(&r[at]);
            // Kept for the message, since resolve overwrites the value.
            uint32_t tk = v & kIndexBits;
            if (!resolve(v))
                return;
            putU32(&r[at], v);
            t.write_staged(fst::Staged::Types, p, r.data(), r.size());
            if (x_.verbose())
                t.print("%s:Updated tk_ti=%ld as fst_ti=%u\n", label, static_cast<long>(tk), v);
        };
        // Replaces marks in a stored list and reports true only if it met at least one and
        // resolved all it met. A list without marks gives false, so a finished structure is not
        // announced again.
        auto members = [&](uint32_t list, uint32_t count, const char* label) {
            bool marked = false, all = true;
            for (uint32_t i = 0; i < count && list != 0 && unresolvedCount_ != 0; ++i) {
                uint8_t entry[kEntry];
                int32_t at = static_cast<int32_t>(list + i * kEntry);
                if (!t.image.read_at(at, entry, sizeof entry))
                    t.fatal_error("Error: cannot read temporary buffer\n");
                uint32_t v = getU32(entry + 8);
                if (!(v & kUnresolvedMark) || v == 0xFFFFFFFF)
                    continue;
                marked = true;
                uint32_t tk = v & kIndexBits;
                if (!resolve(v)) {
                    all = false;
                    continue;
                }
                putU32(entry + 8, v);
                if (!t.image.transfer(1, entry, sizeof entry, at))
                    t.fatal_error("Error: not enough memory\n");
                if (x_.verbose())
                    t.print("%s:Updated tk_ti=%ld as fst_ti=%u\n", label, static_cast<long>(tk), v);
            }
            return marked && all;
        };
        // The kinds differ in where they keep references: pointers, attributes and functions at
        // byte 8, arrays at 16, and structures, unions and functions also in the list whose
        // position is at 16.
        switch (r[4]) {
        case fst::kPointer:
            field(8, "PTR");
            break;
        case fst::kArray:
            field(16, "ARR");
            break;
        case fst::kAttribute:
            field(8, "ATT");
            break;
        case fst::kStruct:
        case fst::kUnion:
            // Remembered for scan_bitfield, which lays out the structure's bitfields after writing
            // its own record.
            if (members(getU32(&r[16]), getU16(&r[20]), "STR"))
                resolvedStruct_ = number;
            break;
        case fst::kFunction:
            field(8, "FUN");
            members(getU32(&r[16]), r[13], "FPP");
            break;
        default:
            break;
        }
    }
    updating_ = false;
    if (x_.verbose())
        t.print("End of Updating types, unresolved count=%d\n", static_cast<int>(unresolvedCount_));
}

void TaskingTypes::tk_update_symbol_types() {
    auto& t = x_.t;
    if (unresolvedCount_ == 0)
        return;
    if (x_.verbose())
        t.print("Updating symbol types, unresolved count=%d\n", static_cast<int>(unresolvedCount_));
    const auto& layout = fst::kHalvscanLayout;
    for (fst::Staged table : {fst::Staged::Globals, fst::Staged::Statics, fst::Staged::Locals}) {
        uint32_t rows = static_cast<uint32_t>(t.staging(table).size()) / layout.symbolSize;
        // Stops once the count of open references is used up, so the subtraction below cannot go
        // under zero.
        for (uint32_t i = 0; i < rows && unresolvedCount_ != 0; ++i) {
            uint8_t record[36];
            t.read_staged(table, i, record, sizeof record);
            uint32_t type = layout.symType.get(record);
            if (!(type & kUnresolvedMark))
                continue;
            uint32_t tk = type & kIndexBits;
            // Stays 0 when the index is unknown, and that 0 is then stored as the symbol's type in
            // place of the mark.
            uint32_t found = 0;
            if (tk_type_map_search(tk, found)) {
                --unresolvedCount_;
                if (x_.verbose())
                    t.print("SYMBOL:Updated tk_ti=%ld as fst_ti=%u\n", static_cast<long>(tk), found);
            } else if (x_.verbose()) {
                t.print("SYMBOL:type tk_ti=%ld NOT updated, set as UNKNOWN\n", static_cast<long>(tk));
            }
            layout.symType.set(record, found);
            t.write_staged(table, i, record, sizeof record);
        }
    }
}

void TaskingTypes::tk_typedef_add(uint32_t tk, uint32_t type) {
    // Nested descriptions have no index of their own to remember.
    if (tk != 0)
        typedefs_[tk] = type;
}

bool TaskingTypes::tk_typedef_find(uint32_t tk, uint32_t& type) const {
    auto found = typedefs_.find(tk);
    if (found == typedefs_.end())
        return false;
    type = found->second;
    return true;
}

} // namespace halvscan
