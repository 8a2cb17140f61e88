/*
 * Makes and ends emulator connections. Connect first offers the request to a target manager and
 * otherwise runs the sequence itself: gather specification and options, search directly or ask
 * through the dialogs, then record the result in a row of the connection table. The caller
 * receives either the link or a protocol object wrapped around it, and hands that same object to
 * the other methods, which find the row by it. Options, callbacks, log and emulator data sit in
 * the shared ConnectState, so attempts are not independent of each other.
 */
#include "tools/Brevoc/OrvConnect.h"

#include "core/ComProtocolDummy.h"
#include "core/OrvAPILocator.h"
#include "platform/Registry.h"
#include "tools/Brevoc/BuildConnectSpec.h"
#include "tools/Brevoc/ConnectHistory.h"
#include "tools/Brevoc/ConnectSpec.h"
#include "tools/Brevoc/ConnectState.h"
#include "tools/Brevoc/ConnectionFile.h"
#include "tools/Brevoc/EmulatorSearch.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace brevoc {

namespace {

// The interface name is compared before the cast, since static_cast itself checks nothing; a null
// object or name gives null.
IOrvSync* asSync(IOrvInterface* object) {
    if (!object || !object->InterfaceName() || ::strcasecmp(object->InterfaceName(), IORV_SYNC_NAME) != 0)
        return nullptr;
    return static_cast<IOrvSync*>(object);
}

// The object's link variable is the module's current one for the length of one attempt.
class CurrentSync {
public:
    explicit CurrentSync(IOrvSync* sync) { connectState().currentSync = sync; }
    // Resets to null rather than to an earlier value, so these scopes are not meant to nest.
    ~CurrentSync() { connectState().currentSync = nullptr; }
};

// The callbacks and log of one attempt, put back as they were on every way out.
class AttemptScope {
public:
    explicit AttemptScope(const std::string& specification) : state_(connectState()) {
        state_.openLog();
        // The old callbacks are moved out and kept here until the destructor returns them.
        previousProgress_ = std::move(state_.progressCallback);
        previousLinkLog_ = std::move(state_.linkLogCallback);
        ConnectDialogs* dialogs = state_.options.noGui ? nullptr : connectDialogs();
        progress_ = dialogs ? dialogs->openProgress(specification) : nullptr;
        // Without a progress window there is nothing to show and nothing to cancel.
        state_.progressCallback = [this](const char* text, int level) {
            if (!progress_)
                return 0;
            // A message answered with a cancel is not written to the log; without a window,
            // messages are dropped before this point.
            const int answer = progress_->show(text, level);
            if (answer == 0 && text && *text)
                state_.writeLog(text);
            return answer;
        };
        state_.linkLogCallback = [this](const char* text, int) { state_.writeLog(text); };
    }
    ~AttemptScope() {
        // The callbacks installed here capture `this`, so they must be gone before the object is.
        // The progress callback goes before the window is destroyed, so that no message can reach
        // a closed window, and the log is closed last because the link callback writes to it.
        state_.progressCallback = std::move(previousProgress_);
        progress_.reset();
        state_.linkLogCallback = std::move(previousLinkLog_);
        state_.closeLog();
    }

private:
    ConnectState& state_;
    std::unique_ptr<ProgressDisplay> progress_;
    std::function<int(const char*, int)> previousProgress_;
    std::function<void(const char*, int)> previousLinkLog_;
};

} // namespace

// Checks type, owner and write permission of the file; stat follows symbolic links, so the target
// is what counts. Mode 0755 passes when the owner is the effective user or root, while 0775 is
// refused for its group write bit. `why` is set only on refusal and is worded to complete the
// message in getTargetManager.
bool trustedLibrary(const std::string& path, std::string& why) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        why = "does not exist";
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        why = "is not a regular file";
        return false;
    }
    if (info.st_uid != ::geteuid() && info.st_uid != 0) {
        why = "belongs to another user";
        return false;
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        why = "may be written by other users";
        return false;
    }
    return true;
}

OrvConnect::OrvConnect() {
    link_.registerLink("OrvSync", &orvSync_);
}

OrvConnect::~OrvConnect() {
    if (targetManager_)
        if (IOrvAPI* broker = getOrvAPI())
            broker->ObjectRelease(targetManager_);
}

