#pragma once
// Scanners of the DWARF 2 type entries: base, pointer, qualifier, typedef, subroutine, enumeration and
// array types here, structures, classes and unions in Dwarf2Structs.cpp. Each type entry that yields a
// Type record is converted once per file; the type map keeps its index and length under its position.

#include "Dwarf2Units.h"

#include <cstdint>
#include <string>

// A converted type: kind 1 an FT code, kind 3 a Type record index, kind 0 no type (value -1).
struct TypeRef {
    uint32_t kind = 1;
    uint32_t value = 0x14; // void
};

enum : uint32_t {
    kFtChar = 0x01,
    kFtUnsignedLong = 0x0C,
    kFtVoid = 0x14,
};

// Writes the type of a record field: the basic name for a fundamental type, else the Type reference.
struct TypeField {
    int mode;
    const char* name;
    int index;
};
TypeField TypeFieldOf(const TypeRef& type);

// The size of a converted type in bytes, -1 when unknown.
int32_t TypeSize(const TypeRef& type);

// Converts the entry with the given declaration whose attribute values start at data. Adds the bytes
// of the entry (and its children) to consumed and returns its DW_AT_sibling, or 0xFFFFFFFF.
uint32_t ScanComplexType2(const AbbrevDecl& decl, uint32_t entryPosition, const char* scopeName,
                          TypeRef& type, const uint8_t* data, uint32_t& consumed);
// The type that a DW_AT_type reference names; FT unsigned long when it cannot be converted.
TypeRef ScanTypeEntry2(uint32_t form, uint32_t reference);

// A reference to another entry, located and with the unit that holds it made current.
struct EntryReference {
    const uint8_t* entry = nullptr; // its abbreviation code
    int32_t previousUnit = -1;      // the unit to make current again, when the reference switched it
};
// False when the reference cannot be followed (no unit holds it, or it lies outside .debug_info).
bool LocateReference2(uint32_t form, uint32_t reference, EntryReference& target);
// Makes the unit current again that was current before LocateReference2.
void ReleaseReference2(const EntryReference& target);

// Unnamed enumerations and structures are named ".1f", ".2f" ... in the order met in one run.
void ResetGeneratedNames();
std::string NextGeneratedName();

// Name attribute of a type entry (DW_FORM_string or DW_FORM_strp).
const char* ReadTypeName2(uint32_t form, const uint8_t* data, uint32_t* size);
// The scaled DW_AT_byte_size.
uint32_t ScaledByteSize(uint32_t value);
// The size map entry of a new Type record, with the message when it cannot be kept.
void SetTypeSize(int32_t index, int32_t size);
