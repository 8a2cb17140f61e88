#pragma once
// The stack description a stack window follows: "[*]<direction><element size>;<register>[,<register>...]",
// for instance "*-4;SP" (ARM: the pointer addresses the last element pushed, the stack grows down in
// 4-byte elements) or "+2;SP,ISP" (two stacks the user can switch between).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct KivStackSpec {
    bool pointsAtFree = true; // no "*": the pointer addresses the next free element
    bool growsUp = true;
    std::uint32_t elemSize = 1;
    // The register expressions; the first is the one shown at first.
    std::vector<std::string> registers;
    // Whether the text listed its registers after ";" (then each one gets its menu entry when there are
    // several).
    bool listed = false;

    // Whether a line at the address holds stack data for a pointer at sp.
    bool isStackData(std::uint32_t address, std::uint32_t sp) const;
    // " (stack data above)", " (stack data on or below)", ...
    const char* markerText() const;
};

// The description as the window's setup takes it; nothing for an empty text.
std::optional<KivStackSpec> parseStackSpec(std::string_view text);
// The emulator's "StackMode" variable, which must follow the grammar strictly: a direction, a decimal
// size of at least 1, ";" and a register.
std::optional<KivStackSpec> parseStackModeVariable(std::string_view text);

// The description a new stack window starts with, chosen by the target's CPU family name, first match
// winning. A target without CPU record gets "-2;SS:SP" and segmented addresses; no target "+2;SP".
struct KivStackWindowSetup {
    const char* description = "+2;SP";
    bool segmented = false;
};
KivStackWindowSetup stackWindowSetup(bool hasTarget, const char* cpuFamily);
