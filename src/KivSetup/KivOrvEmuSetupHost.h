#pragma once
// The setup dialog's view of the program: the target manager's targets (read under a key on its gate,
// released on every path), the "KivServer2" settings, the target the dialog connects and the target
// specification in force.

#include "OrvEmuSetupModel.h"

class KivTargetOrvEmu;

class KivOrvEmuSetupHost : public OrvEmuSetupHost {
public:
    // target: the target OK connects, null when the caller creates one afterwards.
    explicit KivOrvEmuSetupHost(KivTargetOrvEmu* target) : target_(target) {}
    std::vector<SetupExistingTarget> existingTargets() override;
    bool nameInUse(const std::string& name) override;
    bool readServerSetting(const char* key, std::string& value) override;
    void writeServerSetting(const char* key, const std::string& value) override;
    bool hasTarget() override { return target_ != nullptr; }
    bool connectTarget(const std::string& kind, const std::string& emulator, const std::string& interface,
                       const std::string* address, const std::string* port) override;
    const char* specifiedCpuName() override;

private:
    KivTargetOrvEmu* target_;
};
