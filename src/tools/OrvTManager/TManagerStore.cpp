/*
 * Looks up, writes and deletes name/value pairs held as numbered sub-keys of one registry key.
 * Both public functions open the store afresh, walk its sub-keys in sorted order and pass over
 * those that do not look like an entry. A lookup, a write or a delete by name then acts on the
 * first entry whose stored name matches. No state is kept between calls.
 */
#include "tools/OrvTManager/TManagerStore.h"

#include "platform/Registry.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace orvtm {

namespace {

// The longest name the store compares.
constexpr std::size_t MAX_NAME = 260;
// Entry numbers below this one are reused when free.
constexpr int REUSED_NUMBERS = 100;

// Only the first character after the letter is tested, so "P7" and "p12x" count as entries while
// "P" alone and "Path" do not.
bool isEntryKey(const std::string& key) {
    return key.size() > 1 && (key[0] == 'P' || key[0] == 'p') &&
           std::isdigit(static_cast<unsigned char>(key[1]));
}

bool sameName(const std::string& a, const char* b) {
    return ::strcasecmp(a.c_str(), b) == 0;
}

// Sub-keys in the order the system's registry enumerates them: by name, without regard to case.
std::vector<std::string> entryKeys(const platform::RegistryKey& store) {
    std::vector<std::string> keys = store.subKeyNames();
    // The order decides which entry wins when two hold the same name. It is textual, so "P10"
    // comes before "P2".
    std::sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
        return ::strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    return keys;
}

} // namespace

bool configGet(const char* name, std::string* value) {
    auto store = platform::RegistryKey::open(TMANAGER_STORE_KEY, false);
    if (!store || !name)
        return false;
    for (const std::string& key : entryKeys(*store)) {
        if (!isEntryKey(key))
            continue;
        auto entry = platform::RegistryKey::open(std::string(TMANAGER_STORE_KEY) + "\\" + key, false);
        if (!entry)
            continue;
        if (!sameName(entry->getString("N").value_or("").substr(0, MAX_NAME), name))
            continue;
        // A null value makes the call a plain test of whether the name is there.
        if (value)
            *value = entry->getString("V").value_or("");
        return true;
    }
    return false;
}

bool configSet(const char* name, const char* value) {
    auto store = platform::RegistryKey::open(TMANAGER_STORE_KEY, true);
    if (!store)
        return false;
    // An empty value counts as no value, so it deletes the entry instead of storing an empty text.
    const bool writing = name && value && *value;
    std::vector<bool> used(REUSED_NUMBERS, false);
    int highest = 0;
    for (const std::string& key : entryKeys(*store)) {
        if (!isEntryKey(key))
            continue;
        const long number = std::strtol(key.c_str() + 1, nullptr, 10);
        // Held one below the largest int so that highest + 1 cannot overflow.
        if (number > highest)
            highest = static_cast<int>(std::min<long>(number, 0x7FFFFFFE));
        if (number < REUSED_NUMBERS)
            used[static_cast<std::size_t>(number)] = true;
        auto entry = platform::RegistryKey::open(std::string(TMANAGER_STORE_KEY) + "\\" + key, false);
        if (!entry)
            continue;
        if (name && !sameName(entry->getString("N").value_or("").substr(0, MAX_NAME), name))
            continue;
        if (writing) {
            bool written = entry->setString("N", name) && entry->setString("V", value);
            return written;
        }
        store->deleteSubKey(key);
        if (name)
            return true;
    }
    if (!writing)
        return name == nullptr;
    // With P1 and P3 in use, highest is 3 and the loop finds 2; with P1 and P2 it finds nothing
    // free, so the new entry becomes P3.
    int number = highest + 1;
    for (int free = 1; free < REUSED_NUMBERS && free < highest + 1; ++free) {
        if (!used[static_cast<std::size_t>(free)]) {
            number = free;
            break;
        }
    }
    auto entry =
        platform::RegistryKey::open(std::string(TMANAGER_STORE_KEY) + "\\P" + std::to_string(number), true);
    return entry && entry->setString("N", name) && entry->setString("V", value);
}

} // namespace orvtm
