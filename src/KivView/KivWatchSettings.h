#pragma once
// What a watch or locals window keeps in the configuration's profile, under the window's document title:
// "Access in RUN mode" and every entry in display order, expanded children included, with its parent
// and view format.

#include <cstdint>
#include <string>
#include <vector>

class KivConfig;

// The view formats of a watch entry, as the profile stores them under "ViewFormat".
namespace watchFormat {
constexpr std::int32_t TypeDependent = 0, Binary = 1, Hexadecimal = 2, Decimal = 3;
} // namespace watchFormat

struct KivWatchSettings {
    struct Entry {
        std::string text;
        std::int32_t parent = -1;
        std::int32_t viewFormat = watchFormat::TypeDependent;
    };
    std::int32_t enableRunAccess = 0;
    std::vector<Entry> entries;
};

// A damaged "ExpCount" would otherwise make the window insert entries without end, and store each again
// at closing with a rewrite of the whole profile per key.
constexpr std::int32_t kivWatchMaxStoredEntries = 1024;

// The values stored for the object over the defaults; a missing or damaged value keeps its default, a
// view format the window does not know reads as type dependent, a parent below -1 as top level.
KivWatchSettings readWatchSettings(const KivConfig& config, const std::string& object);
void writeWatchSettings(KivConfig& config, const std::string& object, const KivWatchSettings& settings);
