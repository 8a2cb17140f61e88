#pragma once
// What the content tables of a symbol database hold: their directory tags, column numbers, type kinds
// and storage classes, as the converter writes them and the symbol side reads them.

#include <cstdint>

namespace kivdb {

// Content tables, in the order the converter creates them.
enum Content : int {
    SYMB,
    MODU,
    SORC,
    BLOC,
    LINE,
    TYPE,
    MEMB,
    RANG,
    CODE,
    ATTR,
    CATT,
    NAME,
    INAM,
    CODB,
    CONTENT_COUNT
};

inline constexpr const char CONTENT_TAGS[CONTENT_COUNT][5] = {"SYMB", "MODU", "SORC", "BLOC", "LINE",
                                                              "TYPE", "MEMB", "RANG", "CODE", "ATTR",
                                                              "CATT", "NAME", "INAM", "CODB"};

namespace symb {
enum : int {
    address,
    name,
    type,
    storageClass,
    attributes,
    module,
    block,
    location,
    locationCount,
    cpuValue,
    cpuTypeSpace,
    COLUMNS
};
}
namespace modu {
enum : int { name, language, source, sourceCount, COLUMNS };
}
namespace sorc {
enum : int { path, line, lineCount, COLUMNS };
}
namespace bloc {
enum : int { blkbegin, blkend, parent, module, symbol, symbolCount, COLUMNS };
}
namespace line {
enum : int { address, number, source, module, cpuValue, cpuTypeSpace, COLUMNS };
}
namespace type {
enum : int { kind, name, size, count, type, info, attributes, COLUMNS };
}
namespace memb {
enum : int { name, type, value, attributes, COLUMNS };
}
namespace rang {
enum : int { blkbegin, blkend, value, info, COLUMNS };
}
namespace code {
enum : int { address, storageClass, size, body, cpuValue, cpuTypeSpace, COLUMNS };
}
namespace attr {
enum : int { name, value, COLUMNS };
}
namespace catt {
enum : int { memSpace, minAddr, maxAddr, attr, COLUMNS };
}

// The column count the converter gives each content table: 0 for the byte-record tables.
inline constexpr int CONTENT_COLUMNS[CONTENT_COUNT] = {symb::COLUMNS,
                                                       modu::COLUMNS,
                                                       sorc::COLUMNS,
                                                       bloc::COLUMNS,
                                                       line::COLUMNS,
                                                       type::COLUMNS,
                                                       memb::COLUMNS,
                                                       rang::COLUMNS,
                                                       code::COLUMNS,
                                                       attr::COLUMNS,
                                                       catt::COLUMNS,
                                                       0,
                                                       1,
                                                       0};

// Type references below this are basic kinds; n at or above it is TYPE record n − TYPE_RECORD_BASE.
inline constexpr std::uint32_t TYPE_RECORD_BASE = 100;

enum TypeKind : std::uint32_t {
    T_VOID = 0,
    T_CHAR = 1,
    T_UCHAR = 2,
    T_SHORT = 3,
    T_USHORT = 4,
    T_LONG = 5,
    T_ULONG = 6,
    T_INT64 = 7,
    T_UINT64 = 8,
    T_FLOAT = 9,
    T_DOUBLE = 10,
    T_LDOUBLE = 11,
    T_BIT = 12,
    T_LABEL = 13,
    T_STRING = 14,
    T_INT = 15,
    T_UINT = 16,
    T_POINTER = 0x32,
    T_MEMBERPOINTER = 0x33,
    T_REFERENCE = 0x34,
    T_ARRAY = 0x35,
    T_CLASS = 0x36,
    T_STRUCT = 0x37,
    T_UNION = 0x38,
    T_FUNCTION = 0x39,
    T_ENUM = 0x3A,
    T_BITFIELD = 0x3B,
    T_TYPEDEF = 0x3C,
};

enum StorageClass : std::uint32_t {
    SC_STATIC = 0,
    SC_AUTO = 1,
    SC_REGISTER = 2,
    SC_DATA = 0x10,
    SC_SFR = 0x20,
    SC_IO = 0x30,
    SC_IOB = 0x31,
    SC_IOW = 0x32,
    SC_HOST = 0x40,
    SC_NONEXIST = 0x50,
    SC_CONST = 0x60,
    SC_TYPEDEF = 0x70,
};

} // namespace kivdb
