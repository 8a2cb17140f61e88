/*
 * Holds the directory of targets the shell works with: a replaceable process-wide instance, the
 * base class's default answers, and a list-backed directory. The list-backed one carries out no
 * request on a real target; it records typed lines, queued commands, logging changes and
 * configurations as they arrive, and answers state queries from its own maps. Names are matched
 * without regard to case when targets and their states are looked up. The mutex guards only the
 * exchange and reading of the installed pointer, not the calls made on the directory afterwards.
 */
#include "shell/KivShellTargets.h"

#include <filesystem>
#include <mutex>

#include "core/KivOStream.h"
#include "platform/Paths.h"
#include "shell/KivWindowKinds.h"

namespace {

std::mutex directoryMutex;
// Built at the first call, so a caller always finds a directory; both users take the mutex before
// coming here.
std::shared_ptr<KivShellTargets>& directory() {
    static std::shared_ptr<KivShellTargets> installed = std::make_shared<KivShellTargetList>();
    return installed;
}

// The entry of a map by target name, the name compared without regard to case.
template <class Map>
const typename Map::mapped_type* byTargetName(const Map& entries, const std::string& target) {
    // The entries are walked one by one because the map's own look-up would not be sure to match a
    // name that differs in case. The first match wins.
    for (const auto& [name, entry] : entries)
        if (equalNoCase(name, target))
            return &entry;
    return nullptr;
}

} // namespace

std::optional<KivShellTarget> KivShellTargets::find(std::string_view name) const {
    // targets() returns its own copy of the list, which lives until the loop ends, so moving an
    // entry out of it leaves the directory unchanged.
    for (KivShellTarget& target : targets())
        if (equalNoCase(target.name, name))
            return std::move(target);
    return std::nullopt;
}

KivShellTargets& kivShellTargets() {
    std::lock_guard lock(directoryMutex);
    return *directory();
}

std::shared_ptr<KivShellTargets> setKivShellTargets(std::shared_ptr<KivShellTargets> targets) {
    std::lock_guard lock(directoryMutex);
    // The copy keeps the replaced directory alive for the caller. Null installs a fresh empty
    // list, so the pointer is never null.
    std::shared_ptr<KivShellTargets> previous = directory();
    directory() = targets ? std::move(targets) : std::make_shared<KivShellTargetList>();
    return previous;
}

std::vector<KivShellTarget> KivShellTargetList::targets() const {
    return list;
}

// Clearing takes effect only for the name that is current: if B has become current and A then
// reports false, B stays.
void KivShellTargetList::setCurrent(const std::string& name, bool isCurrent) {
    if (isCurrent)
        current = name;
    else if (current == name)
        current.clear();
}

void KivShellTargetList::setColorName(const std::string& name, const std::string& colorName) {
    for (KivShellTarget& target : list)
        if (equalNoCase(target.name, name))
            target.colorName = colorName;
}

bool KivShellTargetList::typeInput(const std::string& target, const std::string& line) {
    // The line is recorded before the callback runs, so the callback already finds it in the list.
    typed.emplace_back(target, line);
    if (onTyped)
        onTyped(target, line);
    return true;
}

bool KivShellTargetList::queueCommand(const std::string& target, const std::string& line) {
    queued.emplace_back(target, line);
    return true;
}

bool KivShellTargetList::setLogging(const std::string& target, KivOStream* stream) {
    // A null stream means logging is switched off: CPU1 gives "CPU1 off", or "CPU1 on " followed
    // by the stream's name.
    logging.push_back(target + (stream != nullptr ? " on " + stream->name() : std::string(" off")));
    return true;
}

bool KivShellTargetList::setLogOption(const std::string& target, const std::string& name,
                                      const std::string& value) {
    logging.push_back(target + " " + name + "=" + value);
    return true;
}

bool KivShellTargetList::setModuleParameter(const std::string& target, const std::string& name,
                                            const std::string& value) {
    // Module parameters share the list with log options; ":=" instead of "=" tells the two apart.
    logging.push_back(target + " " + name + ":=" + value);
    return true;
}

bool KivShellTargetList::configure(const std::string& target, int mode, int resetLevel) {
    // The request is recorded whatever the answer, which is the preset configureAnswer.
    configured.push_back(target + " mode " + std::to_string(mode) + " reset " + std::to_string(resetLevel));
    return configureAnswer;
}

KivShellRunState KivShellTargets::runState(const std::string&) const {
    return {};
}

std::optional<std::string> KivShellTargets::cpuState(const std::string&) const {
    return std::nullopt;
}

std::optional<std::string> KivShellTargets::findFile(const std::string&, const std::string& name,
                                                     const std::string& extension) const {
    // The extension is appended as it stands, so it must bring its own dot: "boot" with ".mac"
    // becomes boot.mac, while "boot.txt" is left alone. The target's name plays no part in this
    // default search.
    std::filesystem::path path(name);
    if (!path.has_extension())
        path += extension;
    const std::optional<std::string> found = platform::findExisting(platform::toHostPath(path.string()));
    std::error_code error;
    // A folder of that name is refused as well; the error code turns a failed check into "not
    // found" instead of an exception.
    if (!found || !std::filesystem::is_regular_file(*found, error))
        return std::nullopt;
    return std::filesystem::absolute(*found, error).lexically_normal().string();
}

KivShellRunState KivShellTargetList::runState(const std::string& target) const {
    // Counted before the look-up, so queries for unknown targets count too; those get a default
    // state.
    ++runStateQueries;
    const KivShellRunState* entry = byTargetName(runStates, target);
    return entry != nullptr ? *entry : KivShellRunState{};
}

// Reads the same entries as runState but keeps a separate count, which shows which of the two was
// asked.
KivShellRunState KivShellTargetList::runStateAges(const std::string& target) const {
    ++runStateAgeQueries;
    const KivShellRunState* entry = byTargetName(runStates, target);
    return entry != nullptr ? *entry : KivShellRunState{};
}

std::optional<std::string> KivShellTargetList::cpuState(const std::string& target) const {
    ++cpuStateQueries;
    const std::string* text = byTargetName(cpuStates, target);
    return text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
}
