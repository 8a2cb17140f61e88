// The module library OrvJtag: one class, the JTAG chain object; its database finds its files beside
// the library.

#include "OrvJtag.h"
#include "OrvJtagCfg.h"
#include "modules/frame/OrvAPIBase.h"

namespace {

void registerClasses(OrvAPIBase& record) {
    OrvJtagCfg::setModuleRecord(&record);
    registerClass<OrvJtag, IOrvJtag>(record, IORV_JTAG_NAME, "OrvJtag");
}

} // namespace

ORV_MODULE_RECORD(registerClasses)
