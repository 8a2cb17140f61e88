#pragma once
// The multi-core control dialog's view of the program's targets: one entry per active target in slot
// order, the synchronised commands each joins (its "MultiFlag" property) and its role in a group
// of targets sharing one link. Each call reads the manager under a key on its gate; without a manager
// there are no entries.

#include "ui/MultiCtrlConfig.h"

class KivTarget;

class KivMultiCtrlConfig : public ui::MultiCtrlConfig {
public:
    // What a target without the property joins: go and stop.
    static constexpr std::uint8_t defaultFlags = 6;

    int count() override;
    std::string name(int entry) override;
    std::uint8_t getFlags(int entry) override;
    void setFlags(int entry, std::uint8_t flags) override;
    int apply() override { return 1; }
    std::optional<std::string> masterName(int entry) override;
};
