// The programming module's record: the one class Fusewright.

#include "modules/frame/OrvAPIBase.h"
#include "tools/Fusewright/Fusewright.h"

namespace {

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<fusewright::Fusewright, IOrvFusewright>(record, IORV_FUSEWRIGHT_NAME, "Fusewright");
}

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)
