#pragma once
// Update Firmware: a Strovik emulator's main flash, USB EEPROM and trace-board flash programmed from
// the image files a ".upg" manifest names, after every file was read and checked; an older unit's
// firmware through its boot loader.

#include "diag/Sondrel/DiagContext.h"

namespace sondrel {

// The caption of message boxes that name none.
constexpr const char* SONDREL_PROGRAM_NAME = "Sondrel";

void onUpdateFirmware(DiagContext& context);

} // namespace sondrel
