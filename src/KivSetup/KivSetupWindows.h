#pragma once
// The windows of the setup dialogs a connection and the target page ask: the target setup dialog, the
// CPU and configuration choices, the start-up configuration choice and the start-up macro chooser.

#include "KivSetupDialogs.h"

class KivSetupWindows : public KivSetupUi {
public:
    DefHandle runCpuSelection(const DefTree& tree, DefHandle first) override;
    DefHandle runConfigSelection(const DefTree& tree, DefHandle first) override;
    bool runOrvEmuSetup(OrvEmuSetupModel& model) override;
    bool runConfEdit(ConfEdit& edit) override;
    bool runStartupFileSelect(StartupFileSelectModel& model) override;
    bool chooseStartupMacro(const std::string& initialFile, std::string& chosen) override;
};

KivSetupWindows& programSetupWindows();
// Gives the program's setup dialogs their windows.
void installSetupWindows();
