#pragma once
// Labels from the ELF symbol table and code attributes from the ARM mapping symbols.

#include "ElfImage.h"

#include <string>

// Empty when the table was read; else what keeps it from being read ("lies outside the file" ...).
std::string WriteElfLabels(const ElfFileHeader& header, const ElfSection& symtab, int testLevel);
void MapElfArmSymbols(const ElfFileHeader& header, int testLevel);

// Set when the last pass over an ARM symbol table met a mapping symbol ($a, $t, $d ...).
bool MappingSymbolsSeen();
// The range of the labels written from the last ELF symbol table.
uint32_t LowestLabelAddress();
uint32_t HighestLabelEnd();
void SetGlobalSymbolsRange(uint32_t lowest, uint32_t highest);
