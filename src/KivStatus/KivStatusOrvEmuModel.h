#pragma once
// The emulator-module family's status window without its window: its cells and layout built from the
// target's CPU definition, the bank line and the emulator variables refreshed with the run state.

#include <cstdint>
#include <string>

#include "KivStatus/KivStatusModel.h"
#include "KivStatus/StatusCellTable.h"

class KivStatusOrvEmuModel : public KivStatusModel {
public:
    explicit KivStatusOrvEmuModel(Host* host = nullptr) : KivStatusModel(host) {}

    // Builds the cells from the target's definitions (its address spaces name the Memory of a
    // register) and their rows; once, after the gates are connected.
    void setup(KivTargetOrvEmu* target);
    // The same from trees given directly.
    void setup(const DefTree* cpu, const DefTree* ui, const DefTree* emu, const StatusSpaceLookup& spaces,
               const StatusRegisterCode& codes = {});

    const StatusCellTable& table() const { return table_; }
    bool isSetUp() const { return setUp_; }
    // The text last shown in the bank line; empty while it is hidden.
    const std::string& bankText() const { return bankText_; }

    void refresh() override;
    void onStatus(std::uint32_t status, std::uint32_t age) override;

private:
    void updateVariables();
    void updateBankLine();

    StatusCellTable table_;
    bool setUp_ = false;
    std::string bankText_;
};
