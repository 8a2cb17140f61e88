/*
 * Splits, joins and folds path text in which both '\' and '/' separate folders and a drive letter
 * may lead, and maps names to host paths through the platform functions. JoinPath and the absolute
 * branch of GetFullPath reset the thread's joinSeparator, then pass text to NormalizeAppend, which
 * notes the first separator it meets and folds "." and ".." while copying. A caller of
 * NormalizeAppend must do that reset itself, or a separator from an earlier join is inserted.
 */
#include "KivFiles/FilePaths.h"

#include "platform/Paths.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The first separator met while joining; it is the one a join inserts. On this host a join that met
// none inserts '/'. Each thread's own: the scanner joins the paths of several units at once.
thread_local char joinSeparator = 0;

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

std::size_t lastSeparatorForExtension(const std::string& name) {
    std::size_t at = name.rfind('\\');
    if (at == std::string::npos)
        at = name.rfind('/');
    return at;
}

std::size_t extensionDot(const std::string& name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return std::string::npos;
    std::size_t separator = lastSeparatorForExtension(name);
    // A dot before the separator belongs to a folder: "dir.x/file" has no extension.
    if (separator != std::string::npos && dot < separator)
        return std::string::npos;
    return dot;
}

bool isDrivePrefix(const std::string& s) {
    return s.size() >= 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

char insertedSeparator() {
    return joinSeparator ? joinSeparator : '/';
}

// The buffer ends with a separator and ".." that a further separator folds: the folder before it goes.
void foldParent(std::string& buffer) {
    const bool rooted = buffer.size() == 3; // "/.." or "\..": the root stays
    buffer.resize(buffer.size() - 3);
    std::size_t previous = std::string::npos;
    for (std::size_t i = buffer.size(); i > 0; --i)
        if (isSeparator(buffer[i - 1])) {
            previous = i - 1;
            break;
        }
    // The separator before the dropped folder stays, so "a/b/.." becomes "a/" and the next name
    // can follow directly.
    if (previous != std::string::npos) {
        buffer.resize(previous + 1);
        return;
    }
    // "C:\.." has shrunk to "C:" here; the root separator is put back.
    if (isDrivePrefix(buffer)) {
        buffer.resize(2);
        buffer += insertedSeparator();
        return;
    }
    if (rooted) {
        buffer.assign(1, insertedSeparator());
        return;
    }
    // A lone relative folder folds to nothing: "a/../b" ends as "b".
    buffer.clear();
}

} // namespace

std::string& RemoveExtension(std::string& name) {
    std::size_t dot = extensionDot(name);
    if (dot != std::string::npos)
        name.resize(dot);
    return name;
}

bool HasExtension(const std::string& name) {
    return extensionDot(name) != std::string::npos;
}

// The extension is given without its dot. A name that ends in a dot counts as having one and stays
// unchanged.
std::string& AddDefaultExtension(std::string& name, const std::string& extension) {
    if (!extension.empty() && !HasExtension(name))
        name += "." + extension;
    return name;
}

std::string GetFileName(const std::string& path) {
    // '/' separates folders on this host as '\' does.
    std::size_t at = path.find_last_of("\\/");
    // Without a separator a drive colon ends the prefix, so "C:name" gives "name".
    if (at == std::string::npos)
        at = path.rfind(':');
    return at == std::string::npos ? path : path.substr(at + 1);
}

