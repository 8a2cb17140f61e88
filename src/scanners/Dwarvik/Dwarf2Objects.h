#pragma once
// Scanners of the entries that describe functions, variables and types.

#include "Dwarf2Units.h"

#include <cstdint>

uint32_t ScanFunctionVariable2(const AbbrevDecl& decl, const uint8_t* data, uint32_t& consumed,
                               const char* className);
uint32_t ScanVariable2(const AbbrevDecl& decl, const uint8_t* data, uint32_t& consumed,
                       bool externalByDefault, const ScopeRange& scope);
uint32_t ScanComplexType2(const AbbrevDecl& decl, const uint8_t* data, uint32_t& consumed,
                          const char* className);
// The unit's DW_AT_low_pc, the base of location lists.
uint32_t UnitBaseAddress();
