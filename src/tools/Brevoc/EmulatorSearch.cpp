/*
 * Holds the module's current search and dialogs as plain pointers that are borrowed, not owned.
 * The setters return what they replace, so that a caller can put it back.
 */
#include "tools/Brevoc/EmulatorSearch.h"

#include "tools/Brevoc/PortSearch.h"

namespace brevoc {

namespace {

// Declared ahead of builtInSearch, which is constructed from it.
BrokerLinkFactory brokerLinks;
PortSearch builtInSearch(brokerLinks);
EmulatorSearch* currentSearch = &builtInSearch;
ConnectDialogs* currentDialogs = nullptr;
ConnectDialogs* (*dialogsSource)() = nullptr;

} // namespace

EmulatorSearch* setEmulatorSearch(EmulatorSearch* search) {
    EmulatorSearch* previous = currentSearch;
    // Null selects the built-in search, so emulatorSearch() can dereference the pointer unchecked.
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

void setConnectDialogsSource(ConnectDialogs* (*source)()) {
    dialogsSource = source;
}

ConnectDialogs* connectDialogs() {
    // Dialogs set directly win; the source is asked only without them.
    if (currentDialogs)
        return currentDialogs;
    return dialogsSource ? dialogsSource() : nullptr;
}

} // namespace brevoc
