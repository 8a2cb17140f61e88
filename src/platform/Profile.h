#pragma once
// An INI profile as the configuration and settings code expects it: sections and keys without regard to
// case, the first match wins, defaults when missing, and a write that changes one line and keeps every
// other line and comment as it was, replacing the file atomically (in place where its folder takes no new
// file). A file larger than a profile can be is neither read nor written; that, or a write that fails, is
// said once for the file, in the program's log and on the console: the settings will not be kept.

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

    // Writes the key, creating the section and the file when needed. False when the file cannot be written
    // or is too large to be read.
    bool writeString(std::string_view section, std::string_view key, std::string_view value);
    bool deleteKey(std::string_view section, std::string_view key);
    bool deleteSection(std::string_view section);

    // Removes the profile's file; a profile reached through a link loses the file it leads to, and the
    // link stays for the profile written next. False when there was a file that could not be removed.
    bool removeFile();

    // Empty when the profile can be read and written (a file, or none yet); else why not ("a folder,
    // not a file", "Permission denied", its size when it is too large), as start-up tells it.
    std::string problem() const;

    // Says once, as a failed write would, when changes cannot be kept (the file too large, neither its
    // folder nor the file writable), so that a program tells it at its start; false then.
    bool announceIfNotKept() const;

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
    std::string path_;
};

} // namespace platform
