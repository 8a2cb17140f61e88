#pragma once
// The ELF container: byte order, first-file attributes, Code records from the loadable segments, the
// layout check, labels and ARM code attributes, then the DWARF reader.

#include <cstdint>
#include <memory>

class NameMap;
class PathMap;

inline constexpr const char* kNot32BitElf = "input file is not a 32-bit ELF file";
inline constexpr const char* kDamagedElf = "damaged ELF file: header tables lie outside the file";
// Damage that takes a whole part of the file: what is left would load as a program without it.
inline constexpr const char* kDamagedSymbols = "damaged ELF file: its symbol table cannot be read";
inline constexpr const char* kDamagedNames = "damaged ELF file: its section names cannot be read";
inline constexpr const char* kDamagedDebugInfo =
    "damaged ELF file: none of its debugging information can be read";

// Converts the ELF image held in the module state; null on success, else the error text for Convert.
const char* ConvertElfFile(const char* fileName, int fileNumber, std::unique_ptr<NameMap>& names,
                           std::unique_ptr<PathMap>& paths);
// Turns the headers and .symtab entries of a big-endian image little-endian in place.
void SwapElfImage();
// Merges (address, size) pairs in place; the number of merged ranges.
int MergeCodeRanges(uint32_t* pairs, int count);
