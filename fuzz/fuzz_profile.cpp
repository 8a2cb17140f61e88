// An INI profile: every section and key read, then a key changed in the first section and one added in
// a section of its own, and each read back as written. Then changes taken from the file's own names
// (writes, deleted keys and sections) made once inside a batch and once one by one on a copy: after each,
// both read alike, and at the end both files hold the same lines.

#include "FuzzSupport.h"

#include "platform/Profile.h"
#include "platform/ProfileBatch.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The file's lines, each ended by a line feed. Its own line end is kept only while a line holds it: a
// file that changes one by one through empty keeps none, where the batch keeps the one it began with.
std::string fileLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string lines;
    char previous = 0;
    for (std::istreambuf_iterator<char> at(in), end; at != end; ++at) {
        const char c = *at;
        if (c == '\r')
            lines += '\n';
        else if (c != '\n' || previous != '\r')
            lines += c;
        previous = c;
    }
    return lines;
}

// Every section and key of the profile as read: names and values.
std::string everything(const platform::Profile& profile) {
    std::string all;
    for (const std::string& section : profile.sectionNames()) {
        all += "[" + section + "]";
        for (const std::string& key : profile.keyNames(section))
            all += key + "=" + profile.getString(section, key, "\x01") + ";";
    }
    return all;
}

void batchAndSingleWritesAgree(const std::uint8_t* data, std::size_t size) {
    platform::Profile batched(fuzz::writeInput("batched.ini", data, size));
    platform::Profile single(fuzz::writeInput("single.ini", data, size));
    std::vector<std::string> sections = batched.sectionNames();
    sections.push_back("Fuzz.New");
    {
        platform::ProfileBatch batch(batched);
        // Each byte of the input picks a change, so that the changes vary with it.
        for (std::size_t i = 0; i < size && i < 24; ++i) {
            const std::string& section = sections[data[i] % sections.size()];
            const std::vector<std::string> keys = single.keyNames(section);
            const std::string key = keys.empty() ? "Fuzz.Key" : keys[(data[i] / 4) % keys.size()];
            switch (data[i] % 4) {
            case 0:
            case 1:
                batched.writeString(section, key, std::to_string(i));
                single.writeString(section, key, std::to_string(i));
                break;
            case 2:
                batched.deleteKey(section, key);
                single.deleteKey(section, key);
                break;
            default:
                batched.deleteSection(section);
                single.deleteSection(section);
                break;
            }
            if (everything(batched) != everything(single))
                std::abort(); // the batch reads otherwise than the file the same changes made
        }
    }
    if (fileLines(batched.path()) != fileLines(single.path()))
        std::abort(); // the batch wrote otherwise than the changes one by one
}

} // namespace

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

    batchAndSingleWritesAgree(data, size);
    return 0;
}