// Cuts at the first dot, where RemoveExtension cuts at the last: "a.tar.gz" gives "a" here and
// "a.tar" there.
std::string GetBaseName(const std::string& path) {
    std::string name = GetFileName(path);
    std::size_t dot = name.find('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return name;
}

std::string GetFullPath(const std::string& path) {
    std::string host = platform::toHostPath(path);
    std::string result;
    if (IsAbsolutePath(host.c_str())) {
        // A join gives an absolute name back as written; its dots are folded here as the host would.
        std::string folded;
        joinSeparator = 0;
        NormalizeAppend(folded, host.c_str());
        if (folded.size() > 1 && isSeparator(folded.back()))
            folded.pop_back();
        return folded;
    }
    std::vector<char> cwd(4096);
    // ERANGE means the buffer is too small, so it doubles and tries again; on other errors the
    // path comes back still relative.
    while (!getcwd(cwd.data(), cwd.size())) {
        if (errno != ERANGE)
            return host;
        cwd.resize(cwd.size() * 2);
    }
    JoinPath(result, cwd.data(), host.c_str());
    return result;
}

bool IsAbsolutePath(const char* path) {
    if (!path)
        return false;
    if (isSeparator(path[0]))
        return true;
    // "C:name" is relative to the drive's folder and does not count. The tests run left to right,
    // so a short text stops at its terminator.
    return std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && isSeparator(path[2]);
}

const char* FileNamePart(const char* path) {
    if (!path)
        return nullptr;
    const char* part = path;
    for (const char* p = path; *p; ++p)
        if (isSeparator(*p))
            part = p + 1;
    return part;
}

// Without a dot this points at the terminating zero, not null, so StemPart can use it as an end
// and keep the whole path.
const char* ExtensionPart(const char* path) {
    if (!path)
        return nullptr;
    const char* name = FileNamePart(path);
    const char* dot = std::strrchr(name, '.');
    return dot ? dot : name + std::strlen(name);
}

// The last separator stays: "a/b.c" gives "a/".
void DirectoryPart(std::string& result, const char* path) {
    result.clear();
    if (path)
        result.assign(path, FileNamePart(path));
}

void StemPart(std::string& result, const char* path) {
    result.clear();
    if (path)
        result.assign(path, ExtensionPart(path));
}

std::size_t NormalizeAppend(std::string& buffer, const char* text) {
    const char* p = text;
    if (buffer.empty()) {
        // Keeps one separator ahead of the loop, which reduces the rest of the run to one, so a
        // leading pair as in "\\host" survives.
        if (isSeparator(p[0]) && isSeparator(p[1])) {
            buffer += p[0];
            if (!joinSeparator)
                joinSeparator = p[0];
            ++p;
        } else if (p[0] == '.' && isSeparator(p[1])) {
            if (!joinSeparator)
                joinSeparator = p[1];
            p += 2;
        }
    }
    for (; *p; ++p) {
        const char c = *p;
        if (!isSeparator(c)) {
            buffer += c;
            continue;
        }
        if (!joinSeparator)
            joinSeparator = c;
        if (isSeparator(p[1]))
            continue; // a run of separators keeps only its last
        const std::size_t n = buffer.size();
        // The separator before the "." already stands in the buffer, so the "." goes and this one
        // is not added.
        if (n >= 2 && buffer[n - 1] == '.' && isSeparator(buffer[n - 2])) {
            buffer.pop_back();
            continue;
        }
        // After another ".." there is no folder to drop, so "../../a" keeps both.
        if (n >= 3 && buffer[n - 1] == '.' && buffer[n - 2] == '.' && isSeparator(buffer[n - 3]) &&
            !(n >= 5 && buffer[n - 4] == '.' && buffer[n - 5] == '.')) {
            foldParent(buffer);
            continue;
        }
        buffer += c;
    }
    return buffer.size();
}

void JoinPath(std::string& result, const char* folder, const char* name) {
    if (!name) {
        result.clear();
        return;
    }
    if (!folder || !*folder || IsAbsolutePath(name)) {
        result = name;
        return;
    }
    joinSeparator = 0;
    // Building apart from result lets folder or name point into result's own text.
    std::string buffer;
    NormalizeAppend(buffer, folder);
    if (!buffer.empty() && !isSeparator(buffer.back())) {
        const char separator[2] = {insertedSeparator(), 0};
        // Dots fold only when a separator arrives, so it goes through NormalizeAppend: folder
        // "/a/.." with name "b" gives "/b".
        NormalizeAppend(buffer, separator);
    }
    NormalizeAppend(buffer, name);
    if (buffer.size() > 2 && isSeparator(buffer.back()))
        buffer.pop_back();
    result = std::move(buffer);
}

// A returned name does not mean the file exists: when nothing is found, the converted name comes
// back.
std::string hostFileName(const std::string& name) {
    std::string host = platform::toHostPath(name);
    if (auto found = platform::findExisting(host))
        return *found;
    return host;
}

std::string hostOutputName(const std::string& name) {
    return platform::outputPath(name);
}

bool fileOrFolderExists(const std::string& name) {
    if (name.empty())
        return false;
    struct stat info {};
    // Any stat failure counts as absent, a link without a target included.
    return ::stat(hostFileName(name).c_str(), &info) == 0;
}
