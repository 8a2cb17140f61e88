// The two ways a host binds the assembler: the module record with its one class, and the by-name
// protocol, in which DLLInit hands out a handle to one of ten objects and every other export takes that
// handle first.

#include "core/OrvAsmModuleExports.h"
#include "modules/frame/OrvAPIBase.h"
#include "tools/Zephas/Zephas.h"

using zephas::Zephas;

namespace {

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<Zephas, IOrvAsm>(record, IORV_ASM_NAME, "Zephas");
}

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)

ORV_ASM_MODULE_EXPORTS(Zephas)
