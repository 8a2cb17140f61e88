#pragma once
// One shown cell of a status window and what its controls show: the window creates a control for each
// part the row has and mirrors these fields into it.

#include <cstdint>
#include <string>

#include "KivStatus/StatusCellDef.h"

// Text colours, 0x00BBGGRR.
constexpr std::uint32_t statusBlack = 0x000000;
constexpr std::uint32_t statusRed = 0x0000FF;
constexpr std::uint32_t statusGrey = 0x7F7F7F;

struct KivStatusRegister {
    explicit KivStatusRegister(const StatusCellDef& definition);

    const StatusCellDef* def;
    // The register's value; a field row shows its parent's.
    std::uint32_t value = 0;
    KivStatusRegister* parent = nullptr;
    // False when the last refresh found the CPU running or its status invalid.
    bool readable = true;

    bool hasEdit = false;
    bool hasLabel = false; // the label beside a value edit, or a text cell's text
    bool hasFlag = false;
    bool hasButton = false;

    std::string editText;
    std::uint32_t editColour = statusBlack;
    std::string labelText;
    bool checked = false;
    bool buttonEnabled = true;
    // The flag's caption: empty when the key begins with ".".
    std::string flagCaption;
};
