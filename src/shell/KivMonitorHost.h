#pragma once
// What the system-status monitor reaches through the shell: keys on the process-wide gates for one pass,
// the system log, the main frame's target list and the wait cursor. The targets come from the target
// manager on its gate; without one a pass has none and the monitor's target work does nothing.

#include <functional>
#include <memory>

#include "core/SystemMonitor.h"

class KivMonitorHost : public SystemMonitorHost {
public:
    // Where a pass finds the target slots instead of the target manager (tests); empty restores the manager.
    static void setTargetSource(std::function<SystemMonitorTargets*()> source);
    // Whether a start-up macro that finds no active target ends the program (exit code 1): for a run
    // without a screen, where nobody could mend the configuration and a script would wait for ever.
    static void setEndWhenMacroHasNoTarget(bool end);

    std::unique_ptr<SystemMonitorPass> beginPass() override;
    void writeSysLog(std::string_view text) override;
    void postRebuildTargetList() override;
    void beginWaitCursor() override;
    void endWaitCursor() override;
    std::optional<std::string> startupMacro() override;
};
