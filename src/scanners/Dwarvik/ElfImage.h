#pragma once
// Field-by-field access to the 32-bit ELF headers of the image in memory. The headers of a big-endian
// file are turned little-endian in place first (SwapElfImage), so these reads are always little-endian.

#include "KivFiles/ElfFileView.h"

#include <cstdint>

uint32_t Le16(const uint8_t* p);
uint32_t Le32(const uint8_t* p);
void PutLe16(uint8_t* p, uint32_t value);
void PutLe32(uint8_t* p, uint32_t value);

// The whole image, little-endian.
ElfFileView ElfImageView();
ElfFileHeader ReadElfHeader();
// False when the header lies outside the image.
bool ReadElfSection(const ElfFileHeader& header, uint32_t index, ElfSection& section);
bool ReadElfSegment(const ElfFileHeader& header, uint32_t index, ElfSegment& segment);
// Where the section names stand: none given (e_shstrndx 0, or no section table), a table in the file, or
// a damaged file's table that does not exist (e_shstrndx not below e_shnum) or lies outside the file. The
// last two are taken as absent: every name reads as "".
enum class ElfSectionNames { None, Present, Missing, Outside };
ElfSectionNames ElfSectionNameTable(const ElfFileHeader& header, uint32_t& base);
// Offset of the section-name table: 0 when none is given, one past any file when it is absent.
uint32_t ElfSectionNameBase(const ElfFileHeader& header);
constexpr uint32_t kAbsentSectionNames = 0xFFFFFFFF;
// A text at base + offset of the image, "" when it starts outside the file.
const char* ElfText(uint32_t base, uint32_t offset);
bool IsLoadableSection(const ElfSection& section);
// True when [offset, offset + size) lies inside the image.
bool InFile(uint32_t offset, uint32_t size);
// Entry i of a symbol table (whose bytes have been checked to lie in the file).
ElfSymbol ReadElfSymbol(const ElfSection& table, uint32_t index);
uint32_t ElfSymbolCount(const ElfSection& table);
