#pragma once
// The symbol key: one caller-owned record that binds one symbol at one level of descent, with a part for
// each accessor family, so that the joining accessor can hand the same key to any of them.

#include "KivDataSrc/CpuAddress.h"
#include "KivDb/KivDbQuery.h"

#include <cstdint>

// Key kinds.
enum KivKeyKind : std::int32_t {
    KEY_NONE = 0,
    KEY_CONST = 1,
    KEY_VARIABLE = 2,
    KEY_POINTER = 3,
    KEY_ARRAY = 4,
    KEY_STRUCT = 5,
    KEY_FUNCTION = 6,
    KEY_TYPEDEF = 7,
    KEY_STRING = 8,
    KEY_LABEL = 9,
};

// The seven words of a type record as the key keeps them.
struct KivTypeRecord {
    std::uint32_t kind = 0, name = 0, size = 0, count = 0, type = 0, info = 0, attributes = 0;
};

class KivExprValue {
public:
    std::int32_t kind = KEY_NONE;
    std::int32_t joinElement = 0;
    std::int32_t joinEnumElement = 0;
    // The current row of the frame's local-variable list, by its place in the list and the age of the
    // list it was taken from: the unwinder frees its rows when it rebuilds the list.
    std::int32_t localIndex = -1;
    std::uint32_t localsListAge = 0;
    std::int32_t frameLevel = 0;
    std::uint32_t frameBase = 0;
    CpuAddress localsAddress{0, CPU_ADDR_LINEAR, CPU_SPACE_DEFAULT};
    std::int32_t localsType = -1;
    KivTypeRecord localsTypeRecord;
    KivDbQuery enumQuery;
    CpuAddress globalsAddress{0, CPU_ADDR_LINEAR, CPU_SPACE_DEFAULT};
    std::int32_t globalsType = -1;
    KivTypeRecord globalsTypeRecord;
    std::uint32_t valueMark = 0; // 1 made from a typed address text, 2 a pointer made from one
    std::int32_t definitionWords[3] = {-1, -1, -1}; // definition index, field count, field index
    // Which definition the index was taken from: a removal moves the later ones down.
    std::uint32_t definitionGeneration = 0;
};
