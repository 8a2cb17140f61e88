#pragma once
// The servers a code listing reads, one gate each: the owner (the code model) connects them to its
// target's servers, and the disassembly line cache takes a key on each for every operation.
//
//     KivCodeGates gates("KivCode");       // "KivCode.symServer", "KivCode.asmServer", ...
//     gates.asmServer.connect(target.assembler);
//     KivCodeDisas cache(gates);

#include <string>
#include <string_view>

#include "KivAsm/KivAsm.h"
#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivDataSrc/KivDataSrc.h"
#include "KivLo/KivLoCpu.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivSym/KivSymBase.h"
#include "core/KivGate.h"

struct KivCodeGates {
    explicit KivCodeGates(std::string_view owner)
        : symServer(std::string(owner) + ".symServer"), cpuServer(std::string(owner) + ".cpuServer"),
          dataSrc(std::string(owner) + ".dataSrc"), asmServer(std::string(owner) + ".asmServer"),
          addrUniv(std::string(owner) + ".addrUniv"), target(std::string(owner) + ".target") {}

    KivGate<KivSymBase> symServer;
    KivGate<KivLoCpu> cpuServer;
    // The code memory: its attributes give the code range and what is mapped.
    KivGate<KivDataSrc> dataSrc;
    KivGate<KivAsm> asmServer;
    KivGate<CpuAddressUniverse> addrUniv;
    // The target, for its bank manager and its instruction-set switching.
    KivGate<KivTargetOrvEmu> target;
};
