#pragma once
// A target and its run state as a command window's shell sees them. Each link reaches its server through
// a gate, so a target that goes while the window stays leaves the link answering "nothing" instead of
// reaching a dead object.

#include <string>
#include <string_view>
#include <vector>

#include "KivLo/KivState.h"
#include "KivManager/KivTarget.h"
#include "KivTerm/ShellTargetLink.h"
#include "core/KivGate.h"

class KivTargetShellLink final : public ShellTargetLink {
public:
    KivTargetShellLink(std::string_view name, KivTarget* target);
    ~KivTargetShellLink();

    std::string targetName() const override { return targetName_; }
    int getSysVar(std::string_view name, std::string& value) override;
    void setSysVar(std::string_view name, std::string_view value) override;
    bool findFile(const std::string& name, const std::string& extension, std::string& path) override;
    bool listSysVars(std::vector<ShellSysVar>& entries) override;
    bool setPollTiming(std::int32_t maximumMs, std::int32_t step) override;

private:
    std::string targetName_;
    KivGate<KivTarget> target_;
};

class KivStateShellLink final : public ShellStateLink {
public:
    KivStateShellLink(std::string_view name, KivState* state);
    ~KivStateShellLink();

    int getSuspend() override;
    void suspend(int level) override;
    void change(std::uint32_t mask) override;

private:
    KivGate<KivState> state_;
};
