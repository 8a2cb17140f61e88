#pragma once
// The program's answers to the dialogs a connection asks (KivTargetSetup): the start-up choice at every
// connection, the target setup dialog for a target without family or emulator, the CPU, configuration
// and start-up macro choices. The rules live here; the windows, when there are any, come through
// KivSetupUi. Without windows nothing is asked: a stored choice stands and a missing one is not made.

#include "KivManager/KivTargetSetup.h"
#include "StartupSelect.h"

class ConfEdit;
class OrvEmuSetupModel;

class KivSetupUi : public StartupSelectUi {
public:
    // The chosen CPU record (its big-endian twin where chosen), 0 when cancelled.
    virtual DefHandle runCpuSelection(const DefTree& tree, DefHandle first) = 0;
    virtual DefHandle runConfigSelection(const DefTree& tree, DefHandle first) = 0;
    // True when the setup dialog, handed its model opened, ended with OK.
    virtual bool runOrvEmuSetup(OrvEmuSetupModel& model) = 0;
    // True when the emulator configuration editor, handed its model initialised, ended with OK (the values
    // are then written).
    virtual bool runConfEdit(ConfEdit& edit) {
        (void)edit;
        return true;
    }
};

class KivSetupDialogs : public KivTargetSetup {
public:
    explicit KivSetupDialogs(KivSetupUi* ui = nullptr) : ui_(ui) {}
    void setUi(KivSetupUi* ui) { ui_ = ui; }

    DefHandle selectProcessor(const DefTree& tree, DefHandle first) override;
    DefHandle selectConfiguration(const DefTree& tree, DefHandle first) override;
    std::uint32_t selectStartup(KivTarget& target, std::string& file) override;
    bool selectStartupMacro(std::string_view title, std::string_view defaultFile, std::string& file) override;
    int setupTarget(KivTargetOrvEmu& target, const DefTree& config, KivTargetSetupServer& server) override;
    int editEmulatorConfiguration(std::string_view title, const DefTree& definition, DefHandle record,
                                  ConfEdSource& source, std::string& error) override;

    // From the target selection page: the forced start-up choice and then the macro; false when cancelled.
    bool startupSelectWithMacro(KivTarget& target);

private:
    StartupSelection selection();

    KivSetupUi* ui_;
};

// The program's own instance: the shell installs it for every target; the window code gives it its
// windows.
KivSetupDialogs& programSetupDialogs();
