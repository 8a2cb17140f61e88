#pragma once
// The register and field records the editor exchanges with a register manager: 64 and 60 bytes, written
// and read field by field at their offsets, little-endian. The manager's interface takes them as its own
// structures, whose layout is these bytes, so every exchange goes through the byte form and a field at
// the wrong offset shows at once.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "interfaces/IRegManager.h"

namespace kantelle {

constexpr std::size_t REGISTER_RECORD_SIZE = 64;
constexpr std::size_t FIELD_RECORD_SIZE = 60;
// Both names hold 39 characters and the terminator.
constexpr std::size_t RECORD_NAME_LENGTH = 39;
// Seven {lowest bit, count} pairs and the pair with count 0 that ends them.
constexpr std::size_t MAX_BIT_RANGES = 7;

// The attribute bits are those of RegAttribute.

struct RegisterRecord {
    std::string name;
    std::uint32_t address = 0;
    std::uint8_t space = 0;
    std::uint8_t size = 0; // bits, 1-32
    std::uint32_t attributes = 0;
    std::uint32_t initialValue = 0;
    std::uint32_t arraySize = 0; // 0: no array
    bool operator==(const RegisterRecord&) const = default;
};

struct BitRange {
    int low = 0;
    int count = 0;
    bool operator==(const BitRange&) const = default;
};

struct FieldRecord {
    std::string name;
    std::uint32_t attributes = 0;
    std::vector<BitRange> ranges; // in the order written, the most significant first
    bool operator==(const FieldRecord&) const = default;
};

// A name longer than the record holds is cut; ranges beyond seven are not written (the editor refuses
// such a list before it gets here).
void writeRegisterRecord(const RegisterRecord& record, std::uint8_t* out);
RegisterRecord readRegisterRecord(const std::uint8_t* in);
void writeFieldRecord(const FieldRecord& record, std::uint8_t* out);
FieldRecord readFieldRecord(const std::uint8_t* in);

// The manager's structures carry the same bytes.
RegDef toRegDef(const RegisterRecord& record);
RegisterRecord fromRegDef(const RegDef& def);
RegFieldDef toRegFieldDef(const FieldRecord& record);
FieldRecord fromRegFieldDef(const RegFieldDef& def);

} // namespace kantelle
