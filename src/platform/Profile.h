#pragma once
// An INI profile as the configuration and settings code expects it: sections and keys without regard to
// case, the first match wins, defaults when missing, and a write that changes one line and keeps every
// other line and comment as it was, replacing the file atomically.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Profile {
public:
    explicit Profile(std::string path);

    const std::string& path() const { return path_; }

    // The value of the key, or the default when the section, the key or the file does not exist.
    std::string getString(std::string_view section, std::string_view key,
                          std::string_view defaultValue) const;
    // The value read as a signed decimal (leading blanks and sign allowed, digits up to the first other
    // character); the default when the key is missing, 0 when the value begins with no digit.
    long getInt(std::string_view section, std::string_view key, long defaultValue) const;

    // Writes the key, creating the section and the file when needed. False when the file cannot be written.
    bool writeString(std::string_view section, std::string_view key, std::string_view value);
    bool deleteKey(std::string_view section, std::string_view key);
    bool deleteSection(std::string_view section);

    // Removes the profile's file; a profile reached through a link loses the file it leads to, and the
    // link stays for the profile written next. False when there was a file that could not be removed.
    bool removeFile();

    // Empty when the profile can be read and written (a file, or none yet); else why not ("a folder,
    // not a file", "Permission denied"), as start-up tells it.
    std::string problem() const;

    std::vector<std::string> sectionNames() const;
    std::vector<std::string> keyNames(std::string_view section) const;

    // The lines the reader passes over: neither a section, a key, a comment nor blank (text before the
    // first section, a line without "="), with their numbers from 1.
    struct UnreadLine {
        int number = 0;
        std::string text;
    };
    std::vector<UnreadLine> unreadLines() const;

private:
    struct Content {
        std::vector<std::string> lines; // without their line ends
        const char* lineEnd = "\n";     // the file's own line end, kept when it is rewritten
        bool exists = false;
    };
    Content read() const;
    bool write(const Content& content);

    std::string path_;
};

} // namespace platform
