#pragma once
// The DWARF 1 reader: the .debug section of Green Hills tool chains, with its .line companion, turned
// into OXF records. The walk and the objects are in Dwarf1Reader.cpp, the types in Dwarf1Types.cpp.

#include "Dwarf2Types.h"

#include <cstdint>
#include <type_traits>

namespace dw1 {

enum : uint32_t {
    TAG_array_type = 0x0001,
    TAG_class_type = 0x0002,
    TAG_enumeration_type = 0x0004,
    TAG_formal_parameter = 0x0005,
    TAG_global_subroutine = 0x0006,
    TAG_global_variable = 0x0007,
    TAG_label = 0x000A,
    TAG_lexical_block = 0x000B,
    TAG_local_variable = 0x000C,
    TAG_member = 0x000D,
    TAG_compile_unit = 0x0011,
    TAG_structure_type = 0x0013,
    TAG_subroutine = 0x0014,
    TAG_subroutine_type = 0x0015,
    TAG_typedef = 0x0016,
    TAG_union_type = 0x0017,
    // Written by some producers for a compilation unit.
    TAG_compile_unit_ghs = 0x003C,
};

enum : uint32_t {
    AT_sibling = 0x0012,
    AT_location = 0x0023,
    AT_name = 0x0038,
    AT_fund_type = 0x0055,
    AT_mod_fund_type = 0x0063,
    AT_user_def_type = 0x0072,
    AT_mod_u_d_type = 0x0083,
    AT_ordering = 0x0095,
    AT_subscr_data = 0x00A3,
    AT_byte_size = 0x00B6,
    AT_bit_offset = 0x00C5,
    AT_bit_size = 0x00D6,
    AT_element_list = 0x00F4,
    AT_stmt_list = 0x0106,
    AT_low_pc = 0x0111,
    AT_high_pc = 0x0121,
    AT_language = 0x0136,
    AT_member = 0x0142,
    AT_comp_dir = 0x01B8,
    AT_const_value_block2 = 0x01C3,
    AT_const_value_block4 = 0x01C4,
    AT_const_value_data2 = 0x01C5,
    AT_const_value_data4 = 0x01C6,
    AT_const_value_data8 = 0x01C7,
    AT_const_value_string = 0x01C8,
    AT_default_value_addr = 0x01E1,
    AT_default_value_data2 = 0x01E5,
    AT_default_value_data8 = 0x01E7,
    AT_default_value_string = 0x01E8,
    AT_friends = 0x01F3,
    AT_inline = 0x0208,
    AT_is_optional = 0x0218,
    AT_program = 0x0238,
    AT_private = 0x0248,
    AT_producer = 0x0258,
    AT_protected = 0x0268,
    AT_prototyped = 0x0278,
    AT_public = 0x0288,
    AT_pure_virtual = 0x0298,
    AT_return_addr = 0x02A3,
    AT_start_scope = 0x02C6,
    AT_stride_size = 0x02E6,
    AT_virtual = 0x0308,
    AT_ghs_frames = 0x2866,
    AT_ghs_rso = 0x2876,
    AT_ghs_macro_info = 0x28B6,
};

// An offset that names no entry: a missing AT_sibling, an unknown next offset.
constexpr uint32_t kNone = 0xFFFFFFFF;

// One entry of .debug. A null entry (length 4) has tag 0 and no attributes.
struct Entry {
    uint32_t offset = 0;
    uint32_t length = 0;
    uint32_t tag = 0;
    const uint8_t* attributes = nullptr;
    const uint8_t* end = nullptr;
    bool null() const { return length == 4; }
};

uint32_t SectionSize();
const uint8_t* SectionAt(uint32_t offset);
// False, with a warning, when no whole entry starts at offset: the walk there must stop.
bool ReadEntry(uint32_t offset, Entry& entry);

// One attribute of an entry: its name, its form (the name's low four bits) and where its value starts.
struct Attribute {
    uint32_t name;
    uint32_t form;
    const uint8_t* value;
};
uint32_t Value32(const Attribute& a);
// The data and length of a block-valued attribute (empty for any other form).
struct Block {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
};
Block BlockOf(const Attribute& a);

// The next attribute of an entry at p, which then moves behind its value. False at the entry's end, and
// (with a warning) when a value would run past it, so that no scanner reads into the next entry.
bool NextAttribute(const Entry& entry, const uint8_t*& p, Attribute& a);
// Walks the attributes of an entry; visit(attribute) reads what it takes and may return false to stop.
template <typename Visit> void ForEachAttribute(const Entry& entry, Visit visit) {
    const uint8_t* p = entry.attributes;
    Attribute a;
    while (NextAttribute(entry, p, a)) {
        if constexpr (std::is_same_v<decltype(visit(a)), bool>) {
            if (!visit(a))
                return;
        } else {
            visit(a);
        }
    }
}
// The attributes that many entries share, read and traced in one place; which of them an entry takes
// is its scanner's choice.
enum CommonAttribute : unsigned { kSibling = 1, kName = 2, kLowPc = 4, kHighPc = 8, kByteSize = 16 };
struct CommonValues {
    uint32_t sibling = kNone;
    const char* name = "";
    uint32_t low = 0, high = 0, byteSize = 0;
};
// True when the attribute is one of the accepted common ones, now read into values.
bool ReadCommonAttribute(const Attribute& a, unsigned accepted, CommonValues& values);
void TraceHex(const char* attribute, uint32_t value);
// The name of a flag that functions, variables and types take for their trace only ("private" for
// AT_private ...); null for any other attribute.
const char* AccessAttributeName(uint32_t name);

// The warning for an attribute that a scanner does not take.
void UnexpectedAttribute(const char* scanner, const Attribute& a);
// The "// ==== TAG_" trace at the start of an entry scanner.
void TraceEntry(const char* tagName, const Entry& entry);

bool IsTypeTag(uint32_t tag);

// What the four type attributes give an entry: kind 1 an FT code, kind 3 a Type index, kind 0 none.
// Returns false for any other attribute.
bool ReadTypeAttribute(const Attribute& a, TypeRef& type);
// A type word of ScanComplexType (0x40000000 | FT for a fundamental type) as a TypeRef.
TypeRef TypeFromComplexWord(int32_t word);

// The type of the entry at offset, converted on first use; next receives the offset behind it (kNone
// when unknown).
int32_t ScanComplexType(uint32_t offset, uint32_t* next);
uint32_t FindSibling(uint32_t offset);

// AT_sibling of an entry when it bounds a walk that starts behind the entry: beyond the entry and inside
// the section. kNone otherwise.
uint32_t UsableSibling(const Entry& entry, uint32_t sibling);

// Entry scanners of the types; each returns the entry's AT_sibling value (kNone without one).
uint32_t ScanStruct(const Entry& entry, bool structure);
uint32_t ScanArray(const Entry& entry);
uint32_t ScanSubroutineType(const Entry& entry);
uint32_t ScanTypedef(const Entry& entry);
uint32_t ScanEnumeration(const Entry& entry);

} // namespace dw1

// The type that the block of an AT_mod_fund_type (isFundamental) or AT_mod_u_d_type attribute gives:
// a Type index, 0x10000000 | FT for a fundamental type, or -1.
uint32_t ConvertModifiedType(const uint8_t* block, uint32_t length, bool isFundamental);

// Scans the whole .debug section at sectionOffset in the image; the .line section, when the file has
// one, lies at lineOffset (0 when absent).
int ReadDebugSection(uint32_t sectionOffset, uint32_t sectionSize, uint32_t lineOffset, uint32_t lineSize);
