/*
 * Provides the state, the configuration nesting, the persistent properties and the neutral
 * defaults that target families build on. The constructor loads the properties from the settings
 * store and the destructor writes them back. Status polling of the CPU layer depends on two inputs
 * and is started only when the state is Normal and no configuration phase is open; setState and
 * setInConfig each handle the changes of their own input and consult the other. Properties sit in
 * two parallel vectors under propertyMutex_.
 */
#include "KivManager/KivTarget.h"

#include <cstdio>

#include "KivLo/KivGuiRequests.h"
#include "KivLo/KivLoCpu.h"
#include "KivLo/KivState.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "core/KivframeDebug.h"

namespace {

// Indexed by the State value, so the order must follow the enum: 6 is "Normal".
constexpr const char* stateTexts[] = {"Start",    "ColdBoot", "WarmBoot", "Error",
                                      "Shutdown", "InitOK",   "Normal",   "Debug"};

// Builds the numbered keys of the property list: "PropertyName#" with 3 gives "PropertyName#3".
std::string indexedKey(const char* key, std::size_t index) {
    return key + std::to_string(index);
}

} // namespace

const char* KivTarget::stateText(std::int32_t state) {
    if (state < Start || state > Debug)
        return "???";
    return stateTexts[state];
}

KivTarget::KivTarget(std::string_view name, const KivTargetKind& kind)
    : KivTargetProperties(name), kind_(kind),
      sourceViews_(
          [target = std::string(name)](const std::string& windowKind, const std::vector<std::string>& argv) {
              // Works on the captured copy of the name and asks for a window called
              // "<target>:<kind>"; the answer is 0 when the GUI request object is not available.
              KivKey<KivGuiRequests> gui{kivGuiRequestsGate};
              return gui ? gui->openWindow(target + ":" + windowKind, argv) : 0;
          }) {
    // During construction virtual calls resolve to this class, so the stored properties go through
    // KivTarget::setProperty even if a derived class overrides it.
    readProperties();
}

KivTarget::~KivTarget() {
    shutdown();
    writeProperties();
    slaves_.releaseAll();
}

void KivTarget::readProperties() {
    KivKey<KivConfig> config{kivConfigGate};
    if (!config)
        return;
    const char* object = this->name().c_str();
    std::int32_t configured = 0;
    if (config->readInt(0, object, "CommLayerConfigured", configured))
        commLayerConfigured_ = configured;
    std::int32_t count = 0;
    // The count starts at 0, so a count that is not filled in loads no entries.
    config->readCount(0, object, "PropertyCount", count);
    for (std::int32_t i = 0; i < count; ++i) {
        std::string propertyName;
        std::string value;
        config->readString(0, object, indexedKey("PropertyName#", i).c_str(), propertyName);
        config->readString(0, object, indexedKey("PropertyValue#", i).c_str(), value);
        // Going through setProperty merges duplicates: a name stored twice ends as one property
        // with the later value.
        setProperty(propertyName, value);
    }
}

void KivTarget::writeProperties() {
    KivKey<KivConfig> config{kivConfigGate};
    if (!config)
        return;
    const char* object = this->name().c_str();
    config->writeInt(0, object, "CommLayerConfigured", commLayerConfigured_);
    // One lock spans the count and the loop, so the stored count matches the entries written even
    // if another thread sets a property meanwhile.
    std::lock_guard lock(propertyMutex_);
    config->writeInt(0, object, "PropertyCount", static_cast<std::int32_t>(propertyNames_.size()));
    for (std::size_t i = 0; i < propertyNames_.size(); ++i) {
        config->writeString(0, object, indexedKey("PropertyName#", i).c_str(), propertyNames_[i]);
        config->writeString(0, object, indexedKey("PropertyValue#", i).c_str(), propertyValues_[i]);
    }
}

void KivTarget::clearStoredSettings() {
    // The destructor still runs writeProperties, which then stores a flag of 0 and a PropertyCount
    // of 0; a later target of this name therefore loads no properties.
    commLayerConfigured_ = 0;
    std::lock_guard lock(propertyMutex_);
    propertyNames_.clear();
    propertyValues_.clear();
}

KivTargetOrvEmu* KivTarget::getOrvEmuTarget() {
    return nullptr;
}

std::int32_t KivTarget::setState(std::int32_t state) {
    // The exchange stores the new state and fetches the old one in a single step, so the
    // transitions below are judged by the state this call really replaced.
    const std::int32_t old = state_.exchange(state);
    KIV_LOG(2, std::string("setState(") + stateText(state) + ") - BEGIN");
    // Acts on the edge into Normal; setting Normal again starts nothing. With a configuration
    // phase open the start is left to setInConfig, which makes it up when the last level closes.
    if (!isInConfig() && state == Normal && old != Normal && parts_.loCpu != nullptr) {
        parts_.loCpu->startStatusPolling();
        if (parts_.state != nullptr)
            parts_.state->change(-1);
    }
    // Leaving Normal stops polling whether or not a phase is open; the argument is 1 only on the
    // way to Shutdown.
    if (old == Normal && state != Normal && parts_.loCpu != nullptr)
        parts_.loCpu->stopStatusPolling(state == Shutdown ? 1 : 0);
    KIV_LOG(2, std::string("setState(") + stateText(state) + ") - END");
    return old;
}

