// The module record of Quorra.so: one class, ("IOrvMemAcc", "Quorra").

#include "modules/frame/OrvAPIBase.h"
#include "tools/Quorra/Quorra.h"

namespace {

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<Quorra, IOrvMemAcc>(record, IORV_MEMACC_NAME, "Quorra");
}

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)
