// An INI profile: every section and key read, then a key changed in the first section and one added in
// a section of its own, and each read back as written.

#include "FuzzSupport.h"

#include "platform/Profile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::Profile profile(fuzz::writeInput("profile.ini", data, size));
    for (const platform::Profile::UnreadLine& line : profile.unreadLines())
        if (line.number < 1)
            std::abort(); // lines are counted from 1
    const auto sections = profile.sectionNames();
    for (const std::string& section : sections)
        for (const std::string& key : profile.keyNames(section)) {
            profile.getString(section, key, "");
            profile.getInt(section, key, 0);
        }

    if (!sections.empty()) {
        const auto keys = profile.keyNames(sections.front());
        const std::string key = keys.empty() ? "Fuzz.Key" : keys.front();
        if (!profile.writeString(sections.front(), key, "written") ||
            profile.getString(sections.front(), key, "") != "written")
            std::abort(); // a key of the file could not be written and read back
        profile.deleteKey(sections.front(), key);
    }
    if (!profile.writeString("Fuzz.Section", "Fuzz.Key", "42") ||
        profile.getInt("fuzz.section", "FUZZ.KEY", 0) != 42)
        std::abort(); // a new key could not be written and read back
    profile.deleteSection("Fuzz.Section");
    profile.sectionNames();
    return 0;
}