void KivTarget::setInConfig(bool open) {
    // Only the outermost level switches polling: open, open, close, close takes the count through
    // 1, 2, 1, 0, with the stop at the first step and the start at the last. An extra close leaves
    // the count at 0 and is only logged. The load here and the store below are separate steps, so
    // calls must not overlap.
    const std::int32_t old = inConfig_.load();
    std::int32_t count = old;
    if (open)
        ++count;
    else if (count > 0)
        --count;
    else
        KIV_LOG(2, "setInConfig(FALSE) called without ...(TRUE) before!");
    inConfig_.store(count);
    KIV_LOG(2, "inConfig=" + std::to_string(count));
    // Outside Normal only the count changes; setState looks at it when Normal is reached.
    if (parts_.loCpu == nullptr || state_.load() != Normal)
        return;
    if (count > 0) {
        if (old == 0)
            parts_.loCpu->stopStatusPolling(0);
    } else if (old >= 1) {
        // Requires an old count of at least 1, so an unmatched close does not start polling a
        // second time.
        parts_.loCpu->startStatusPolling();
        if (parts_.state != nullptr)
            parts_.state->change(-1);
    }
}

// Base step for both directions. The parts are plain pointers to components the slave list owns,
// so on deactivation the slaves are released and the pointers then cleared, leaving none that
// dangles. On activation the cleared set is ready to be filled. The active flag is not changed
// here; setActive does that.
int KivTarget::activate(bool on) {
    KivKey<KivConfig> config{kivConfigGate};
    if (!on)
        slaves_.releaseAll();
    parts_ = KivTargetParts{};
    return 1;
}

std::int32_t KivTarget::isHealthy() {
    return 1;
}

std::int32_t KivTarget::connect(bool) {
    return 1;
}

std::int32_t KivTarget::init(std::string& error) {
    error.clear();
    return 1;
}

std::int32_t KivTarget::isCommLayerConfigured() {
    return commLayerConfigured_;
}

// Sets the configured flag as soon as the request has been made, without looking at its outcome.
// If the GUI request object is not available the flag stays as it was, yet the result is still 1.
int KivTarget::configureLink() {
    if (KivKey<KivGuiRequests> gui{kivGuiRequestsGate}) {
        gui->openNamed(this->name() + ":CONFIGCOMM");
        commLayerConfigured_ = 1;
    }
    return 1;
}

std::int32_t KivTarget::reset(std::int32_t) {
    // A target without a link server has nothing to reset here, which counts as success.
    if (parts_.linkServer == nullptr)
        return 1;
    return parts_.linkServer->reset() >= 0 ? 1 : 0;
}

int KivTarget::reconfigure(std::int32_t) {
    if (KivKey<KivGuiRequests> gui{kivGuiRequestsGate})
        gui->sendGuiRequest18(this->name() + ":*");
    return 1;
}

// Parses the leading digits only: "12abc" gives 12, "abc" fails. On failure *value is untouched,
// so a caller's preset default survives; value itself must not be null.
bool KivTarget::getPropertyUInt(std::string_view name, std::uint32_t* value) {
    std::string text;
    if (!getProperty(name, text))
        return false;
    unsigned number = 0;
    if (std::sscanf(text.c_str(), "%u", &number) != 1)
        return false;
    *value = number;
    return true;
}

std::size_t KivTarget::propertyCount() const {
    std::lock_guard lock(propertyMutex_);
    return propertyNames_.size();
}

std::vector<std::string> KivTarget::propertyNames() const {
    // Returns a copy made under the lock, so callers can walk the list while another thread adds
    // properties.
    std::lock_guard lock(propertyMutex_);
    return propertyNames_;
}

bool KivTarget::getProperty(std::string_view name, std::string& value) {
    std::lock_guard lock(propertyMutex_);
    for (std::size_t i = 0; i < propertyNames_.size(); ++i) {
        if (propertyNames_[i] == name) {
            value = propertyValues_[i];
            return true;
        }
    }
    return false;
}

void KivTarget::setPropertyUInt(std::string_view name, std::uint32_t value) {
    setProperty(name, std::to_string(value));
}

void KivTarget::setProperty(std::string_view name, std::string_view value) {
    std::lock_guard lock(propertyMutex_);
    std::size_t index = 0;
    while (index < propertyNames_.size() && propertyNames_[index] != name)
        ++index;
    // Names are compared exactly, including case. A new name adds an entry to both vectors,
    // because one index must address a name and its value.
    const bool existed = index < propertyNames_.size();
    if (!existed) {
        propertyNames_.emplace_back(name);
        propertyValues_.emplace_back();
    }
    // A value read from a line keeps its line end; only the first line is the value.
    std::string_view stored = value;
    // The cut happens only when the value ends in a line end: "on\r\n" is stored as "on" and
    // "a\nb\n" as "a", but "a\nb" is kept whole.
    if (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
        stored = value.substr(0, value.find_first_of("\r\n"));
    if (existed && propertyValues_[index] == stored)
        return;
    propertyValues_[index] = stored;
}

const char* KivTarget::getInfoText() {
    return infoText_;
}

std::int32_t KivTarget::getOptionList(std::int32_t, std::int32_t, std::string&, std::uint32_t*) {
    return 0;
}

// The base knows no variables; 0 makes the callbacks in KivSysVars report a failed read.
std::int32_t KivTarget::getVariableValue(std::string_view, std::uint32_t*) {
    return 0;
}

std::int32_t KivTarget::getVariableText(std::string_view, std::string&) {
    return 0;
}

IOrvCom* KivTarget::getOrvCom() {
    return nullptr;
}

void KivTarget::setCurrent(bool) {}

IOrvObject* KivTarget::getAsmModule() {
    return nullptr;
}

void KivTarget::termPuts(const char* line) {
    // Uses the terminal among the parts, not the window set by setCommandTerminal. The result of
    // typeLine is ignored, so the caller does not learn that a line was refused.
    if (parts_.terminal != nullptr && line != nullptr)
        parts_.terminal->typeLine(line);
}
