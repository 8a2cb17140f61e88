// Texts a user types into the register-definition editor (numbers, bit lists, field and group names) and
// record bytes a register manager hands back: each is checked or read, and what is accepted must come
// back the same when written again.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "tools/Kantelle/RegRecords.h"
#include "tools/Kantelle/RegValidation.h"

using namespace kantelle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    parseNumber(text);
    checkFieldName(text);
    checkNewName(text);
    const BitsCheck bits = parseBits(text, "F");
    if (bits.error.empty()) {
        if (bits.ranges.empty() || bits.ranges.size() > MAX_BIT_RANGES)
            __builtin_trap();
        for (const BitRange& r : bits.ranges)
            if (r.low < 0 || r.count < 1 || r.low + r.count > 32)
                __builtin_trap();
        if (parseBits(bitsText(bits.ranges), "F").ranges != bits.ranges)
            __builtin_trap();
        const FieldRecord field{"F", 0, bits.ranges};
        if (fromRegFieldDef(toRegFieldDef(field)) != field)
            __builtin_trap();
    }

    std::uint8_t record[REGISTER_RECORD_SIZE] = {};
    std::memcpy(record, data, std::min(size, sizeof record));
    const RegisterRecord reg = readRegisterRecord(record);
    if (fromRegDef(toRegDef(reg)) != reg)
        __builtin_trap();
    const FieldRecord field = readFieldRecord(record);
    if (field.ranges.size() > 8 || field.name.size() > RECORD_NAME_LENGTH)
        __builtin_trap();
    return 0;
}
