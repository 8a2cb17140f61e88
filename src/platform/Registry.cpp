/*
 * Keeps keys and typed values on disk, a key being a folder with a text file of values and a
 * folder of sub-keys. RegistryKey::open walks a path down from registryRoot, checking each key's
 * folder before going deeper, and the key it returns holds only that folder's path. Getters
 * therefore read and parse the value file anew at each call, while setters and deleteValue read
 * the whole list, change one entry and hand it all to store. A refused read also stops the write
 * that would follow it.
 */
#include "platform/Registry.h"
#include "platform/UserFiles.h"

#include "platform/SystemNotice.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace platform {

namespace {

// Sub-keys live one folder further down, so a sub-key itself called "values" does not collide with
// the value file.
constexpr const char* VALUE_FILE = "values";
constexpr const char* SUBKEY_FOLDER = "keys";
// A key holds a few settings; a value file beyond this is none this store wrote, and is not read whole.
constexpr std::size_t VALUE_FILE_LIMIT = std::size_t{1} << 20;

// Only A to Z change, whatever the locale; bytes of other letters pass as they are.
std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Said once a file: the key reads as empty, and the user learns why its settings are gone.
constexpr const char* NOT_A_REGULAR_FILE = "is not a regular file";

void refuseValueFile(const std::string& path, const char* why) {
    systemNoticeOnce("registry:" + path, "Settings file " + path + " " + why + ": its key is read as empty.");
}

// The sizes must match first, as strncasecmp looks no further than the given count: "Size" would
// equal "SizeX" over four characters. The empty case is settled before data() is used, which may
// be null for an empty view.
bool sameKeyName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.empty() || ::strncasecmp(a.data(), b.data(), a.size()) == 0);
}

// Tab and newline divide the fields and lines of the value file, and the parser drops a carriage
// return at a line's end, so none of them may be written raw. The backslash is doubled so that
// unescape can tell it from the start of an escape.
std::string escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Nothing for a dangling or unknown escape: the line is not one this store wrote.
std::optional<std::string> unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size())
            return std::nullopt;
        switch (text[i]) {
        case '\\':
            out += '\\';
            break;
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

// Ten digits are enough for the largest value, 4294967295, and keep the sum well inside 64 bits,
// so the range test after the loop sees the true number: 4294967296 is refused there. A sign, a
// blank or an eleventh digit, even a leading zero, gives nothing.
std::optional<std::uint32_t> parseDword(std::string_view text) {
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 0xFFFFFFFFu)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// A folder this user alone may change: not a link, owned by the user, writable by nobody else.
bool safeFolder(const std::string& folder, std::string* error) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        if (error)
            *error = "Not a folder: " + folder;
        return false;
    }
    // Others may read but not write: mode 0755 passes, 0775 is refused for its group write bit.
    if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        if (error)
            *error = "Settings folder not private to this user: " + folder;
        return false;
    }
    return true;
}

// EEXIST says only that the name is taken, perhaps by a file or a link; open settles that by
// running safeFolder on the root and on each key afterwards.
bool makeFolder(const std::string& folder) {
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// Creates the root and the folders above it that are missing, each private to the user.
bool makeRoot(const std::string& root) {
    // The search starts at 1 to pass the leading slash: "/home/u/.config" makes "/home", then
    // "/home/u", and the whole path after the loop.
    for (std::size_t slash = root.find('/', 1); slash != std::string::npos; slash = root.find('/', slash + 1))
        if (!makeFolder(root.substr(0, slash)))
            return false;
    return makeFolder(root);
}

// The entry of `folder` named `name` without regard to case; the exact spelling first.
std::optional<std::string> findEntry(const std::string& folder, std::string_view name) {
    std::string exact = folder + "/" + std::string(name);
    struct stat info {};
    if (::lstat(exact.c_str(), &info) == 0)
        return exact;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return std::nullopt;
    std::optional<std::string> found;
    while (dirent* entry = ::readdir(dir)) {
        // With "Foo" and "FOO" both present and "foo" asked for, the one readdir lists first is
        // taken.
        if (sameKeyName(entry->d_name, name)) {
            found = folder + "/" + entry->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Empty names are kept: "A//B" gives "A", "" and "B", and an empty path gives one empty name. open
// relies on this to refuse such paths.
std::vector<std::string> splitKeyPath(std::string_view path) {
    std::vector<std::string> names;
    std::string current;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            names.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    names.push_back(current);
    return names;
}

} // namespace

// A relative XDG_CONFIG_HOME is passed over in favour of HOME. The moved root is returned as it
// stands, and open refuses it when it does not begin with a slash.
std::string registryRoot() {
    if (const char* moved = std::getenv(REGISTRY_ROOT_VARIABLE); moved && *moved)
        return moved;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return std::string(config) + "/Krestovan/registry";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "") + "/.config/Krestovan/registry";
}

std::vector<RegistryValue> parseRegistryValues(std::string_view text) {
    std::vector<RegistryValue> values;
    // Names compare without regard to case; the first of a name wins.
    std::unordered_set<std::string> seen;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::size_t tab1 = line.find('\t');
        std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string_view::npos)
            continue;
        std::string_view type = line.substr(0, tab1);
        auto name = unescape(line.substr(tab1 + 1, tab2 - tab1 - 1));
        std::string_view raw = line.substr(tab2 + 1);
        if (!name)
            continue;
        RegistryValue value;
        value.name = *name;
        if (type == "sz") {
            auto decoded = unescape(raw);
            if (!decoded)
                continue;
            value.text = *decoded;
        } else if (type == "dword") {
            auto number = parseDword(raw);
            if (!number)
                continue;
            value.type = RegistryValue::Type::Dword;
            value.dword = *number;
        } else {
            continue;
        }
        // A name counts as seen only once its whole line has proved good, so a broken line does
        // not hide a later one: after a dword "Size" with the value "x" is skipped, a dword "size"
        // with the value "5" still gives 5.
        if (seen.insert(lowerCase(value.name)).second)
            values.push_back(std::move(value));
    }
    return values;
}

