// The Cortex target's assembler module as hosts bind it: by its record or by export names.

#include "ACortex.h"
#include "modules/frame/OrvAsmModuleExports.h"

using acortex::ACortex;

ORV_ASM_MODULE(ACortex, "ACortex")
