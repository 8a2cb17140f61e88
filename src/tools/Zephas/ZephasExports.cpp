// The C30 assembler module as hosts bind it: by its record or by export names.

#include "modules/frame/OrvAsmModuleExports.h"
#include "tools/Zephas/Zephas.h"

using zephas::Zephas;

ORV_ASM_MODULE(Zephas, "Zephas")