// The lookup runs once: the flag is set before anything can fail, so a null result is remembered
// as well and later calls return it at once.
IOrvTManager* OrvConnect::getTargetManager() {
    if (targetManagerAsked_)
        return targetManager_;
    targetManagerAsked_ = true;
    IOrvAPI* broker = getOrvAPI();
    if (!broker)
        return nullptr;
    IOrvInterface* object = nullptr;
    if (auto key = platform::RegistryKey::open(TMANAGER_KEY, false)) {
        if (auto path = key->getString(TMANAGER_PATH_VALUE); path && !path->empty()) {
            std::string why;
            if (trustedLibrary(*path, why)) {
                object = broker->ObjectCreate(IORV_TMANAGER_NAME, path->c_str(), "");
                // A manager older than the expected interface is given back, and the null lets the
                // default below take its turn.
                if (object && object->InterfaceVersion() < IORV_TMANAGER_VERSION) {
                    broker->ObjectRelease(object);
                    object = nullptr;
                }
            } else {
                connectState().message("Target manager " + *path + " not loaded: it " + why, 1);
            }
        }
    }
    // Reached without a configured path as well as after a refused, failed or outdated one.
    if (!object)
        object = broker->ObjectCreate(IORV_TMANAGER_NAME, "OrvTManager", "");
    targetManager_ = static_cast<IOrvTManager*>(object);
    return targetManager_;
}

IOrvInterface* OrvConnect::Connect(const char* specification, const char* choices) {
    // The manager receives `this` and may call Connect again; `reentered_` sends that inner call
    // past the manager to the attempt below instead of round in a circle. ";NoShared" in the
    // choices skips the manager too, and the match needs the semicolon and this exact case.
    if ((!choices || !std::strstr(choices, ";NoShared")) && !reentered_) {
        if (IOrvTManager* manager = getTargetManager()) {
            reentered_ = true;
            IOrvInterface* result = manager->Connect(specification, choices, this);
            reentered_ = false;
            return result;
        }
    }
    IOrvSync* sync = asSync(orvSync_);
    IOrvInterface* result;
    {
        CurrentSync current(sync);
        result = runConnectUi(specification, choices);
    }
    // A failed attempt unlocks the sync object here; after a successful one it is left as it is.
    if (!result && sync)
        sync->Unlock();
    return result;
}

IOrvInterface* OrvConnect::runConnectUi(const char* givenSpecification, const char* givenChoices) {
    ConnectState& state = connectState();
    // Both environment variables take precedence over the arguments, even when they are set to an
    // empty text.
    const char* specVariable = std::getenv(SPEC_VARIABLE);
    const char* allowedVariable = std::getenv(ALLOWED_VARIABLE);
    std::string specification = specVariable ? specVariable : (givenSpecification ? givenSpecification : "");
    const char* choicesText = allowedVariable ? allowedVariable : givenChoices;

    // The state outlives the attempt, so options left from the previous one are cleared first.
    state.options = ConnectOptions{};
    std::string choices = takeOptions(choicesText ? choicesText : "", state.options);
    completeChoices(choices, choices.empty());
    ConnectOptions& options = state.options;

    if (specification.size() > MAX_SPEC_LENGTH) {
        state.message("Connection specification too long (" + std::to_string(specification.size()) +
                          " characters, at most " + std::to_string(MAX_SPEC_LENGTH) + ")",
                      0);
        return nullptr;
    }
    bool fromFile = !specification.empty() && specification.front() == '@';
    // For a file, `present` tells whether it could be opened, so a missing file leads to the
    // dialogs just as an empty specification does. Its options are added to those from the
    // choices, which must happen before "-nogui" is evaluated below.
    bool present =
        fromFile ? readConnectionFileOptions(specification.substr(1), options) : !specification.empty();

    auto protocol = std::make_unique<ComProtocolDummy>();
    ConnectDialogs* dialogs = options.noGui ? nullptr : connectDialogs();
    std::vector<std::string> history;
    bool historyRead = false;
    int choice = ConnectDialogs::Automatic;
    IOrvCom* link = nullptr;

    // Without dialogs, with a specification or with "-auto", the search runs straight away.
    // "-manual" suppresses it, so "-manual" without dialogs ends with no link.
    if (!dialogs || present || options.automatic) {
        if (!options.manual)
            link = connectWithProgress(specification, choices, *protocol);
    } else if (!options.manual) {
        history = readHistory();
        historyRead = true;
        choice = readAutoMode();
        bool moved = false;
        // Cancel ends the whole attempt before history or mode is written.
        if (!dialogs->aboutToConnect(history, choice, moved))
            return nullptr;
        if (moved)
            writeHistory(history);
        writeAutoMode(choice);
        if (choice == ConnectDialogs::Automatic)
            link = connectWithProgress(specification, choices, *protocol);
        else if (choice == ConnectDialogs::RecentlyUsed)
            link = connectWithProgress(history.empty() ? "" : history.front(), choices, *protocol);
    }
    // Reached with "-manual", after the choice to select and customise, and also when a search
    // above found nothing.
    if (dialogs && !link) {
        std::string start = specification;
        // The dialog starts from the most recent history entry if there is one. With "-manual", or
        // after the recent entry has just failed, it starts from the specification.
        if (!options.manual && choice != ConnectDialogs::RecentlyUsed) {
            std::vector<std::string> recent = historyRead ? history : readHistory();
            if (!recent.empty() && !recent.front().empty())
                start = recent.front();
        }
        if (dialogs->selectInterface(choices, start))
            link = connectWithProgress(start, choices, *protocol);
    }
    if (!link)
        return nullptr;

    // Built from the link that was found, so file and history receive the actual connection and
    // not the text that was asked for.
    state.lastSpecification = buildConnectSpec(link, state.emulatorName);
    if (fromFile)
        writeConnectionFile(specification.substr(1), state.lastSpecification);
    putFirst(history, state.lastSpecification);
    writeHistory(history);
    writeAutoMode(ConnectDialogs::RecentlyUsed);

    ConnectionRow* row = state.freeRow();
    if (!row) {
        // The caller gets nothing it could give back, so nothing of this connection may stay open.
        emulatorSearch().releaseChannel(link);
        state.message("Connection table full", 0);
        return nullptr;
    }
    row->link = link;
    // A link attached to the protocol during the search means that the caller talks through the
    // protocol object; otherwise the bare link is returned and the protocol is freed on leaving.
    if (protocol->GetCom()) {
        int size = options.bufferSize > 0 ? options.bufferSize : DEFAULT_PROTOCOL_BUFFER;
        // The row owns the buffer because the protocol goes on using it after this method has
        // returned.
        row->buffer = std::make_unique<unsigned char[]>(static_cast<std::size_t>(size));
        protocol->SetBuffer(row->buffer.get(), size, -1);
        row->protocol = std::move(protocol);
        return row->protocol.get();
    }
    return link;
}

