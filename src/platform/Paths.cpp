/*
 * Maps paths written with backslashes and any letter case onto this host and picks the folders
 * where the program keeps its files. findExisting() turns the slashes, tries the path as written
 * and only then searches folder by folder; outputPath() reuses it for the folder part alone.
 * chooseWritableFolder() decides from its arguments only, while writableFolder() gathers the facts
 * from the host and creates the chosen folder. The side-name functions keep names within the file
 * system's limit.
 */
#include "platform/Paths.h"
#include "platform/ProgramProfile.h"

#include <dirent.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace platform {

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The size test comes first so that the pointer never starts before the text; lengths are passed
// because a string_view need not end in a zero.
bool endsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           ::strncasecmp(text.data() + text.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}

// The entry of the folder whose name equals the component without regard to case.
std::optional<std::string> matchInFolder(const std::string& folder, const std::string& component) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return std::nullopt;
    std::optional<std::string> found;
    while (dirent* entry = ::readdir(dir)) {
        if (::strcasecmp(entry->d_name, component.c_str()) == 0) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

} // namespace

std::string toHostPath(std::string_view path) {
    std::string result(path);
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

std::optional<std::string> findExisting(std::string_view path) {
    std::string host = toHostPath(path);
    if (host.empty())
        return std::nullopt;
    if (exists(host))
        return host;

    // Splitting "Logs/Run.TXT" gives "Logs" and "Run.TXT"; with logs/run.txt on disk, resolved
    // grows to "logs/" and then "logs/run.txt/", and the last slash is cut off below.
    std::vector<std::string> components;
    std::string current;
    for (char c : host) {
        if (c == '/') {
            components.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    components.push_back(current);

    // Either empty, at the start of a relative path, or ending in a slash, so a component can be
    // appended directly.
    std::string resolved;
    bool first = true;
    for (const std::string& component : components) {
        if (first && component.empty()) { // absolute path
            resolved = "/";
            first = false;
            continue;
        }
        first = false;
        // Doubled and trailing slashes vanish; "." and ".." are kept as written and not looked up.
        if (component.empty() || component == "." || component == "..") {
            if (!component.empty())
                resolved += component + "/";
            continue;
        }
        std::string candidate = resolved + component;
        // An exact name wins over one that differs in case.
        if (!exists(candidate)) {
            std::string folder = resolved.empty() ? std::string(".") : resolved;
            auto match = matchInFolder(folder, component);
            if (!match)
                return std::nullopt;
            candidate = resolved + *match;
        }
        resolved = candidate + "/";
    }
    // The size test keeps the root itself as "/".
    if (resolved.size() > 1 && resolved.back() == '/')
        resolved.pop_back();
    return exists(resolved) ? std::optional<std::string>(resolved) : std::nullopt;
}

std::string outputPath(std::string_view path) {
    const std::string host = toHostPath(path);
    const std::size_t slash = host.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return host;
    // With only a folder "out" on disk, "Out\A.kdb" becomes "out/A.kdb"; a folder that is not
    // found leaves the path as written.
    const std::optional<std::string> folder = findExisting(host.substr(0, slash));
    return folder ? *folder + host.substr(slash) : host;
}

namespace {
// Longest name of one file or folder: the limit of every file system the program writes to.
constexpr std::size_t longestName = 255;
} // namespace

// Names up to 231 bytes stay whole (231 + 24 = 255). A longer one becomes its first 214 bytes plus
// "~" and 16 hex digits, again 231.
std::string sideStem(std::string_view fileName) {
    if (fileName.size() + sideNameRoom <= longestName)
        return std::string(fileName);
    // FNV-1a: only a value that differs between the names, no guard against anyone.
    std::uint64_t check = 0xcbf29ce484222325ull;
    for (char c : fileName)
        check = (check ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    char tail[18];
    std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(check));
    return std::string(fileName.substr(0, longestName - sideNameRoom - (sizeof tail - 1))) + tail;
}

// Only '/' separates folders here, so a path with backslashes must go through toHostPath() first.
// The suffix length is not checked; keeping it within sideNameRoom is up to the caller.
std::string sidePath(std::string_view path, std::string_view suffix) {
    const std::size_t slash = path.rfind('/');
    const std::size_t name = slash == std::string_view::npos ? 0 : slash + 1;
    return std::string(path.substr(0, name)) + sideStem(path.substr(name)) + std::string(suffix);
}

std::string libraryFileName(std::string_view name) {
    if (endsWithNoCase(name, ".dll"))
        return std::string(name.substr(0, name.size() - 4)) + ".so";
    return std::string(name);
}

namespace {
// The running program's file; empty when the system does not say.
std::string programPath() {
    std::vector<char> buffer(4096);
    // readlink writes no closing zero, so the returned length sets the end.
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return length > 0 ? std::string(buffer.data(), static_cast<std::size_t>(length)) : std::string();
}
} // namespace

std::string programFolder() {
    const std::string path = programPath();
    if (path.empty())
        return ".";
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // A program at "/tool" gives "/" instead of an empty folder.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string programProfilePath() {
    const std::string path = programPath();
    return path.empty() ? path : path + ".ini";
}

std::string chooseWritableFolder(const std::string& program, bool writable, const char* cacheHome,
                                 const char* home, bool* perUser) {
    const bool haveCache = cacheHome != nullptr && *cacheHome == '/';
    const bool haveHome = home != nullptr && *home == '/';
    // Without a folder of the user's own the program folder stays: a shared one such as /tmp would let
    // another user prepare it.
    const bool moved = !writable && (haveCache || haveHome);
    if (perUser != nullptr)
        *perUser = moved;
    if (!moved)
        return program;
    // With no cache folder and home "/home/u" this gives "/home/u/.cache/Krestovan".
    return haveCache ? joinFolder(cacheHome, "Krestovan")
                     : joinFolder(joinFolder(home, ".cache"), "Krestovan");
}

std::string writableProgramFolder(bool* perUser) {
    return writableFolder(programFolder(), perUser);
}

std::string writableFolder(const std::string& program, bool* perUser) {
    bool moved = false;
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset. pw_dir points into storage that a later getpwuid call may
    // overwrite, so it is used right away below.
    if (home == nullptr || *home == 0)
        if (const passwd* user = ::getpwuid(::getuid()))
            home = user->pw_dir;
    const std::string folder = chooseWritableFolder(program, ::access(program.c_str(), W_OK) == 0,
                                                    std::getenv("XDG_CACHE_HOME"), home, &moved);
    if (moved) {
        std::error_code ignored;
        // A failure is not reported here; the path is returned either way.
        std::filesystem::create_directories(folder, ignored);
    }
    if (perUser != nullptr)
        *perUser = moved;
    return folder;
}

std::string userDataFolder() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
        base = std::string(home) + "/.local/share";
    else
        base = "/tmp";
    const std::string folder = base + "/Krestovan";
    std::error_code ignored;
    // create_directories returns true only when it made the folder, so the mode of an existing one
    // is left alone.
    if (std::filesystem::create_directories(folder, ignored))
        ::chmod(folder.c_str(), 0700);
    return folder;
}

std::string joinFolder(std::string_view folder, std::string_view name) {
    // An empty folder yields the bare name, not one at the root.
    if (folder.empty() || (!name.empty() && name.front() == '/'))
        return std::string(name);
    std::string result(folder);
    if (result.back() != '/')
        result += '/';
    result += name;
    return result;
}

} // namespace platform

namespace platform {

std::string fileNameFrom(std::string_view name) {
    std::string result(name);
    // The cast matters: as plain char, bytes from 0x80 up may be negative and would be replaced
    // like control characters, breaking UTF-8 names.
    for (char& c : result)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32 || c == 127)
            c = '_';
    if (result.find_first_not_of('.') == std::string::npos)
        result.assign(result.size(), '_');
    return result;
}

} // namespace platform
