#pragma once
// The TI COFF container (version 2 executables for ARM and C2000 with DWARF 2 sections): recognition,
// Code records from the text and data sections, code attributes from the COFF symbols, then the DWARF 2
// reader.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>

class NameMap;
class PathMap;

inline constexpr const char* kNotElfFile = "input file not in ELF format";
inline constexpr const char* kDamagedCoff =
    "damaged COFF file: headers or section contents lie outside the file";

enum class CoffVerdict { Accepted, Refused, Damaged };

// "C", the target letter and 'L' or 'B' for a COFF executable's 22-byte header, "" for anything else.
// Sets the big-endian flag from the header's byte-order flag.
std::string CoffTargetCode(const uint8_t* header);

// With a file (Check): the header bytes start it, and the string table is read from the file, which must
// name ".debug_frame". Without one (Convert): the bytes are the whole image, which is checked against its
// length, and the DWARF section locations are recorded.
CoffVerdict CheckCoffDwarf(const uint8_t* bytes, size_t count, std::istream* file);

// Code records and code attributes from the sections of the image; the next code record number.
int WriteCoffSectionCode(const uint8_t* image, int firstRecord);
// Code attributes from the $CODE16/$CODE32/$FUNC16/$FUNC32 and CONn literal symbols.
void MapArmSymbols(const uint8_t* image);

// Converts the COFF image held in the module state; null on success, else the error text for Convert.
const char* ConvertCoffFile(const char* fileName, int fileNumber, std::unique_ptr<NameMap>& names,
                            std::unique_ptr<PathMap>& paths);
