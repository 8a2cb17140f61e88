// The module record of the emulator without hardware.

#include "modules/emu_none/EmuDummy.h"
#include "modules/frame/OrvAPIBase.h"

namespace {

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<EmuDummy, IOrvEmu>(record, IORV_EMU_NAME, "Voidrel");
}

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)
