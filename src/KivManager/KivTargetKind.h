#pragma once
// One row of the target kind table: what kind of target the profile's "Config" value names. A target keeps
// its own copy; activation may extend the copy's feature mask. The texts are the table's static texts.

#include <cstdint>

struct KivTargetKind {
    const char* configName = nullptr;  // the value stored under "Config"
    const char* targetClass = nullptr; // "OrvEmu" or "WEX186"
    const char* emulatorKind = nullptr;
    const char* interfaceKind = nullptr;
    std::uintptr_t one = 1;
    std::uint32_t featureMask = 0;
    std::uintptr_t zero = 0;
};
