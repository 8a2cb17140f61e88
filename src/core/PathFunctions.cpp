/*
 * Splits and joins file names purely as text, without asking the file system. The splitting
 * functions return pointers into the caller's string, and directoryPart and pathWithoutExtension
 * copy up to such a pointer. joinPath clears the shared separator style and sends base and path
 * through appendPathPart, which resolves a "." or ".." step only when the separator behind it
 * arrives; climbUp then takes back the folder before it.
 */
#include "core/PathFunctions.h"

#include <atomic>
#include <cctype>
#include <cstring>

namespace {

// The separator style: 0 until a separator has been seen. Path joining runs on one thread at a time;
// the atomic only keeps a stray second thread from being undefined behaviour.
std::atomic<char> separatorStyle{0};

// Stores only while the style is still 0, so the first separator wins and later ones change
// nothing.
void noteSeparator(char c) {
    char none = 0;
    separatorStyle.compare_exchange_strong(none, c);
}

char styleOrBackslash() {
    char style = separatorStyle.load();
    if (style == 0) {
        noteSeparator('\\');
        style = separatorStyle.load();
    }
    return style;
}

// The separator before the tail is required, so a name such as "x.." is not taken for a step, nor
// is a ".." that starts the output.
bool endsWithSeparatorAnd(const std::string& out, const char* tail) {
    const std::size_t n = std::strlen(tail);
    return out.size() > n && isPathSeparator(out[out.size() - n - 1]) &&
           out.compare(out.size() - n, n, tail) == 0;
}

bool isDriveOnly(const std::string& text) {
    return text.size() == 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':';
}

// The output ends in a separator and ".."; the separator that follows is being appended.
// Returns true when the step was taken back (the separator is then dropped).
bool climbUp(std::string& out) {
    const std::size_t rootLength = out.size() - 2; // the output without ".."; ends in a separator
    const std::size_t separator = rootLength - 1;
    std::size_t previous = std::string::npos;
    for (std::size_t i = separator; i-- > 0;) {
        if (isPathSeparator(out[i])) {
            previous = i;
            break;
        }
    }
    // With "a\b\.." the component is "b" and the output shrinks to "a\". With "a\.." there is no
    // earlier separator, so the output becomes empty and "a\..\b" ends as "b".
    const std::size_t componentBegin = previous == std::string::npos ? 0 : previous + 1;
    const std::string component = out.substr(componentBegin, separator - componentBegin);
    if (component == "..")
        return false; // leading ".." steps stay
    if (previous == std::string::npos) {
        if (component.empty() || isDriveOnly(component)) {
            // Never above a root: "c:\.." and "\.." stay at the root.
            out.resize(rootLength);
            if (!component.empty())
                out.back() = styleOrBackslash();
            return true;
        }
        out.clear();
        return true;
    }
    out.resize(componentBegin);
    return true;
}

} // namespace

bool isPathSeparator(char c) {
    return c == '\\' || c == '/';
}

bool isAbsolutePath(const char* path) {
    if (path == nullptr)
        return false;
    if (isPathSeparator(path[0]))
        return true;
    // Each test guards the next: a shorter string fails at its NUL before anything behind it is
    // read. "c:name" does not count as absolute.
    return std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && isPathSeparator(path[2]);
}

const char* fileNamePart(const char* path) {
    if (path == nullptr)
        return nullptr;
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (isPathSeparator(*p))
            name = p + 1;
    }
    return name;
}

const char* extensionPart(const char* path) {
    if (path == nullptr)
        return nullptr;
    const char* end = path + std::strlen(path);
    for (const char* p = end; p > path;) {
        --p;
        // Stopping here keeps a dot in a folder name from counting: "a.b\c" has no extension.
        if (isPathSeparator(*p))
            break;
        if (*p == '.')
            return p;
    }
    return end;
}

std::string directoryPart(const char* path) {
    if (path == nullptr)
        return {};
    return std::string(path, fileNamePart(path));
}

std::string pathWithoutExtension(const char* path) {
    if (path == nullptr)
        return {};
    return std::string(path, extensionPart(path));
}

std::size_t appendPathPart(std::string& out, const char* part) {
    if (part == nullptr)
        return out.size();
    const std::size_t n = std::strlen(part);
    std::size_t i = 0;
    // Only the very start of the output gets this treatment; a leading ".\" is dropped here
    // because the loop recognises "." only behind a separator.
    if (out.empty() && n >= 2) {
        if (isPathSeparator(part[0]) && isPathSeparator(part[1])) {
            // A network name keeps both of its leading separators.
            noteSeparator(part[0]);
            out.append(part, 2);
            i = 2;
        } else if (part[0] == '.' && isPathSeparator(part[1])) {
            noteSeparator(part[1]);
            i = 2;
        }
    }
    for (; i < n; ++i) {
        const char c = part[i];
        if (!isPathSeparator(c)) {
            out.push_back(c);
            continue;
        }
        noteSeparator(c);
        // Of a run of separators only the last is written, so "a\/b" becomes "a/b".
        if (i + 1 < n && isPathSeparator(part[i + 1]))
            continue;
        // The separator before the dot is already in the output, so dropping the dot and this
        // separator turns "a\.\b" into "a\b".
        if (endsWithSeparatorAnd(out, ".")) {
            out.pop_back();
            continue;
        }
        if (endsWithSeparatorAnd(out, "..") && climbUp(out))
            continue;
        out.push_back(c);
    }
    return out.size();
}

std::string joinPath(const char* base, const char* path) {
    if (path == nullptr)
        return {};
    if (base == nullptr || *base == '\0' || isAbsolutePath(path))
        return path;
    // Without this reset the style of an earlier join would decide the separator added here.
    separatorStyle.store(0);
    std::string out;
    appendPathPart(out, base);
    if (out.empty() || !isPathSeparator(out.back()))
        out.push_back(styleOrBackslash());
    // The path cannot start with a separator here, as an absolute one was returned above. Joining
    // "c:\a\b" and "..\x" gives "c:\a\x".
    appendPathPart(out, path);
    if (out.size() > 2 && isPathSeparator(out.back()))
        out.pop_back();
    return out;
}

void strCopyN(char* destination, std::size_t size, const char* source) {
    if (destination == nullptr || size == 0)
        return;
    if (source == nullptr) {
        destination[0] = '\0';
        return;
    }
    std::strncpy(destination, source, size);
    // strncpy writes no NUL when the source fills the area: with size 4, "abcdef" is cut to "abc"
    // here.
    if (std::strlen(source) >= size)
        destination[size - 1] = '\0';
}

// Unlike fileNamePart this also stops at a colon: "c:a.txt" gives "a.txt" here and the whole text
// there.
const char* pathFileName(const char* path) {
    if (path == nullptr)
        return nullptr;
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/' || *p == ':')
            name = p + 1;
    }
    return name;
}
