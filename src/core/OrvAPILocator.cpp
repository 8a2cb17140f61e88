/*
 * Keeps one state, built on first use, with the base folder, the loaded library, its broker and a
 * broker given by the host. getOrvAPI answers from that state and searches the folders only when
 * both brokers are null. A new base folder therefore matters only once such a search runs.
 */
#include "core/OrvAPILocator.h"

#include "platform/Library.h"
#include "platform/Paths.h"

#include <strings.h>

namespace {

struct LocatorState {
    std::string baseFolder;
    platform::Library library;
    IOrvAPI* broker = nullptr;
    IOrvAPI* hostBroker = nullptr;
};

LocatorState& state() {
    static LocatorState instance;
    return instance;
}

} // namespace

const std::string& setOrvAPIFolder(const char* folder) {
    LocatorState& s = state();
    // The current directory is wherever the user stands; the broker is only ever taken from beside
    // the program.
    s.baseFolder = folder ? folder : platform::programFolder();
    if (!s.baseFolder.empty() && (s.baseFolder.back() == '\\' || s.baseFolder.back() == '/'))
        s.baseFolder.pop_back();
    return s.baseFolder;
}

IOrvAPI* getOrvAPI() {
    LocatorState& s = state();
    if (s.broker)
        return s.broker;
    if (s.hostBroker)
        return s.hostBroker;
    if (s.baseFolder.empty())
        setOrvAPIFolder(nullptr);

    std::string foundIn;
    for (const char* subfolder : ORV_API_SUBFOLDERS) {
        std::string folder = s.baseFolder + subfolder;
        std::string file = platform::libraryFileName(platform::toHostPath(folder + "/" + ORV_API_FILE));
        auto existing = platform::findExisting(file);
        // A file that exists but does not load is passed over for the next folder.
        if (existing && s.library.open(*existing)) {
            foundIn = folder;
            break;
        }
    }
    if (!s.library.isOpen())
        return nullptr;

    auto entry = s.library.function<OrvAPIFunction>(ORV_API_EXPORT);
    IOrvAPI* broker = entry ? entry() : nullptr;
    if (!broker) {
        s.library.close();
        return nullptr;
    }
    // Stored before the calls below, so a getOrvAPI made from inside them returns this broker
    // instead of loading again.
    s.broker = broker;
    broker->SetDllFolder(foundIn.c_str());
    if (broker->InterfaceVersion() >= IORV_API_BASE_FOLDER_VERSION)
        broker->SetBaseFolder(s.baseFolder.c_str());
    return broker;
}

// Pointers to the loaded broker handed out earlier must not be used after this. A host broker
// stays in place and answers the next getOrvAPI before any search.
void releaseOrvAPI() {
    LocatorState& s = state();
    s.broker = nullptr;
    s.library.close();
}

bool setHostOrvAPI(IOrvAPI* api) {
    if (api) {
        const char* name = api->InterfaceName();
        if (!name || ::strcasecmp(name, IORV_API_NAME) != 0)
            return false;
    }
    state().hostBroker = api;
    return true;
}
