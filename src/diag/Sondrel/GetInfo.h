#pragma once
// Get Info: what the connection module knows of the emulator and, for a Strovik, its identification
// read from the emulator's flash and USB EEPROM, with a dump of the identification area.

#include "diag/Sondrel/DiagContext.h"

#include <cstdint>
#include <ostream>
#include <string>

class IOrvSETMTrace;

namespace sondrel {

// Rows of up to 16 bytes: the indent (blanks of its length on later rows), each byte as "%02X ", the
// row's characters from 0x20 to 0x7F and "." for the others. Nothing for a count of 0 or less.
void hexDump(std::ostream& log, const std::string& indent, int count, const std::uint8_t* bytes);

// The "Get info:" report; `statusText` is the dialog's connection status.
void onGetInfo(DiagContext& context, const std::string& statusText);

// The Strovik part of the report, with the identification area dumped when `dump` is set.
void showIdentification(DiagContext& context, bool dump);

} // namespace sondrel
