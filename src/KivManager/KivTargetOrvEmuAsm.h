#pragma once
// The assemblers a module target's processor offers and the one in use: the "Asm" records of its CPU
// definition, the stored and the automatic selection, and the instruction set and data marks the
// disassembly asks for at an address. The assembler servers reach it through their "target" gates.

#include <cstdint>
#include <mutex>
#include <string>

#include "KivAsm/KivAsmTarget.h"
#include "core/DefTree.h"

class IOrvObject;
class KivTargetOrvEmuConfig;

class KivTargetOrvEmuAsm : public KivAsmTarget {
public:
    // The assemblers the processor definition offers, one "Asm" record each, counted once.
    std::int32_t getAsmCount() override;
    std::int32_t getAsmSelected() override;
    // "" when the record or its text is absent.
    std::string getAsmHelp(std::int32_t index);
    std::string getAsmIdent(std::int32_t index);
    std::int32_t getAsmAuto() override;
    std::int32_t selectAsm(std::int32_t index, std::int32_t mode) override;
    std::int32_t getAsmMode(std::uint32_t address) override;
    std::int32_t getDataMark(std::uint32_t address) override;

protected:
    // The target whose properties keep the selection and whose configuration holds the records.
    explicit KivTargetOrvEmuAsm(KivTargetOrvEmuConfig& target);
    ~KivTargetOrvEmuAsm() = default;

    // The CPU's instruction-set mode, which automatic switching follows outside the symbols' ranges.
    virtual std::int32_t cpuMode() = 0;
    // The assembler server's module, null without one.
    IOrvObject* asmModuleObject();
    // The module named by the first "Asm" record ("Dll", else "A" and the CPU family); "" without one.
    std::string assemblerModuleName();
    // Gives the assembler server the record's alignment and its module the record's parameters.
    void applyAsmRecord(std::int32_t index);

private:
    DefHandle asmRecord(std::int32_t index) const;
    std::int32_t selectedAsmLocked();

    KivTargetOrvEmuConfig& target_;
    std::int32_t asmCount_ = -1;
    std::int32_t selectedAsm_ = -1;
    std::int32_t asmAuto_ = 0;
    // Recursive: a mode-0 selection keeps it, and the same thread may still read the selection.
    std::recursive_mutex asmLock_;
};
