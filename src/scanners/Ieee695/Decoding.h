#pragma once
// The number and name encodings of IEEE-695 records.

#include "ByteSource.h"

#include <cstddef>
#include <cstdint>

namespace ieee695 {

// Reads a number into value; false, with value left as it was, when the field is absent (0x80, taken)
// or the next byte is no number (left unread). Numbers of five to eight bytes end the run.
bool ieee_number(ByteSource& in, fst::FstTables& tables, uint32_t& value);

// Reads a name into a buffer of size bytes: at most size - 1 characters and a zero, the rest skipped.
// The characters stored, size when the name was cut; 0 for an empty name or a byte that starts none
// (left unread).
size_t ieee_name(ByteSource& in, char* buffer, size_t size);

} // namespace ieee695
