#pragma once
// What the source window and the breakpoints dialog say when the CPU refuses to change breakpoints.

inline constexpr const char* featureNotSupportedCaption = "Feature not supported";
inline constexpr const char* stopCpuFirstText =
    "This CPU does not allow to change breakpoints while CPU is running.\nPlease stop the CPU first.\n";
