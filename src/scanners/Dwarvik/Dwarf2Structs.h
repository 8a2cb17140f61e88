#pragma once
// Structures, classes and unions: their Type record, one Member record per data member (with the data
// members of every base class merged in) and a bitfield Type record for each bit field.

#include "Dwarf2Types.h"
#include "Dwarf2Units.h"
#include "DwarfHelpers.h"

#include <cstdint>
#include <string>
#include <vector>

// What the member scanner finds beside the shared member fields.
struct Member2 : MemberInfo {
    int32_t signedBitOffset = 0;
    bool locationSeen = false;
    bool constValueSeen = false;
    int32_t constValue = 0;
    uint32_t declaration = 0;
};

// The structure being converted, as a continuation through DW_AT_specification sees it.
struct StructRecord {
    uint32_t entryPosition = 0;
    int32_t handle = -1;
    int32_t index = -1;
    uint32_t byteSize = 0;
    int memberCount = 0;
    std::string name;
};

// Mode 0 converts the entry; mode 1 (from ContinueScanStruct2) completes `continuation`. Sets length to
// the bytes of the entry and its children.
uint32_t ScanStruct2(int mode, const AbbrevDecl& decl, StructRecord* continuation, uint32_t entryPosition,
                     TypeRef& type, const uint8_t* data, uint32_t& length);
int ContinueScanStruct2(uint32_t tag, uint32_t form, uint32_t reference, StructRecord& continuation);
int ScanMember2(const AbbrevDecl& decl, const uint8_t* data, uint32_t& length, Member2& member);
int ScanInheritedMember2(const AbbrevDecl& decl, const uint8_t* data, uint32_t& length,
                         std::vector<Member2>& members);
int ScanInheritedTypeEntry2(uint32_t form, uint32_t reference, std::vector<Member2>& members);
int ScanStructMembers2(const AbbrevDecl& decl, const uint8_t* data, uint32_t& length,
                       std::vector<Member2>& members);
