// The programming module's record: the one class Fusewright.

#include "modules/frame/OrvAPIBase.h"
#include "tools/Fusewright/Fusewright.h"
#include "tools/Fusewright/SvfProgressDialog.h"

namespace {

void registerModuleClasses(OrvAPIBase& record) {
    // Set before the class is registered, so that an object made through this module already gives
    // its runs an SvfProgressDialog.
    fusewright::Fusewright::setProgressFactory(
        [] { return std::make_unique<fusewright::SvfProgressDialog>(); });
    registerClass<fusewright::Fusewright, IOrvFusewright>(record, IORV_FUSEWRIGHT_NAME, "Fusewright");
}

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)
