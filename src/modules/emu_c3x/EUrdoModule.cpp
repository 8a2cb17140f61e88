// The module record of the C3x emulator module.

#include "modules/emu_c3x/OrvEmuUrdo.h"
#include "modules/frame/OrvAPIBase.h"

namespace {

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<OrvEmuUrdo, IOrvEmu>(record, IORV_EMU_NAME, "ETMS320");
}

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)
