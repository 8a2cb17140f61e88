#pragma once
// Writer of OXF text symbol files, shared by the scanner libraries. One process-wide output: a scanner
// opens it, appends whole records through the Write functions and closes it. Every line ends with CR LF.

#include "KivFiles/OxfQuoted.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Rewrites source paths and module names before they are written (the scanner's path-map file).
class OxfPathMapper {
public:
    virtual ~OxfPathMapper() = default;
    // True when the path was changed in place.
    virtual bool apply(std::string& path) = 0;
};

bool OpenOxfOutput(const char* path);
// False when a write or the close of the file failed, so that the output is not whole.
bool CloseOxfOutput();
// Why the last write or close of the output failed, as the system words it ("No space left on
// device"); empty while none has.
const char* OxfOutputError();
// Writes the buffer to the open file: all of it up to 1 MB, else the first 1 MB.
void FlushOxfBuffer();
// Writes the buffer out whenever it holds this many bytes (at most 1 MB; 0 restores 1 MB). Opening an
// output restores 1 MB.
void SetOxfFlushSize(size_t size);
// Until the output closes, its text is written by a thread of its own, behind the writes: the file then
// grows some time after each flush, and whole only once the output is closed. For large outputs, whose
// copy into the file would otherwise hold the writer back.
void WriteOxfOutputBehind();

void SetOxfAddressBase(int32_t base);
int32_t GetOxfAddressBase();
void SetOxfAddressMask(uint32_t mask); // 0 means all ones
uint32_t GetOxfAddressMask();
void SetOxfBankMask(uint32_t mask);
void SetOxfPathMap(OxfPathMapper* map);

// Appends text as it stands (comment lines and their line ends are the caller's).
void WriteOxfText(const char* text, size_t length);
void WriteOxfText(const std::string& text);

void WriteOxfSource(const char* path);
void WriteOxfModule(const char* name, const char* language);
void WriteOxfAttrib(const char* name, const char* value);
void WriteOxfBlock(int parent, uint32_t begin, uint32_t end, int module);
void WriteOxfLine(int module, int source, int number, uint32_t address);
// typeMode: negative no type field, 0 a reference to Type typeIndex, positive the kind name typeName.
void WriteOxfType(const char* kind, const char* name, int size, int count, int typeMode, const char* typeName,
                  int typeIndex, int info, int index);
void WriteOxfMember(const char* name, int value, int typeMode, const char* typeName, int typeIndex);
void WriteOxfSymbol(const char* name, const char* space, uint32_t address, int typeMode, const char* typeName,
                    int typeIndex, const char* storageClass, int module, int block, int location,
                    int locationCount);
void WriteOxfRange(uint32_t begin, uint32_t end, const char* storageClass, uint32_t info, int32_t value);
// The attribute of the addresses minAddr to maxAddr, which are written as given.
void WriteOxfCodeAttr(int index, uint32_t minAddr, uint32_t maxAddr, uint32_t attribute);

// Code chunks are collected, then written as runs of adjacent chunks by WriteOxfCode. BeginOxfCode
// empties the collection and clears the bank mask.
void BeginOxfCode();
void AddOxfCodeChunk(uint32_t address, uint32_t size, int kind, const uint8_t* bytes);
// How a run's bytes are laid out in lines of at most 32 bytes: each chunk's own lines in lower-case
// digits, or the whole run's bytes as one stream in upper-case digits.
enum class OxfCodeLines { PerChunk, PerRunUpperCase };
void WriteOxfCode(OxfCodeLines lines = OxfCodeLines::PerChunk);
void WriteOxfCodeNoBank(int index, uint32_t address, uint32_t size, bool data, const uint8_t* bytes);

// Records field by field, for outputs whose records differ from the ones above: a field line is the
// name, "=", the value as given, ";", then `after` (a trailing comment) and the line end.
void BeginOxfRecord(const char* table, int index);
void WriteOxfField(const char* name, std::string_view value, std::string_view after = {});
void EndOxfRecord();
// A value as the records above write it: a quoted string with its escapes (OxfQuoted), a number as 0x
// and digits.
std::string OxfHexText(uint32_t value);

// The name of a basic type number (below 100) in a type field.
const char* OxfBasicTypeName(uint32_t type);

int NextOxfTypeIndex();
int LastOxfTypeIndex();
int LastOxfMemberIndex();
int LastOxfModuleIndex();
int LastOxfBlockIndex();
int LastOxfRangeIndex();
int LastOxfSymbolIndex();
int LastOxfLineIndex();
int LastOxfAttribIndex();
int CurrentOxfSourceIndex();
