// The module library OrvJtag: one class, the JTAG chain object.

#include "OrvJtag.h"
#include "modules/frame/OrvAPIBase.h"

namespace {

void registerClasses(OrvAPIBase& record) {
    registerClass<OrvJtag, IOrvJtag>(record, IORV_JTAG_NAME, "OrvJtag");
}

} // namespace

ORV_MODULE_RECORD(registerClasses)
