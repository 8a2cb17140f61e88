#pragma once
// The `Bits` text of a definition file's register field, read alike by every reader of the records.

#include "interfaces/IRegManager.h"

// "hi-lo" or "n" elements joined by "," without blanks beside the signs, blanks allowed only at the start
// and after the last element; each bit once and below 32. The ranges in written order, or false.
bool parseFieldBits(const char* text, RegBitRange (&ranges)[REG_FIELD_RANGES]);
