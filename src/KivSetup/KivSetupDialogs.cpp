/*
 * Puts a connection's questions to the windows behind ui_ and turns their outcome into a handle,
 * flag or code for the caller. The target reaches the start-up choice through a KivStartupTarget
 * and the setup dialog through a host and an OrvEmuSetupModel, each living for one call. The
 * server values and the macro path are copied out after an OK, so cancelling leaves them as they
 * were.
 */
#include "KivSetupDialogs.h"

#include "ConfEdit.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivManager/KivTargetUtil.h"
#include "KivOrvEmuSetupHost.h"
#include "KivStartupTarget.h"
#include "OrvEmuSetupModel.h"
#include "StartupCfgFile.h"

// Built anew for each question, so it works with the ui_ that setUi gave last.
StartupSelection KivSetupDialogs::selection() {
    return StartupSelection(getExeFolder(), getStartFolder(), ui_);
}

DefHandle KivSetupDialogs::selectProcessor(const DefTree& tree, DefHandle first) {
    return ui_ != nullptr ? ui_->runCpuSelection(tree, first) : 0;
}

DefHandle KivSetupDialogs::selectConfiguration(const DefTree& tree, DefHandle first) {
    return ui_ != nullptr ? ui_->runConfigSelection(tree, first) : 0;
}

std::uint32_t KivSetupDialogs::selectStartup(KivTarget& target, std::string& file) {
    KivStartupTarget startupTarget(target);
    return selection().startupSelect(file, &startupTarget);
}

bool KivSetupDialogs::startupSelectWithMacro(KivTarget& target) {
    KivStartupTarget startupTarget(target);
    return selection().startupSelectWithMacro(startupTarget);
}

bool KivSetupDialogs::selectStartupMacro(std::string_view title, std::string_view defaultFile,
                                         std::string& file) {
    (void)title;
    std::string chosen;
    // An OK with an empty name counts as cancelled, and file then keeps its old value.
    if (ui_ == nullptr || !ui_->chooseStartupMacro(std::string(defaultFile), chosen) || chosen.empty())
        return false;
    file = startupMacroPath(chosen, getExeFolder(), getStartFolder());
    return true;
}

// Returns 1 after OK, 0 when cancelled and -1 when there is no window to ask.
int KivSetupDialogs::setupTarget(KivTargetOrvEmu& target, const DefTree& config,
                                 KivTargetSetupServer& server) {
    if (ui_ == nullptr)
        return -1;
    KivOrvEmuSetupHost host(&target);
    OrvEmuSetupModel model(config, host);
    // The server values go in before open(), which fills in an address or port that is still
    // empty.
    model.address = server.address;
    model.port = server.port;
    model.useServer = server.useServer;
    model.open();
    if (!ui_->runOrvEmuSetup(model))
        return 0;
    server.address = model.address;
    server.port = model.port;
    server.useServer = model.useServer;
    return 1;
}

KivSetupDialogs& programSetupDialogs() {
    static KivSetupDialogs dialogs;
    return dialogs;
}

int KivSetupDialogs::editEmulatorConfiguration(std::string_view title, const DefTree& definition,
                                               DefHandle record, ConfEdSource& source, std::string& error) {
    // Without windows the configuration is taken as it stands.
    if (ui_ == nullptr)
        return 1;
    // The braces matter: with parentheses this would declare a function instead of an object.
    ConfEdit edit{std::string(title)};
    edit.setDefinition(&definition, record);
    edit.setSource(&source);
    edit.setDefManager(&KivTargetOrvEmu::definitions());
    if (!edit.init(error))
        return -1;
    return ui_->runConfEdit(edit) ? 1 : 0;
}