// The parser reads this back to the same list as long as no name repeats. Lines it skipped are not
// in the list, so the next store leaves them out.
std::string formatRegistryValues(const std::vector<RegistryValue>& values) {
    std::string out;
    for (const RegistryValue& value : values) {
        if (value.type == RegistryValue::Type::String)
            out += "sz\t" + escape(value.name) + "\t" + escape(value.text) + "\n";
        else
            out += "dword\t" + escape(value.name) + "\t" + std::to_string(value.dword) + "\n";
    }
    return out;
}

// Below a root R, "SOFTWARE/Maker" leads to R/keys/SOFTWARE/keys/Maker. The root and each key's
// folder pass safeFolder before a name is looked up or made below them.
std::optional<RegistryKey> RegistryKey::open(std::string_view path, bool create, std::string* error) {
    std::string folder = registryRoot();
    if (folder.empty() || folder.front() != '/') {
        if (error)
            *error = "No settings folder";
        return std::nullopt;
    }
    if (create && !makeRoot(folder)) {
        if (error)
            *error = "Cannot create " + folder;
        return std::nullopt;
    }
    if (!safeFolder(folder, error))
        return std::nullopt;
    for (const std::string& name : splitKeyPath(path)) {
        if (name.empty() || name == "." || name == "..") {
            if (error)
                *error = "Bad key name in " + std::string(path);
            return std::nullopt;
        }
        std::string keys = folder + "/" + SUBKEY_FOLDER;
        if (create && !makeFolder(keys)) {
            if (error)
                *error = "Cannot create " + keys;
            return std::nullopt;
        }
        // Looking before making keeps the spelling on disk: creating "software" where "SOFTWARE"
        // exists opens the latter.
        auto found = findEntry(keys, name);
        if (!found) {
            std::string made = keys + "/" + name;
            if (!create || !makeFolder(made)) {
                if (error)
                    *error = "No key " + std::string(path);
                return std::nullopt;
            }
            found = made;
        }
        folder = *found;
        if (!safeFolder(folder, error))
            return std::nullopt;
    }
    return RegistryKey(folder);
}

std::vector<RegistryValue> RegistryKey::values() const {
    bool readable = true;
    return values(readable);
}

std::vector<RegistryValue> RegistryKey::values(bool& readable) const {
    readable = true;
    const std::string path = folder_ + "/" + VALUE_FILE;
    struct stat info {};
    // A key without a value file is empty, and `readable` stays true so that set can write the
    // first value.
    if (::stat(path.c_str(), &info) != 0)
        return {};
    // From here each early return leaves this false, which makes set and deleteValue give up
    // instead of storing a list that lacks the file's content.
    readable = false;
    // A FIFO would block the reader for good and a device feed it without end: only a regular file is
    // opened, and without waiting, should it change into something else meanwhile.
    if (!S_ISREG(info.st_mode)) {
        refuseValueFile(path, NOT_A_REGULAR_FILE);
        return {};
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};

    std::string text;
    // The path may have come to name something else since stat, so the open descriptor is asked
    // again before reading.
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const bool fits = regular && readFileWithin(fd, VALUE_FILE_LIMIT, text);
    ::close(fd);
    if (!regular) {
        refuseValueFile(path, NOT_A_REGULAR_FILE);
        return {};
    }
    if (!fits) {
        refuseValueFile(path, ("is larger than " + std::to_string(VALUE_FILE_LIMIT) + " bytes").c_str());
        return {};
    }
    readable = true;
    return parseRegistryValues(text);
}

