#pragma once
// What a connection attempt asks of the emulator search and of the connection dialogs. The module holds
// one of each; a test or a later search puts its own in place.

#include "interfaces/IOrvCom.h"

#include <memory>
#include <string>
#include <vector>

class ComProtocolDummy;

namespace brevoc {

class EmulatorSearch {
public:
    virtual ~EmulatorSearch() = default;
    // An open, verified link for the specification (or "@" and a file) within the completed choices,
    // or null; may attach the link to `protocol` for emulator kinds that speak through it.
    virtual IOrvCom* lookupEmulator(const std::string& specification, const std::string& choices,
                                    ComProtocolDummy& protocol) = 0;
    // Undoes what lookupEmulator opened for this link.
    virtual void releaseChannel(IOrvCom* link) = 0;
};

// The progress window of one attempt: `show` gets every message of the search and answers 1 once the
// user cancelled.
class ProgressDisplay {
public:
    virtual ~ProgressDisplay() = default;
    virtual int show(const char* text, int level) = 0;
};

// The dialogs of a connection attempt. Without them a process connects as with "-nogui".
class ConnectDialogs {
public:
    enum AboutChoice { Automatic = 0, SelectAndCustomise = 1, RecentlyUsed = 2 };
    virtual ~ConnectDialogs() = default;
    // "About to Connect to an Emulator": false for Cancel; on Next `choice` holds the choice and
    // `history` may have had an entry moved to its front (`moved`).
    virtual bool aboutToConnect(std::vector<std::string>& history, int& choice, bool& moved) = 0;
    // "Select Communication Interface": false for Cancel; on Connect `specification` holds the choice.
    virtual bool selectInterface(const std::string& choices, std::string& specification) = 0;
    // The progress window of an attempt, shown until it is destroyed; none when the dialogs show none.
    virtual std::unique_ptr<ProgressDisplay> openProgress(const std::string& specification) {
        (void)specification;
        return nullptr;
    }
};

// The search over the broker's link modules is built in; null puts it back.
EmulatorSearch* setEmulatorSearch(EmulatorSearch* search);
EmulatorSearch& emulatorSearch();
ConnectDialogs* setConnectDialogs(ConnectDialogs* dialogs);
// Where the dialogs come from when none were set: asked at each attempt, it may give none.
void setConnectDialogsSource(ConnectDialogs* (*source)());
ConnectDialogs* connectDialogs();

} // namespace brevoc
