// The assemblers a module target's processor offers and the one in use: the "Asm" records of its CPU
// definition, the stored and the automatic selection, and the instruction set and data marks the
// disassembly asks for at an address.

#include "KivManager/KivTargetOrvEmuAsm.h"

#include "KivAsm/KivAsmOrvEmu.h"

#include <algorithm>

#include "KivLo/KivGuiRequests.h"
#include "KivLo/KivState.h"
#include "KivManager/KivTargetOrvEmuConfig.h"
#include "KivManager/KivTargetUtil.h"
#include "KivSym/KivSymBase.h"

// Offers the processor's "Asm" records by position and keeps track of which one is in use. The CPU
// definition is read through `target_`, and `asmRecord()` turns an index into a record handle for
// the text getters and for applying a selection. The chosen index is stored as a target property,
// read back on first use, and guarded by `asmLock_`; applying it hands the record's settings to
// the assembler server. `getAsmMode()` and `getDataMark()` then answer for an address from the
// symbol ranges, the CPU mode or the manual selection.
KivTargetOrvEmuAsm::KivTargetOrvEmuAsm(KivTargetOrvEmuConfig& target) : target_(target) {}

// Gives 0 without a CPU definition, for a negative index and for one past the last record. A
// nonzero handle therefore implies that `cpuDef()` is not null, which the callers rely on when
// they dereference it.
DefHandle KivTargetOrvEmuAsm::asmRecord(std::int32_t index) const {
    const DefTree* cpu = target_.cpuDef();
    if (cpu == nullptr || index < 0)
        return 0;
    DefHandle found = 0;
    std::int32_t i = 0;
    defForEachRecord(*cpu, cpu->getRoot(), "Asm", [&](DefHandle record) {
        // With index 1, the first record sees `i` as 0 and the walk goes on; the second sees 1, is
        // kept, and false ends the walk.
        if (i++ != index)
            return true;
        found = record;
        return false;
    });
    return found;
}

std::int32_t KivTargetOrvEmuAsm::getAsmCount() {
    if (asmCount_ < 0) {
        const DefTree* cpu = target_.cpuDef();
        // The zero is not cached here, so a call made before the definition is loaded does not fix
        // the count at 0.
        if (cpu == nullptr)
            return 0;
        std::int32_t count = 0;
        defForEachRecord(*cpu, cpu->getRoot(), "Asm", [&](DefHandle) {
            ++count;
            return true;
        });
        asmCount_ = count;
    }
    return asmCount_;
}

std::string KivTargetOrvEmuAsm::getAsmHelp(std::int32_t index) {
    const DefHandle record = asmRecord(index);
    return record != 0 ? defGetText(*target_.cpuDef(), record, "Help", "") : "";
}

std::string KivTargetOrvEmuAsm::getAsmIdent(std::int32_t index) {
    const DefHandle record = asmRecord(index);
    return record != 0 ? defGetText(*target_.cpuDef(), record, "Ident", "") : "";
}

std::int32_t KivTargetOrvEmuAsm::selectedAsmLocked() {
    // -1 means not read yet. The caller holds `asmLock_`, as this may write the field; an absent
    // property selects index 0.
    if (selectedAsm_ < 0) {
        std::uint32_t stored = 0;
        if (!target_.getPropertyUInt("AsmSelected", &stored))
            stored = 0;
        selectedAsm_ = static_cast<std::int32_t>(stored);
    }
    return selectedAsm_;
}

std::int32_t KivTargetOrvEmuAsm::getAsmSelected() {
    std::lock_guard lock(asmLock_);
    return selectedAsmLocked();
}

std::int32_t KivTargetOrvEmuAsm::getAsmAuto() {
    return getAsmCount() < 2 ? 0 : asmAuto_;
}

// Returns the index that was selected before the call. Mode 0 takes the lock and keeps it on
// return, mode 1 expects it held and releases it, and other modes do both; a negative mode also
// announces the change.
std::int32_t KivTargetOrvEmuAsm::selectAsm(std::int32_t index, std::int32_t mode) {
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
        // A negative index flips automatic switching and goes on with the current index, so that
        // its record is stored and applied again instead of ending in the unchanged case below.
        asmAuto_ = asmAuto_ != 0 ? 0 : 1;
    } else if (index == previous) {
        finish();
        return previous;
    }
    if (asmRecord(index) == 0) {
        finish();
        return previous;
    }
    target_.setPropertyUInt("AsmSelected", static_cast<std::uint32_t>(index));
    selectedAsm_ = index;
    applyAsmRecord(index);
    if (mode == 0)
        return previous;
    // Released before the notifications, so this call's own hold on the lock is gone while the
    // state and the windows react.
    asmLock_.unlock();
    if (mode < 0) {
        if (KivState* state = target_.parts().state)
            state->change(4);
        if (KivKey<KivGuiRequests> gui{kivGuiRequestsGate})
            gui->refreshWindows("*", 0);
    }
    return previous;
}

void KivTargetOrvEmuAsm::applyAsmRecord(std::int32_t index) {
    auto* assembler = dynamic_cast<KivAsmOrvEmu*>(target_.parts().assembler);
    const DefHandle record = asmRecord(index);
    if (assembler == nullptr || record == 0)
        return;
    const DefTree& cpu = *target_.cpuDef();
    assembler->alignment = static_cast<std::uint32_t>(
        std::max<std::int32_t>(defGetNumber(cpu, record, "AddressAllignment", 1), 1));
    if (assembler->module)
        target_.configureObject(static_cast<IOrvAsm*>(assembler->module.get()), cpu, record);
}

IOrvObject* KivTargetOrvEmuAsm::asmModuleObject() {
    auto* assembler = dynamic_cast<KivAsmOrvEmu*>(target_.parts().assembler);
    return assembler != nullptr ? assembler->module.get() : nullptr;
}

std::int32_t KivTargetOrvEmuAsm::getAsmMode(std::uint32_t address) {
    if (getAsmCount() < 2)
        return 0;
    if (asmAuto_ != 0) {
        // A nonzero symbol range wins and is returned as it is; outside the ranges the CPU's
        // current mode decides.
        if (auto* symbols = dynamic_cast<KivSymBase*>(target_.parts().symServer))
            if (const std::uint32_t range = symbols->findRange(address); range != 0)
                return static_cast<std::int32_t>(range);
        return cpuMode();
    }
    // Modes count from 1 while records count from 0: index 1 gives mode 2, and other indexes give
    // mode 1.
    return getAsmSelected() == 1 ? 2 : 1;
}

std::int32_t KivTargetOrvEmuAsm::getDataMark(std::uint32_t address) {
    auto* symbols = dynamic_cast<KivSymBase*>(target_.parts().symServer);
    if (symbols == nullptr)
        return 0;
    // An ELF's "$d" mapping symbols mark the literal pools and tables that lie among the instructions.
    const std::uint32_t range = symbols->findRange(address);
    // Other range values are instruction-set modes for `getAsmMode()`, not data marks, so they
    // give 0.
    return range == 0x80 || range == 0xC0 ? static_cast<std::int32_t>(range) : 0;
}

std::string KivTargetOrvEmuAsm::assemblerModuleName() {
    // The processor's assembler record names the module; a record without a name, or a processor
    // without a record, means the module named after the family.
    const std::string& family = target_.SelectedTarget;
    const std::string familyModule = family.empty() ? std::string() : "A" + family;
    if (getAsmCount() == 0)
        return familyModule;
    const char* module = defGetText(*target_.cpuDef(), asmRecord(0), "Dll", "");
    return *module != 0 ? module : familyModule;
}
