#pragma once
// A target that is only its emulator, as the module-family trace layer asks one: the emulator, the
// processor and family names, no banks, no system log.

#include <string>
#include <string_view>
#include <utility>

#include "orvemu/OrvEmuTargetPort.h"

class EmulatorPort final : public OrvEmuTargetPort {
public:
    EmulatorPort(IOrvEmu* emulator, std::string cpu, std::string family)
        : emu_(emulator), cpu_(std::move(cpu)), family_(std::move(family)) {}
    IOrvEmu* emulator() override { return emu_; }
    std::string targetName() override { return "T"; }
    std::string cpuName() override { return cpu_; }
    std::string familyName() override { return family_; }
    BankManager* bankManager() override { return nullptr; }
    void systemLog(std::string_view) override {}

private:
    IOrvEmu* emu_;
    std::string cpu_;
    std::string family_;
};
