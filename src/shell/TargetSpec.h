#pragma once
// The target specification of a multi-target start: "cfgname:cpuname", where cfgname names a chain
// definition file beside the program.

#include <string>
#include <string_view>

struct TargetSpecResult {
    bool ok = false;
    std::string text;  // on success cfgname "_" cpuname; on failure the syntax help
    std::string error; // on failure: the error text, used as a caption
};

// Puts the parts in force for the process (getTargetCpuName) once the syntax holds.
TargetSpecResult parseTargetSpec(std::string_view targetText, const std::string& programFolder);
