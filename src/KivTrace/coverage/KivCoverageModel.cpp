/*
 * Translates option fields into command texts, runs them on the coverage server and keeps what the
 * window shows. The server is looked up anew in each operation that needs it, and without one the
 * state reads as 'D', commands do nothing and the polls report no change. After a command, run
 * refreshes the state text; between commands, tick does so when the server's change count has
 * grown.
 */
#include "KivTrace/coverage/KivCoverageModel.h"

#include "KivTrace/coverage/CvrProgress.h"
#include "core/KivConfig.h"
#include "interfaces/IOrvCvrgServer.h"

#include <utility>

namespace {

constexpr int scope = 0;

// The stored names of the numeric options. Reading and writing share the table, so the keys cannot
// drift apart; renaming one loses the value stored under the old name.
const std::pair<const char*, std::int32_t KivCoverageModel::*> numberKeys[] = {
    {"Add", &KivCoverageModel::addData},
    {"SaveTime", &KivCoverageModel::saveTime},
    {"SaveSources", &KivCoverageModel::saveSources},
    {"SaveAddr", &KivCoverageModel::saveAddr},
    {"SaveLines", &KivCoverageModel::saveLines},
    {"SaveNeg", &KivCoverageModel::saveNeg},
};

} // namespace

IOrvCvrgServer* KivCoverageModel::server() const {
    return serverLookup ? serverLookup() : nullptr;
}

std::int32_t KivCoverageModel::state() const {
    IOrvCvrgServer* coverage = server();
    return coverage != nullptr ? coverage->getState() : 'D';
}

// For example, in state 'S' Enable, Disable, Clear and Refresh are available, while Suspend, Save
// and Load are not. In state 'E' only Enable is refused. Ids without a rule, such as the check
// boxes, stay enabled.
bool KivCoverageModel::isEnabled(int control) const {
    const bool present = server() != nullptr;
    const std::int32_t now = state();
    switch (control) {
    case IDC_ENABLE:
        return present && (now == 'D' || now == 'S');
    case IDC_DISABLE:
    case IDC_CLEAR:
    case IDC_REFRESH:
        return present && now != 'D';
    case IDC_SUSPEND:
        return present && now != 'D' && now != 'S';
    case IDC_SAVE:
    case IDC_LOAD:
        return present && now == 'E';
    default:
        return true;
    }
}

void KivCoverageModel::updateControls() {
    if (IOrvCvrgServer* coverage = server()) {
        // The server fetches what a run covered only as it is asked for; the count of ranges the line
        // shows is that of the whole space, as a listing finds them, not of what was asked so far.
        if (coverage->getState() == 'E')
            coverage->holeCount(0, 0xFFFFFFFFu);
        const char* text = coverage->getStateText();
        statusText = text != nullptr ? text : "";
    }
}

// lastChangeCount starts at -1, so the first poll reports a change even when the server's count is
// 0; a second poll with the count still 0 returns false.
bool KivCoverageModel::tick() {
    IOrvCvrgServer* coverage = server();
    if (coverage == nullptr)
        return false;
    const auto count = static_cast<std::int32_t>(coverage->getChangeCount());
    if (count <= lastChangeCount)
        return false;
    lastChangeCount = count;
    updateControls();
    return true;
}

bool KivCoverageModel::enableNeedsNote() const {
    return state() == 'D';
}

// "Add new data to existing one" keeps the old data on Enable as it does on Load and Refresh.
std::string KivCoverageModel::enableCommand() const {
    return addData != 0 ? "enable /add" : "enable";
}

std::string KivCoverageModel::refreshCommand() const {
    return addData != 0 ? "refresh /add" : "refresh";
}

std::string KivCoverageModel::quotedPath(const std::string& path) {
    return "\"" + path + "\"";
}

std::string KivCoverageModel::loadCommand(const std::string& path) const {
    return "load " + quotedPath(path) + (addData != 0 ? " /add" : "");
}

// The server starts a save with time, addresses and files switched on, so those three are sent
// only as negations, while sources and neg are sent when wanted. With the default fields and the
// path a.cvr the result is: save "a.cvr" /nofiles /sources
std::string KivCoverageModel::saveCommand(const std::string& path) const {
    std::string command = "save " + quotedPath(path);
    if (saveLines == 0)
        command += " /nofiles";
    if (saveTime == 0)
        command += " /notime";
    if (saveSources != 0)
        command += " /sources";
    if (saveAddr == 0)
        command += " /noaddr";
    if (saveNeg != 0)
        command += " /neg";
    return command;
}

std::string KivCoverageModel::run(const std::string& command, const Progress& progress) {
    IOrvCvrgServer* coverage = server();
    if (coverage == nullptr)
        return {};
    CvrProgress& notifier = CvrProgress::instance();
    notifier.setCallback(progress);
    const char* error = coverage->execute(command.c_str(), nullptr);
    // The text may live in the server; it is taken before anything else asks it.
    std::string failure = error != nullptr ? error : "";
    // The callback belongs to the caller's window and is removed as soon as the command ends, so
    // later progress cannot reach it.
    notifier.setCallback(nullptr);
    updateControls();
    return failure;
}

std::string KivCoverageModel::runOnFile(const std::string& command, const std::string& path,
                                        const Progress& progress) {
    // run returns an empty text both for success and for a missing server, so presence is noted
    // beforehand; otherwise a path that was never used would become recentName.
    const bool present = server() != nullptr;
    std::string failure = run(command, progress);
    if (present && failure.empty())
        recentName = path;
    return failure;
}

void KivCoverageModel::readSettings(const KivConfig& config) {
    for (const auto& [key, field] : numberKeys)
        config.readInt(scope, settingsObject, key, this->*field);
    config.readString(scope, settingsObject, "RecentName", recentName);
}

void KivCoverageModel::writeSettings(KivConfig& config) const {
    for (const auto& [key, field] : numberKeys)
        config.writeInt(scope, settingsObject, key, this->*field);
    config.writeString(scope, settingsObject, "RecentName", recentName);
}
