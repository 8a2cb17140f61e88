/*
 * Loads and saves the entry list of one watch or locals window in the configuration, under the
 * window's object name. Each entry is spread over numbered keys, so entry 0 lies in Exp0, Parent0
 * and ViewFormat0, and ExpCount tells how many numbers to read. Both functions share the scope and
 * the key spellings, which must stay the same on both sides. Repairs happen on reading alone;
 * writing stores the values as given.
 */
#include "KivView/KivWatchSettings.h"

#include "core/KivConfig.h"

#include <algorithm>

namespace {

constexpr int scope = 1;

// indexed("Parent", 3) gives "Parent3". The temporary string lives to the end of the calling
// statement, which keeps the c_str() passed to the config valid.
std::string indexed(const char* key, std::size_t index) {
    return key + std::to_string(index);
}

} // namespace

KivWatchSettings readWatchSettings(const KivConfig& config, const std::string& object) {
    KivWatchSettings settings;
    const char* name = object.c_str();
    config.readInt(scope, name, "EnableRunAccess", settings.enableRunAccess);
    std::int32_t count = 0;
    config.readCount(scope, name, "ExpCount", count);
    // A stored -5 becomes 0; cast to size_t unclamped, it would ask resize for an enormous vector.
    count = std::clamp(count, 0, kivWatchMaxStoredEntries);
    settings.entries.resize(std::size_t(count));
    for (std::size_t i = 0; i < settings.entries.size(); ++i) {
        KivWatchSettings::Entry& entry = settings.entries[i];
        config.readString(scope, name, indexed("Exp", i).c_str(), entry.text);
        config.readInt(scope, name, indexed("Parent", i).c_str(), entry.parent);
        config.readInt(scope, name, indexed("ViewFormat", i).c_str(), entry.viewFormat);
        if (entry.viewFormat < watchFormat::TypeDependent || entry.viewFormat > watchFormat::Decimal)
            entry.viewFormat = watchFormat::TypeDependent;
        // -2 marks an entry for removal: stored, it would make the next deletion take the entry along.
        if (entry.parent < -1)
            entry.parent = -1;
    }
    return settings;
}

void writeWatchSettings(KivConfig& config, const std::string& object, const KivWatchSettings& settings) {
    const char* name = object.c_str();
    config.writeInt(scope, name, "EnableRunAccess", settings.enableRunAccess);
    config.writeInt(scope, name, "ExpCount", std::int32_t(settings.entries.size()));
    for (std::size_t i = 0; i < settings.entries.size(); ++i) {
        const KivWatchSettings::Entry& entry = settings.entries[i];
        config.writeString(scope, name, indexed("Exp", i).c_str(), entry.text);
        config.writeInt(scope, name, indexed("Parent", i).c_str(), entry.parent);
        config.writeInt(scope, name, indexed("ViewFormat", i).c_str(), entry.viewFormat);
    }
}
