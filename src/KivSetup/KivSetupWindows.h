#pragma once
// The windows of the setup dialogs a connection and the target page ask: the target setup dialog, the
// CPU and configuration choices, the start-up configuration choice and the start-up macro chooser.

#include "CStartupFileEditor.h"
#include "KivSetupDialogs.h"

class KivSetupWindows : public KivSetupUi {
public:
    DefHandle runCpuSelection(const DefTree& tree, DefHandle first) override;
    DefHandle runConfigSelection(const DefTree& tree, DefHandle first) override;
    bool runOrvEmuSetup(OrvEmuSetupModel& model) override;
    bool runConfEdit(ConfEdit& edit) override;
    bool runStartupFileSelect(StartupFileSelectModel& model) override;
    bool chooseStartupMacro(const std::string& initialFile, std::string& chosen) override;
    void runStartupFileEditor(StartupFileSelectModel& model) override;

    // What the start-up file editor reaches in the program: the local time, the file dialogs, the DEF
    // file and window selections, the macro chooser and the window placements of the settings store.
    CStartupFileEditor::Services startupEditorServices(const std::string& programFolder,
                                                       const std::string& startFolder);
};

KivSetupWindows& programSetupWindows();
// Gives the program's setup dialogs their windows.
void installSetupWindows();
