#pragma once
// The `Bits` text of a definition file's register field, read alike by every reader of the records.

#include <cstdint>
#include <string>

#include "interfaces/IRegManager.h"

// "hi-lo" or "n" elements joined by "," without blanks beside the signs, blanks allowed only at the start
// and after the last element; each bit once and below the register's width (32 by default). The ranges
// in written order, or false with the reason in `why` when one is asked for.
bool parseFieldBits(const char* text, RegBitRange (&ranges)[REG_FIELD_RANGES], std::string* why = nullptr,
                    std::uint32_t width = 32);
