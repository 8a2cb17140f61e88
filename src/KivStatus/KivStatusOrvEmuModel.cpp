/*
 * Fills the status model for an emulator-module target and keeps it current. setup turns the
 * target's definition trees into the cell table and its rows. After that onStatus decides how much
 * to renew: a newer age brings a full refresh and the variables, an age already seen only the
 * variables, and those only while the CPU runs. Without a target behind targetGate the variables
 * keep their texts and the bank text becomes empty.
 */
#include "KivStatus/KivStatusOrvEmuModel.h"

#include <strings.h>

#include "KivDataSrc/CpuAddressSpace.h"
#include "interfaces/IOrvEmu.h"
#include "orvemu/BankManager.h"
#include "orvemu/CpuAddressUniverseOrvEmu.h"

void KivStatusOrvEmuModel::setup(const DefTree* cpu, const DefTree* ui, const DefTree* emu,
                                 const StatusSpaceLookup& spaces, const StatusRegisterCode& codes) {
    table_ = buildStatusCells(cpu, ui, emu, spaces, codes);
    buildRows(table_.definitions);
    setUp_ = true;
}

void KivStatusOrvEmuModel::setup(KivTargetOrvEmu* target) {
    if (target == nullptr) {
        setup(nullptr, nullptr, nullptr, {});
        return;
    }
    CpuAddressUniverse* universe = dynamic_cast<CpuAddressUniverse*>(target->parts().addressUniverse);
    // Comparing the lengths first lets "Data" match "DATA" but not "DATA2", and the bounded
    // compare suits a string_view, which need not end in a zero. On -1 the table builder takes its
    // fallback space.
    const StatusSpaceLookup spaces = [universe](std::string_view name) -> std::int32_t {
        if (universe == nullptr)
            return -1;
        for (std::int32_t i = 0; i < CpuAddressUniverse::maxSpaces; ++i) {
            const CpuAddressSpace* space = universe->getSpace(i);
            if (space != nullptr && space->getDescription().size() == name.size() &&
                ::strncasecmp(space->getDescription().c_str(), name.data(), name.size()) == 0)
                return space->getIndex();
        }
        return -1;
    };
    auto* orvUniverse = dynamic_cast<CpuAddressUniverseOrvEmu*>(universe);
    // Stays empty for another kind of universe, and the register numbers are then not translated;
    // when set, a register without a code gets no cell.
    StatusRegisterCode codes;
    if (orvUniverse != nullptr)
        codes = [orvUniverse](std::uint32_t index) { return orvUniverse->registerAddress(index); };
    setup(target->cpuDef(), target->uiDef(), target->emuDef(), spaces, codes);
}

void KivStatusOrvEmuModel::onStatus(std::uint32_t status, std::uint32_t age) {
    if (isNewer(age)) {
        setLastAge(age);
        refresh();
    } else if ((status & KivLoCpu::STATUS_RUNNING) == 0) {
        return;
    }
    updateVariables();
}

void KivStatusOrvEmuModel::updateVariables() {
    KivKey<KivTargetOrvEmu> target(targetGate);
    IOrvEmu* emu = target ? target->getOrvEmu() : nullptr;
    if (emu == nullptr)
        return;
    bool changed = false;
    for (const auto& row : rows()) {
        if (!row->def->type || ::strcasecmp(row->def->type->c_str(), "emuvar") != 0 || !row->hasLabel)
            continue;
        char value[ORV_TEXT_BUFFER_SIZE] = {};
        // The label is the variable's name and the key its caption: key "T" with value "12" shows
        // "T 12". On failure the row keeps its last text.
        if (emu->GetVar(row->def->label.c_str(), value) != 0)
            continue;
        const std::string text = row->def->key + " " + value;
        if (text != row->labelText) {
            row->labelText = text;
            changed = true;
        }
    }
    if (changed && host() != nullptr)
        host()->cellsChanged();
}

void KivStatusOrvEmuModel::updateBankLine() {
    std::vector<std::pair<std::string, std::uint32_t>> areas;
    {
        KivKey<KivTargetOrvEmu> target(targetGate);
        if (BankManager* banks = target ? target->bankManager() : nullptr)
            for (std::uint32_t i = 0; i < banks->getAreaCount(); ++i)
                areas.emplace_back(banks->getAreaName(i), banks->getCurrentBank(i));
    }
    bankText_ = statusBankText(areas);
}

void KivStatusOrvEmuModel::refresh() {
    // The bank text comes first, so that a cellsChanged during the base refresh already finds the
    // new one.
    updateBankLine();
    KivStatusModel::refresh();
}
