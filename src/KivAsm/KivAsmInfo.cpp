/*
 * Provides the default instruction-information server, which sets up its gates and knows no
 * instruction.
 */
#include "KivAsm/KivAsmInfo.h"

KivAsmInfo::KivAsmInfo(std::string_view name)
    : KivServer(name), dataSrcGate(this->name() + ".dataSrc"), cpuGate(this->name() + ".cpu") {}

KivAsmInfo::~KivAsmInfo() {
    shutdown();
}

std::int32_t KivAsmInfo::getInfo(const std::uint8_t*, std::uint32_t, KivInstrInfo&) {
    return 0;
}
