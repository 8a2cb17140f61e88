#pragma once
// The tables and fields of OXF text: the one definition that binds every writer and the reader. Each
// field is stored into a fixed column of the database table of the same name.

#include <cstdint>

enum OxfFieldKind : int {
    OxfReference = 0,
    OxfEnumeration = 1,
    OxfTypeValue = 2,
    OxfNumber = 3,
    OxfLineNumber = 4,
    OxfReferenceList = 5,
    OxfString = 6,
    OxfBinary = 7,
    OxfAddress = 8,
    OxfSymbolAddress = 9,
    OxfSymbolCpuAddress = 10,
    OxfLineAddress = 11,
    OxfLineCpuAddress = 12
};

struct OxfEnumItem {
    std::uint32_t value;
    const char* name; // null ends a list
};

struct OxfFieldDesc {
    const char* name; // null ends a list
    OxfFieldKind kind;
    const char* table;              // references: the table pointed at
    const OxfEnumItem* enumeration; // enumerations
    const char* partner;            // address kinds: the field that shares the cpuAddr columns
    int offset;                     // byte offset of the column in the row
    const char* secondName;
    int extraOffset; // binary: byte offset of the length column
};

struct OxfTableDesc {
    const char* name; // null ends the list
    const OxfFieldDesc* fields;
    int databaseTable; // number of the table in the database the maker builds
    int columns;
};

extern const OxfTableDesc oxfTables[];
extern const OxfEnumItem oxfLanguages[];
extern const OxfEnumItem oxfStorageClasses[];
extern const OxfEnumItem oxfTypeKinds[];
// Space names by code; the code 0 has none and never matches.
extern const char* const oxfSpaces[10];

const OxfTableDesc* oxfFindTable(const char* name);
// The place of a field in its table's list, without regard to case; -1 for an unknown name.
int oxfFindField(const OxfTableDesc& table, const char* name);
// The value of a name in an enumeration list, without regard to case.
bool oxfFindEnum(const OxfEnumItem* list, const char* name, std::uint32_t& value);
// The item of the list that the name names, without regard to case, or null.
const OxfEnumItem* oxfFindEnumItem(const OxfEnumItem* list, const char* name);
int oxfFindSpace(const char* name);
bool oxfSameName(const char* a, const char* b);