// `cancelled` is cleared before the search, since it may still be set from an earlier attempt. A
// link that was found although the user cancelled is released again. `attempt` lives until the
// return, so messages from that release still reach its callbacks.
IOrvCom* OrvConnect::connectWithProgress(const std::string& specification, const std::string& choices,
                                         ComProtocolDummy& protocol) {
    AttemptScope attempt(specification);
    ConnectState& state = connectState();
    state.cancelled = false;
    IOrvCom* link = emulatorSearch().lookupEmulator(specification, choices, protocol);
    if (link && state.cancelled) {
        emulatorSearch().releaseChannel(link);
        link = nullptr;
    }
    return link;
}

// The text is kept in the shared state, so the returned pointer holds only until the next call
// replaces it. An unknown object gives an empty string.
const char* OrvConnect::GetConnectSpec(IOrvInterface* object) {
    ConnectState& state = connectState();
    ConnectionRow* row = state.findRow(object);
    if (!row)
        return "";
    IOrvCom* link = row->protocol ? row->protocol->GetCom() : row->link;
    state.specificationText = buildConnectSpec(link, state.emulatorName);
    return state.specificationText.c_str();
}

// The protocol goes first, as it uses both the buffer and the link; the buffer follows and the
// link is released last. Clearing `link` in the row comes before that release. An unknown object
// is ignored.
void OrvConnect::Disconnect(IOrvInterface* object) {
    ConnectionRow* row = connectState().findRow(object);
    if (!row)
        return;
    row->protocol.reset();
    row->buffer.reset();
    IOrvCom* link = row->link;
    row->link = nullptr;
    row->text.clear();
    emulatorSearch().releaseChannel(link);
}

// The pointer refers to the row's own string, which Disconnect clears.
const char* OrvConnect::GetConnectText(IOrvInterface* object) {
    ConnectionRow* row = connectState().findRow(object);
    return row ? row->text.c_str() : "";
}

// `which` is only tested for zero; the number comes from the shared state, not from a particular
// connection. The two methods below work the same way.
int OrvConnect::GetFirmwareVersion(int which) {
    return which ? connectState().firmwareVersion : -1;
}

int OrvConnect::GetSerialNumber(int which) {
    return which ? connectState().serialNumber : -1;
}

const char* OrvConnect::GetEmulatorName(void* which) {
    return which ? connectState().emulatorName.c_str() : "";
}

void OrvConnect::SetParentWindow(void* window) {
    connectState().parentWindow = window;
}

// The pointer must have been made from a std::ostream*; a pointer to a derived stream has to be
// converted to that type before it becomes void*.
void OrvConnect::SetLogStream(void* stream) {
    connectState().logStream = static_cast<std::ostream*>(stream);
}

} // namespace brevoc
