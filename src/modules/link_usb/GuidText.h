#pragma once
// A GUID written as text, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", turned into its 16 bytes in the
// order a GUID has in memory: the first three groups as little-endian numbers, the rest as written.

#include <array>
#include <cstdint>
#include <optional>

std::optional<std::array<std::uint8_t, 16>> parseGuidText(const char* text);
