#pragma once
// What the multi-core control dialog reads and writes: the cores of a target, their synchronous-control
// flag bytes and their roles. The defaults describe five anonymous cores so the dialog can be shown
// without a target. No Qt here: the target side implements this without the window layer.

#include <cstdint>
#include <optional>
#include <string>

namespace ui {

class MultiCtrlConfig {
public:
    static constexpr int defaultCount = 5;

    virtual ~MultiCtrlConfig() = default;

    virtual int count() { return defaultCount; }
    // "" for an index that names no core.
    virtual std::string name(int core) {
        if (core < 0 || core >= defaultCount)
            return {};
        return "CPU " + std::to_string(core);
    }
    virtual std::uint8_t getFlags(int core) { return static_cast<std::uint8_t>(core); }
    virtual void setFlags(int /*core*/, std::uint8_t /*flags*/) {}
    // Makes the flags handed over take effect.
    virtual int apply() { return 1; }
    // "" for a master, the master's name for a slave, nothing for a core that takes no part in a group.
    virtual std::optional<std::string> masterName(int /*core*/) { return std::nullopt; }
};

} // namespace ui
