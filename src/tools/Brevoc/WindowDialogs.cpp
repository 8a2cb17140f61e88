#include "tools/Brevoc/WindowDialogs.h"

#include "platform/Library.h"
#include "tools/Brevoc/DialogTable.h"

#include <dlfcn.h>

#include <memory>
#include <mutex>

namespace brevoc {

namespace {

// Only asks whether the process already has the widget library; never loads it.
bool processShowsWindows() {
    void* widgets = ::dlopen("libQt6Widgets.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!widgets)
        return false;
    ::dlclose(widgets);
    return true;
}

// Kept as long as the module is loaded; the table goes before the library that holds it.
struct PlugIn {
    std::mutex mutex;
    platform::Library library;
    std::unique_ptr<TableDialogs> dialogs;
};

PlugIn& plugIn() {
    static PlugIn instance;
    return instance;
}

} // namespace

ConnectDialogs* windowDialogs(const std::string& folder) {
    PlugIn& state = plugIn();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.dialogs)
        return state.dialogs.get();
    if (!processShowsWindows())
        return nullptr;
    if (!state.library.isOpen() &&
        !state.library.open(DIALOG_PLUGIN_LIBRARY, {folder + "/" + DIALOG_PLUGIN_FOLDER}))
        return nullptr;
    auto entry = state.library.function<BrevocConnectDialogsFunction>(DIALOG_PLUGIN_EXPORT);
    // The application object may come later than the first connection; the plug-in is asked again then.
    const BrevocDialogTable* table = entry ? entry() : nullptr;
    if (!table)
        return nullptr;
    state.dialogs = std::make_unique<TableDialogs>(*table);
    return state.dialogs.get();
}

} // namespace brevoc
