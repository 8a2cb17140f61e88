#pragma once
// Scanners of the entries that describe functions and variables.

#include "Dwarf2Forms.h"
#include "Dwarf2Types.h"
#include "Dwarf2Units.h"

#include <cstdint>
#include <string>

// The working record of one function or variable; a continuation (mode 1) completes the caller's.
struct EntityRecord {
    TypeRef type;
    bool hasLocation = false;
    uint32_t location = 0; // address, frame offset or register
    int32_t baseRegister = 0;
    uint32_t end = 0;
    int storage = 0;             // 0 global, 1 static, 2 auto, 3 register, 5 static-base offset
    bool storageDecided = false; // storage 0 also stands for "not decided yet"
    int32_t module = -1;
    int32_t block = -1;
    std::string name;
    std::string scope;
    bool artificial = false;
};

// Mode 0 converts the entry; mode 1 only completes `record` from a declaration entry.
uint32_t ScanFunctionVariable2(int mode, const AbbrevDecl& decl, EntityRecord* record, const uint8_t* data,
                               uint32_t& consumed, const char* className);
int ContinueScanFunctionVariable2(uint32_t form, uint32_t reference, EntityRecord& record,
                                  const char* className);
uint32_t ScanVariable2(int mode, const AbbrevDecl& decl, EntityRecord* record, bool externalByDefault,
                       const uint8_t* data, uint32_t& consumed, const ScopeRange& scope);
int ContinueScanVariable2(uint32_t tag, uint32_t form, uint32_t reference, EntityRecord& record,
                          const ScopeRange& scope);
// Fills the record from a decoded location and, when asked, writes its Range.
int ScanVariableLocation2(EntityRecord& record, const DecodedLocation& location, bool fill, bool writeRange,
                          uint32_t begin, uint32_t end);
// scope::name, or the name alone when there is no scope.
std::string QualifyName2(const std::string& scope, const std::string& name);

// The GHS frame values are kept from one function to the next within one .debug_info section.
void ResetGhsValues();

// The unit's DW_AT_low_pc, the base of location lists.
uint32_t UnitBaseAddress();
