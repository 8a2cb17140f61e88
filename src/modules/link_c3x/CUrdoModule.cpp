// The module record of the C3x driver bridge.

#include "modules/frame/OrvAPIBase.h"
#include "modules/link_c3x/OrvComUrdo.h"

namespace {

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<OrvComUrdo, IOrvCom>(record, IORV_COM_NAME, "URDO");
}

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)
