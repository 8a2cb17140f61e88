#pragma once
// One cell of a status window: a register value, a bit field of a register, a flag, a text or a push
// button, and the word that places it in the window's layout text.

#include <cstdint>
#include <optional>
#include <string>

struct StatusCellDef {
    // Greater than 1: a value of that many bits (hexadecimal edit); 1: a flag (check box); 0: a text;
    // negative: a push button.
    std::int32_t bits = 0;
    // A memory address in `space`, or the CPU layer's register index when `space` is -1.
    std::uint32_t address = 0;
    // For a bit field: the key of the register that holds it.
    std::optional<std::string> parentName;
    // For a bit field: the bits of the parent that the field occupies; 0 for a register.
    std::uint32_t mask = 0;
    std::int32_t space = -1;
    // "emuvar" or "sysvar" for a variable text cell.
    std::optional<std::string> type;
    // Empty: not shown. A leading "." places the cell without its caption or label.
    std::string key;
    // The label beside a value, the text of a text cell, the caption of a push button.
    std::string label;
};
