/*
 * Decodes the two variable-length fields of a record, judging each by its first byte before taking
 * it, so a caller can try an optional field and read something else from the same place.
 */
#include "Decoding.h"

namespace ieee695 {

bool ieee_number(ByteSource& in, fst::FstTables& tables, uint32_t& value) {
    int first = in.peek();
    if (first < 0)
        in.get(); // ends the run with the source's message
    if (first >= 0x89)
        return false;
    in.get();
    if (first < 0x80) {
        value = static_cast<uint32_t>(first);
        return true;
    }
    if (first == 0x80)
        return false;
    if (first >= 0x85)
        tables.fatal_error("Numbers longer than 32 bits are not supported\n");
    uint32_t result = 0;
    // The count is first minus 0x80 and the high byte comes first: 82 12 34 loops twice and gives
    // 0x1234.
    for (int i = 0x80; i < first; ++i)
        result = result << 8 | in.get();
    value = result;
    return true;
}

size_t ieee_name(ByteSource& in, char* buffer, size_t size) {
    if (size == 0)
        return 0;
    buffer[0] = '\0';
    int length = in.peek();
    if (length < 0)
        in.get();
    if (length >= 0x80)
        return 0;
    in.get();
    size_t stored = 0;
    for (int i = 0; i < length; ++i) {
        uint8_t c = in.get();
        if (stored + 1 < size)
            buffer[stored++] = static_cast<char>(c);
    }
    buffer[stored] = '\0';
    // With a size of 32, a 40-character name stores 31 and returns 32, while one of exactly 31
    // returns 31.
    return static_cast<size_t>(length) > stored ? size : stored;
}

} // namespace ieee695
