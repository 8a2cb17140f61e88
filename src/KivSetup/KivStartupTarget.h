#pragma once
// A debug target as the start-up choice sees it: its name, its kind, the "ConfigSelect", "ConfigFile"
// and "ConfigMacro" parameters it keeps and the files it finds.

#include "StartupSelect.h"

class KivTarget;

class KivStartupTarget : public StartupTarget {
public:
    explicit KivStartupTarget(KivTarget& target) : target_(target) {}
    std::string name() override;
    std::string kind() override;
    bool readFlags(std::uint32_t& flags) override;
    void writeFlags(std::uint32_t flags) override;
    bool readText(const std::string& name, std::string& text) override;
    void writeText(const std::string& name, const std::string& text) override;
    bool findFile(const std::string& name, const std::string& extension, std::string& path) override;

private:
    KivTarget& target_;
};
