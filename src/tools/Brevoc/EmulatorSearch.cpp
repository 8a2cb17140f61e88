#include "tools/Brevoc/EmulatorSearch.h"

#include "core/OrvAPILocator.h"
#include "tools/Brevoc/ConnectState.h"

namespace brevoc {

namespace {

NoEmulatorSearch builtInSearch;
EmulatorSearch* currentSearch = &builtInSearch;
ConnectDialogs* currentDialogs = nullptr;

} // namespace

IOrvCom* NoEmulatorSearch::lookupEmulator(const std::string&, const std::string& choices, ComProtocolDummy&) {
    connectState().message(choices + " emulator cannot be found", 0);
    return nullptr;
}

void NoEmulatorSearch::releaseChannel(IOrvCom* link) {
    if (!link)
        return;
    link->Close();
    if (IOrvAPI* broker = getOrvAPI())
        broker->ObjectRelease(link);
}

EmulatorSearch* setEmulatorSearch(EmulatorSearch* search) {
    EmulatorSearch* previous = currentSearch;
    currentSearch = search ? search : &builtInSearch;
    return previous;
}

EmulatorSearch& emulatorSearch() {
    return *currentSearch;
}

ConnectDialogs* setConnectDialogs(ConnectDialogs* dialogs) {
    ConnectDialogs* previous = currentDialogs;
    currentDialogs = dialogs;
    return previous;
}

ConnectDialogs* connectDialogs() {
    return currentDialogs;
}

} // namespace brevoc
