// The 80186 target's assembler module as hosts bind it: by its record or by export names.

#include "A186.h"
#include "modules/frame/OrvAsmModuleExports.h"

using a186::A186;

ORV_ASM_MODULE(A186, "A186")
