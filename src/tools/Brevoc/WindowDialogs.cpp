#include "tools/Brevoc/WindowDialogs.h"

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

struct PlugIn {
    std::mutex mutex;
    // The plug-in stays in the process once loaded, also when this module is unloaded and loaded again:
    // what the window layer keeps in its own statics must stay reachable until the process ends.
    void* library = nullptr;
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
    if (!state.library) {
        const std::string path = folder + "/" + DIALOG_PLUGIN_FOLDER + "/" + DIALOG_PLUGIN_LIBRARY;
        state.library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!state.library)
            return nullptr;
    }
    auto entry = reinterpret_cast<BrevocConnectDialogsFunction>(::dlsym(state.library, DIALOG_PLUGIN_EXPORT));
    // The application object may come later than the first connection; the plug-in is asked again then.
    const BrevocDialogTable* table = entry ? entry() : nullptr;
    if (!table)
        return nullptr;
    state.dialogs = std::make_unique<TableDialogs>(*table);
    return state.dialogs.get();
}

} // namespace brevoc
