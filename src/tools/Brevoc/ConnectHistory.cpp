/*
 * Stores the recent specifications as numbered registry values, next to the last dialog choice and
 * a server host. The first empty value ends the list for both reader and writer. Each function
 * opens the key for itself, and a key that cannot be opened reads as defaults and makes a write do
 * nothing.
 */
#include "tools/Brevoc/ConnectHistory.h"

#include "platform/Registry.h"

#include <algorithm>

namespace brevoc {

namespace {

constexpr const char* SETTINGS_KEY = "SOFTWARE\\Orvane Systems\\Brevoc\\Settings";

std::string recentName(int index) {
    return "Recent" + std::to_string(index);
}

} // namespace

std::vector<std::string> readHistory() {
    std::vector<std::string> entries;
    auto key = platform::RegistryKey::open(SETTINGS_KEY, false);
    if (!key)
        return entries;
    for (int i = 0; i < HISTORY_SIZE; ++i) {
        std::string entry = key->getString(recentName(i)).value_or("");
        if (entry.empty())
            break;
        entries.push_back(entry);
    }
    return entries;
}

void writeHistory(const std::vector<std::string>& entries) {
    auto key = platform::RegistryKey::open(SETTINGS_KEY, true);
    if (!key)
        return;
    // Two entries write Recent0, Recent1 and an empty Recent2, then stop. Older text in Recent3
    // and Recent4 may remain, but the reader never gets past Recent2.
    for (int i = 0; i < HISTORY_SIZE; ++i) {
        const std::string entry = i < static_cast<int>(entries.size()) ? entries[i] : "";
        key->setString(recentName(i), entry);
        if (entry.empty())
            break;
    }
}

int readAutoMode() {
    auto key = platform::RegistryKey::open(SETTINGS_KEY, false);
    return key ? static_cast<int>(key->getDword("AutoMode").value_or(0)) : 0;
}

void writeAutoMode(int mode) {
    if (auto key = platform::RegistryKey::open(SETTINGS_KEY, true))
        key->setDword("AutoMode", static_cast<std::uint32_t>(mode));
}

bool putFirst(std::vector<std::string>& entries, const std::string& specification) {
    auto found = std::find(entries.begin(), entries.end(), specification);
    // In an empty list begin() equals end(), so the second test keeps that case from passing for
    // "already first".
    if (found == entries.begin() && found != entries.end())
        return false;
    if (found != entries.end())
        entries.erase(found);
    // With A to E stored, adding F gives F, A, B, C, D, while adding C gives C, A, B, D, E.
    entries.insert(entries.begin(), specification);
    if (entries.size() > HISTORY_SIZE)
        entries.resize(HISTORY_SIZE);
    return true;
}

std::string defaultServerHost() {
    auto key = platform::RegistryKey::open(SETTINGS_KEY, false);
    std::string host = key ? key->getString("ServerHost").value_or("") : "";
    return host.empty() ? "localhost" : host;
}

} // namespace brevoc
