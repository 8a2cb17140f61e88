#pragma once
// The register numbers of the TMS320C30 as instructions encode them.

#include <cstdint>

namespace zephas {

constexpr std::uint32_t REGISTER_COUNT = 28;
constexpr const char* REGISTER_NAMES[REGISTER_COUNT] = {
    "R0",  "R1",  "R2", "R3",  "R4",  "R5", "R6", "R7", "AR0", "AR1", "AR2", "AR3", "AR4", "AR5",
    "AR6", "AR7", "DP", "IR0", "IR1", "BK", "SP", "ST", "IE",  "IF",  "IOF", "RS",  "RE",  "RC",
};
constexpr std::uint32_t REGISTER_AR0 = 8, REGISTER_DP = 16;

} // namespace zephas
