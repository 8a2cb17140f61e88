#pragma once
// The code blocks of the loaded program image, as the symbol database keeps them.

#include <cstdint>

class KivSymBase;

// 0, 2 no such block, 4 unreadable; on 0 the bytes, the block's start address and its length. The bytes
// stay valid until the database is opened again or cleared.
int orvCodeBlock(KivSymBase& sym, std::uint32_t index, const std::uint8_t*& bytes, std::uint32_t& start,
                 std::uint32_t& length);
