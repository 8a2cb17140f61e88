#include "tools/Brevoc/ui/QtConnectDialogs.h"

#include "tools/Brevoc/ConnectHistory.h"
#include "tools/Brevoc/ui/ConnectDialogWindows.h"
#include "ui/GuiThread.h"
#include "ui/Responder.h"

namespace brevoc {

bool QtConnectDialogs::aboutToConnect(std::vector<std::string>& history, int& choice, bool& moved) {
    AboutConnectModel model(history, choice);
    const bool accepted = ui::sendToGui([&] {
        AboutConnectDialog dialog(model);
        return ui::execModal(dialog) == QDialog::Accepted;
    });
    if (!accepted)
        return false;
    moved = model.history() != history;
    history = model.history();
    choice = model.choice();
    return true;
}

bool QtConnectDialogs::selectInterface(const std::string& choices, std::string& specification) {
    SelectInterfaceModel model(choices, specification, scan_, defaultServerHost());
    const bool accepted = ui::sendToGui([&] {
        SelectInterfaceDialog dialog(model, links_);
        return ui::execModal(dialog) == QDialog::Accepted;
    });
    if (accepted)
        specification = model.specification();
    return accepted;
}

} // namespace brevoc
