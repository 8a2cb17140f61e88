#pragma once
// The target specification in force for this process: the chain file and the processor a multi-target
// start was given. Set once at start-up, before any window or target reads it.

#include <string>

// Both parts; empty parts mean no specification is in force.
void setTargetSpecification(const std::string& cfgName, const std::string& cpuName);
void clearTargetSpecification();
// The processor part, or null when no specification is in force.
const char* getTargetCpuName();
// The chain file part, without its ".cfg"; empty when none is in force.
const std::string& getTargetCfgName();
