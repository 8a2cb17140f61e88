// The emulator flash module's record: the one class OrvFlashID.

#include "modules/frame/OrvAPIBase.h"
#include "tools/OrvFlashID/OrvFlashID.h"

namespace {

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<orvflash::OrvFlashID, IOrvFlashID>(record, IORV_FLASH_ID_NAME, "OrvFlashID");
}

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)
