// The module's record with its one class, and the by-name protocol the targets' assembler servers bind.

#include "ACortex.h"
#include "core/OrvAsmModuleExports.h"
#include "modules/frame/OrvAPIBase.h"

using acortex::ACortex;

namespace {

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<ACortex, IOrvAsm>(record, IORV_ASM_NAME, "ACortex");
}

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)

ORV_ASM_MODULE_EXPORTS(ACortex)
