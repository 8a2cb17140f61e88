// The module record of the USB link.

#include "modules/frame/OrvAPIBase.h"
#include "modules/link_usb/OrvComUSB.h"

namespace {

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<OrvComUSB, IOrvCom>(record, IORV_COM_NAME, "OrvComUSB");
}

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)
