// The assemblers a module target's processor offers and the one in use: the "Asm" records of its CPU
// definition, the stored and the automatic selection, and the instruction set and data marks the
// disassembly asks for at an address.

#include "KivManager/KivTargetOrvEmu.h"

#include "KivAsm/KivAsmOrvEmu.h"

#include <algorithm>

#include "KivLo/KivGuiRequests.h"
#include "KivLo/KivState.h"
#include "KivManager/KivTargetUtil.h"
#include "KivSym/KivSymBase.h"

DefHandle KivTargetOrvEmu::asmRecord(std::int32_t index) const {
    if (cpuDef() == nullptr || index < 0)
        return 0;
    DefHandle found = 0;
    std::int32_t i = 0;
    defForEachRecord(*cpuDef(), cpuDef()->getRoot(), "Asm", [&](DefHandle record) {
        if (i++ != index)
            return true;
        found = record;
        return false;
    });
    return found;
}

std::int32_t KivTargetOrvEmu::getAsmCount() {
    if (asmCount_ < 0) {
        if (cpuDef() == nullptr)
            return 0;
        std::int32_t count = 0;
        defForEachRecord(*cpuDef(), cpuDef()->getRoot(), "Asm", [&](DefHandle) {
            ++count;
            return true;
        });
        asmCount_ = count;
    }
    return asmCount_;
}

std::string KivTargetOrvEmu::getAsmHelp(std::int32_t index) {
    const DefHandle record = asmRecord(index);
    return record != 0 ? defGetText(*cpuDef(), record, "Help", "") : "";
}

std::string KivTargetOrvEmu::getAsmIdent(std::int32_t index) {
    const DefHandle record = asmRecord(index);
    return record != 0 ? defGetText(*cpuDef(), record, "Ident", "") : "";
}

std::int32_t KivTargetOrvEmu::selectedAsmLocked() {
    if (selectedAsm_ < 0) {
        std::uint32_t stored = 0;
        if (!getPropertyUInt("AsmSelected", &stored))
            stored = 0;
        selectedAsm_ = static_cast<std::int32_t>(stored);
    }
    return selectedAsm_;
}

std::int32_t KivTargetOrvEmu::getAsmSelected() {
    std::lock_guard lock(asmLock_);
    return selectedAsmLocked();
}

std::int32_t KivTargetOrvEmu::getAsmAuto() {
    return getAsmCount() < 2 ? 0 : asmAuto_;
}

std::int32_t KivTargetOrvEmu::selectAsm(std::int32_t index, std::int32_t mode) {
    if (getAsmCount() == 0)
        return 0;
    if (mode != 1)
        asmLock_.lock();
    const std::int32_t previous = selectedAsmLocked();
    auto finish = [&] {
        if (mode != 0)
            asmLock_.unlock();
    };
    if (index < 0) {
        index = previous;
        asmAuto_ = asmAuto_ != 0 ? 0 : 1;
    } else if (index == previous) {
        finish();
        return previous;
    }
    if (asmRecord(index) == 0) {
        finish();
        return previous;
    }
    setPropertyUInt("AsmSelected", static_cast<std::uint32_t>(index));
    selectedAsm_ = index;
    applyAsmRecord(index);
    if (mode == 0)
        return previous;
    asmLock_.unlock();
    if (mode < 0) {
        if (KivState* state = parts().state)
            state->change(4);
        if (KivKey<KivGuiRequests> gui{kivGuiRequestsGate})
            gui->refreshWindows("*", 0);
    }
    return previous;
}

void KivTargetOrvEmu::applyAsmRecord(std::int32_t index) {
    auto* assembler = dynamic_cast<KivAsmOrvEmu*>(parts().assembler);
    const DefHandle record = asmRecord(index);
    if (assembler == nullptr || record == 0)
        return;
    assembler->alignment = static_cast<std::uint32_t>(
        std::max<std::int32_t>(defGetNumber(*cpuDef(), record, "AddressAllignment", 1), 1));
    if (assembler->module)
        configureObject(static_cast<IOrvAsm*>(assembler->module.get()), *cpuDef(), record);
}

IOrvObject* KivTargetOrvEmu::getAsmModule() {
    auto* assembler = dynamic_cast<KivAsmOrvEmu*>(parts().assembler);
    return assembler != nullptr ? assembler->module.get() : nullptr;
}

std::int32_t KivTargetOrvEmu::getAsmMode(std::uint32_t address) {
    if (getAsmCount() < 2)
        return 0;
    if (asmAuto_ != 0) {
        if (auto* symbols = dynamic_cast<KivSymBase*>(parts().symServer))
            if (const std::uint32_t range = symbols->findRange(address); range != 0)
                return static_cast<std::int32_t>(range);
        return cpuMode();
    }
    return getAsmSelected() == 1 ? 2 : 1;
}

std::int32_t KivTargetOrvEmu::getDataMark(std::uint32_t address) {
    auto* symbols = dynamic_cast<KivSymBase*>(parts().symServer);
    if (symbols == nullptr)
        return 0;
    // An ELF's "$d" mapping symbols mark the literal pools and tables that lie among the instructions.
    const std::uint32_t range = symbols->findRange(address);
    return range == 0x80 || range == 0xC0 ? static_cast<std::int32_t>(range) : 0;
}
