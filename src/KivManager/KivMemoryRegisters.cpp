/*
 * Walks the "Register" records of a CPU definition, loads those placed in a memory into the
 * register manager and defines each loaded one as a symbol.
 */
#include "KivManager/KivMemoryRegisters.h"

#include <string>

#include "KivManager/KivTargetUtil.h"
#include "KivSym/KivSymAccWithWrite.h"
#include "core/KivRegManager.h"

void loadMemoryRegisters(const DefTree& cpu, KivRegManager& registers, KivSymAccWithWrite& symbols,
                         const MemorySpaceOf& spaceOf) {
    std::string group;
    defForEachRecord(cpu, cpu.getRoot(), "Register", [&](DefHandle record) {
        // An unnamed record without a "Group" resets the group to empty for the registers behind
        // it.
        if (*defGetText(cpu, record, "Name", "") == 0) {
            group = defGetText(cpu, record, "Group", "");
            return true;
        }
        if (cpu.findField(record, "Memory") == 0 || cpu.findField(record, "Class") != 0)
            return true;
        const std::uint32_t space = spaceOf(defGetText(cpu, record, "Memory", ""));
        const std::int32_t index = registers.loadRegister(cpu, record, space, group.c_str());
        // A negative index gets no symbol.
        if (index >= 0)
            symbols.defineRegister(&registers, static_cast<std::uint32_t>(index), false);
        return true;
    });
}
