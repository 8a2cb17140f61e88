#pragma once
// The program's side of the command shell: the targets the shell's directory knows, the system log,
// the macro library of the main frame and the program's own version.

#include <memory>

#include "KivTerm/ShellTargetLink.h"

class KivShellHost final : public ShellHost {
public:
    bool listTargets(std::vector<ShellTargetInfo>& targets) override;
    bool programVersion(int parts[3]) override;
    TargetLookup findTarget(std::string& name) override;
    void sysLogWrite(std::string_view text) override;
    void restoreTargetWindows(const std::string& target) override;
    std::optional<std::string> addMacroFile(const std::string& file, const std::string& target, bool atTop,
                                            int options) override;
};
