#pragma once
// The constants of the .kdb container and the little-endian word access every reader and writer uses.

#include <cstdint>

constexpr std::uint32_t KIVDB_MAGIC = 0x246D6C01;
constexpr std::uint32_t KIVDB_HEADER_SIZE = 20;
constexpr std::uint32_t KIVDB_VERSION = 1;
constexpr std::uint32_t KIVDB_TABLE_MAGIC = 0x30486A17;
constexpr std::uint32_t KIVDB_TABLE_HEADER_SIZE = 336;
constexpr std::uint32_t KIVDB_COLUMN_DESC_SIZE = 20;
constexpr int KIVDB_MAX_TABLES = 32;
constexpr int KIVDB_MAX_COLUMNS = 16;
constexpr std::uint32_t HASHMAP_SIZE = 8192;
// "None" in every reference column.
constexpr std::uint32_t KIVDB_NONE = 0xFFFFFFFF;
// The most records of a fixed table and the most bytes of a variable table. The file's words hold 32
// bits, but record numbers and variable-record handles travel as signed 32-bit numbers through the
// library and every reader of the debugger, and a reader refuses a table beyond this.
constexpr std::uint64_t KIVDB_TABLE_LIMIT = 0x7FFFFFFF;
// The column count that makes an empty stand-in for a table that a database lacks.
constexpr int KIVDB_PLACEHOLDER = 65535;

// Search modes are bit sets; a record matches when any comparison whose bit is set holds.
enum KivDbMode : int {
    KIVDB_EQUAL = 1,
    KIVDB_GREATER = 2,
    KIVDB_LESS = 4,
    KIVDB_LOWEST = 8, // index searches: the lowest position among equal values
};

// Column descriptor flag bits.
constexpr std::uint32_t KIVDB_COL_HAS_INDEX = 1;
constexpr std::uint32_t KIVDB_COL_HAS_MAP = 2;
// Table header flag bits.
constexpr std::uint32_t KIVDB_TABLE_IS_VAR = 1;

// A directory tag: four letters held as the word whose most significant byte is the first letter.
constexpr std::uint32_t kivDbTag(const char (&text)[5]) {
    return (std::uint32_t(std::uint8_t(text[0])) << 24) | (std::uint32_t(std::uint8_t(text[1])) << 16) |
           (std::uint32_t(std::uint8_t(text[2])) << 8) | std::uint32_t(std::uint8_t(text[3]));
}

inline std::uint32_t kivDbLoad32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

inline void kivDbStore32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

// Whether the hash map (8192 bytes, one bit per value modulo 65,536) may hold the value.
inline bool kivDbMapHas(const std::uint8_t* map, std::uint32_t v) {
    return (map[(v >> 3) & 0x1FFF] >> (v & 7)) & 1;
}

inline void kivDbMapSet(std::uint8_t* map, std::uint32_t v) {
    map[(v >> 3) & 0x1FFF] |= std::uint8_t(1u << (v & 7));
}
