/*
 * Converts register and field records between the editor's own form and the manager's structures,
 * with a fixed byte layout as the only meeting point. The to-functions write a record into a local
 * buffer and copy that into a structure; the from-functions copy the structure out and read the
 * buffer back. Offsets therefore stand only in the write and read pairs, which must change
 * together. No state is kept between calls.
 */
#include "tools/Kantelle/RegRecords.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/LittleEndian.h"

namespace kantelle {

// The manager's structures are the records' bytes in the host's order.
static_assert(std::endian::native == std::endian::little);
// The conversions below copy whole records, so a structure of another size stops the build instead
// of being copied past its end.
static_assert(sizeof(RegDef) == REGISTER_RECORD_SIZE && sizeof(RegFieldDef) == FIELD_RECORD_SIZE);

namespace {

// Clears all 40 bytes first, so the last one is the terminator even for a cut name: of 45
// characters the first 39 are kept.
void writeName(const std::string& name, std::uint8_t* out) {
    std::memset(out, 0, RECORD_NAME_LENGTH + 1);
    std::memcpy(out, name.data(), std::min(name.size(), RECORD_NAME_LENGTH));
}

// The length is bounded, so a name field without a terminator still ends after 39 characters.
std::string readName(const std::uint8_t* in) {
    const auto* text = reinterpret_cast<const char*>(in);
    return std::string(text, ::strnlen(text, RECORD_NAME_LENGTH));
}

std::uint32_t getU32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(getLe32(at));
}

void putU32(std::uint8_t* at, std::uint32_t value) {
    putLe32(at, static_cast<std::int32_t>(value));
}

} // namespace

void writeRegisterRecord(const RegisterRecord& record, std::uint8_t* out) {
    // Bytes 46-47 and 60-63 belong to no value; clearing keeps leftover stack contents out of
    // them.
    std::memset(out, 0, REGISTER_RECORD_SIZE);
    writeName(record.name, out);
    putU32(out + 40, record.address);
    out[44] = record.space;
    out[45] = record.size;
    putU32(out + 48, record.attributes);
    putU32(out + 52, record.initialValue);
    putU32(out + 56, record.arraySize);
}

RegisterRecord readRegisterRecord(const std::uint8_t* in) {
    RegisterRecord record;
    record.name = readName(in);
    record.address = getU32(in + 40);
    record.space = in[44];
    record.size = in[45];
    record.attributes = getU32(in + 48);
    record.initialValue = getU32(in + 52);
    record.arraySize = getU32(in + 56);
    return record;
}

void writeFieldRecord(const FieldRecord& record, std::uint8_t* out) {
    std::memset(out, 0, FIELD_RECORD_SIZE);
    writeName(record.name, out);
    putU32(out + 40, record.attributes);
    std::uint8_t* pair = out + 44;
    // Seven pairs end at byte 58, so the cleared pair at 58-59 remains as the end of the list.
    for (std::size_t i = 0; i < std::min(record.ranges.size(), MAX_BIT_RANGES); ++i, pair += 2) {
        pair[0] = static_cast<std::uint8_t>(record.ranges[i].low);
        pair[1] = static_cast<std::uint8_t>(record.ranges[i].count);
    }
}

FieldRecord readFieldRecord(const std::uint8_t* in) {
    FieldRecord record;
    record.name = readName(in);
    record.attributes = getU32(in + 40);
    // A manager's record may fill all eight pairs; the count of 0 ends the list wherever it stands.
    for (const std::uint8_t* pair = in + 44; pair < in + FIELD_RECORD_SIZE && pair[1] != 0; pair += 2)
        record.ranges.push_back({pair[0], pair[1]});
    return record;
}

RegDef toRegDef(const RegisterRecord& record) {
    std::uint8_t bytes[REGISTER_RECORD_SIZE];
    writeRegisterRecord(record, bytes);
    RegDef def;
    std::memcpy(&def, bytes, sizeof def);
    return def;
}

RegisterRecord fromRegDef(const RegDef& def) {
    std::uint8_t bytes[REGISTER_RECORD_SIZE];
    std::memcpy(bytes, &def, sizeof bytes);
    return readRegisterRecord(bytes);
}

RegFieldDef toRegFieldDef(const FieldRecord& record) {
    std::uint8_t bytes[FIELD_RECORD_SIZE];
    writeFieldRecord(record, bytes);
    RegFieldDef def;
    std::memcpy(&def, bytes, sizeof def);
    return def;
}

FieldRecord fromRegFieldDef(const RegFieldDef& def) {
    std::uint8_t bytes[FIELD_RECORD_SIZE];
    std::memcpy(bytes, &def, sizeof bytes);
    return readFieldRecord(bytes);
}

} // namespace kantelle