bool RegistryKey::store(const std::vector<RegistryValue>& values) {
    // A link stays and its file is replaced; what is not a regular file is never replaced, and said.
    const std::string path = folder_ + "/" + VALUE_FILE;
    std::string why;
    if (replaceFileContent(path, formatRegistryValues(values), 0600, &why))
        return true;
    if (!replaceableFile(path))
        refuseValueFile(path, NOT_A_REGULAR_FILE);
    else
        systemNoticeOnce("registry:" + path,
                         "Settings file " + path + " cannot be written (" + why +
                             "): its settings will not be kept.",
                         NoticeAlso::console);
    return false;
}

bool RegistryKey::set(RegistryValue value) {
    // Values that could not be read are not written over with the one value.
    bool readable = true;
    std::vector<RegistryValue> all = values(readable);
    if (!readable)
        return false;
    for (RegistryValue& existing : all) {
        if (sameKeyName(existing.name, value.name)) {
            // The stored spelling and the place in the list stay, while type and content are
            // replaced: setDword on "width" turns a string "Width" into a number still called
            // "Width".
            value.name = existing.name;
            existing = std::move(value);
            return store(all);
        }
    }
    all.push_back(std::move(value));
    return store(all);
}

// The type must match as well: a number under this name gives nothing, not its digits. An
// unreadable file looks the same as a missing value.
std::optional<std::string> RegistryKey::getString(std::string_view name) const {
    for (const RegistryValue& value : values())
        if (sameKeyName(value.name, name) && value.type == RegistryValue::Type::String)
            return value.text;
    return std::nullopt;
}

std::optional<std::uint32_t> RegistryKey::getDword(std::string_view name) const {
    for (const RegistryValue& value : values())
        if (sameKeyName(value.name, name) && value.type == RegistryValue::Type::Dword)
            return value.dword;
    return std::nullopt;
}

bool RegistryKey::setString(std::string_view name, std::string_view text) {
    RegistryValue value;
    value.name = name;
    value.text = text;
    return set(std::move(value));
}

bool RegistryKey::setDword(std::string_view name, std::uint32_t dword) {
    RegistryValue value;
    value.name = name;
    value.type = RegistryValue::Type::Dword;
    value.dword = dword;
    return set(std::move(value));
}

// An absent name answers true without a write. Stopping at the first match is enough, since the
// parser leaves no repeated names, and needed, since erase invalidates the iterator.
bool RegistryKey::deleteValue(std::string_view name) {
    bool readable = true;
    std::vector<RegistryValue> all = values(readable);
    if (!readable)
        return false;
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (sameKeyName(it->name, name)) {
            all.erase(it);
            return store(all);
        }
    }
    return true;
}

bool RegistryKey::deleteSubKey(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos)
        return false;
    auto found = findEntry(folder_ + "/" + SUBKEY_FOLDER, name);
    if (!found)
        return true;
    // rmdir removes only an empty folder, so it doubles as the test for sub-keys: if the folder is
    // still there afterwards, the key stays with its values. The value file must therefore go only
    // after this test.
    std::string keys = *found + "/" + SUBKEY_FOLDER;
    ::rmdir(keys.c_str());
    struct stat info {};
    if (::lstat(keys.c_str(), &info) == 0)
        return false;
    ::unlink((*found + "/" + VALUE_FILE).c_str());
    return ::rmdir(found->c_str()) == 0;
}

std::vector<std::string> RegistryKey::valueNames() const {
    std::vector<std::string> names;
    for (const RegistryValue& value : values())
        names.push_back(value.name);
    return names;
}

// Names come as spelled on disk, in readdir's order and unsorted; without a sub-key folder the
// list is empty.
std::vector<std::string> RegistryKey::subKeyNames() const {
    std::vector<std::string> names;
    DIR* dir = ::opendir((folder_ + "/" + SUBKEY_FOLDER).c_str());
    if (!dir)
        return names;
    while (dirent* entry = ::readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    ::closedir(dir);
    return names;
}

} // namespace platform
