#pragma once
// The colour items of the source and disassembly views with their defaults. The views register them
// when they open; start-up registers them too, so that the profile's colours load into them and are
// saved again even in a session that opens no source view.

#include "ui/parts/ColorScheme.h"

#include <array>
#include <utility>

inline constexpr std::array<std::pair<const char*, ColorScheme::Colour>, 12> sourceColourItems = {{
    {"Source/Labels - disassembly labels", 0x008000},
    {"Source/Opcode - disassembly opcodes", 0x808080},
    {"Source/Instructions - disassembly instructions", 0x000000},
    {"Source/Padding - disassembly padding", 0x808080},
    {"Source/Addresses - disassembly addresses", 0xFF0000},
    {"Source/Csource - normal source code", 0x800000},
    {"Source/Ckeywords - keywords (C and C++)", 0xFF0000},
    {"Source/Ccomments - comments (C and C++)", 0x008000},
    {"Source/Cstrings - strings", 0xFF00FF},
    {"Source/Cnumbers - numbers", 0x800000},
    {"Source/Coperators - operators", 0x800000},
    {"Source/Ccharacters - character constants", 0xFF00FF},
}};
