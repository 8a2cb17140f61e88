#pragma once
// The cells of the emulator-module family's status window, built from the target's CPU definition: every
// register and bit field of its "cpu" tree, the labels of the "ui" tree's status record, and the layout
// text that places them (one line per register and field when the status record gives none).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "KivStatus/StatusCellDef.h"

class DefTree;

struct StatusCellTable {
    std::vector<StatusCellDef> definitions;
    // Lines of equal width separated by line feeds.
    std::string layout;
};

// The index of the address space of that name (without regard to case); -1 when there is none.
using StatusSpaceLookup = std::function<std::int32_t(std::string_view name)>;

// The emulator module's code of the processor register with that index; none when there is no such
// register (its cell then shows nothing).
using StatusRegisterCode = std::function<std::optional<std::uint32_t>(std::uint32_t index)>;

// Any tree may be null. A register or field whose width the 32-bit value cannot hold is left out
// (logged). Without a register code lookup a processor register's index is its code.
StatusCellTable buildStatusCells(const DefTree* cpu, const DefTree* ui, const DefTree* emu,
                                 const StatusSpaceLookup& spaceIndex,
                                 const StatusRegisterCode& registerCode = {});

// What a Label's Type makes of it; the count and the build of the table both use this.
enum class StatusLabelKind { Rename, Text, Button, Variable, None };
StatusLabelKind statusLabelKind(const char* type);

// The bank line: "B(name)=bank" or "B=bank" per area, "?" for a bank the emulator cannot tell (65535).
std::string statusBankText(const std::vector<std::pair<std::string, std::uint32_t>>& areas);
